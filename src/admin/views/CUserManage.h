// CUserManage, the user management page (dialog 134), the tab "用户管理" of
// the system configuration dialog: the user list (1005), "新增" (1001),
// "删除" (1002), the level radio buttons "用户" (1033) and "访客" (1031) with
// the rights check boxes 1007-1010, 1012, 1013, and the company name (1003)
// and web address (1006). Without the UserManage right everything but the
// list is disabled. The page opens (reads its rows) when it is constructed.
// Its statements run off the user-interface thread: the page stays live and
// shows it is busy, and the controls that act on rows not read yet wait.
#pragma once

#include "admin/rights.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace users {

class CUserAdd;

struct CompanyInfo {
    std::string name;
    std::string url;
};

class CUserManage : public QWidget {
public:
    // `company`: the main window's company name and web address; `changed`
    // receives both after each stored change (the main window redraws its
    // banner).
    explicit CUserManage(const CompanyInfo& company, std::function<void(const CompanyInfo&)> changed = {},
                         QWidget* parent = nullptr);
    ~CUserManage() override;

    QTableWidget* userList() const { return list_; }
    // The page's eight values, as last read or clicked.
    const RightsRow& shownRow() const { return row_; }
    // The level the radio buttons select (1 "用户", 0 "访客").
    int selectedLevel() const;

    // Rows are being read or written (off the UI thread).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

private:
    void fillList(const std::vector<std::string>& names);
    void showLevel(int level);
    void showRow();
    void onBoxClicked();
    void onUserClicked(int row);
    void onAdd();
    void onDelete();
    void deleteFrom(std::vector<std::string> names, std::size_t next);
    void onCompanyEdited();
    // Shows the mark with `off` disabled until all work has ended; an empty
    // `text` keeps the note shown already (none when there is none).
    void showBusy(const char* text, const std::vector<QWidget*>& off);
    // A result arrived: the mark goes once nothing else is outstanding.
    void arrived();
    std::vector<QWidget*> rowControls() const;

    QTableWidget* list_;
    QPushButton* add_;
    QPushButton* delete_;
    QRadioButton* user_;
    QRadioButton* visitor_;
    // In column order: DeviceManagement, AlarmSetting, AlarmAck, DataView,
    // DatabaseManage, then "用户管理", which sets the Setting column.
    std::array<QCheckBox*, 6> boxes_{};
    QLineEdit* companyName_;
    QLineEdit* url_;
    CUserAdd* addDialog_;
    RightsRow row_;
    std::function<void(const CompanyInfo&)> changed_;
    const char* busyText_ = "";
    std::unique_ptr<widgets::BusyMark> busyMark_;  // over the list
    widgets::BackgroundJob job_;
};

}  // namespace users

// Resource numbers of the user management page (dialog 134): its controls' objectName.
namespace users::ids::CUserManage {

inline constexpr int kDialog = 134;
inline constexpr int kList = 1005;
inline constexpr int kAddButton = 1001;            // "新增"
inline constexpr int kDeleteButton = 1002;         // "删除"
inline constexpr int kUserLevel = 1033;            // "用户"
inline constexpr int kVisitorLevel = 1031;         // "访客"
inline constexpr int kDeviceManagementBox = 1007;  // "设备设置"
inline constexpr int kAlarmSettingBox = 1008;      // "报警设置"
inline constexpr int kAlarmAckBox = 1009;          // "报警确认"
inline constexpr int kDataViewBox = 1010;          // "数据查看"
inline constexpr int kDatabaseManageBox = 1012;    // "数据库管理"
inline constexpr int kSettingBox = 1013;           // "用户管理"
inline constexpr int kCompanyName = 1003;
inline constexpr int kUrl = 1006;

}  // namespace users::ids::CUserManage
