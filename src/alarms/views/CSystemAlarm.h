// CSystemAlarm, the alarm settings page (dialog 251, tab "报警设置" of the
// system configuration dialog): per line, its name (1006, 1018, 1038), its
// record intervals (1007, 1008, 1040), its host's SMS switch and interval
// (1032, 1014, 1037) and phone list (1034, 1035, 1036); for the station, the
// alarm sound switch and file (1095, 1096, 1097), the alarm delay (1098,
// 1099) and the no-reading delay. Writes to a host go to the acquisition thread as requests; the
// page polls their result every 200 ms (timer 1) and shows the progress on
// the button, which stays disabled until the result came. The page's own
// statements (the line's rows, its name, the phone rows, the SMS switch and
// interval, the audit rows) run in the background in the order given: the
// page repaints while the server is slow, and the controls that act on a
// line wait for its rows.
#pragma once

#include "alarms/alarm_page_context.h"
#include "alarms/alarm_settings.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include "store/audit.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace alarms {

class AlarmController;

class CSystemAlarm : public QWidget {
public:
    // `rebuildTree`: what the configuration reload does to the main
    // window's tree, after a line got a new name.
    CSystemAlarm(AlarmPageContext context, AlarmController& controller, std::function<void()> rebuildTree,
                 QWidget* parent = nullptr);

    int selectedLine() const { return line_; }

    // The page's commands (public for the tests, like a click).
    void selectLine(int index);  // 1006
    void rename();               // 1038
    void writeIntervals();       // 1040
    void writeSms();             // 1037
    void smsSwitchClicked();     // 1032
    void smsIntervalEdited();    // 1014
    void addNumber();            // 1035
    void deleteNumber();         // 1036
    void soundSwitchClicked();   // 1095
    void chooseSoundFile();      // 1097
    void storeAlarmDelay();      // 1099
    // The minutes the station may go without reading or storing before
    // that sounds (0: never), beside the alarm delay in ClemvorR.INI.
    void storeNoReadingDelay();
    void progressTick();  // timer 1

    // A statement of the page has not answered yet.
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return busyMark_; }

private:
    void buildControls();
    void guardControls();  // the command → right table over every editing control
    void load();
    void loadLine(int slot);
    // What the page shows of a line slot besides its rows.
    struct LineFields {
        int lineId = 0;
        std::string lineName;
        int recordNormal = 0, recordAlarm = 0;
    };
    void showLine(const LineFields& line, const LineAlarmSettings& read);
    void renamed(int slot, int lineId, const std::string& name, bool stored);
    void phoneChecked(int slot, int lineId, const std::string& number, std::optional<bool> stored);
    void deleteFrom(int row);
    void phoneCleared(int row, int slot, int lineId, ClearResult cleared);
    void storeInBackground(std::function<bool()> statement, const std::vector<QWidget*>& off,
                           std::function<void(bool)> done = {});
    void audit(store::AuditEntry entry);
    // One mark for all statements in flight: the newest text, hidden when
    // the last one answered.
    void beginWork(const char* text, const std::vector<QWidget*>& off);
    void endWork();
    void fillPhoneList(const std::vector<std::string>& numbers);
    void showIntervals();
    std::vector<std::string> phoneNumbers() const;
    void startWrite(int progressButton);
    void phoneRequestPosted(std::uint64_t handledBefore);
    bool hasLine() const;

    // Timer 1 and the wait for a phone request.
    static constexpr int kProgressMs = 200;

    AlarmPageContext ctx_;
    AlarmController& controller_;
    std::function<void()> rebuildTree_;

    QComboBox* lines_;
    QLineEdit* lineName_;
    QPushButton* renameButton_;
    QComboBox* normal_;
    QComboBox* alarm_;
    QPushButton* intervalsButton_;
    QCheckBox* soundOn_;
    QLineEdit* soundFile_;
    QPushButton* soundChooser_;
    QLineEdit* delay_;
    QPushButton* delayButton_;
    QLineEdit* noReadingDelay_;
    QPushButton* noReadingButton_;
    QCheckBox* smsOn_;
    QLineEdit* smsInterval_;
    QPushButton* smsButton_;
    QTableWidget* phones_;
    QPushButton* addButton_;
    QPushButton* deleteButton_;
    QTimer* timer1_;

    int line_ = 0;
    int normalMinutes_ = 0, alarmMinutes_ = 0;
    int progressStep_ = 0;
    int progressButton_ = 0;  // 0: 1037, 1: 1040
    bool smsAllowed_ = false;
    bool reading_ = false;
    int inFlight_ = 0;
    widgets::BusyMark busyMark_;
    widgets::BackgroundJob job_;  // last: gone before what its results touch
};

}  // namespace alarms

// Resource numbers of the alarm settings page (dialog 251): its controls' objectName.
namespace alarms::ids::CSystemAlarm {

inline constexpr int kDialog = 251;
inline constexpr int kLines = 1006;  // the line chooser
inline constexpr int kLineName = 1018;
inline constexpr int kRenameButton = 1038;  // "修改"
inline constexpr int kNormalInterval = 1007;
inline constexpr int kAlarmInterval = 1008;
inline constexpr int kIntervalsButton = 1040;  // "应用"
inline constexpr int kSoundOn = 1095;
inline constexpr int kSoundFile = 1096;
inline constexpr int kSoundChooser = 1097;  // "..."
inline constexpr int kDelay = 1098;         // the alarm delay
inline constexpr int kDelayButton = 1099;   // "确定"
inline constexpr int kSmsOn = 1032;
inline constexpr int kSmsInterval = 1014;
inline constexpr int kSmsButton = 1037;          // "应用"
inline constexpr int kPhones = 1034;             // the phone list
inline constexpr int kAddPhoneButton = 1035;     // "添加"
inline constexpr int kDeletePhoneButton = 1036;  // "删除"

}  // namespace alarms::ids::CSystemAlarm
