// CAlarmAck, the alarm list of one device (dialog 185, "报警信息"): its
// unacknowledged alarm records (list 1034), "确认报警" (1000) to acknowledge
// them with a note, the hidden "关闭警声" (1001) and "取消" (1003). Opening it
// stops the alarm sound. The list is read and the acknowledgement stored
// off the UI thread: the dialog repaints while the server is slow, "确认报警"
// waits for the list, and while an acknowledgement is being stored the
// dialog stays open until its result is shown.
//
// The data page's alarm button opens it through alarms::AlarmList (below),
// which checks the right and keeps the note between openings.
#pragma once

#include "alarms/alarm_ack.h"
#include "alarms/alarm_page_context.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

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

    // 1000: asks for the note and stores the acknowledgement in the
    // background; the outcome is shown once the database answered.
    void acknowledgeCommand();
    void outputOffCommand();  // 1001

    // The list is being read or an acknowledgement stored.
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return busyMark_; }

    // Cancel, Esc and the close box; refused while an acknowledgement is
    // being stored, so that its outcome is always shown.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void showRows(const AlarmListRead& read);
    void stored(const AlarmTarget& target, const std::string& userName, const AckResult& result);

    AckServices services_;
    int lineId_, deviceNumber_;
    std::string& note_;
    QTableWidget* list_;
    QPushButton* ack_;
    QPushButton* outputOff_;
    QPushButton* cancel_;
    bool acknowledged_ = false;
    bool storing_ = false;
    widgets::BusyMark busyMark_;
    widgets::BackgroundJob job_;  // last: gone before what its results touch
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
