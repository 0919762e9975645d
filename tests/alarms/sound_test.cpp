// The Qt Multimedia alarm sound against a real audio output: a private
// PulseAudio server with a null sink, whose monitor is recorded with parec
// and measured with sox. Skipped, with the reason, where PulseAudio, parec
// or sox are missing or Qt sees no output.
#include "alarms/alarm_tone.h"
#include "alarms/qt_alarm_sound.h"

#include "platform/log.h"

#include "support/environment.h"
#include "support/qt_app.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using test_support::env;
bool haveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0;
}

void runEvents(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// RMS amplitude (0..1) and rough frequency of a stretch of the recording.
struct Stat {
    double rms = -1;
    double frequency = -1;
};

Stat measure(const std::string& raw, double from, double length) {
    QProcess sox;
    sox.start("sox",
              {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", QString::fromStdString(raw),
               "-n", "trim", QString::number(from), QString::number(length), "stat"});
    sox.waitForFinished(20000);
    Stat s;
    for (const QString& line : QString::fromUtf8(sox.readAllStandardError()).split('\n')) {
        if (line.startsWith("RMS     amplitude:")) s.rms = line.section(':', 1).trimmed().toDouble();
        if (line.startsWith("Rough   frequency:")) s.frequency = line.section(':', 1).trimmed().toDouble();
    }
    return s;
}

// Streams playing into the private server now.
int sinkInputs(const std::string& server) {
    QProcess pactl;
    pactl.start("pactl", {"--server", QString::fromStdString(server), "list", "short", "sink-inputs"});
    pactl.waitForFinished(10000);
    return static_cast<int>(
        QString::fromUtf8(pactl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

// Seconds into the recording of the first sample above a tenth of full scale.
double onset(const std::string& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::int16_t s = 0;
    for (long i = 0; in.read(reinterpret_cast<char*>(&s), 2); ++i)
        if (std::abs(static_cast<int>(s)) > 3277) return static_cast<double>(i) / 22050;
    return -1;
}

class RealSound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = env("TORLAX_TEST_WORK") + "/pulse";
        script_ = env("TORLAX_SOURCE_DIR") + "/tests/alarms/null_sink.sh";
        if (!haveProgram("pulseaudio") || !haveProgram("parec") || !haveProgram("sox")) {
            skip_ =
                "pulseaudio, parec (pulseaudio-utils) or sox is not installed (scripts/install-deps.sh "
                "installs them)";
            return;
        }
        int rc = std::system((script_ + " start " + dir_).c_str());
        if (rc != 0) {
            skip_ = "the private PulseAudio server did not start (see " + dir_ + "/pulseaudio.log)";
            return;
        }
        started_ = true;
        // Before Qt Multimedia looks for outputs.
        setenv("PULSE_SERVER", ("unix:" + dir_ + "/pulse.sock").c_str(), 1);
        test_support::application<QGuiApplication>();
        if (!alarms::QtAlarmSound::outputAvailable())
            skip_ = "Qt Multimedia sees no audio output on the null sink";
    }
    static void TearDownTestSuite() {
        if (started_) std::system((script_ + " stop " + dir_).c_str());
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    static inline std::string dir_, script_, skip_;
    static inline bool started_ = false;
};

TEST_F(RealSound, TheDefaultSoundLoopsUntilClosedAndIsHeardWithItsTones) {
    std::string wav = env("TORLAX_BIN_DIR") + "/" + alarms::kDefaultSoundFileName;
    ASSERT_TRUE(std::filesystem::is_regular_file(wav)) << "the build writes " << wav;
    std::string raw = env("TORLAX_TEST_WORK") + "/monitor.raw";
    std::filesystem::remove(raw);

    QProcess parec;
    parec.setStandardOutputFile(QString::fromStdString(raw));
    parec.start("parec", {"--server", QString::fromStdString("unix:" + dir_ + "/pulse.sock"), "-d",
                          "torlax_null.monitor", "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                          "--latency-msec=20"});
    ASSERT_TRUE(parec.waitForStarted(5000));
    runEvents(std::chrono::milliseconds(500));

    const std::string server = "unix:" + dir_ + "/pulse.sock";
    alarms::QtAlarmSound sound;
    ASSERT_TRUE(sound.open(wav));
    sound.play();
    sound.play();  // again while playing: nothing changes
    // The file lasts 2 s; 6 s of playing go round the loop.
    runEvents(std::chrono::milliseconds(6000));
    ASSERT_NE(sound.player(), nullptr) << "the player failed (see the log)";
    EXPECT_EQ(sound.player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(sinkInputs(server), 1) << "one stream, however often play() came";
    sound.close();
    EXPECT_FALSE(sound.isOpen());
    runEvents(std::chrono::milliseconds(500));
    EXPECT_EQ(sinkInputs(server), 0) << "closing releases the output";
    parec.terminate();
    parec.waitForFinished(5000);

    // The monitor delivers while a stream plays. More than the file's 2 s
    // of sound were heard: it looped.
    double start = onset(raw);
    ASSERT_GE(start, 0) << "nothing was heard on the null sink";
    Stat first = measure(raw, start + 0.5, 0.5);
    EXPECT_GT(first.rms, 0.1);
    EXPECT_GT(first.frequency, alarms::kToneLowHz - 80);
    EXPECT_LT(first.frequency, alarms::kToneHighHz + 80);
    double heard = 0;
    for (double t = start; t < start + 8; t += 0.25) {
        Stat s = measure(raw, t, 0.25);
        if (s.rms < 0) break;  // past the end of the recording
        if (s.rms > 0.1) heard += 0.25;
    }
    EXPECT_GE(heard, 2.75) << "sound past the end of the file: it loops";
}

}  // namespace
