// The station's own alarm sound: two tones alternating, as a 16-bit mono WAV
// file the build writes beside the program (tool torlax_alarmtone). It plays
// when no sound file is set or the set one is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alarms {

inline constexpr int kToneSampleRate = 22050;
inline constexpr int kToneHighHz = 960;
inline constexpr int kToneLowHz = 720;
inline constexpr int kToneMs = 250;     // each tone
inline constexpr int kToneRepeats = 4;  // high-low pairs in one file (2 s)
inline constexpr const char* kDefaultSoundFileName = "alarm.wav";

// The whole WAV file.
std::vector<std::uint8_t> twoToneAlarmWav();

// <program directory>/alarm.wav
std::string defaultSoundPath();

}  // namespace alarms
