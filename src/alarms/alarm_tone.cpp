/*
 * Computes the alarm sound sample by sample and packs it into a WAV image in memory.
 * twoToneAlarmWav() collects the samples first, since the header carries their byte count, then
 * writes header and data through WavWriter in file order. defaultSoundPath() gives the path of the
 * sound file.
 */
#include "alarm_tone.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace alarms {

namespace {

// Little-endian fields into a buffer sized beforehand: indexed writes, no
// growing inserts (which g++ 12 mistakes for overflows at -O2).
class WavWriter {
public:
    explicit WavWriter(std::size_t size) : out_(size) {}
    void put16(unsigned v) { put(v, 2); }
    void put32(std::uint32_t v) { put(v, 4); }
    void tag(const char* t) {
        for (int i = 0; i < 4; ++i) out_.at(at_++) = static_cast<std::uint8_t>(t[i]);
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void put(std::uint32_t v, int bytes) {
        // at() throws if more is written than the size given to the constructor.
        for (int i = 0; i < bytes; ++i) out_.at(at_++) = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
    std::vector<std::uint8_t> out_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> twoToneAlarmWav() {
    // 22050 * 250 / 1000 drops the half sample: 5512 per tone, 44096 for the eight tones.
    constexpr int toneSamples = kToneSampleRate * kToneMs / 1000;
    constexpr int fadeSamples = kToneSampleRate / 200;  // 5 ms: no click at the tone edges
    constexpr double amplitude = 0.6 * 32767;
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(toneSamples) * 2 * kToneRepeats);
    for (int r = 0; r < kToneRepeats; ++r) {
        for (int hz : {kToneHighHz, kToneLowHz}) {
            for (int i = 0; i < toneSamples; ++i) {
                // Ramps the volume from 0 at the first sample to full at sample 110, and back to 0
                // at the last; sample 55 has half.
                double edge = std::min({1.0, static_cast<double>(i) / fadeSamples,
                                        static_cast<double>(toneSamples - 1 - i) / fadeSamples});
                double v = amplitude * edge * std::sin(2 * std::numbers::pi * hz * i / kToneSampleRate);
                samples.push_back(static_cast<std::int16_t>(std::lround(v)));
            }
        }
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    WavWriter w(44 + dataBytes);
    w.tag("RIFF");
    // The RIFF size leaves out the tag and the size field itself, 8 of the 44 header bytes: 88192
    // data bytes give 88228.
    w.put32(36 + dataBytes);
    w.tag("WAVE");
    w.tag("fmt ");
    w.put32(16);
    w.put16(1);  // PCM
    w.put16(1);  // mono
    w.put32(kToneSampleRate);
    w.put32(kToneSampleRate * 2);
    w.put16(2);
    w.put16(16);
    w.tag("data");
    w.put32(dataBytes);
    for (std::int16_t s : samples) w.put16(static_cast<std::uint16_t>(s));
    return w.take();
}

std::string defaultSoundPath() {
    // applicationDirPath() needs an existing QCoreApplication.
    return (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDefaultSoundFileName))
        .toStdString();
}

}  // namespace alarms
