// The frame rules on raw bytes: the register answers' length and CRC checks
// with the register and value reads behind them, and the display panel's
// request rule and answer frame.
#include "loggerbus/frames.h"
#include "panel/panel_frames.h"
#include "platform/crc16_modbus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    using loggerbus::Failure;
    namespace frames = loggerbus::frames;

    if (frames::checkHoldingAnswer(bytes) == Failure::None) {
        // An accepted answer's registers are read up to its CRC, never beyond.
        require(size >= frames::kMinHoldingAnswerSize && size <= frames::kMaxVerifiableAnswer);
        for (std::size_t i = 0; 4 + 2 * i < size - 2; ++i) frames::registerAt(bytes, i);
    }
    if (frames::checkEchoAnswer(bytes) == Failure::None) require(size == frames::kEchoSize);
    if (frames::checkInputPairAnswer(bytes) == Failure::None) {
        require(size == frames::kInputPairAnswerSize);
        float values[2];
        frames::decodeInputPair(bytes, values);
        require(values[0] >= -3276.8f && values[0] <= 3276.7f);
    }
    if (size >= 2 && size <= frames::kMaxVerifiableAnswer) {
        // The table CRC and the CRC check agree.
        std::uint16_t crc = platform::crc16Modbus(data, size - 2);
        bool matches = bytes[size - 2] == (crc & 0xFF) && bytes[size - 1] == (crc >> 8);
        require(matches == (frames::checkCrc(bytes) == Failure::None));
    }

    if (panel::isRequest(size)) {
        std::array<std::uint8_t, panel::kPayloadSize> payload{};
        for (std::size_t i = 0; i < payload.size() && i < size; ++i) payload[i] = bytes[i];
        panel::Answer a = panel::buildAnswer(panel::requestedNumber(bytes), payload);
        std::uint16_t crc = platform::crc16Modbus(a.data(), panel::kAnswerCrcOffset);
        require(a[panel::kAnswerCrcOffset] == (crc & 0xFF) && a[panel::kAnswerCrcOffset + 1] == (crc >> 8));
    }
    return 0;
}
