// CSystemData, the system data page (dialog 252, tab "数据中心" of
// CSystemSet): history download of chosen devices ("数据补传"), backup and
// restore ("数据库备份和还原"), the staging switch "启用中转库" and the
// printed real-time report ("实时数据打印"). The rules live in
// history_selection.h, backup_restore.h and realtime_report.h.
#pragma once

#include "maintenance/history_selection.h"
#include "maintenance/maintenance_context.h"
#include "tool_console.h"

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
    void startDownload();   // 1003 "确定"
    void downloadTick();    // timer 0
    void invertTicks();     // 1007 "全选/反选"
    void backup();          // 1 "备份"
    void restore();         // 3 "还原"
    void print();           // 1005 "打印"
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillList();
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
};

}  // namespace maintenance
