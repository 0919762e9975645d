// Waiting for a positive event with the event loop running.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Long enough for a loaded two-core machine running a sanitizer build; a
// test only waits that long when it is about to fail.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(90);

// Runs the event loop until done() or the limit; true when done.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

}  // namespace test_support
