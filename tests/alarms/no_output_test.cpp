// The Qt Multimedia alarm sound where there is no audio output (a server, CI):
// opening fails at once, is logged once, and nothing hangs.
#include "alarms/alarm_tone.h"
#include "alarms/qt_alarm_sound.h"

#include "support/log_capture.h"
#include "support/qt_app.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

TEST(NoAudioOutput, OpenFailsQuicklyAndSaysSoOnce) {
    // The test's environment points PulseAudio at a socket nobody serves.
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    test_support::application<QGuiApplication>();
    test_support::LogCapture log;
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
    EXPECT_EQ(log.count("no audio output"), 1u);

    alarms::QtAlarmSound missing;
    EXPECT_FALSE(missing.open("/nonexistent/alarm.mp3"));
}

}  // namespace
