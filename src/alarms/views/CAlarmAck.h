// CAlarmAck, the alarm list of one device (dialog 185, "报警信息"): its
// unacknowledged alarm records (list 1034), "确认报警" (1000) to acknowledge
// them with a note, the hidden "关闭警声" (1001) and "取消" (1003). Opening it
// stops the alarm sound.
//
// The data page's alarm button opens it through alarms::AlarmList (below),
// which checks the right and keeps the note between openings.
#pragma once

#include "alarms/alarm_ack.h"
#include "alarms/alarm_page_context.h"

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;
class QTableWidget;

namespace alarms {

class AlarmController;

class CAlarmAck : public QDialog {
public:
    // `note`: the note of the last acknowledgement, kept by the owner.
    CAlarmAck(AckServices services, int lineId, int deviceNumber, std::string& note,
              QWidget* parent = nullptr);

    QTableWidget* list() const { return list_; }
    bool acknowledged() const { return acknowledged_; }

    void acknowledgeCommand();  // 1000
    void outputOffCommand();    // 1001

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();

    AckServices services_;
    int lineId_, deviceNumber_;
    std::string& note_;
    QTableWidget* list_;
    QPushButton* ack_;
    QPushButton* outputOff_;
    QPushButton* cancel_;
    bool acknowledged_ = false;
};

// The alarm list as the data page owns it: the note outlives the dialog.
class AlarmList {
public:
    AlarmList(AlarmPageContext context, AlarmController& controller);

    // The data page's alarm button (1028): without the AlarmAck right shows
    // "无报警确认权限"; otherwise the list of device `deviceNumber` on line
    // `lineId`, modal. True when it was acknowledged (the page then hides
    // its alarm button).
    bool open(QWidget* parent, int lineId, int deviceNumber);
    const std::string& note() const { return note_; }

private:
    AlarmPageContext context_;
    AlarmController& controller_;
    std::string note_;
};

// The same for a caller that keeps the note itself.
bool openAlarmList(QWidget* parent, const AlarmPageContext& context, AlarmController& controller, int lineId,
                   int deviceNumber, std::string& note);

}  // namespace alarms

// Resource numbers of the alarm list (dialog 185): its controls' objectName.
namespace alarms::ids::CAlarmAck {

inline constexpr int kDialog = 185;
inline constexpr int kList = 1034;
inline constexpr int kAckButton = 1000;        // "确认报警"
inline constexpr int kOutputOffButton = 1001;  // "关闭警声", hidden
inline constexpr int kCancelButton = 1003;     // "取消"

}  // namespace alarms::ids::CAlarmAck
