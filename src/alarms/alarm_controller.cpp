/*
 * Collects alarm notices in one text, plays the alarm sound and shows the text when the operator
 * presses the notice button. Window messages enter through handleWindowMessage, which adds a
 * notice, starts the sound or stops it. Notices pile up in noticeText_ until noticeButton shows
 * and clears them. The sound is opened on first use and stays open until stopSound closes it. The
 * callbacks in hooks_ are optional and are tested before each call.
 */
#include "alarm_controller.h"

#include "alarm_keys.h"
#include "alarm_messages.h"

#include "admin/user_accounts.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace alarms {

// Example: device "P1" on 5 January 2024 at 09:03:07 gives "[2024-01-05 09:03:07] P1:发生报警" and a
// line break. noReadingNoticeText relies on this exact ending.
std::string noticeText(const platform::LocalTime& t, const std::string& deviceName) {
    char text[64];
    std::snprintf(text, sizeof text, "[%d-%02d-%02d %02d:%02d:%02d] ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    // kNoticeFormat with the name appended whole, whatever its length.
    return text + deviceName + ":发生报警\n";
}

// Returns the first match in line order, looking at the first kNoticeDeviceSlots slots of each
// line. The pointers lead into the table, so use them only while it is held; noticeDeviceName
// copies the name out for that reason.
NoticeDevice findNoticeDevice(const acquisition::LineTableData& table, int number) {
    for (const acquisition::LineSlot& line : table.lines)
        for (int d = 0; d < kNoticeDeviceSlots; ++d)
            if (line.device(d).number == number) return {&line, &line.device(d)};
    return {};
}

std::string noticeDeviceName(const acquisition::LineTableData& table, int number) {
    NoticeDevice found = findNoticeDevice(table, number);
    return found.device ? found.device->deviceName : std::string();
}

int clearWebServiceAlarms(acquisition::LineTableData& table) {
    int cleared = 0;
    for (acquisition::LineSlot& line : table.lines) {
        if (line.lineId != acquisition::kWebServiceLineId) continue;
        for (int d = 0; d < kNoticeDeviceSlots; ++d) {
            acquisition::DeviceSlot& s = line.device(d);
            // Number 0 marks a slot without a device. Slots in AlarmCleared are left as they are.
            if (s.number != 0 && s.status == acquisition::DeviceStatus::Alarm) {
                s.status = acquisition::DeviceStatus::Normal;
                ++cleared;
            }
        }
    }
    return cleared;
}

std::string noReadingNoticeText(const platform::LocalTime& t, const std::string& what) {
    std::string text = alarms::noticeText(t, what);
    // The same line as a reading alarm's, with what went wrong for its words.
    const std::string tail = ":发生报警\n";
    // Cuts the ending by its length, so "P1:发生报警" becomes "P1:读数中断" with the time kept. Changing
    // the ending in noticeText means changing tail too.
    return text.substr(0, text.size() - tail.size()) + ":读数中断\n";
}

std::vector<std::string> unacknowledgedAlarmDevices(const acquisition::LineTableData& t) {
    std::vector<std::string> names;
    t.forEachDevice([&](const acquisition::LineSlot&, const acquisition::DeviceSlot& d) {
        // AlarmCleared still counts here: the alarm condition is over, but nobody has acknowledged
        // it.
        if (d.status == acquisition::DeviceStatus::Alarm ||
            d.status == acquisition::DeviceStatus::AlarmCleared)
            names.push_back(d.deviceName);
    });
    return names;
}

NoticeButtonLook noticeButtonLook(bool noticesWaiting, bool unacknowledgedReadings,
                                  bool unacknowledgedNoReading) {
    const bool unacknowledged = unacknowledgedReadings || unacknowledgedNoReading;
    // Waiting notices alone give {true, false}; an unacknowledged alarm of either kind gives
    // {true, true}.
    return {noticesWaiting || unacknowledged, unacknowledged};
}

AlarmController::AlarmController(acquisition::LineTable& table, AlarmSound& sound, Hooks hooks)
    : table_(table), sound_(sound), hooks_(std::move(hooks)) {}

bool AlarmController::handleWindowMessage(const platform::Message& m) {
    switch (m.id) {
        case MSG_ALARM_SOUND_PLAY:
            // Only a payload whose alarm has just become active adds a notice. The sound is played
            // either way, also for a message without payload such as the one addNotice posts.
            if (const auto* info = m.payloadAs<acquisition::AlarmSoundPlayInfo>(); info && info->becameActive)
                addAlarmNotice(info->deviceName);
            playSound();
            return true;
        case MSG_ALARM_SOUND_STOP: stopSound(); return true;
        case MSG_ALARM_NOTICE: addNotice(static_cast<int>(m.wParam)); return true;
        default: return false;
    }
}

std::string AlarmController::fileToPlay() const {
    // With the error code a path that cannot be examined does not throw, and the default sound is
    // used instead.
    std::error_code ec;
    if (!soundPath_.empty() && std::filesystem::is_regular_file(soundPath_, ec)) return soundPath_;
    return hooks_.defaultSoundPath;
}

// An open sound is simply played again, so a path changed by setSoundPath is picked up only after
// stopSound has closed the old file.
void AlarmController::playSound() {
    if (soundEnabled_ == 0) return;
    // A file that does not open is tried again at the next message.
    if (!sound_.isOpen() && !sound_.open(fileToPlay())) return;
    sound_.play();
}

void AlarmController::stopSound() { sound_.close(); }

// An unknown device still gets a notice, with an empty name. Number 0 is refused, as it would
// match an unused slot.
void AlarmController::addNotice(int deviceNumber) {
    if (deviceNumber == 0) return;
    std::string name =
        table_.read([&](const acquisition::LineTableData& t) { return noticeDeviceName(t, deviceNumber); });
    std::string text = alarms::noticeText(platform::toLocalTime(platform::clock().now()), name);
    noticeShown_ = true;
    if (hooks_.showNoticeButton) hooks_.showNoticeButton(true);
    noticeText_ += text;
    // Posted without payload, so handling it plays the sound and does not add the notice a second
    // time.
    if (hooks_.postToWindow) hooks_.postToWindow(platform::Message(MSG_ALARM_SOUND_PLAY));
}

void AlarmController::addAlarmNotice(const std::string& deviceName) {
    noticeShown_ = true;
    if (hooks_.showNoticeButton) hooks_.showNoticeButton(true);
    noticeText_ += alarms::noticeText(platform::toLocalTime(platform::clock().now()), deviceName);
}

void AlarmController::addNoReadingNotice(const std::string& what) {
    noticeShown_ = true;
    if (hooks_.showNoticeButton) hooks_.showNoticeButton(true);
    noticeText_ += noReadingNoticeText(platform::toLocalTime(platform::clock().now()), what);
    playSound();
}

void AlarmController::noticeButton() {
    if (hooks_.postToWindow) hooks_.postToWindow(platform::Message(MSG_ALARM_SOUND_STOP));
    std::string text = noticeText_;
    // With no notices waiting, the button shows the summary of what is still unacknowledged, if
    // that hook is set.
    if (text.empty() && hooks_.unacknowledgedSummary) text = hooks_.unacknowledgedSummary();
    platform::messageBoxes().show(text, users::kApplicationCaption, platform::BoxIcon::None);
    noticeText_.clear();
    noticeShown_ = false;
    if (hooks_.showNoticeButton) hooks_.showNoticeButton(false);
    // Posted again because a play message handled since the first stop would have opened the sound
    // anew.
    if (hooks_.postToWindow) hooks_.postToWindow(platform::Message(MSG_ALARM_SOUND_STOP));
    // Comes before refreshTree so that the refresh already finds these devices back at Normal.
    table_.write([](acquisition::LineTableData& t) { return clearWebServiceAlarms(t); });
    if (hooks_.refreshTree) hooks_.refreshTree();
    if (hooks_.acknowledgeNoReading) hooks_.acknowledgeNoReading();
}

// Leaves soundSettingsChanged_ alone, so settings that were merely loaded are not written back by
// writeSoundSettings.
void AlarmController::loadSettings(const AlarmSettings& s) {
    soundEnabled_ = s.soundOn;
    soundPath_ = s.soundPath;
}

void AlarmController::setSoundEnabled(bool on) {
    // Switching off also silences a sound already playing; switching on starts nothing until the
    // next playSound.
    if (!on) stopSound();
    soundEnabled_ = on ? 1 : 0;
    soundSettingsChanged_ = true;
}

void AlarmController::setSoundPath(std::string path) {
    soundPath_ = std::move(path);
    soundSettingsChanged_ = true;
}

void AlarmController::writeSoundSettings(const std::string& settingsFile) const {
    // Once either setter has run, both values are written, including the one that did not change.
    if (!soundSettingsChanged_) return;
    platform::ProfileFile file(settingsFile);
    file.writeString("Config", kSoundPathKey, soundPath_);
    file.writeString("Config", kSoundOnKey, std::to_string(soundEnabled_));
}

}  // namespace alarms
