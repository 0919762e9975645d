/*
 * Builds the page that downloads history for ticked devices, backs up or restores the database and
 * prints a report of the line table. A background job started by the constructor fills the device
 * table and the tool directory that backup and restore need. A download goes from startDownload(),
 * which resolves the ticked rows and cuts them into batches, through postBatch(), which publishes
 * one batch in the shared state and posts it, to downloadTick(), which polls historyRunning and
 * posts the next batch when the current one has ended. Backup and restore meet in runTool(), whose
 * console window can outlive the page.
 */
#include "CSystemData.h"

#include "maintenance/backup_file.h"
#include "maintenance/backup_restore.h"
#include "maintenance/staging_setting.h"
#include "range_pickers.h"
#include "realtime_report.h"
#include "tool_console.h"

#include "acquisition/messages.h"
#include "admin/command_guard.h"
#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "store/account.h"
#include "store/session.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace maintenance {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// In the order of the header labels. The columns from kDeviceIdCol on are hidden, and
// startDownload() reads the line id back from its hidden cell. setColumnWidths() sizes columns 0
// to 3 by number, so a new column changes that code too.
enum Column {
    kNumberCol,
    kNameCol,
    kAddressCol,
    kLineCol,
    kStatusCol,
    kDeviceIdCol,
    kLineIdCol,
    kModularCol,
    kColumns
};

QPushButton* button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(u(text), parent);
    b->setObjectName(QString::number(id));
    return b;
}

// A cancelled Qt dialog returns a null QString, which becomes the empty path that ends backup()
// and restore().
std::string chooseFile(QWidget* parent, bool save) {
    const QString filter = u(kBackupFilter);
    QString path = save ? QFileDialog::getSaveFileName(parent, QString(), u(kDefaultBackupName), filter)
                        : QFileDialog::getOpenFileName(parent, QString(), u(kDefaultRestoreName), filter);
    return path.toStdString();
}

}  // namespace

// core and company are moved into members, so the body must use core_ and company_. Widgets are
// created first, then connected, then given their opening values; fillList() comes last because it
// uses the table, the buttons and busyMark_.
CSystemData::CSystemData(MaintenanceContext core, std::string company, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), company_(std::move(company)), job_(this) {
    setObjectName(QString::number(kSystemDataPage));
    chooseBackupFile = [this] { return chooseFile(this, true); };
    chooseRestoreFile = [this] { return chooseFile(this, false); };
    choosePrinter = [this]() -> std::unique_ptr<QPagedPaintDevice> {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(printer.get(), this);
        if (dialog.exec() != QDialog::Accepted) return nullptr;
        return printer;
    };

    // "数据补传"
    auto* download = new QGroupBox(u("数据补传"), this);
    // The order is start date, start time, end date, end time, which is why the numbers do not
    // ascend.
    range_ = std::make_unique<RangePickers>(download, RangePickerIds{1031, 1033, 1032, 1036});
    list_ = new QTableWidget(0, kColumns, download);
    list_->setObjectName(QStringLiteral("1034"));
    list_->setHorizontalHeaderLabels(
        {u("序号"), u("设备名"), u("传感器地址"), u("所在线路"), u("状态"), {}, {}, {}});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    for (int c = kDeviceIdCol; c < kColumns; ++c) list_->setColumnHidden(c, true);
    list_->verticalHeader()->setDefaultSectionSize(22);
    start_ = button(download, 1003, "确定");
    invert_ = new QCheckBox(u("全选/反选"), download);
    invert_->setObjectName(QStringLiteral("1007"));
    auto* note = new QLabel(u(kDownloadNote), download);
    note->setWordWrap(true);
    auto* progress = new QProgressBar(download);
    progress->setObjectName(QStringLiteral("1042"));
    progress->hide();

    auto* range = new QHBoxLayout;
    range->addWidget(range_->startDate);
    range->addWidget(range_->startTime);
    range->addWidget(new QLabel(u("至"), download));
    range->addWidget(range_->endDate);
    range->addWidget(range_->endTime);
    range->addStretch();
    auto* actions = new QHBoxLayout;
    actions->addWidget(invert_);
    actions->addStretch();
    actions->addWidget(start_);
    auto* dl = new QVBoxLayout(download);
    dl->addLayout(range);
    dl->addWidget(list_, 1);
    dl->addLayout(actions);
    dl->addWidget(note);

    // "数据库备份和还原", the staging switch, "实时数据打印"
    auto* tools = new QGroupBox(u("数据库备份和还原"), this);
    backup_ = button(tools, 1, "备份");
    restore_ = button(tools, 3, "还原");
    auto* tl = new QHBoxLayout(tools);
    tl->addWidget(backup_);
    tl->addWidget(restore_);
    staging_ = new QCheckBox(u("启用中转库"), this);
    staging_->setObjectName(QStringLiteral("1077"));
    auto* printing = new QGroupBox(u("实时数据打印"), this);
    printer_ = new QLineEdit(printing);
    printer_->setObjectName(QStringLiteral("1100"));
    print_ = button(printing, 1005, "打印");
    auto* pl = new QHBoxLayout(printing);
    pl->addWidget(new QLabel(u("打印者:"), printing));
    pl->addWidget(printer_, 1);
    pl->addWidget(print_);
    auto* lower = new QHBoxLayout;
    lower->addWidget(tools);
    lower->addWidget(staging_);
    lower->addWidget(printing, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(download, 1);
    layout->addLayout(lower);

    timer_ = new QTimer(this);
    timer_->setInterval(kDownloadTimerMs);
    connect(timer_, &QTimer::timeout, this, [this] { downloadTick(); });
    connect(start_, &QPushButton::clicked, this, [this] { startDownload(); });
    connect(invert_, &QCheckBox::clicked, this, [this] { invertTicks(); });
    connect(backup_, &QPushButton::clicked, this, [this] { backup(); });
    connect(restore_, &QPushButton::clicked, this, [this] { restore(); });
    connect(print_, &QPushButton::clicked, this, [this] { print(); });
    // clicked, unlike toggled, is not emitted by setChecked(), so setting the box to the stored
    // state below does not write the setting back.
    connect(staging_, &QCheckBox::clicked, this, [this](bool on) { stagingClicked(on); });

    // Opening: the switch, the rights, the range; the list and the tool
    // directory come in the background.
    staging_->setChecked(core_.state().stagingEnabled.load() == 1);
    // print_ is not in this list: printing does not depend on the maintenance right.
    for (QWidget* w : std::initializer_list<QWidget*>{invert_, start_, backup_, restore_, staging_})
        w->setEnabled(users::guardCommand(w, users::Command::DatabaseMaintenance));
    const std::time_t now = platform::clock().now();
    range_->set(now - kDefaultRangeSeconds, now);
    busyMark_ = std::make_unique<widgets::BusyMark>(list_);
    fillList();
}

// Defined here because the header only forward-declares RangePickers, and unique_ptr needs the
// complete type to delete it.
CSystemData::~CSystemData() = default;

// The first lambda runs off the UI thread, so it captures nothing of the page, opens its own
// session and hands everything over in a Read. The second one touches widgets and members and only
// moves the result in.
void CSystemData::fillList() {
    struct Read {
        std::string toolDirectory;
        std::vector<DataPageDevice> devices;
    };
    // What needs the list or the tool directory waits for them.
    busyMark_->show(widgets::kReadingText, {invert_, start_, backup_, restore_});
    job_.run<Read>(
        [](const std::atomic<bool>&) {
            Read r;
            store::Session s;
            // A failed open still delivers an empty Read: the busy mark goes away, the tool
            // directory becomes empty and showList() leaves the table as it is.
            if (!s.open()) return r;
            r.toolDirectory = maintenance::toolDirectory(s);
            r.devices = readDataPageDevices(s);
            return r;
        },
        [this](Read r) {
            busyMark_->hide();
            toolDirectory_ = std::move(r.toolDirectory);
            showList(r.devices);
        });
}

// Replaces all rows, except that an empty vector changes nothing. A row's index is its key during
// a download, as selection_.rows points back into the table, so rows must not be moved or refilled
// while one runs.
void CSystemData::showList(const std::vector<DataPageDevice>& devices) {
    if (devices.empty()) return;
    list_->setRowCount(0);
    for (const DataPageDevice& d : devices) {
        const int row = list_->rowCount();
        list_->insertRow(row);
        // Every cell gets an item, the empty status cell too, because later code calls setText()
        // or checkState() on list_->item() without testing for null.
        auto set = [&](int col, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(col == kNumberCol ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            list_->setItem(row, col, item);
            return item;
        };
        QTableWidgetItem* number = set(kNumberCol, QString::number(row + 1));
        number->setFlags(number->flags() | Qt::ItemIsUserCheckable);
        // The tick box is drawn only once the item holds a check state; the flag alone shows none.
        number->setCheckState(Qt::Unchecked);
        set(kNameCol, u(d.name));
        set(kAddressCol, QString::number(d.number));
        set(kLineCol, u(d.lineName));
        set(kStatusCol, {});
        set(kDeviceIdCol, QString::number(d.deviceid));
        set(kLineIdCol, QString::number(d.lineId));
        set(kModularCol, QString::number(d.modularAddr));
    }
    setColumnWidths();
}

void CSystemData::setColumnWidths() {
    // From the list's width: 3W/22, 2W/11, 2W/11, 3W/11; "状态" takes the rest
    // (the fixed shares once added up to more than the list and pushed it
    // behind a scrollbar).
    const int w = list_->viewport()->width();
    // Integer division rounds down, so the four shares stay within 17/22 of the width. For a list
    // 660 wide they are 90, 120, 120 and 180, which leaves 150 for the status column.
    const int widths[] = {3 * w / 22, 2 * w / 11, 2 * w / 11, 3 * w / 11};
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
    // The stretched section is the last visible one, which is the status column since those after
    // it are hidden.
    list_->horizontalHeader()->setStretchLastSection(true);
}

void CSystemData::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The list has its width only once the page is laid out.
    if (!widthsSet_) {
        // Done on the first showing only, so showing the page again keeps widths the user has
        // dragged.
        widthsSet_ = true;
        setColumnWidths();
    }
}

// Flips each row on its own and ignores the box's own state: ticked, unticked, unticked becomes
// unticked, ticked, ticked. It selects all only when nothing was ticked.
void CSystemData::invertTicks() {
    for (int r = 0; r < list_->rowCount(); ++r) {
        QTableWidgetItem* item = list_->item(r, kNumberCol);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// Both tests for a running download are needed: historyRunning also covers a download started
// elsewhere, and the active timer covers the gap between two batches, when historyRunning has
// dropped but downloadTick() has not yet posted the next one.
void CSystemData::startDownload() {
    auto& boxes = platform::messageBoxes();
    // The range and the selection must not change under a running download.
    if (core_.state().historyRunning.load() != 0 || timer_->isActive()) {
        boxes.show(kDownloadRunningText, kDownloadCaption);
        return;
    }
    const std::time_t start = range_->start(), end = range_->end();
    if (std::optional<std::string> refused = rangeRefusal(start, end, true)) {
        boxes.show(*refused, kDownloadCaption);
        return;
    }
    // Each entry keeps the table row beside the line id and address, so that status texts find
    // their way back to the row.
    std::vector<TickedRow> ticked;
    for (int r = 0; r < list_->rowCount(); ++r)
        if (list_->item(r, kNumberCol)->checkState() == Qt::Checked)
            ticked.push_back(
                {r, list_->item(r, kLineIdCol)->text().toInt(), list_->item(r, kAddressCol)->text().toInt()});
    if (ticked.empty()) return;
    // refs and rows of the selection run in parallel: the device in refs[i] reports into table row
    // rows[i].
    selection_ =
        core_.lineTable().read([&](const acquisition::LineTableData& t) { return selectSlots(t, ticked); });
    // Devices that are not loaded are marked and left out while the others go ahead; if none
    // remain, the timer is never started.
    for (int row : selection_.notLoaded) list_->item(row, kStatusCol)->setText(u(kNotLoadedText));
    if (selection_.refs.empty()) return;
    rangeStart_ = start;
    rangeEnd_ = end;
    batches_ = batchesOf(selection_.refs.size());
    batch_ = 0;
    postBatch();
    timer_->start();
}

// Batch positions and progress slots differ: a batch with first 5 and count 3 sends refs 5, 6 and
// 7 but uses progress slots 0, 1 and 2. The slots are zeroed so that the previous batch's values
// do not show up on the new rows.
void CSystemData::postBatch() {
    const Batch b = batches_[batch_];
    acquisition::DownloadSelectedRequest request{rangeStart_, rangeEnd_, {}};
    auto& state = core_.state();
    for (std::size_t i = 0; i < b.count; ++i) {
        request.selection.push_back(selection_.refs[b.first + i]);
        state.historyProgress[i].store(0);
    }
    state.historyStart.store(rangeStart_);
    state.historyEnd.store(rangeEnd_);
    // Set before the message is posted. Otherwise a tick that comes before the receiver has
    // started would take the batch as finished and go on to the next.
    state.historyRunning.store(1);
    core_.post(platform::Message(acquisition::MSG_DOWNLOAD_SELECTED, 0, 0, std::move(request)));
}

// Maps progress slot i to table row rows[first + i] of the current batch. An empty status text
// leaves the cell's earlier text in place.
void CSystemData::showProgress() {
    const Batch b = batches_[batch_];
    for (std::size_t i = 0; i < b.count; ++i) {
        std::string text = statusText(core_.state().historyProgress[i].load(), dots_);
        if (!text.empty()) list_->item(selection_.rows[b.first + i], kStatusCol)->setText(u(text));
    }
}

void CSystemData::downloadTick() {
    // Keeps a call without a download in hand from indexing an empty batches_.
    if (batches_.empty()) return;
    if (core_.state().historyRunning.load() == 1) {
        advanceDots(dots_);
        showProgress();
        start_->setText(u(kDownloadingText));
        return;
    }
    // Picks up the values written since the last tick. It must come before batch_ moves on,
    // because postBatch() zeroes the same slots for the next batch.
    showProgress();
    // With two batches, batch_ goes from 0 to 1 and posts the second; at the end of that one it
    // reaches 2 and the download is over.
    if (++batch_ < batches_.size()) {
        postBatch();
        return;
    }
    timer_->stop();
    batches_.clear();
    start_->setText(u("确定"));
}

void CSystemData::stagingClicked(bool ticked) {
    // Kept as exactly 1 or 0, since the constructor ticks the box only for 1.
    const int value = ticked ? 1 : 0;
    core_.state().stagingEnabled.store(value);
    writeStagingEnabled(value);
}

void CSystemData::backup() {
    const std::string path = chooseBackupFile ? chooseBackupFile() : std::string();
    if (path.empty()) return;
    if (!isAsciiPath(path)) {
        platform::messageBoxes().show(kBackupNotAsciiText, kPromptCaption);
        return;
    }
    runTool(true, path);
}

// The path is checked before the question is asked, so the user confirms only a restore that can
// go on. Any answer but Ok ends it.
void CSystemData::restore() {
    const std::string path = chooseRestoreFile ? chooseRestoreFile() : std::string();
    if (path.empty()) return;
    auto& boxes = platform::messageBoxes();
    if (!isAsciiPath(path)) {
        boxes.show(kRestoreNotAsciiText, kPromptCaption);
        return;
    }
    if (boxes.show(kRestoreConfirmText, kRestoreConfirmCaption, platform::BoxIcon::Warning,
                   platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
        return;
    runTool(false, path);
}

// Backup and restore differ here only in the console's kind and the texts. Without a current
// account no console is created.
void CSystemData::runTool(bool backup, const std::string& path) {
    std::optional<store::Account> account = store::currentAccount();
    if (!account) {
        platform::messageBoxes().show(backup ? kBackupNotStartedText : kRestoreNotStartedText,
                                      kPromptCaption);
        return;
    }
    BackupJob job{*account, toolDirectory_, path, users::currentUserName()};
    // About 300 ms after the start, as the tool's window has come up.
    auto started = [backup, path] {
        // The path is captured by value and the page not at all, because this runs after runTool()
        // has returned and perhaps after the page is gone.
        QTimer::singleShot(300, [backup, path] {
            platform::messageBoxes().show(backup ? backupRunningText(path) : std::string(kRestoreRunningText),
                                          kPromptCaption);
        });
    };
    auto finished = [backup](const ToolOutcome& r) {
        if (r.status == ToolStatus::NotStarted)
            platform::messageBoxes().show(backup ? kBackupNotStartedText : kRestoreNotStartedText,
                                          kPromptCaption);
    };
    console_ = new ToolConsole(backup ? ToolConsole::Kind::Backup : ToolConsole::Kind::Restore,
                               std::move(job), started, finished);
    // Owned by the window the page sits in, so that it opens in front of it
    // (and of the main window) and takes input beside the modal dialog;
    // when that dialog closes first, the window it belongs to (the main
    // window) takes the console over.
    QWidget* owner = window();
    // setParent() with Qt::Dialog keeps the console a window of its own, but hides it, so show()
    // has to follow.
    console_->setParent(owner, Qt::Dialog);
    if (auto* dialog = qobject_cast<QDialog*>(owner); dialog && dialog->parentWidget()) {
        QPointer<ToolConsole> console = console_;
        // With console_ as the context object, Qt drops this connection when the console is
        // deleted.
        connect(dialog, &QDialog::finished, console_, [console, dialog] {
            if (!console) return;
            // A console closed while its tool runs lives on hidden until
            // the tool ends; it must not go down with the dialog.
            const bool shown = console->isVisible();
            // This call hides the console as well, so the visibility noted before it decides
            // whether it is shown again.
            console->setParent(dialog->parentWidget()->window(), Qt::Dialog);
            if (shown) console->show();
        });
    }
    console_->show();
    console_->raise();
    console_->activateWindow();
}

void CSystemData::print() {
    const std::string name = printer_->text().trimmed().toStdString();
    if (name.empty()) {
        platform::messageBoxes().show(kNoPrinterNameText, platform::kNoticeCaption,
                                      platform::BoxIcon::Warning);
        return;
    }
    RealtimeReport report;
    report.company = company_;
    report.printer = name;
    report.rows = core_.lineTable().read([](const acquisition::LineTableData& t) { return reportRows(t); });
    // A missing chooser and a cancelled dialog both give null and print nothing. The device lives
    // until the end of this function, so printing must be finished when printRealtimeReport()
    // returns.
    std::unique_ptr<QPagedPaintDevice> device = choosePrinter ? choosePrinter() : nullptr;
    if (!device) return;
    report.time = platform::clock().now();
    printRealtimeReport(report, *device);
}

}  // namespace maintenance
