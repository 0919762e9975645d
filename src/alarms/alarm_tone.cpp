/*
 * Synthesises the alarm as 16-bit samples first and then wraps them in a 44-byte header, whose
 * size fields need the sample count. The put helpers append bytes low end first, as WAV demands,
 * whatever the machine's own byte order. The default path is worked out separately and needs a
 * QCoreApplication object to exist.
 */
#include "alarm_tone.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace alarms {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<std::uint8_t> twoToneAlarmWav() {
    // Integer division drops half a sample: 22050 * 250 / 1000 gives 5512, so eight tones make
    // 44096 samples and 88192 data bytes.
    constexpr int toneSamples = kToneSampleRate * kToneMs / 1000;
    constexpr int fadeSamples = kToneSampleRate / 200;  // 5 ms: no click at the tone edges
    constexpr double amplitude = 0.6 * 32767;
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(toneSamples) * 2 * kToneRepeats);
    for (int r = 0; r < kToneRepeats; ++r) {
        for (int hz : {kToneHighHz, kToneLowHz}) {
            for (int i = 0; i < toneSamples; ++i) {
                // Rises from 0 to 1 over the first 110 samples and falls back to 0 at the last;
                // sample 55 gets 0.5.
                double edge = std::min({1.0, static_cast<double>(i) / fadeSamples,
                                        static_cast<double>(toneSamples - 1 - i) / fadeSamples});
                double v = amplitude * edge * std::sin(2 * std::numbers::pi * hz * i / kToneSampleRate);
                samples.push_back(static_cast<std::int16_t>(std::lround(v)));
            }
        }
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // Counts what follows this field: 88228 for a file of 88236 bytes.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kToneSampleRate);
    put32(out, kToneSampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

std::string defaultSoundPath() {
    return (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDefaultSoundFileName))
        .toStdString();
}

}  // namespace alarms
