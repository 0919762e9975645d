// The Qt Multimedia alarm sound where there is no audio output (a server, CI):
// opening fails at once, is logged once, and nothing hangs.
#include "alarms/alarm_tone.h"
#include "alarms/qt_alarm_sound.h"

#include "platform/log.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

TEST(NoAudioOutput, OpenFailsQuicklyAndSaysSoOnce) {
    // The test's environment points PulseAudio at a socket nobody serves.
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    int argc = 1;
    char name[] = "alarms_no_output_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    std::vector<std::string> logged;
    std::mutex m;
    platform::setLogSink([&](const std::string& line) {
        std::lock_guard lock(m);
        logged.push_back(line);
    });
    std::string wav = std::string(std::getenv("TORLAX_BIN_DIR")) + "/" + alarms::kDefaultSoundFileName;

    auto start = std::chrono::steady_clock::now();
    alarms::QtAlarmSound sound;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(sound.open(wav));
        sound.play();
        EXPECT_FALSE(sound.isOpen());
    }
    sound.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    platform::setLogSink(nullptr);
    int said = 0;
    for (const std::string& line : logged)
        if (line.find("no audio output") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);

    alarms::QtAlarmSound missing;
    EXPECT_FALSE(missing.open("/nonexistent/alarm.mp3"));
}

}  // namespace
