// How a bus-command fuzz input is laid out: one byte choosing the export,
// eight argument bytes, then the host's answers as an AnswerScript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

inline constexpr std::size_t kCommandHeader = 9;

// Runs the export chosen by header[0] with arguments from header[1..8] and
// caller buffers of exactly the documented sizes (heap blocks, so the
// address sanitizer sees a write past their end). The answers come from the
// bus answerer in place.
void runBusCommand(std::span<const std::uint8_t, kCommandHeader> header);
int busCommandCount();

}  // namespace fuzz
