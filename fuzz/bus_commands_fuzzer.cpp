// Every bus export that reads an answer, on arbitrary answers: lengths, CRCs,
// register counts, text lists, history records and their zero ends.
#include "bus_command_input.h"
#include "bus_script.h"

#include "loggerbus/register_commands.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    loggerbus::cmd::setPauseForTesting([](std::chrono::milliseconds) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < fuzz::kCommandHeader) return 0;
    std::span<const std::uint8_t> input(data, size);
    fuzz::AnswerScript script(input.subspan(fuzz::kCommandHeader));
    fuzz::setBusAnswerer([&script](std::span<const std::uint8_t>) { return script.next(); });
    fuzz::runBusCommand(input.first<fuzz::kCommandHeader>());
    fuzz::setBusAnswerer({});
    return 0;
}
