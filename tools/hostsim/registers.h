// The host's register map as the simulator plays it: holding register
// numbers, the parameter window's commands and statuses, the search states.
// The simulator's own reading of the collector's protocol, kept apart from
// the station's library on purpose: a test of one against the other must
// not share a mistake.
#pragma once

#include "hostsim.h"

#include <cstdint>

namespace hostsim::reg {

inline constexpr int kAddress = 0;      // bus address, low byte
inline constexpr int kEditionHigh = 6;  // firmware edition bytes 0, 1
inline constexpr int kEditionLow = 7;   // bytes 2, 3
inline constexpr int kRestart = 8;      // writing kRestartValue restarts the host
inline constexpr std::uint16_t kRestartValue = 0x0055;

// Parameter window onto one logger: select it, then load or apply.
inline constexpr int kWindowSelector = 11;  // device number
inline constexpr int kWindowEnables = 12;   // high byte channel 1, low byte channel 2
inline constexpr int kWindowUpper1 = 13;    // limits, signed tenths
inline constexpr int kWindowLower1 = 14;
inline constexpr int kWindowUpper2 = 15;
inline constexpr int kWindowLower2 = 16;
inline constexpr int kWindowCommand = 17;  // command written, status read back
inline constexpr int kWindowFirst = kWindowSelector;
inline constexpr int kWindowLast = kWindowCommand;
// Logger state beside the window, filled by a state load.
inline constexpr int kStateRecording = 18;  // high byte battery state, low byte recording switch
inline constexpr int kStateBatteryMv = 19;
inline constexpr int kStateReferenceMv = 20;
inline constexpr int kStateFirst = kStateRecording;
inline constexpr int kStateLast = kStateReferenceMv;

// Window commands (written to kWindowCommand) and the status each leaves.
inline constexpr std::uint16_t kApplyLimits = 1;
inline constexpr std::uint16_t kLimitsApplied = 2;
inline constexpr std::uint16_t kLoadLimits = 3;
inline constexpr std::uint16_t kLimitsLoaded = 4;
inline constexpr std::uint16_t kApplyRecording = 5;
inline constexpr std::uint16_t kRecordingApplied = 6;
inline constexpr std::uint16_t kLoadState = 7;
inline constexpr std::uint16_t kStateLoaded = 8;

inline constexpr int kRelay = 21;
inline constexpr int kSmsInterval = 28;
inline constexpr int kSmsEnabled = 29;
inline constexpr int kNormalInterval = 31;  // minutes, low byte
inline constexpr int kAlarmInterval = 32;

// Clock: year (16 bits), then month, day, hour, minute, second (low bytes).
inline constexpr int kClockYear = 99;
inline constexpr int kClockSecond = 104;
inline constexpr int kClockFields = kClockSecond - kClockYear + 1;

inline constexpr int kAutoSearch = 119;
inline constexpr int kSearch = 120;  // write kSearchStart / kSearchStop; read the state
inline constexpr std::uint16_t kSearchStop = 0;
inline constexpr std::uint16_t kSearchStart = 1;
inline constexpr std::uint16_t kSearchIdle = 0;  // before any search
inline constexpr std::uint16_t kSearching = 1;
inline constexpr std::uint16_t kSearchFinished = 2;
inline constexpr int kDeviceCount = 121;
inline constexpr int kFirstListed = 122;  // device number of list position i at kFirstListed + i
inline constexpr int kLastListed = kFirstListed + kMaxLoggers - 1;

}  // namespace hostsim::reg
