// The host's register map and the command values it understands.
#pragma once

#include <cstdint>

namespace loggerbus::reg {

// Holding registers.
inline constexpr int kHostAddress = 0;
inline constexpr int kEdition = 6;  // 6 and 7: four raw bytes
inline constexpr int kRestart = 8;
inline constexpr int kDeviceSelector = 11;  // parameter window: device number
inline constexpr int kAlarmEnables = 12;    // high byte channel 1, low byte channel 2
inline constexpr int kCh1Upper = 13;
inline constexpr int kCh1Lower = 14;
inline constexpr int kCh2Upper = 15;
inline constexpr int kCh2Lower = 16;
inline constexpr int kWindowCommand = 17;
inline constexpr int kRecordState = 18;       // low byte recording (1 on), high byte battery state
inline constexpr int kBatteryVoltage = 19;    // millivolts
inline constexpr int kReferenceVoltage = 20;  // millivolts
inline constexpr int kRelay = 21;
inline constexpr int kSmsInterval = 28;
inline constexpr int kSmsEnabled = 29;
inline constexpr int kNormalInterval = 31;
inline constexpr int kAlarmInterval = 32;
inline constexpr int kClockYear = 99;  // 100..104: month, day, hour, minute, second
inline constexpr int kAutoSearch = 119;
inline constexpr int kSearch = 120;
inline constexpr int kDeviceCount = 121;
inline constexpr int kDeviceList = 122;  // 122 + i: device number at list position i

// Register values.
inline constexpr std::uint16_t kRestartValue = 0x0055;
inline constexpr std::uint16_t kWindowApply = 1;
inline constexpr std::uint8_t kWindowApplied = 2;
inline constexpr std::uint16_t kWindowLoad = 3;
inline constexpr std::uint8_t kWindowLoaded = 4;
inline constexpr std::uint16_t kWindowWriteRecording = 5;
inline constexpr std::uint8_t kWindowRecordingWritten = 6;
inline constexpr std::uint16_t kWindowLoadState = 7;
inline constexpr std::uint8_t kWindowStateLoaded = 8;
inline constexpr std::uint16_t kSearchStart = 1;
inline constexpr std::uint16_t kSearchStop = 0;
inline constexpr int kSearchRunning = 1;
inline constexpr int kSearchFinished = 2;

}  // namespace loggerbus::reg
