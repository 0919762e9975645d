/*
 * Runs the page that shows one device's stored readings as a list, a chart and statistics over a
 * chosen time range. Opening a device starts a short timer, then a background job that reads the
 * device's details and summary; its result sets info_ and leads straight into a query. A query
 * runs as a second background job, and its result fills the list model, the chart, the alarm list
 * and the labels on the page's own side. info_ has to be set before a query, since the table
 * number comes from it. rangeMode_ decides whether a query moves the bounds to the present or
 * keeps the user's own.
 */
#include "CDataManage.h"

#include "reports/chart_settings.h"

#include "admin/login_state.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/session.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace reports {

// What the open job hands back to showOpenResult(). The info default means a session that does not
// open is reported like a failed query, with no extra code in the job.
struct CDataManage::OpenResult {
    InfoOutcome info = InfoOutcome::QueryFailed;
    DeviceReportInfo device;
    DeviceSummary summary;
};

// What the query job hands back to showQueryResult(). rows is set only when ok is true, and being
// shared and constant, one record set serves both the list and the chart.
struct CDataManage::QueryResult {
    bool ok = false;
    std::shared_ptr<const RecordSet> rows;
    std::vector<AlarmRecord> alarms;
    // Kept apart from ok: the readings are shown even when the alarm records could not be fetched.
    bool alarmsOk = false;
    RecordStats stats;
    DeviceSummary span;  // the first and last record of the whole table
};

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

namespace page_ids = ids::CDataManage;

// A control's objectName: its resource number.
QString idName(int id) { return QString::number(id); }

// Carries the calendar fields over one by one, so the edits show the same clock reading that
// civilTime() yields, with no time zone shift in between.
QDateTime dateTimeOf(std::int64_t civil) {
    platform::LocalTime t = civilTime(civil);
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

QPushButton* button(QWidget* parent, const QString& id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(id);
    // Inside a dialog an auto-default button is pressed by Enter, for instance while a bound is
    // being typed.
    b->setAutoDefault(false);
    return b;
}

QRadioButton* radio(QWidget* parent, const QString& id, const char* text) {
    auto* r = new QRadioButton(QString::fromUtf8(text), parent);
    r->setObjectName(id);
    return r;
}

QLabel* label(QWidget* parent, const QString& id) {
    auto* l = new QLabel(parent);
    l->setObjectName(id);
    return l;
}

// The common set-up of the record and alarm lists: read-only, one whole row selected at a time.
// selectListRow() relies on this when it marks the reading clicked in the chart.
QTableView* listView(QWidget* parent, const QString& id) {
    auto* v = new QTableView(parent);
    v->setObjectName(id);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setShowGrid(true);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(20);
    v->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    return v;
}

}  // namespace

// The way back from the edits to plain fields. Milliseconds are dropped, so 12:30:15.900 becomes
// 12:30:15 and a range has whole seconds as its bounds.
platform::LocalTime localTimeOf(const QDateTime& t) {
    QDate d = t.date();
    QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

CDataManage::CDataManage(acquisition::LineTable& table, QWidget* parent)
    : QWidget(parent), table_(table), job_(this) {
    setObjectName(idName(page_ids::kDialog));
    buildControls();
    timer0_ = new QTimer(this);
    // One start gives one timeout, so each selection leads to at most one opening by the timer.
    timer0_->setSingleShot(true);
    timer0_->setInterval(kOpenTimerMs);
    connect(timer0_, &QTimer::timeout, this, [this] { openTimer(); });
    chooseSavePath_ = nullptr;
}

CDataManage::~CDataManage() = default;

// Creates the controls, gives them their first values, lays them out and only then connects the
// signals. The order matters: with the connections made earlier, filling the date edits would
// switch the range to the custom one, and ticking the auto-range box would write the setting that
// was just read.
void CDataManage::buildControls() {
    deviceName_ = label(this, idName(page_ids::kDeviceName));
    startText_ = label(this, idName(page_ids::kStartText));
    endText_ = label(this, idName(page_ids::kEndText));
    countText_ = label(this, idName(page_ids::kRecordCount));
    mktText_ = label(this, QStringLiteral("mkt"));
    statsText_ = label(this, QStringLiteral("stats"));
    deviceName_->setText(QStringLiteral("选择的设备"));
    startText_->setText(QStringLiteral("数据库开始时间"));
    endText_->setText(QStringLiteral("数据库结束时间"));
    countText_->setText(QStringLiteral("数据条数"));
    for (QLabel* l : {startText_, endText_}) l->setMinimumWidth(250);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(idName(page_ids::kProgress));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);

    queryButton_ = button(this, idName(page_ids::kQueryButton), "查询");
    exportButton_ = button(this, idName(page_ids::kExportButton), "导出");
    alarmButton_ = button(this, idName(page_ids::kAlarmButton), "报警处理");
    historyButton_ = button(this, idName(page_ids::kHistoryButton), "历史记录");
    alarmsButton_ = button(this, idName(page_ids::kAlarmsButton), "报警记录");
    zoomResetButton_ = button(this, QStringLiteral("zoomReset"), "全部曲线");
    autoRangeBox_ = new QCheckBox(QString::fromUtf8(kAutoRangeText), this);
    autoRangeBox_->setObjectName(QStringLiteral("autoRange"));
    alarmButton_->setStyleSheet(QStringLiteral("QPushButton { color: red; font-weight: bold; }"));
    alarmButton_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    historyButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    alarmsButton_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    // Shown once showOpenResult() finds unacknowledged alarms, or through setAlarmButtonVisible().
    alarmButton_->hide();
    queryButton_->setEnabled(false);

    formatRadios_[0] = radio(this, idName(page_ids::kCsvRadio), "表格(.csv)");
    formatRadios_[1] = radio(this, idName(page_ids::kPictureRadio), "图片(.bmp)");
    formatRadios_[2] = radio(this, idName(page_ids::kPdfRadio), "文档(.pdf)");
    rangeRadios_[0] = radio(this, idName(page_ids::kWeekRadio), "最近一周");
    rangeRadios_[1] = radio(this, idName(page_ids::kMonthRadio), "最近一月");
    rangeRadios_[2] = radio(this, idName(page_ids::kCustomRadio), "自定义");
    formatGroup_ = new QButtonGroup(this);
    rangeGroup_ = new QButtonGroup(this);
    // The button ids are the array indexes. A format id is cast straight to ExportFormat, so the
    // order of formatRadios_ has to match that enumeration; rangeRadios_ is indexed by rangeMode_
    // in the same way (0 week, 1 month, 2 custom).
    for (int i = 0; i < 3; ++i) {
        formatGroup_->addButton(formatRadios_[i], i);
        rangeGroup_->addButton(rangeRadios_[i], i);
    }
    formatRadios_[0]->setChecked(true);
    rangeRadios_[0]->setChecked(true);

    startDate_ = new QDateTimeEdit(this);
    endDate_ = new QDateTimeEdit(this);
    startDate_->setObjectName(idName(page_ids::kStartDate));
    endDate_->setObjectName(idName(page_ids::kEndDate));
    for (QDateTimeEdit* e : {startDate_, endDate_}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
        e->setDateTime(QDateTime::currentDateTime());
    }
    startTime_ = new QTimeEdit(this);
    endTime_ = new QTimeEdit(this);
    startTime_->setObjectName(idName(page_ids::kStartTime));
    endTime_->setObjectName(idName(page_ids::kEndTime));
    for (QTimeEdit* e : {startTime_, endTime_}) {
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        e->setTime(QTime::currentTime());
    }

    chart_ = new CChartView(this);
    chart_->setAutoRange(readChartAutoRange());
    autoRangeBox_->setChecked(chart_->autoRange());
    chart_->setSelectHandler([this](long row) { selectListRow(row); });
    alarmView_ = listView(this, idName(page_ids::kAlarmList));
    alarmModel_ = new AlarmListModel(this);
    alarmView_->setModel(alarmModel_);
    // Shares its place in the layout with the chart; setViewMode() shows one of the two and hides
    // the other.
    alarmView_->hide();
    recordView_ = listView(this, idName(page_ids::kRecordList));
    recordModel_ = new RecordListModel(this);
    recordView_->setModel(recordModel_);
    recordView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Has to follow the call for the whole header, which would otherwise overwrite the mode of
    // column 0. The first column takes the width of its contents and the others share the rest.
    recordView_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    // ---- layout: three rows of controls above the chart or the alarm list ----
    auto* right = new QVBoxLayout;
    right->setContentsMargins(10, 6, 10, 10);
    right->setSpacing(6);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(deviceName_);
    row1->addSpacing(12);
    row1->addWidget(startText_);
    row1->addWidget(endText_);
    row1->addWidget(countText_);
    row1->addSpacing(12);
    row1->addWidget(mktText_);
    row1->addStretch(1);
    auto* row2 = new QHBoxLayout;
    for (QRadioButton* r : rangeRadios_) row2->addWidget(r);
    row2->addSpacing(12);
    row2->addWidget(new QLabel(QStringLiteral("开始:"), this));
    row2->addWidget(startDate_);
    row2->addWidget(startTime_);
    row2->addWidget(new QLabel(QStringLiteral("结束:"), this));
    row2->addWidget(endDate_);
    row2->addWidget(endTime_);
    row2->addWidget(queryButton_);
    row2->addStretch(1);
    auto* row3 = new QHBoxLayout;
    row3->addWidget(historyButton_);
    row3->addWidget(alarmsButton_);
    row3->addSpacing(12);
    for (QRadioButton* r : formatRadios_) row3->addWidget(r);
    row3->addWidget(exportButton_);
    row3->addWidget(alarmButton_);
    row3->addWidget(zoomResetButton_);
    row3->addWidget(autoRangeBox_);
    row3->addSpacing(12);
    row3->addWidget(progress_, 1);
    // The rows keep their natural width: a page narrower than they are
    // scrolls them sideways instead of drawing them over each other.
    auto* controls = new QWidget(this);
    auto* controlRows = new QVBoxLayout(controls);
    controlRows->setContentsMargins(0, 0, 0, 0);
    controlRows->setSpacing(6);
    controlRows->addLayout(row1);
    controlRows->addLayout(row2);
    controlRows->addLayout(row3);
    controlRows->addWidget(statsText_);
    auto* controlsArea = new QScrollArea(this);
    controlsArea->setWidget(controls);
    // The inner widget grows with the area but is not squeezed below its minimum size; past that
    // point the horizontal bar appears.
    controlsArea->setWidgetResizable(true);
    controlsArea->setFrameShape(QFrame::NoFrame);
    controlsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controlsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    controlsArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Leaves room for the horizontal bar below the rows. With rows 110 high and a bar of 16 the
    // area is 126 high; without the 16, the bar would cover the lowest row, which could not be
    // scrolled into view as the vertical bar is off. The size hint is taken here because all rows
    // have been added by now.
    controlsArea->setFixedHeight(controls->sizeHint().height() +
                                 controlsArea->horizontalScrollBar()->sizeHint().height());
    right->addWidget(controlsArea);
    right->addWidget(chart_, 1);
    right->addWidget(alarmView_, 1);

    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    recordView_->setMinimumWidth(300);
    root_->addWidget(recordView_);
    root_->addLayout(right, 1);

    // ---- commands ----
    connect(queryButton_, &QPushButton::clicked, this, [this] { query(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportData(); });
    connect(alarmButton_, &QPushButton::clicked, this, [this] { alarmButton(); });
    connect(historyButton_, &QPushButton::clicked, this, [this] { setViewMode(ViewMode::History); });
    connect(alarmsButton_, &QPushButton::clicked, this, [this] { setViewMode(ViewMode::Alarms); });
    connect(zoomResetButton_, &QPushButton::clicked, this, [this] { chart_->resetZoom(); });
    // toggled also fires when the box is set from code, so the chart and the stored setting follow
    // the box whichever way it changes.
    connect(autoRangeBox_, &QCheckBox::toggled, this, [this](bool on) {
        chart_->setAutoRange(on);
        writeChartAutoRange(on);
    });
    // clicked comes from the user only, not from setChecked(), so quickRange() can tick its own
    // radio without being called again. A click here moves the bounds; the readings change with
    // the next query.
    connect(rangeRadios_[0], &QRadioButton::clicked, this, [this] { quickRange(7); });
    connect(rangeRadios_[1], &QRadioButton::clicked, this, [this] { quickRange(30); });
    connect(rangeRadios_[2], &QRadioButton::clicked, this, [this] { rangeMode_ = 2; });
    // A bound the user edits makes the range his own: the query keeps it.
    auto ownRange = [this] {
        // setBounds() changes the same four edits. Without this test a quick range would turn
        // itself into a custom one as soon as it was set.
        if (settingBounds_) return;
        // Set by hand, since setChecked() does not emit the clicked signal that otherwise sets the
        // mode.
        rangeMode_ = 2;
        rangeRadios_[2]->setChecked(true);
    };
    for (QDateTimeEdit* e : {startDate_, endDate_})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, ownRange);
    for (QTimeEdit* e : {startTime_, endTime_}) connect(e, &QTimeEdit::timeChanged, this, ownRange);
    connect(formatGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { exportFormat_ = static_cast<ExportFormat>(id); });
}

// Hands the record list to another owner, who has to give it a parent or delete it. The page keeps
// its pointer and still scrolls and selects in the list, so the view must stay alive as long as
// the page can do so. The model remains a child of the page.
QTableView* CDataManage::takeRecordList() {
    root_->removeWidget(recordView_);
    recordView_->setParent(nullptr);
    recordView_->hide();
    // The new owner sets the column widths.
    recordView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return recordView_;
}

void CDataManage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitAlarmColumns();
}

void CDataManage::fitAlarmColumns() {
    // Run on every resize and again after the alarm list is shown, as a hidden view's viewport may
    // not have its final width yet.
    std::vector<int> widths = alarmColumnWidths(alarmView_->viewport()->width());
    // The time column never cuts its text.
    widths[1] = std::max(
        widths[1], alarmView_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    for (int i = 0; i < kAlarmListColumns; ++i)
        alarmView_->setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
}

// ---- opening a device ----

void CDataManage::openDevice(int code) {
    // Only remembered here; openTimer() splits it into line and device number when the timer
    // fires.
    selectedDeviceCode_ = code;
    // The old rows go at once, although the new ones arrive only after the timer, the open job and
    // the query.
    recordModel_->clear();
    // A device opens on its readings, whichever view the last one was left in.
    setViewMode(ViewMode::History);
    // Starting a running timer begins its interval anew, so stepping quickly through several
    // devices opens just the last one.
    timer0_->start();
}

void CDataManage::openTimer() {
    // Ends a pending timeout when the function is called directly, which would otherwise open the
    // device a second time.
    timer0_->stop();
    const int lineId = acquisition::lineIdOf(selectedDeviceCode_);
    const int number = acquisition::deviceNumberOf(selectedDeviceCode_);
    DeviceReportInfo info;
    info.lineId = lineId;
    info.deviceNumber = number;
    // Cleared first, so that a line not found in the table does not leave the previous device's
    // slot behind for showOpenResult() to write to.
    slot_ = {};
    table_.read([&](const acquisition::LineTableData& t) {
        // Taken in the same read as the slot: the slot's indexes hold for this generation of the
        // table, and showOpenResult() compares it before it writes.
        slotGeneration_ = t.generation;
        const int line = t.findLine(lineId);
        // Leaves only the lambda. The job below still runs, with an empty name and the default
        // interval.
        if (line < 0) return;
        info.recordInterval = t.line(line).recordNormal;
        slot_ = t.findDevice(lineId, number);
        if (slot_.valid()) info.name = t.device(slot_).deviceName;
    });
    deviceName_->setText(q(info.name));
    enableQueryButtons(false);
    // The job works on its own copy of info and opens its own session, so it touches no member of
    // the page. The second function receives the result and updates the controls.
    job_.run<OpenResult>(
        [info](const std::atomic<bool>&) {
            OpenResult r;
            r.device = info;
            store::Session s;
            if (s.open()) {
                r.info = loadReportInfo(s, r.device);
                r.summary = summarizeDevice(s, r.device.tableNumber());
            }
            return r;
        },
        [this](OpenResult r) { showOpenResult(r); });
}

void CDataManage::showOpenResult(const OpenResult& r) {
    if (r.info != InfoOutcome::Read) platform::messageBoxes().show(infoOutcomeText(r.info));
    // Set even when the details could not be read, and before the steps below: the status write
    // compares its device number, and the query takes its table number.
    info_ = r.device;
    const DeviceSummary& s = r.summary;
    if (s.connected) {
        startText_->setText(q(summaryStartText(s)).trimmed());
        endText_->setText(q(summaryEndText(s)).trimmed());
        countText_->setText(q(rowCountText(s.rowCount)));
        // Handed to the readings fetch by runQuery(); 0 stands for an empty table.
        oldestRow_ = s.rowCount ? s.first : 0;
        if (s.rowCount == 0) {
            const QDateTime now = QDateTime::fromSecsSinceEpoch(platform::clock().now());
            setBounds(now, now);
            exportButton_->setEnabled(false);
            queryButton_->setEnabled(false);
        } else {
            setBounds(dateTimeOf(s.first), dateTimeOf(s.last));
            queryButton_->setEnabled(true);
        }
        alarmButton_->setVisible(s.unacknowledgedAlarms);
        if (!s.unacknowledgedAlarms && slot_.line >= 0) {
            // Nothing left to acknowledge: the device is normal again.
            table_.write([&](acquisition::LineTableData& t) {
                // The table may have been rebuilt since openTimer() looked the device up. The
                // stored indexes could then point at another device or past the end of the lists,
                // so nothing is written.
                if (t.generation != slotGeneration_) return;
                acquisition::DeviceSlot& d = t.lines[static_cast<std::size_t>(slot_.line)]
                                                 .devices[static_cast<std::size_t>(slot_.device)];
                // A second check on the same slot: the status changes only if the device found
                // there carries the number that was opened.
                if (d.number == info_.deviceNumber) d.status = acquisition::DeviceStatus::Normal;
            });
        }
    }
    // A device opens on its last seven days.
    quickRange(7);
    query();
}

// ---- ranges and the query ----

QDateTime CDataManage::startBound() const { return QDateTime(startDate_->date(), startTime_->time()); }
// The date is taken from the date edit and the time from the time edit, which is why setBounds()
// fills both of them for each bound.
QDateTime CDataManage::endBound() const { return QDateTime(endDate_->date(), endTime_->time()); }

// Sets all four edits as one change made by the program. The signals arrive while the setters run,
// so settingBounds_ is still true when ownRange looks at it, and rangeMode_ stays as it was.
void CDataManage::setBounds(const QDateTime& start, const QDateTime& end) {
    settingBounds_ = true;
    startDate_->setDateTime(start);
    startTime_->setTime(start.time());
    endDate_->setDateTime(end);
    endTime_->setTime(end.time());
    settingBounds_ = false;
}

// Counts days as 86400 seconds: 7 days go back 604800 seconds from now. Across a clock change the
// start can therefore differ by an hour in its clock time.
void CDataManage::quickRange(int days) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(platform::clock().now());
    setBounds(now.addSecs(-static_cast<qint64>(days) * 86400), now);
    // Anything but 7 counts as the month, which fits the callers, who pass 7 or 30. The mode is
    // also the index of the radio to tick.
    rangeMode_ = days == 7 ? 0 : 1;
    rangeRadios_[rangeMode_]->setChecked(true);
}

// A quick range ends now: a query after new records came in shows them.
void CDataManage::query() {
    // Both bounds move, so the length of the range stays the same. In mode 2 the edits are used as
    // they stand.
    if (rangeMode_ == 0 || rangeMode_ == 1) quickRange(rangeMode_ == 0 ? 7 : 30);
    runQuery(startBound(), endBound());
}

// Both buttons are off while a job runs, so neither a new query nor an export can be started from
// them in the meantime. Any path that turns them off has to reach a call that turns them on again.
void CDataManage::enableQueryButtons(bool on) {
    queryButton_->setEnabled(on);
    exportButton_->setEnabled(on);
}

void CDataManage::runQuery(const QDateTime& start, const QDateTime& end) {
    enableQueryButtons(false);
    const TimeRange range{localTimeOf(start), localTimeOf(end)};
    // Answered at once without a job: list, chart, count and figures are emptied, and the query
    // still counts as done, so code that watches queriesDone_ sees it end.
    if (range.reversed()) {
        recordModel_->clear();
        chart_->clearSeries();
        stats_ = {};
        countText_->setText(q(rowCountText(0)));
        showStatistics();
        enableQueryButtons(true);
        ++queriesDone_;
        return;
    }
    // Copied here, like the range and oldestRow_, because the members belong to the UI side and
    // may change while the job is running.
    const int n = info_.tableNumber();
    chart_->clearSeries();  // the chart starts every query empty
    progress_->setRange(0, 1);
    progress_->setValue(0);
    job_.run<QueryResult>(
        [this, post = job_.poster(), n, range, oldest = oldestRow_](const std::atomic<bool>& cancel) {
            QueryResult r;
            store::Session s;
            // ok is still false here, so showQueryResult() leaves the shown data alone.
            if (!s.open()) return r;
            // `this` only inside the step, which runs on the UI thread while the page lives.
            auto progress = [this, &post](std::uint64_t, double fraction) {
                // fraction is copied into the step, which may run after this callback has
                // returned.
                post([this, fraction] { showProgress(fraction); });
            };
            auto rows = fetchReadings(s, n, range, progress, &cancel, 101, oldest);
            // No rows means the fetch gave no result; this ends like a session that did not open,
            // with the buttons enabled again and the query counted.
            if (!rows) return r;
            r.span = countRecords(s, n);
            r.ok = true;
            // Has to come before the next statement, which moves the records out of rows.
            r.stats = computeStats(*rows);
            r.rows = std::make_shared<const RecordSet>(std::move(*rows));
            if (auto alarms = fetchAlarmRecords(s, n, range)) {
                r.alarms = std::move(*alarms);
                r.alarmsOk = true;
            }
            return r;
        },
        [this](QueryResult r) { showQueryResult(std::move(r)); });
}

void CDataManage::showProgress(double fraction) {
    // runQuery() leaves the range at 0 to 1, so the finer scale is set with each report. A
    // fraction of 0.5 puts the bar at its middle; the cast rounds down, so the end is reached only
    // at 1.0.
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(static_cast<int>(fraction * kProgressSteps));
}

// Runs for failed queries too: they skip the block and go straight to enabling the buttons and
// counting the query.
void CDataManage::showQueryResult(QueryResult r) {
    if (r.ok) {
        // The list and the chart get the same record set, so a row number reported by a click in
        // the chart fits the list.
        recordModel_->setRows(r.rows, info_.probeType);
        chart_->setData(ChartData(r.rows, chartDevice(info_)));
        countText_->setText(q(rowCountText(r.rows->size())));
        // The table's first and last record, as when the device was opened.
        if (r.span.connected) {
            startText_->setText(q(summaryStartText(r.span)).trimmed());
            endText_->setText(q(summaryEndText(r.span)).trimmed());
        }
        stats_ = r.stats;
        showStatistics();
        if (r.alarmsOk) alarmModel_->setRecords(std::move(r.alarms));
        // At its end: one step for every hundred rows.
        const int end = std::max(1, (static_cast<int>(r.rows->size()) - 1) / 100);
        progress_->setRange(0, end);
        progress_->setValue(end);
    }
    enableQueryButtons(true);
    ++queriesDone_;
}

// Writes the labels from stats_ and info_, so both have to be set before the call. A missing mean
// kinetic temperature is shown as dashes.
void CDataManage::showStatistics() {
    auto mkt = stats_.meanKineticTemperature();
    mktText_->setText(QStringLiteral("平均动力学温度:") +
                      (mkt ? q(tenths(*mkt)) + QStringLiteral("℃") : QStringLiteral("--")));
    const ChannelStats& c1 = stats_.channel1();
    const ChannelStats& c2 = stats_.channel2();
    QString text = QStringLiteral("温度 最大值 %1  最小值 %2  平均值 %3")
                       .arg(q(figureOrDashes(c1, c1.maximum, "℃")), q(figureOrDashes(c1, c1.minimum, "℃")),
                            q(figureOrDashes(c1, c1.average(), "℃")));
    // A device with one channel gets no second group. For the others the second channel is either
    // another temperature in ℃ or humidity in %.
    if (!info_.oneChannel()) {
        const bool two = info_.twoTemperatures();
        const char* unit = two ? "℃" : "%";
        // The three-value form of arg() replaces its place markers in one pass, so the percent
        // sign inside a humidity figure is not taken for a marker.
        text += (two ? QStringLiteral("      温度 ") : QStringLiteral("      湿度 ")) +
                QStringLiteral("最大值 %1  最小值 %2  平均值 %3")
                    .arg(q(figureOrDashes(c2, c2.maximum, unit)), q(figureOrDashes(c2, c2.minimum, unit)),
                         q(figureOrDashes(c2, c2.average(), unit)));
    }
    statsText_->setText(text);
}

void CDataManage::selectListRow(long row) {
    // The list can be shorter than the chart's data: openDevice() empties it at once, while the
    // chart keeps the previous device's curve until the next query starts.
    if (row < 0 || row >= recordModel_->rowCount()) return;
    QModelIndex index = recordModel_->index(static_cast<int>(row), 0);
    recordView_->setFocus();
    recordView_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    recordView_->selectRow(static_cast<int>(row));
}

// ---- views and the alarm button ----

void CDataManage::setViewMode(ViewMode mode) {
    viewMode_ = mode;
    const bool history = mode == ViewMode::History;
    chart_->setVisible(history);
    zoomResetButton_->setVisible(history);
    autoRangeBox_->setVisible(history);
    alarmView_->setVisible(!history);
    // The alarm list is exported as a table only, so picture and PDF can be chosen just in the
    // history view.
    formatRadios_[1]->setEnabled(history);
    formatRadios_[2]->setEnabled(history);
    if (!history) {
        // Set directly, because setChecked() does not emit idClicked. Going back to the history
        // view leaves the format at CSV until the user picks another.
        exportFormat_ = ExportFormat::Csv;
        formatRadios_[0]->setChecked(true);
    }
    // The column widths follow the list's client width once it is shown.
    if (!history) QTimer::singleShot(0, this, [this] { fitAlarmColumns(); });
}

// Lets the page's owner change the button between openings; the next summary read for a device
// sets it again.
void CDataManage::setAlarmButtonVisible(bool visible) { alarmButton_->setVisible(visible); }

// Checks the user's right first, then passes on the device that was last opened (info_), which can
// differ from selectedDeviceCode_ while a newly selected device is still loading.
void CDataManage::alarmButton() {
    if (!users::allowed(users::Command::AcknowledgeAlarms)) {
        platform::messageBoxes().show(users::kNoAlarmAckRightText);
        return;
    }
    if (openAlarmList_)
        openAlarmList_(info_.lineId, info_.deviceNumber);
    else
        platform::logLine("data page: no alarm list to open");
}

}  // namespace reports
