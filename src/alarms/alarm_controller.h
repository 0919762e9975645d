// The main window's part of the alarm handling, without widgets: the alarm
// sound switch and file, the sound itself (window messages 1325 and 1326),
// the web-service alarm notices (2326) and the notice button (1014). The
// window forwards its messages and the button; the alarm list and the
// alarm settings page stop the sound and change the settings through it.
//
//   alarms::AlarmController alarms(core.lineTable(), sound, hooks);
//   core.setWindowMessageHandler([&](const platform::Message& m) { alarms.handleWindowMessage(m); });
#pragma once

#include "alarm_sound.h"

#include "acquisition/line_table.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include <functional>
#include <string>
#include <vector>

namespace alarms {

struct AlarmSettings;

// Web-service notices look at this many device slots of each line.
inline constexpr int kNoticeDeviceSlots = 256;
inline constexpr const char* kNoticeFormat = "[%d-%02d-%02d %02d:%02d:%02d] %s:发生报警\n";

// "[2026-12-20 09:41:07] 冷库一:发生报警\n"
std::string noticeText(const platform::LocalTime& time, const std::string& deviceName);
// The first device slot, line slot by line slot, whose number is `number`
// among the first kNoticeDeviceSlots of each line; both null when none.
struct NoticeDevice {
    const acquisition::LineSlot* line = nullptr;
    const acquisition::DeviceSlot* device = nullptr;
};
NoticeDevice findNoticeDevice(const acquisition::LineTableData& table, int number);
// Its name; empty when there is none.
std::string noticeDeviceName(const acquisition::LineTableData& table, int number);
// Devices of the web-service line in Alarm go back to Normal; the count.
int clearWebServiceAlarms(acquisition::LineTableData& table);

// "[2027-01-02 04:35:07] 数据库无法连接:读数中断\n": the notice of a
// no-reading alarm, `what` naming what keeps the station from reading.
std::string noReadingNoticeText(const platform::LocalTime& time, const std::string& what);
// Names of the devices whose reading alarm waits for its acknowledgement
// (in Alarm, or back within limits but not acknowledged), in table order.
std::vector<std::string> unacknowledgedAlarmDevices(const acquisition::LineTableData& table);

// The notice button "报警通知": shown for any alarm (a notice waiting, or an
// alarm nobody acknowledged yet) and drawn to stand out while something is
// unacknowledged.
struct NoticeButtonLook {
    bool shown = false;
    bool urgent = false;
    friend bool operator==(const NoticeButtonLook&, const NoticeButtonLook&) = default;
};
NoticeButtonLook noticeButtonLook(bool noticesWaiting, bool unacknowledgedReadings,
                                  bool unacknowledgedNoReading);

class AlarmController {
public:
    struct Hooks {
        // To the window's own message handler (1325 after a notice).
        std::function<void(platform::Message)> postToWindow;
        std::function<void(bool shown)> showNoticeButton;
        std::function<void()> refreshTree;
        // The file played when no sound file is set or it is missing.
        std::string defaultSoundPath;
        // After the notices were shown: the no-reading alarms' turn to be
        // acknowledged (the window asks for the note).
        std::function<void()> acknowledgeNoReading;
        // What the button shows when no notice waits: the alarms that still
        // wait for their acknowledgement.
        std::function<std::string()> unacknowledgedSummary;
    };

    AlarmController(acquisition::LineTable& table, AlarmSound& sound, Hooks hooks);

    // 1325, 1326 and 2326; other messages are not the alarms' business
    // (false).
    bool handleWindowMessage(const platform::Message& message);

    void playSound();  // 1325
    void stopSound();  // 1326 and the direct stops
    bool soundOpen() const { return sound_.isOpen(); }
    void addNotice(int deviceNumber);  // 2326
    // A reading alarm became active (1325 with becameActive): its notice.
    void addAlarmNotice(const std::string& deviceName);
    // A no-reading alarm sounded: its notice and the sound.
    void addNoReadingNotice(const std::string& what);
    void noticeButton();  // 1014

    const std::string& noticeText() const { return noticeText_; }
    bool noticeButtonShown() const { return noticeShown_; }

    // ---- settings (ClemvorR.INI ASOpen / ASound) ----
    // From the configuration reload.
    void loadSettings(const AlarmSettings& settings);
    int soundEnabled() const { return soundEnabled_; }
    const std::string& soundPath() const { return soundPath_; }
    // The alarm settings page: switching off stops a playing sound at once.
    void setSoundEnabled(bool on);
    // A playing sound goes on with the old file.
    void setSoundPath(std::string path);
    bool soundSettingsChanged() const { return soundSettingsChanged_; }
    // After the system configuration dialog: ASound and ASOpen when the page
    // changed them (ever since the window opened).
    void writeSoundSettings(const std::string& settingsFile) const;
    // The file the next opening plays.
    std::string fileToPlay() const;

    // The add-number dialog's text outlives the settings page.
    std::string& phoneDialogText() { return phoneText_; }

private:
    acquisition::LineTable& table_;
    AlarmSound& sound_;
    Hooks hooks_;
    int soundEnabled_ = 0;
    std::string soundPath_;
    bool soundSettingsChanged_ = false;
    std::string noticeText_;
    bool noticeShown_ = false;
    std::string phoneText_;
};

}  // namespace alarms
