// The alarm controller over the fake sound: window messages 1325, 1326 and
// 2326, the notice button, the sound settings; the default sound file and
// the headless log lines.
#include "alarms/fake_sound.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_log.h"
#include "alarms/alarm_messages.h"
#include "alarms/alarm_tone.h"

#include "alarms/alarm_keys.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using acquisition::DeviceStatus;
using alarms::AlarmController;
using alarms_test::FakeAlarmSound;

// The directory is shared by the tests and survives a run, so a test that depends on a file being
// absent has to remove it first. Creating a directory that already exists is no error.
std::string workDir() {
    const char* w = std::getenv("TORLAX_TEST_WORK");
    std::string dir = w ? w : "/tmp/alarms_controller_test";
    std::filesystem::create_directories(dir);
    return dir;
}

// Fills one slot by position and raises the line and device counts only where needed, so calls may
// come in any order and never shrink the table. Slot 3 on an empty line gives a device count of 4,
// with slots 0 to 2 left at their defaults. The line's id and name are overwritten by each call.
void putDevice(acquisition::LineTable& table, int line, int lineId, const char* lineName, int slot,
               int number, const char* name, DeviceStatus status = DeviceStatus::Normal) {
    table.write([&](acquisition::LineTableData& t) {
        t.lineCount = std::max(t.lineCount, line + 1);
        acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(line)];
        l.lineId = lineId;
        l.lineName = lineName;
        l.deviceCount = std::max(l.deviceCount, slot + 1);
        acquisition::DeviceSlot& d = l.devices[static_cast<std::size_t>(slot)];
        d.number = static_cast<std::uint16_t>(number);
        d.deviceName = name;
        d.status = status;
        // Fixed readings; the notice log line further down expects exactly these as 8.5 and 40.0.
        d.value1 = 8.5f;
        d.value2 = 40.0f;
    });
}

// The hooks only record what the controller asks for. A message it posts is noted in posted_ but
// not delivered back, so a requested sound plays only if the test sends that message itself.
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes and clock are process-wide, so they are replaced before the controller is
        // built and put back in TearDown; otherwise they would point to members of a destroyed
        // fixture.
        platform::setMessageBoxes(&boxes_);
        platform::setClock(&clock_);
        AlarmController::Hooks h;
        h.postToWindow = [this](platform::Message m) { posted_.push_back(m.id); };
        h.showNoticeButton = [this](bool shown) { buttonShown_ = shown; };
        h.refreshTree = [this] { ++treeRefreshes_; };
        h.defaultSoundPath = "/station/alarm.wav";
        controller_ = std::make_unique<AlarmController>(table_, sound_, h);
    }
    void TearDown() override {
        platform::setMessageBoxes(nullptr);
        platform::setClock(nullptr);
    }
    // Goes through loadSettings, as reading the settings file would, so it does not count as a
    // change to be written back. An empty path leaves the choice to the default sound.
    void enableSound(std::string path = "") {
        alarms::AlarmSettings s;
        s.soundOn = 1;
        s.soundPath = std::move(path);
        controller_->loadSettings(s);
    }
    // Calls the handler directly, so its effects are there on return. For a notice, w is the
    // device number. No payload is attached, unlike the messages built by hand where a device name
    // is needed.
    void send(int id, std::int64_t w = 0) { controller_->handleWindowMessage(platform::Message(id, w)); }

    platform::ScriptedMessageBoxes boxes_;
    // 2026-12-20 09:41:07 local time.
    platform::FakeClock clock_{platform::fromLocalTime({2026, 12, 20, 9, 41, 7})};
    // Table and sound are declared before the controller, which works on them; members are
    // destroyed in reverse order, so the controller goes first.
    acquisition::LineTable table_;
    FakeAlarmSound sound_;
    std::unique_ptr<AlarmController> controller_;
    std::vector<int> posted_;
    bool buttonShown_ = false;
    int treeRefreshes_ = 0;
};

// Three messages give one open and three plays: opening happens only while the sound is closed,
// playing happens each time.
TEST_F(Controller, PlayOpensTheFileOnceAndEveryMessagePlaysAgain) {
    enableSound();
    for (int i = 0; i < 3; ++i) send(alarms::MSG_ALARM_SOUND_PLAY);
    EXPECT_EQ(sound_.opened, std::vector<std::string>{"/station/alarm.wav"})
        << "an open sound is never reopened";
    EXPECT_EQ(sound_.plays, 3);
    EXPECT_TRUE(sound_.playing);
    EXPECT_TRUE(controller_->soundOpen());
}

// Stop really closes the sound, so the following play has to open it again, which makes two opens
// in all. The second stop finds it closed and must not call close again.
TEST_F(Controller, StopClosesAndTheNextPlayOpensAgain) {
    enableSound();
    send(alarms::MSG_ALARM_SOUND_PLAY);
    send(alarms::MSG_ALARM_SOUND_STOP);
    EXPECT_FALSE(sound_.isOpen());
    EXPECT_FALSE(sound_.playing);
    EXPECT_EQ(sound_.closes, 1);
    send(alarms::MSG_ALARM_SOUND_STOP);
    EXPECT_EQ(sound_.closes, 1) << "stopping a closed sound does nothing";
    send(alarms::MSG_ALARM_SOUND_PLAY);
    EXPECT_EQ(sound_.opened.size(), 2u);
    EXPECT_TRUE(sound_.playing);
}

// Three plays are requested and one is heard: the first comes before any settings are loaded, the
// last after they were switched off. Whether the sound is open does not matter; the switch is
// looked at for each message.
TEST_F(Controller, SoundSwitchedOffNeverPlaysEvenWithTheSoundStillOpen) {
    send(alarms::MSG_ALARM_SOUND_PLAY);
    EXPECT_TRUE(sound_.opened.empty()) << "soundEnabled 0 at start";
    enableSound();
    send(alarms::MSG_ALARM_SOUND_PLAY);
    sound_.playing = false;     // as if it had been paused by the output
    // Loading settings only changes the switch, whereas setSoundEnabled(false) also closes the
    // sound, as the next test shows.
    alarms::AlarmSettings off;  // a reload with ASOpen 0 leaves the sound open
    off.soundOn = 0;
    controller_->loadSettings(off);
    send(alarms::MSG_ALARM_SOUND_PLAY);
    EXPECT_EQ(sound_.plays, 1);
    EXPECT_FALSE(sound_.playing);
}

TEST_F(Controller, SwitchingTheSoundOffStopsItAtOnceAndIsWrittenAfterTheDialog) {
    enableSound("/music/a.mp3");
    send(alarms::MSG_ALARM_SOUND_PLAY);
    ASSERT_TRUE(sound_.playing);
    std::string ini = workDir() + "/ClemvorR.INI";
    // A file left by an earlier run would make the check for "nothing written" fail.
    std::filesystem::remove(ini);
    controller_->writeSoundSettings(ini);
    EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing changed, nothing written";

    // The setters take effect at once and mark the settings as changed; writing them is a separate
    // step that does nothing without such a mark.
    controller_->setSoundEnabled(false);
    EXPECT_FALSE(sound_.playing);
    EXPECT_FALSE(sound_.isOpen());
    controller_->setSoundPath("/music/b.wav");
    EXPECT_TRUE(controller_->soundSettingsChanged());
    controller_->writeSoundSettings(ini);
    platform::ProfileFile file(ini);
    // "?" is the default for a missing key, so reading "0" proves that the value was written and
    // is not just a fallback.
    EXPECT_EQ(file.readString("Config", "ASOpen", "?"), "0");
    EXPECT_EQ(file.readString("Config", "ASound", "?"), "/music/b.wav");
}

// The fake lists a refused open in opened as well, so two entries mean two attempts. A failed open
// leaves the sound closed and nothing is played, and the next message therefore tries again.
TEST_F(Controller, AFileThatDoesNotOpenIsTriedAgainAtTheNextMessage) {
    enableSound();
    sound_.refuseOpen = true;
    send(alarms::MSG_ALARM_SOUND_PLAY);
    send(alarms::MSG_ALARM_SOUND_PLAY);
    EXPECT_EQ(sound_.opened.size(), 2u);
    EXPECT_EQ(sound_.plays, 0);
}

TEST_F(Controller, TheStationsOwnSoundStandsInForAnEmptyOrMissingFile) {
    std::string real = workDir() + "/chosen.wav";
    // One byte that is no sound at all is enough: the choice depends on whether the file exists,
    // not on its content. The temporary stream is closed at the end of the statement, so the file
    // is complete before it is looked for.
    std::ofstream(real) << "x";
    struct Case {
        std::string path, played;
    } cases[] = {{"", "/station/alarm.wav"}, {workDir() + "/gone.mp3", "/station/alarm.wav"}, {real, real}};
    for (const Case& c : cases) {
        enableSound(c.path);
        EXPECT_EQ(controller_->fileToPlay(), c.played) << "ASound \"" << c.path << "\"";
    }
}

// Both lines have a device 12, and the notice carries only the number. The search goes by line
// slot from 0 upwards and takes the first match, so the name comes from line slot 0.
TEST_F(Controller, ANoticeNamesTheDeviceOfTheLowerLineSlotAndAsksForTheSound) {
    putDevice(table_, 0, 1, "一号线", 3, 12, "冷库一");
    putDevice(table_, 1, 19, "GPRS", 0, 12, "远程仓库");
    send(alarms::MSG_ALARM_NOTICE, 12);
    EXPECT_EQ(controller_->noticeText(), "[2026-12-20 09:41:07] 冷库一:发生报警\n");
    EXPECT_TRUE(buttonShown_);
    // The controller does not play the sound itself here but posts the request to the window,
    // which the fixture merely records.
    EXPECT_EQ(posted_, std::vector<int>{alarms::MSG_ALARM_SOUND_PLAY});
}

// Number 0 means no device and leaves no trace. An unknown number such as 77 still makes a notice,
// with nothing before the colon, so that an alarm is not lost because its device is missing from
// the table.
TEST_F(Controller, NoticeForDeviceZeroIsIgnoredAndAnUnknownNumberHasAnEmptyName) {
    send(alarms::MSG_ALARM_NOTICE, 0);
    EXPECT_EQ(controller_->noticeText(), "");
    EXPECT_FALSE(buttonShown_);
    EXPECT_TRUE(posted_.empty());
    send(alarms::MSG_ALARM_NOTICE, 77);
    EXPECT_EQ(controller_->noticeText(), "[2026-12-20 09:41:07] :发生报警\n");
}

// Slot 256 is the 257th and lies just beyond the search, while 255 is the last one looked at. Line
// slot 0 would win otherwise, so the name from line slot 1 shows that its device was skipped.
TEST_F(Controller, OnlyTheFirst256SlotsOfALineAreSearched) {
    putDevice(table_, 0, 19, "GPRS", 256, 300, "太远");
    putDevice(table_, 1, 2, "二号线", 255, 300, "最后一格");
    send(alarms::MSG_ALARM_NOTICE, 300);
    EXPECT_EQ(controller_->noticeText(), "[2026-12-20 09:41:07] 最后一格:发生报警\n");
}

// Three devices cover the cases: an alarm on a bus line, an alarm on the line with id 19, and a
// device there in another status. Only the second may change back to Normal.
TEST_F(Controller, TheNoticeButtonShowsAllNoticesOldestFirstAndClearsTheWebServiceAlarms) {
    putDevice(table_, 0, 1, "一号线", 0, 5, "冷库一", DeviceStatus::Alarm);
    putDevice(table_, 1, 19, "GPRS", 0, 12, "远程仓库", DeviceStatus::Alarm);
    putDevice(table_, 1, 19, "GPRS", 1, 13, "远程二", DeviceStatus::NoAnswer);
    send(alarms::MSG_ALARM_NOTICE, 12);
    // 09:41:07 plus 65 seconds is 09:42:12; the different times show that each notice keeps the
    // time of its arrival.
    clock_.advance(std::chrono::seconds(65));
    send(alarms::MSG_ALARM_NOTICE, 13);
    // Each notice has already posted a play request; clearing them leaves only what the button
    // itself posts.
    posted_.clear();

    controller_->noticeButton();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text,
              "[2026-12-20 09:41:07] 远程仓库:发生报警\n[2026-12-20 09:42:12] 远程二:发生报警\n");
    EXPECT_EQ(boxes_.shown()[0].caption, "TORLAX");
    EXPECT_EQ(posted_, (std::vector<int>{alarms::MSG_ALARM_SOUND_STOP, alarms::MSG_ALARM_SOUND_STOP}));
    // Showing the notices uses them up: text, button and web service alarms are reset together,
    // and the tree is redrawn once for the changed statuses.
    EXPECT_EQ(controller_->noticeText(), "");
    EXPECT_FALSE(buttonShown_);
    EXPECT_EQ(treeRefreshes_, 1);
    EXPECT_EQ(table_.device({1, 0}).status, DeviceStatus::Normal);
    EXPECT_EQ(table_.device({1, 1}).status, DeviceStatus::NoAnswer) << "only Alarm goes back";
    EXPECT_EQ(table_.device({0, 0}).status, DeviceStatus::Alarm) << "bus lines keep their alarms";
}

// Any alarm shows the notice button: a reading alarm that becomes active
// adds its notice (a pass that finds it still active does not), a
// no-reading alarm its own and the sound; the notices are shown together.
TEST_F(Controller, EveryKindOfAlarmLeavesItsNotice) {
    enableSound();
    // The payload decides about the notice: becameActive adds one, and without it the message only
    // plays the sound. That is why two messages give two plays but a single notice.
    acquisition::AlarmSoundPlayInfo info;
    info.deviceName = "冷库一";
    info.becameActive = true;
    controller_->handleWindowMessage(platform::Message(alarms::MSG_ALARM_SOUND_PLAY, 0, 0, info));
    EXPECT_TRUE(buttonShown_);
    info.becameActive = false;
    controller_->handleWindowMessage(platform::Message(alarms::MSG_ALARM_SOUND_PLAY, 0, 0, info));
    EXPECT_EQ(sound_.plays, 2);
    clock_.advance(std::chrono::seconds(300));
    // This plays the sound directly instead of posting a request, so the third play is there
    // without another message. 300 seconds after 09:41:07 is 09:46:07, the time of the second
    // notice.
    controller_->addNoReadingNotice("数据库无法连接");
    EXPECT_EQ(sound_.plays, 3) << "a no-reading alarm sounds";
    EXPECT_EQ(controller_->noticeText(),
              "[2026-12-20 09:41:07] 冷库一:发生报警\n[2026-12-20 09:46:07] 数据库无法连接:读数中断\n");
    int acknowledgements = 0;
    AlarmController::Hooks h;
    h.acknowledgeNoReading = [&] { ++acknowledgements; };
    h.unacknowledgedSummary = [] { return std::string("冷库一:报警未确认\n"); };
    // A second controller on the same table and sound starts with no notices of its own, so its
    // button falls back to the summary hook. Its other hooks are left unset, which the controller
    // has to tolerate.
    AlarmController c(table_, sound_, h);
    c.noticeButton();
    EXPECT_EQ(acknowledgements, 1) << "after the notices, the no-reading alarms are acknowledged";
    EXPECT_EQ(boxes_.shown().back().text, "冷库一:报警未确认\n") << "no notice waits: what is unacknowledged";
}

TEST(NoticeButton, ShownForAnyAlarmAndUrgentWhileUnacknowledged) {
    using alarms::NoticeButtonLook;
    // The look is a pair, shown and urgent. Notices alone give {true, false}: there is something
    // to read but nothing to acknowledge. An unacknowledged reading alarm or no-reading alarm sets
    // both, with or without notices.
    struct Case {
        bool notices, readings, noReading;
        NoticeButtonLook look;
    } cases[] = {
        {false, false, false, {false, false}}, {true, false, false, {true, false}},
        {false, true, false, {true, true}},    {false, false, true, {true, true}},
        {true, true, true, {true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alarms::noticeButtonLook(c.notices, c.readings, c.noReading), c.look)
            << c.notices << c.readings << c.noReading;

    // AlarmCleared counts as well as Alarm: a reading back within its limits does not replace the
    // acknowledgement. Normal and NoAnswer are left out. The names come in slot order, line by
    // line.
    acquisition::LineTable table;
    putDevice(table, 0, 1, "一号线", 0, 5, "冷库一", DeviceStatus::Normal);
    putDevice(table, 0, 1, "一号线", 1, 6, "冷库二", DeviceStatus::AlarmCleared);
    putDevice(table, 1, 2, "二号线", 0, 7, "冷库三", DeviceStatus::Alarm);
    putDevice(table, 1, 2, "二号线", 1, 8, "冷库四", DeviceStatus::NoAnswer);
    EXPECT_EQ(
        table.read([](const acquisition::LineTableData& t) { return alarms::unacknowledgedAlarmDevices(t); }),
        (std::vector<std::string>{"冷库二", "冷库三"}));
}

// The number in brackets is the line's id, not its slot: the device sits in line slot 2 and the
// text says 19. Values are printed with one decimal, so 50.0f gives 50.0.
TEST(AlarmLog, HeadlessLinesCarryTimeLineDeviceAndValues) {
    acquisition::AlarmSoundPlayInfo info;
    info.time = platform::fromLocalTime({2026, 12, 20, 9, 41, 7});
    info.lineId = 1;
    info.lineName = "一号线";
    info.number = 7;
    info.deviceName = "冷库二";
    info.value1 = 50.0f;
    info.value2 = 61.5f;
    EXPECT_EQ(alarms::alarmActiveLogLine(info),
              "alarm active 2026-12-20 09:41:07 line 一号线 (1) device 7 冷库二 values 50.0 61.5");

    acquisition::LineTable table;
    putDevice(table, 2, 19, "GPRS", 4, 12, "远程仓库");
    std::time_t t = platform::fromLocalTime({2026, 12, 20, 10, 0, 0});
    table.read([&](const acquisition::LineTableData& d) {
        EXPECT_EQ(alarms::alarmNoticeLogLine(d, 12, t),
                  "alarm notice 2026-12-20 10:00:00 line GPRS (19) device 12 远程仓库 values 8.5 40.0");
        // A number that is in no slot still gets a line in the log, with the time and the number
        // but no line name or values.
        EXPECT_EQ(alarms::alarmNoticeLogLine(d, 99, t),
                  "alarm notice 2026-12-20 10:00:00 device 99 not in the line table");
        return 0;
    });
}

// The default sound: a PCM WAV whose two halves of each pair are the two tones.
TEST(AlarmTone, TwoTonesInAPlainPcmWav) {
    std::vector<std::uint8_t> wav = alarms::twoToneAlarmWav();
    // The header reads below go up to byte 43, so a shorter result has to end the test here.
    ASSERT_GT(wav.size(), 44u);
    // WAV numbers are little-endian: the low byte comes first and the second is shifted up by
    // eight.
    auto u16 = [&](std::size_t i) { return wav[i] | (wav[i + 1] << 8); };
    auto u32 = [&](std::size_t i) { return static_cast<std::uint32_t>(u16(i) | (u16(i + 2) << 16)); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1) << "PCM";
    EXPECT_EQ(u16(22), 1) << "mono";
    EXPECT_EQ(u32(24), static_cast<std::uint32_t>(alarms::kToneSampleRate));
    EXPECT_EQ(u16(34), 16);
    // The data size excludes the 44 header bytes; the RIFF size excludes only its own first 8
    // bytes.
    EXPECT_EQ(u32(40), wav.size() - 44);
    EXPECT_EQ(u32(4), wav.size() - 8);

    // Samples in one tone. The data size is this times 2 bytes per sample, 2 tones per pair and
    // the number of repeats; the lambdas below index by it, so a wrong size must stop the test.
    const int toneSamples = alarms::kToneSampleRate * alarms::kToneMs / 1000;
    ASSERT_EQ(u32(40), static_cast<std::uint32_t>(toneSamples * 2 * 2 * alarms::kToneRepeats));
    auto sample = [&](int i) { return static_cast<std::int16_t>(u16(44 + 2 * static_cast<std::size_t>(i))); };
    // Zero crossings of one tone give its frequency.
    auto frequency = [&](int tone) {
        int crossings = 0;
        // Starts at the tone's second sample, so that the comparison with i - 1 never reaches back
        // into the tone before.
        for (int i = tone * toneSamples + 1; i < (tone + 1) * toneSamples; ++i)
            if ((sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
        // A wave crosses zero twice per cycle, hence the half: 400 crossings in 0.2 s would be 200
        // cycles, or 1000 Hz. A crossing or two missed at the ends explains the need for a
        // tolerance.
        return crossings / 2.0 / (alarms::kToneMs / 1000.0);
    };
    EXPECT_NEAR(frequency(0), alarms::kToneHighHz, 10);
    EXPECT_NEAR(frequency(1), alarms::kToneLowHz, 10);
    // The last tone has the odd index 2 * kToneRepeats - 1, and odd ones are low, so the
    // alternation holds to the end.
    EXPECT_NEAR(frequency(2 * alarms::kToneRepeats - 1), alarms::kToneLowHz, 10);
    int peak = 0;
    // Widened to int first, since the absolute value of -32768 does not fit in 16 bits.
    for (int i = 0; i < toneSamples; ++i) peak = std::max(peak, std::abs(static_cast<int>(sample(i))));
    EXPECT_GT(peak, 15000);
    EXPECT_EQ(sample(0), 0) << "tones start and end softly";
}

}  // namespace
