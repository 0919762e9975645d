// CSystemData, the system data page (dialog 252, tab "数据中心" of
// CSystemSet): history download of chosen devices ("数据补传"), backup and
// restore ("数据库备份和还原"), the staging switch "启用中转库" and the
// printed real-time report ("实时数据打印"). The rules live in
// history_selection.h, backup_restore.h and realtime_report.h.
#pragma once

#include "maintenance/history_selection.h"
#include "maintenance/maintenance_context.h"
#include "tool_console.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPagedPaintDevice;
class QPushButton;
class QTableWidget;
class QTimer;

namespace maintenance {

class RangePickers;

inline constexpr int kSystemDataPage = 252;
inline constexpr int kDownloadTimerMs = 500;  // timer 0
inline constexpr const char* kDownloadNote =
    "*数据补传过程中会造成当前记录丢失,请尽量精确选择补传设备和   时间范围";

class CSystemData : public QWidget {
public:
    // `company`: CompanyName of the last configuration load, for the report.
    CSystemData(MaintenanceContext core, std::string company, QWidget* parent = nullptr);
    ~CSystemData() override;

    // What the controls do; tests call them directly.
    void startDownload();              // 1003 "确定"
    void downloadTick();               // timer 0
    void invertTicks();                // 1007 "全选/反选"
    void backup();                     // 1 "备份"
    void restore();                    // 3 "还原"
    void print();                      // 1005 "打印"
    void stagingClicked(bool ticked);  // 1077

    // Seams for the file and print dialogs: an empty path (or a null
    // device) is a cancel.
    std::function<std::string()> chooseBackupFile;
    std::function<std::string()> chooseRestoreFile;
    std::function<std::unique_ptr<QPagedPaintDevice>()> choosePrinter;

    // The console of the last backup or restore, while it exists.
    ToolConsole* console() const { return console_; }
    const std::string& toolDirectory() const { return toolDirectory_; }

    QTableWidget* list() const { return list_; }
    QPushButton* startButton() const { return start_; }
    // The list and the tool directory are being read (off the UI thread).
    bool loading() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillList();
    void showList(const std::vector<DataPageDevice>& devices);
    void setColumnWidths();
    void postBatch();
    void showProgress();
    void runTool(bool backup, const std::string& path);

    MaintenanceContext core_;  // the station as this page uses it
    std::string company_;
    std::string toolDirectory_;

    std::unique_ptr<RangePickers> range_;
    QTableWidget* list_;
    QPushButton *start_, *backup_, *restore_, *print_;
    QCheckBox *invert_, *staging_;
    QLineEdit* printer_;
    QTimer* timer_;

    // The download in hand: the whole selection, its batches, the batch out.
    std::time_t rangeStart_ = 0, rangeEnd_ = 0;
    Selection selection_;
    std::vector<Batch> batches_;
    std::size_t batch_ = 0;
    std::string dots_;
    QPointer<ToolConsole> console_;
    bool widthsSet_ = false;
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace maintenance

// Resource numbers of the system data page (dialog 252): its controls' objectName.
namespace maintenance::ids::CSystemData {

inline constexpr int kDialog = 252;
inline constexpr int kList = 1034;
inline constexpr int kStartDate = 1031;
inline constexpr int kStartTime = 1033;
inline constexpr int kEndDate = 1032;
inline constexpr int kEndTime = 1036;
inline constexpr int kStartButton = 1003;  // "确定": the downloads
inline constexpr int kInvert = 1007;
inline constexpr int kProgress = 1042;
inline constexpr int kBackupButton = 1;    // "备份"
inline constexpr int kRestoreButton = 3;   // "还原"
inline constexpr int kStaging = 1077;      // "启用中转库"
inline constexpr int kPrintButton = 1005;  // "打印"
inline constexpr int kPrinter = 1100;      // "打印者"

}  // namespace maintenance::ids::CSystemData
