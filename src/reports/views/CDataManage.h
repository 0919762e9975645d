// CDataManage, the data page (dialog 149): the stored history of one device
// over a chosen range as a list (control 1034, which the main window shows in
// place of its tree), a chart and the alarm records, with the device's
// summary, the statistics of the query and the exports. Database work runs
// off the user-interface thread (BackgroundJob); the page only shows results.
//
//   CDataManage page(core.lineTable());
//   page.openDevice(acquisition::deviceCode(acquisition::lineCode(lineId), deviceNumber));   // the rest on
//   timer 0
#pragma once

#include "CChartView.h"
#include "record_list_model.h"
#include "reports/device_report_info.h"
#include "reports/statistics.h"

#include "acquisition/line_table.h"
#include "widgets/background_job.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimeEdit;
class QTimer;

namespace reports {

enum class ViewMode { Alarms = 0, History = 1 };
enum class ExportFormat { Csv = 0, Picture = 1, Pdf = 2 };

inline constexpr const char* kCreatedFormat = "%1.%2创建成功，是否现在打开？";
inline constexpr const char* kPictureFormatFormat = "%1 不能保存：图片只能保存为 .png、.bmp 或 .jpg 文件";
// When the desktop has no program for the file (no viewer installed).
inline constexpr const char* kNoViewerFormat =
    "无法打开%1：系统中没有可以打开此类文件的程序，请安装查看器后再打开。";
inline constexpr int kOpenTimerMs = 50;
// Steps of the progress bar while a query reads.
inline constexpr int kProgressSteps = 1000;

// Default file name of an export: "%s_%d%02d%02d%02d%02d" (History) or
// "%s_Alarm_%d%02d%02d%02d%02d" (Alarms) from the device name and the start
// bound's date, hour and minute.
QString defaultExportName(const QString& deviceName, ViewMode mode, const QDateTime& start);
// Filter and default extension by format: "表格(*.csv)" "csv", ...
QString exportFilter(ExportFormat format);
QString exportExtension(ExportFormat format);
platform::LocalTime localTimeOf(const QDateTime& t);

class CDataManage : public QWidget {
public:
    explicit CDataManage(acquisition::LineTable& table, QWidget* parent = nullptr);
    ~CDataManage() override;

    // ---- interface to the main window ----
    // Sets selectedDeviceCode, empties the record list and starts timer 0.
    void openDevice(int selectedDeviceCode);
    // The record list 1034; the main window may take it into its own column
    // (it stays filled by this page).
    QTableView* recordList() const { return recordView_; }
    QTableView* takeRecordList();
    // What the alarm button does once the AlarmAck right is checked: open the
    // alarm list of the device (line id, device number).
    void setAlarmListOpener(std::function<void(int lineId, int deviceNumber)> opener) {
        openAlarmList_ = std::move(opener);
    }
    void setAlarmButtonVisible(bool visible);
    // The save-file dialog of the export (tests answer it); returns an empty
    // text when cancelled.
    using SavePathChooser = std::function<QString(const QString& filter, const QString& defaultName)>;
    void setSavePathChooser(SavePathChooser chooser) { chooseSavePath_ = std::move(chooser); }
    // Opens an exported file after the question (tests replace it).
    void setFileOpener(std::function<void(const QString&)> opener) { openFile_ = std::move(opener); }

    // ---- commands ----
    void query();  // 1002, with the pickers' bounds
    void runQuery(const QDateTime& start, const QDateTime& end);
    void quickRange(int days);        // 1056 (7), 1057 (30)
    void setViewMode(ViewMode mode);  // 1014 / 1015
    void alarmButton();               // 1028
    void exportData();                // 1001

    // ---- state (tests read it) ----
    int selectedDeviceCode() const { return selectedDeviceCode_; }
    ViewMode viewMode() const { return viewMode_; }
    ExportFormat exportFormat() const { return exportFormat_; }
    const DeviceReportInfo& reportInfo() const { return info_; }
    const RecordStats& stats() const { return stats_; }
    bool busy() const { return job_.busy(); }
    // Queries finished so far (shown or failed), for waiting on one.
    int queriesDone() const { return queriesDone_; }
    // Exports finished so far.
    int exportsDone() const { return exportsDone_; }
    CChartView* chart() const { return chart_; }
    RecordListModel* recordModel() const { return recordModel_; }
    AlarmListModel* alarmModel() const { return alarmModel_; }
    QDateTime startBound() const;
    QDateTime endBound() const;
    void setBounds(const QDateTime& start, const QDateTime& end);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct OpenResult;
    struct QueryResult;

    void buildControls();
    void fitAlarmColumns();
    void openTimer();
    void showOpenResult(const OpenResult& r);
    void showQueryResult(QueryResult r);
    void showProgress(double fraction);
    void enableQueryButtons(bool on);
    void selectListRow(long row);
    void showStatistics();
    // Writes the last query's file to path off the UI thread, and its audit row.
    void writeExport(ExportFormat format, const QString& path);
    void finishExport(const QString& path, bool ok, const QString& failure);
    TimeRange exportRange() const;

    acquisition::LineTable& table_;
    widgets::BackgroundJob job_;
    int selectedDeviceCode_ = 0;
    acquisition::SlotRef slot_;
    std::uint64_t slotGeneration_ = 0;
    DeviceReportInfo info_;
    RecordStats stats_;
    ViewMode viewMode_ = ViewMode::History;
    ExportFormat exportFormat_ = ExportFormat::Csv;
    int rangeMode_ = 0;
    bool settingBounds_ = false;
    int queriesDone_ = 0;
    std::int64_t oldestRow_ = 0;  // the record table's first row, from the opening
    int exportsDone_ = 0;

    QHBoxLayout* root_ = nullptr;
    QTimer* timer0_ = nullptr;
    QLabel* deviceName_ = nullptr;
    QLabel* startText_ = nullptr;
    QLabel* endText_ = nullptr;
    QLabel* countText_ = nullptr;
    QLabel* mktText_ = nullptr;
    QLabel* statsText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* alarmButton_ = nullptr;
    QPushButton* historyButton_ = nullptr;
    QPushButton* alarmsButton_ = nullptr;
    QPushButton* zoomResetButton_ = nullptr;
    QCheckBox* autoRangeBox_ = nullptr;
    QRadioButton* formatRadios_[3] = {};
    QRadioButton* rangeRadios_[3] = {};
    QButtonGroup* formatGroup_ = nullptr;
    QButtonGroup* rangeGroup_ = nullptr;
    QDateTimeEdit* startDate_ = nullptr;
    QDateTimeEdit* endDate_ = nullptr;
    QTimeEdit* startTime_ = nullptr;
    QTimeEdit* endTime_ = nullptr;
    CChartView* chart_ = nullptr;
    QTableView* alarmView_ = nullptr;
    QTableView* recordView_ = nullptr;
    RecordListModel* recordModel_ = nullptr;
    AlarmListModel* alarmModel_ = nullptr;

    std::function<void(int, int)> openAlarmList_;
    SavePathChooser chooseSavePath_;
    std::function<void(const QString&)> openFile_;
};

}  // namespace reports

// Resource numbers of the data page (dialog 149): its controls' objectName,
// so tests and documents find them by the numbers operators use.
namespace reports::ids::CDataManage {

inline constexpr int kDialog = 149;
inline constexpr int kDeviceName = 1052;   // "选择的设备"
inline constexpr int kStartText = 1037;    // "数据库开始时间"
inline constexpr int kEndText = 1038;      // "数据库结束时间"
inline constexpr int kRecordCount = 1049;  // "数据条数"
inline constexpr int kProgress = 1042;
inline constexpr int kQueryButton = 1002;
inline constexpr int kExportButton = 1001;
inline constexpr int kAlarmButton = 1028;    // "报警处理", shown while an alarm waits
inline constexpr int kHistoryButton = 1014;  // "历史记录"
inline constexpr int kAlarmsButton = 1015;   // "报警记录"
// The export format: "表格(.csv)", "图片(.bmp)", "文档(.pdf)".
inline constexpr int kCsvRadio = 1029;
inline constexpr int kPictureRadio = 1030;
inline constexpr int kPdfRadio = 1039;
// The range: "最近一周", "最近一月", "自定义".
inline constexpr int kWeekRadio = 1056;
inline constexpr int kMonthRadio = 1057;
inline constexpr int kCustomRadio = 1058;
inline constexpr int kStartDate = 1031;
inline constexpr int kEndDate = 1032;
inline constexpr int kStartTime = 1033;
inline constexpr int kEndTime = 1036;
inline constexpr int kChart = ids::CChartView::kChart;
inline constexpr int kAlarmList = 1060;
inline constexpr int kRecordList = 1034;

}  // namespace reports::ids::CDataManage
