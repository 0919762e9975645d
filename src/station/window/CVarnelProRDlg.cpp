/*
 * Builds the station's main window and ties it to the monitoring core. The constructor creates the
 * widgets, timers and alarm handling and installs callbacks in the core, but starts nothing;
 * openWindow starts the timers and the core, and exec adds an event loop of its own that lasts
 * until the dialog finishes. After that the window is driven by timer ticks, by button clicks that
 * go through runCommand, and by the core's callbacks, whose reads and writes are passed to
 * runReload and job_. Since those callbacks capture the window, the destructor takes them back
 * before its members go.
 */
#include "CVarnelProRDlg.h"

#include "banner.h"
#include "body_layout.h"
#include "window_admin.h"
#include "window_icons.h"
#include "window_ids.h"

#include "maintenance/views/CLoadLostRecord.h"

#include "station/core/station_core.h"
#include "station/status/CCurrentStatus.h"

#include "alarms/alarm_controller.h"

#include "acquisition/device_code.h"
#include "admin/login_state.h"
#include "admin/user_levels.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/audit.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace station::window {

namespace {

constexpr int kClockTimerMs = 1000;   // timer 0: the time pane
constexpr int kStateTimerMs = 500;    // timer 2: the acquisition state
constexpr int kFirstRedrawMs = 1000;  // timer 7, once after opening

// Object names are the decimal control numbers, so a widget can be found by its number.
QString id(int number) { return QString::number(number); }

QPushButton* makeButton(QWidget* parent, int number, const char* text, int icon) {
    auto* b = new QPushButton(buttonIcon(icon), QString::fromUtf8(text), parent);
    b->setObjectName(id(number));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The order matters: buildControls creates the tree, status bar and menu bar that the later steps
// use. The core must outlive the window, which keeps only a reference to it.
CVarnelProRDlg::CVarnelProRDlg(core::StationCore& core, std::string settingsFile, QWidget* parent)
    : QDialog(parent), core_(core), settingsFile_(std::move(settingsFile)), job_(this) {
    setObjectName(id(ids::kDialog));
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(stationIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(kMinTrackWidth, kMinTrackHeight);
    buildControls();
    // By now the layout has moved the tree into the left column's widget, so that widget, not the
    // dialog, becomes the mark's parent.
    busyMark_ = std::make_unique<widgets::BusyMark>(tree_->parentWidget());
    buildStatusBar();
    buildMenus();
    prepareRecordList();
    buildPages();

    timer0_ = new QTimer(this);
    timer0_->setInterval(kClockTimerMs);
    connect(timer0_, &QTimer::timeout, this, [this] { clockTick(); });
    timer2_ = new QTimer(this);
    timer2_->setInterval(kStateTimerMs);
    connect(timer2_, &QTimer::timeout, this, [this] { stateTick(); });
    timer7_ = new QTimer(this);
    timer7_->setSingleShot(true);
    timer7_->setInterval(kFirstRedrawMs);
    connect(timer7_, &QTimer::timeout, this, [this] { update(); });
    adminDialogs_ = std::make_unique<AdminDialogs>();

    setUpAlarms();
    // Must be in place before openWindow starts the core, because the first reload is what fills
    // the tree. The alarms are refreshed first, then the tree, then the devices under the root.
    core_.setReloadHandler([this] {
        alarmsReloaded();
        rebuildTree();
        showDevicesFor(acquisition::kRootCode);
    });
    // The core supplies the reading and the applying as two separate functions, and the window
    // decides how they are run.
    core_.setReloadRunner(
        [this](std::function<core::ReloadResult()> read, std::function<void(core::ReloadResult)> apply) {
            runReload(std::move(read), std::move(apply));
        });
    // The monitoring's rows: kept, behind the window's own work.
    core_.setWriteRunner([this](std::function<std::function<void()>()> write) {
        // The write returns a step as its result, and the second function then runs that step.
        job_.queue<std::function<void()>>(std::move(write),
                                          [](const std::function<void()>& step) { step(); });
    });
}

CVarnelProRDlg::~CVarnelProRDlg() {
    // Both runners go first, so the core can pass no further work to job_ while the lines below
    // wait for it and tear down the rest.
    core_.setReloadRunner({});
    core_.setWriteRunner({});
    // A command's work holds the core's line table and bus: it ends before
    // the window lets the core go.
    if (commandWork_ > 0) job_.finish();
    // The remaining handlers also point into this object, and a call after destruction would reach
    // a dead window.
    core_.setReloadHandler({});
    core_.setWindowMessageHandler({});
    removeTrayIcon();
}

void CVarnelProRDlg::buildControls() {
    statusButton_ = makeButton(this, ids::kStatusButton, "当前状态", 238);
    systemSetButton_ = makeButton(this, ids::kSystemSetButton, "系统配置", 239);
    backgroundButton_ = makeButton(this, ids::kBackgroundButton, "后台运行", 240);
    exitButton_ = makeButton(this, ids::kExitButton, "退出系统", 241);
    statusButton_->setToolTip(QStringLiteral("回到当前状态页面（设备的实时数值）"));
    systemSetButton_->setToolTip(QStringLiteral("用户管理、报警设置、系统数据和云平台设置"));
    backgroundButton_->setToolTip(QStringLiteral("隐藏到通知区域，监控继续运行"));
    exitButton_->setToolTip(QStringLiteral("停止监控并退出程序"));
    // Both stay connected and in the top row; a layout gives hidden widgets no space, so showing
    // them later needs no rebuilding.
    backgroundButton_->hide();
    exitButton_->hide();
    alarmNoticeButton_ = new QPushButton(this);
    alarmNoticeButton_->setObjectName(id(ids::kAlarmNoticeButton));
    alarmNoticeButton_->hide();
    connect(statusButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kStatusButton); });
    connect(systemSetButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kSystemSetButton); });
    connect(backgroundButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kBackgroundButton); });
    connect(exitButton_, &QPushButton::clicked, this, [this] { runCommand(ids::kExitButton); });

    monitoringBanner_ = new QLabel(this);
    monitoringBanner_->setObjectName(QStringLiteral("monitoringBanner"));
    monitoringBanner_->setWordWrap(true);
    monitoringBanner_->setStyleSheet(
        QStringLiteral("QLabel { background: #c80000; color: white; font-weight: bold; padding: 6px 10px; "
                       "border-radius: 3px; }"));
    monitoringBanner_->hide();

    banner_ = new TitleBanner(this);
    banner_->setObjectName(id(ids::kBanner));

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(id(ids::kTree));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    tree_->setExpandsOnDoubleClick(false);  // a double click does nothing
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // itemPressed fires for every mouse button, so the left one is picked out here; the context
    // menu has its own signal below.
    connect(tree_, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
        if (QApplication::mouseButtons() & Qt::LeftButton) leftClick(item);
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { onTreeContextMenu(p); });

    // Shares the left column with the tree and the plan list; the two lists start hidden, which
    // leaves the whole column to the tree.
    recordList_ = new QTableWidget(this);
    recordList_->setObjectName(id(ids::kRecordList));
    recordList_->hide();
    planList_ = new QListWidget(this);
    planList_->setObjectName(id(ids::kPlanList));
    planList_->hide();

    // The pages (current status, data) are children of the tab control; it
    // has no tabs of its own.
    tab_ = new QTabWidget(this);
    tab_->setObjectName(id(ids::kTab));
    tab_->tabBar()->hide();
    tab_->setDocumentMode(true);

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(tree_);
    leftColumn->addWidget(recordList_);
    leftColumn->addWidget(planList_);
    auto* bodyWidget = new QWidget(this);
    body_ = new BodyLayout(bodyWidget);
    // Adding the tab control here moves it from the dialog into the body widget, next to the left
    // column.
    body_->setSides(left, tab_);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b :
         {statusButton_, systemSetButton_, backgroundButton_, exitButton_, alarmNoticeButton_})
        top->addWidget(b, 0, Qt::AlignTop);
    top->addStretch(1);
    top->addWidget(banner_, 0, Qt::AlignTop | Qt::AlignRight);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(id(ids::kStatusBar));

    menuBar_ = new QMenuBar(this);
    auto* main = new QVBoxLayout(this);
    // A QDialog has no menu bar area of its own, so the layout reserves the strip above its
    // contents.
    main->setMenuBar(menuBar_);
    main->setContentsMargins(4, kBannerTop, 4, 0);
    main->setSpacing(4);
    main->addLayout(top);
    main->addWidget(monitoringBanner_);
    main->addWidget(bodyWidget, 1);
    main->addWidget(statusBar_);
}

void CVarnelProRDlg::buildStatusBar() {
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setFixedHeight(kStatusBarHeight + 4);
    int previous = 0;
    // The edges are running right-hand positions, so a pane's width is its edge less the previous
    // one: edges of 100 and 250 would give widths of 100 and 150. A pane beyond the last edge
    // takes the remaining space.
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        auto* label = new QLabel(statusBar_);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i < kStatusPaneEdges.size()) {
            label->setFixedWidth(kStatusPaneEdges[i] - previous);
            previous = kStatusPaneEdges[i];
            statusBar_->addWidget(label);
        } else {
            statusBar_->addWidget(label, 1);
        }
        panes_[i] = label;
    }
    // Pane indexes are fixed by use: 0 the user, 1 the acquisition state, 2 the time, 3 the
    // notice. Panes 1 and 2 are rewritten by the timers.
    panes_[1]->setText(QString::fromUtf8(kInitialStateText));
    panes_[3]->setText(QString::fromUtf8(kMakerNotice));
    showUserText();
}

void CVarnelProRDlg::prepareRecordList() {
    recordList_->setColumnCount(3);
    recordList_->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("温度[℃]"), QStringLiteral("湿度[%]")});
    recordList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    recordList_->setShowGrid(true);
    recordList_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    recordList_->verticalHeader()->hide();
    recordList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CVarnelProRDlg::showUserText() {
    // Without a login the pane is cleared, so no earlier user's name is left standing.
    std::optional<users::LoginState> login = users::currentLogin();
    panes_[0]->setText(login ? QString::fromStdString(users::currentUserText(login->name, login->level))
                             : QString());
}

QString CVarnelProRDlg::statusText(int pane) const {
    // The sign is tested before the cast, as a negative number would become a huge index; out of
    // range gives an empty text.
    return pane >= 0 && pane < static_cast<int>(panes_.size())
               ? panes_[static_cast<std::size_t>(pane)]->text()
               : QString();
}

void CVarnelProRDlg::openWindow() {
    // exec calls this as well, so an explicit earlier call must not start the core or write the
    // start entry a second time.
    if (opened_) return;
    opened_ = true;
    showMaximized();
    tree_->show();
    recordList_->hide();

    timer0_->start();
    timer2_->start();
    // Fills the time pane at once; the timer's first tick is a second away.
    clockTick();

    // The configuration reload builds the tree (reload handler); then the
    // acquisition thread, its start-up messages and the scan timer.
    core_.start();
    // The trail shows when the station watched and when it did not.
    store::appendAudit({"", store::audit::kStationStart, store::audit::kStationObject, "", "桌面"});
    const core::SystemInfo& system = core_.systemInfo();
    banner_->setCompany(system.companyName, system.url);

    statusPage_->openPage();
    timer7_->start();
    // Only a stored 1 selects mode 1; a missing entry or another number gives 0.
    viewMode_ = platform::ProfileFile(settingsFile_).readInt(platform::kSettingsSection, kViewModeKey, 0) == 1
                    ? 1
                    : 0;
    enableAvailableCommands();
    timer106_->start();

    if (core_.lostDataFound()) {
        // The dialog gets the window as parent and the download as a callback, so it can start one
        // through the core without holding the core itself.
        auto* d = new maintenance::CLoadLostRecord(
            core_.state(), core_.oldestOverdueAtStart(),
            [this](std::time_t start, std::time_t end) { return core_.startDownloadAll(start, end); }, this);
        lostDataDialog_ = d;
        d->open();  // modal, without a nested loop: the opening goes on
    }
}

int CVarnelProRDlg::exec() {
    openWindow();
    // Not QDialog::exec(): hiding a dialog ends its modal loop, and this
    // window hides itself in the notification area while the station runs.
    bool quitOnClose = QApplication::quitOnLastWindowClosed();
    // Otherwise Qt could end the application when the last visible window closes, for example
    // while this one is hidden. The previous setting is put back after the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!isVisible()) show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // The window may already be ending when openWindow returns; finished could then have been
    // emitted before the connection, and the loop would have nothing left to stop it.
    if (!ending_) loop.exec();
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    return result();
}

void CVarnelProRDlg::clockTick() {
    // Uses the platform clock, and the same tick refreshes the monitoring display, so that follows
    // within about a second.
    panes_[2]->setText(QString::fromStdString(clockText(platform::clock().now())));
    showMonitoring();
}

void CVarnelProRDlg::stateTick() {
    // The database away, or records that cannot be stored: nothing is read.
    std::string outage;
    // The first matching problem in the list's order supplies the text; with none, outage stays
    // empty and the state text rests on the busy code and the disconnected lines.
    for (const core::Problem& p : core_.monitoring().current())
        if (p.kind == core::ProblemKind::Database || p.kind == core::ProblemKind::Store) {
            outage = p.what();
            break;
        }
    panes_[1]->setText(QString::fromStdString(
        stateText_.tick(core_.state().busyCode.load(), disconnectedLines(core_.state()), outage)));
}

// The frame's close box arrives here too (QDialog's close event rejects).
void CVarnelProRDlg::reject() { exitWithConfirmation(); }

// The base class handles the event first. Hiding waits for the next pass of the event loop, so the
// window does not vanish while its state change is still being processed. Without a tray it simply
// stays minimized, as there would be no icon to bring it back.
void CVarnelProRDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        trayAvailable() && !ending_)
        QTimer::singleShot(0, this, [this] { hideToTray(); });
}

void CVarnelProRDlg::setViewMode(int mode) {
    // Any value other than 1 becomes 0, the same rule openWindow applies to the stored number.
    viewMode_ = mode == 1 ? 1 : 0;
    platform::ProfileFile(settingsFile_)
        .writeString(kSettingsWriteSection, kViewModeKey, viewMode_ ? "1" : "0");
    // Follows the change of viewMode_ and, as in openWindow, comes before the restart of
    // timer106_.
    enableAvailableCommands();
    timer106_->start();
}

}  // namespace station::window
