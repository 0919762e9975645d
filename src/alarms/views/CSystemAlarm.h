// CSystemAlarm, the alarm settings page (dialog 251, tab "报警设置" of the
// system configuration dialog): per line, its name (1006, 1018, 1038), its
// record intervals (1007, 1008, 1040), its host's SMS switch and interval
// (1032, 1014, 1037) and phone list (1034, 1035, 1036); for the station, the
// alarm sound switch and file (1095, 1096, 1097), the alarm delay (1098,
// 1099) and the no-reading delay. Writes to a host go to the acquisition thread as requests; the
// page polls their result every 200 ms (timer 1) and shows the progress on
// the button, which stays disabled until the result came.
#pragma once

#include "alarms/alarm_page_context.h"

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
    void progressTick();         // timer 1

private:
    void buildControls();
    void guardControls();  // the command → right table over every editing control
    void load();
    void loadLine(int slot);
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
};

}  // namespace alarms
