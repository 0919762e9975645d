// CEditLine, the edit-line dialog (dialog 156, "编辑线路") of the selected
// line: name (1003) with "修改线路名" (1006); COM port (combo 1058), the
// bus kind "TCP/IP" (1029, disabled) / "COM串口" (1030), the wired choice
// "无线" (1031, hidden) / "有线" (1032) with "更改线路" (1); "关闭线路串口" /
// "打开线路串口" (1000); the TCP port (1004) and hub address (1005), both
// disabled; the hidden update intervals (1007, 1008); the host module's
// address (1009) with "修改地址" (1010); "时间同步" (3); "关闭" (2).
// Direct bus calls run off the user-interface thread.
#pragma once

#include "admin/admin_context.h"
#include "admin/line_admin.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace admin {

class CEditLine : public QDialog {
public:
    // startTimeSync: what "时间同步" asks of the main window once the
    // operator has seen the host clocks and confirmed, after the database
    // part (its timer 105).
    CEditLine(std::function<AdminContext()> context, std::function<void()> startTimeSync,
              QWidget* parent = nullptr);

    // Fills the dialog for line lineId; the tree item's text is its name.
    // The line's row is read in the background, the controls off meanwhile;
    // a line without a row says so and closes the dialog when the answer
    // comes. True: the read was started.
    // False (after "线路不存在") when the line has no row.
    bool prepare(int lineId, const std::string& itemText);
    // The name after a successful "修改线路名", for the tree item.
    const std::string& name() const { return name_; }
    bool renamed() const { return renamed_; }
    bool loading() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

private:
    void changeLine();
    void togglePort();
    void rename();
    void changeAddress();
    void timeSync();
    int wiredChoice() const;
    void showForm(const LineForm& form);

    std::function<AdminContext()> context_;
    std::function<void()> startTimeSync_;
    int lineId_ = 0;
    int storedWired_ = 0;
    int currentAddress_ = 0;
    std::string name_;
    bool renamed_ = false;

    QLineEdit* nameEdit_;
    QComboBox* port_;
    QRadioButton* tcp_;
    QRadioButton* com_;
    QRadioButton* wireless_;
    QRadioButton* wired_;
    QButtonGroup* wiredGroup_;
    QLineEdit* tcpPort_;
    QLineEdit* hub_;
    QLineEdit* interval_;
    QLineEdit* intervalUpper_;
    QLineEdit* address_;
    QPushButton* portButton_;
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace admin

// Resource numbers of the line dialog (dialog 156): its controls' objectName.
namespace admin::ids::CEditLine {

inline constexpr int kDialog = 156;
inline constexpr int kName = 1003;
inline constexpr int kPort = 1058;
inline constexpr int kTcp = 1029;
inline constexpr int kCom = 1030;
inline constexpr int kWireless = 1031;
inline constexpr int kWired = 1032;
inline constexpr int kTcpPort = 1004;
inline constexpr int kHub = 1005;
inline constexpr int kInterval = 1007;       // hidden
inline constexpr int kIntervalUpper = 1008;  // hidden
inline constexpr int kHostAddress = 1009;
inline constexpr int kPortButton = 1000;     // "关闭线路串口" / "打开线路串口"
inline constexpr int kRenameButton = 1006;   // "修改线路名"
inline constexpr int kAddressButton = 1010;  // "修改地址"
inline constexpr int kChangeButton = 1;      // "更改线路"
inline constexpr int kCloseButton = 2;       // "关闭"
inline constexpr int kTimeSyncButton = 3;    // "时间同步"

}  // namespace admin::ids::CEditLine
