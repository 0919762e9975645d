// The main window's menus and command table.
#include "CVarnelProRDlg.h"

#include "about_dialog.h"
#include "banner.h"
#include "menu_tables.h"
#include "window_icons.h"
#include "window_ids.h"

#include "station/core/page_contexts.h"
#include "station/core/station_core.h"

#include "window_admin.h"

#include "acquisition/device_code.h"
#include "admin/command_guard.h"
#include "admin/login.h"
#include "admin/login_state.h"
#include "admin/rights.h"
#include "admin/views/CEditUser.h"
#include "admin/views/CUserLogin.h"
#include "admin/views/CUserManage.h"
#include "alarms/alarm_controller.h"
#include "alarms/views/CSystemAlarm.h"
#include "maintenance/views/CAddCode.h"
#include "maintenance/views/CSystemData.h"
#include "maintenance/views/CSystemSet.h"
#include "maintenance/views/CSystemSetting.h"
#include "maintenance/views/tool_console.h"
#include "network/cloud_settings.h"
#include "network/views/CCloudSQL.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/audit.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace station::window {

// The action is owned by the window and entered in actions_ under its command id. Ids must differ
// between menu items: a second action with the same id would take over the entry, and
// enableAvailableCommands would no longer reach the first.
QAction* CVarnelProRDlg::makeAction(int command, const char* text) {
    auto* a = new QAction(QString::fromUtf8(text), this);
    a->setObjectName(QString::number(command));
    connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
    actions_[command] = a;
    return a;
}

QMenu* CVarnelProRDlg::buildMenu(const MenuDefinition& menu, QWidget* parent) {
    auto* m = new QMenu(QString::fromUtf8(menu.title), parent);
    m->setObjectName(QString::number(menu.id));
    m->setToolTipsVisible(true);  // a disabled command says which right it needs
    for (const MenuItem& item : menu.items) {
        if (item.command == 0)
            m->addSeparator();
        else
            m->addAction(makeAction(item.command, item.text));
    }
    return m;
}

// Both menu tables must be turned into actions before the lines that follow: actions_[view] would
// insert a null pointer for a command no menu has made, and the call on it would fail.
void CVarnelProRDlg::buildMenus() {
    menuBar_->setObjectName(QString::number(ids::kMainMenu));
    for (const MenuDefinition& menu : mainMenus()) menuBar_->addMenu(buildMenu(menu, menuBar_));
    for (const MenuDefinition& menu : popupMenus()) popups_[menu.id] = buildMenu(menu, this);
    for (int view : {ids::kCmdListView, ids::kCmdPlanView}) actions_[view]->setCheckable(true);
    enableAvailableCommands();
}

// Works out the state of the menu actions from scratch, so it has to run again when the user, the
// view mode or the pending work changes.
void CVarnelProRDlg::enableAvailableCommands() {
    for (auto& [command, a] : actions_) {
        // A command is enabled if it is built and does not have to wait. With work pending, a
        // built command for which waitsForWork is true goes off and the others stay on. The guard
        // comes after setEnabled, which would otherwise overwrite a state the guard had set.
        a->setEnabled(commandBuilt(command) && !(workPending() && waitsForWork(command)));
        if (std::optional<users::Command> guard = guardOf(command)) users::guardCommand(a, *guard);
    }
    // The check marks follow viewMode_ and not the toggle Qt makes on a click, so mode 0 marks the
    // list and mode 1 the plan.
    actions_[ids::kCmdListView]->setChecked(viewMode_ == 0);
    actions_[ids::kCmdPlanView]->setChecked(viewMode_ == 1);
}

// Uses find and not the index operator, so that asking for an unknown command gives nullptr
// without adding an empty entry that enableAvailableCommands would then dereference.
QAction* CVarnelProRDlg::action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CVarnelProRDlg::menu(int id) const {
    auto it = popups_.find(id);
    return it == popups_.end() ? nullptr : it->second;
}

// The common entry for menu items, buttons and tray commands. A command passes three gates in
// turn: it must be built, the user must hold its right, and it must not have to wait for pending
// work. A missing right is answered with a message, the other two refusals are silent.
void CVarnelProRDlg::runCommand(int command) {
    if (!commandBuilt(command)) return;
    // The menus disable what the user may not do; a command that reaches
    // here another way (a stale menu, a test) is refused the same.
    if (std::optional<users::Command> guard = guardOf(command); guard && !users::allowed(*guard)) {
        if (command == ids::kCmdDeviceSettings)
            platform::messageBoxes().show(users::kNoDeviceSettingRightText);
        else
            platform::messageBoxes().show(users::missingRightText(*guard));
        return;
    }
    // Off in the menus while the window's work waits; refused the same here.
    if (workPending() && waitsForWork(command)) return;
    // Returns true for the line, group and device commands it has carried out, so those do not
    // reach the switch.
    if (runAdminCommand(command)) return;
    switch (command) {
        case ids::kStatusButton:
        case ids::kCmdCurrentStatus: showCurrentStatus(); break;
        case ids::kSystemSetButton:
        case ids::kCmdSystemSet: systemConfiguration(); break;
        case ids::kCmdSystemSettings: systemSettings(); break;
        case ids::kCmdMonitorPort: {
            maintenance::CAddCode dialog(core::maintenanceContext(core_), {}, this);
            dialog.exec();
            break;
        }
        case ids::kCmdOwnPassword: ownPassword(); break;
        case ids::kCmdChangeUser: changeUser(); break;
        case ids::kCmdBackground:
        case ids::kBackgroundButton: hideToTray(); break;
        case ids::kCmdExit:
        case ids::kExitButton:
        case ids::kCmdTrayClose: exitWithConfirmation(); break;
        case ids::kCmdRestore: restoreFromTray(); break;
        case ids::kCmdAbout:
        case ids::kCmdTrayAbout: about(); break;
        case ids::kCmdListView: setViewMode(0); break;
        case ids::kCmdPlanView: setViewMode(1); break;
        case ids::kCmdDeviceSettings: deviceSettings(); break;
        case ids::kCmdAddPlan:
        case ids::kCmdEditPlan:
        case ids::kCmdDeletePlan: planCommand(command); break;
        case ids::kAlarmNoticeButton: alarms_->noticeButton(); break;
        case ids::kCmdAddWebServiceLine: addWebServiceLine(); break;
        case ids::kCmdEditWebServiceLine: editWebServiceLine(); break;
        case ids::kCmdDeleteWebServiceLine: deleteWebServiceLine(); break;
        case ids::kCmdAddWebServiceDevice: addWebServiceDevice(); break;
        default: break;
    }
}

// Runs the configuration dialog with page factories keyed by tab. The lambdas capture locals by
// reference, which holds because the dialog runs and ends inside this function.
void CVarnelProRDlg::systemConfiguration() {
    maintenance::SystemSetPages pages;
    pages[maintenance::kUserManageTab] = [this](QWidget* parent) -> QWidget* {
        return new users::CUserManage(
            {banner_->companyName(), banner_->url()},
            [this](const users::CompanyInfo& c) { banner_->setCompany(c.name, c.url); }, parent);
    };
    pages[maintenance::kAlarmTab] = [this](QWidget* parent) -> QWidget* {
        return new alarms::CSystemAlarm(
            core::alarmPageContext(core_), *alarms_, [this] { rebuildTree(); }, parent);
    };
    pages[maintenance::kDataTab] = [this](QWidget* parent) -> QWidget* {
        return new maintenance::CSystemData(core::maintenanceContext(core_), core_.systemInfo().companyName,
                                            parent);
    };
    const bool overdue =
        core_.lineTable().read([](const acquisition::LineTableData& t) { return t.lostData; });
    // A working copy for the dialog's constructor, which may clear it. The flag in the shared
    // table is reset below only if it was set on entry and the copy came back false, so the table
    // is not locked for writing while the dialog is constructed.
    bool lostData = overdue;
    network::views::CCloudSQL* cloudPage = nullptr;
    pages[maintenance::kCloudTab] = [this, &cloudPage](QWidget* parent) -> QWidget* {
        cloudPage = new network::views::CCloudSQL(core_.cloud(), parent);
        guardCloudPage(cloudPage);
        return cloudPage;
    };
    maintenance::CSystemSet dialog(pages, lostData, this);
    if (overdue && !lostData)
        core_.lineTable().write([](acquisition::LineTableData& t) { t.lostData = false; });
    // The listener refers to the local cloudPage, which is null until that tab's page is made. It
    // has to be replaced by an empty one before this function returns, or a later call would use a
    // dead variable and a deleted page.
    core_.setCloudStatusListener([&cloudPage] {
        if (cloudPage) cloudPage->refreshStatus();
    });  // timer 103
    dialog.exec();
    alarms_->writeSoundSettings(settingsFile_);
    core_.setCloudStatusListener({});
    // Has a value only when the settings were changed; they are copied into the job, so saving
    // does not depend on the dialog still being there.
    if (std::optional<network::CloudSettings> changed = core_.cloud().takeChangedSettings())
        writeInBackground<bool>([settings = *changed] { return network::saveCloudSettings(settings); },
                                [](bool saved) {
                                    if (!saved) platform::messageBoxes().show(network::kSaveFailedText);
                                });
}

void CVarnelProRDlg::guardCloudPage(QWidget* page) {
    // The page's fields by their control ids: address, port, the upload
    // switch, "保存".
    for (int control : {1063, 1066, 1072, 1068})
        if (auto* w = page->findChild<QWidget*>(QString::number(control)))
            users::guardCommand(w, users::Command::CloudSettings);
    // Connected once the page is constructed, so a value its constructor puts in the box leaves no
    // audit row. The page is the context object, which ends the connection with it.
    if (auto* upload = page->findChild<QCheckBox*>(QStringLiteral("1072")))
        connect(upload, &QCheckBox::toggled, page, [this](bool on) {
            // The row is filled in at the moment of the click, so it carries the user and time of
            // the change and not those of the later write. Switching on records "关" as the old
            // value and "开" as the new one.
            job_.queue([row = store::AuditEntry{users::currentUserName(), store::audit::kCloudUpload,
                                                "云平台上传", on ? "关" : "开", on ? "开" : "关",
                                                platform::clock().now()}] { store::appendAudit(row); });
        });
}

void CVarnelProRDlg::systemSettings() {
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    maintenance::CSystemSetting dialog(
        root ? root->text(0).toStdString() : std::string(),
        [this](const std::string& name) {
            // The root is looked up again here instead of reusing the pointer from above, which
            // would dangle if the tree were rebuilt while the dialog is open.
            if (QTreeWidgetItem* r = tree_->topLevelItem(0)) r->setText(0, QString::fromStdString(name));
        },
        this);
    dialog.exec();
}

void CVarnelProRDlg::ownPassword() {
    users::CEditUser dialog(this);
    if (dialog.exec() == QDialog::Accepted) showUserText();
}

void CVarnelProRDlg::changeUser() {
    users::CUserLogin dialog({}, this);
    if (dialog.exec() != QDialog::Accepted) return;
    showUserText();
    enableAvailableCommands();  // the new user's rights
}

// Opens the settings of the selected device in a dialog that is kept between openings. Its
// callbacks read selectedCode_ when they run, because the selection differs from one opening to
// the next.
void CVarnelProRDlg::deviceSettings() {
    if (!users::hasRight(users::Right::DeviceManagement)) {
        platform::messageBoxes().show(users::kNoDeviceSettingRightText);
        return;
    }
    // A reference to the stored pointer, so the dialog made below stays in adminDialogs_.
    auto& d = adminDialogs_->setDevice;
    if (!d)
        d = std::make_unique<admin::CSetDevice>([this] { return adminContext(); },
                                                [this](const admin::DeviceSettings& s) {
                                                    const int code = acquisition::deviceCode(
                                                        acquisition::parentCodeOf(selectedCode_), s.number);
                                                    // Status 0 means stopped: the code goes into the set
                                                    // that paintStoppedDevices draws in red, and another
                                                    // status takes it out.
                                                    if (s.status == 0)
                                                        adminDialogs_->stoppedCodes.insert(code);
                                                    else
                                                        adminDialogs_->stoppedCodes.erase(code);
                                                    paintStoppedDevices();
                                                },
                                                this);
    d->infoPage()->renamed = [this](const admin::DeviceSettings& s, int oldNumber) {
        const int parent = acquisition::parentCodeOf(selectedCode_);
        // A new number means a new code. Going from 5 to 8 drops parent + 5 from the stopped set,
        // so that a device given number 5 later is not drawn red, and then selects parent + 8.
        if (oldNumber != s.number) adminDialogs_->stoppedCodes.erase(parent + oldNumber);
        afterAdminChange(parent + s.number);
    };
    // When prepare returns false the dialog is not shown.
    if (!d->prepare(selectedCode_, true, users::allowed(users::Command::DeviceAlarmLimits),
                    core_.state().stagingEnabled.load() == 1))
        return;
    // The alarm page's controls say which right they need when it is missing.
    QWidget* alarmPage = d->findChild<QWidget*>(QStringLiteral("146"));
    if (alarmPage && !users::allowed(users::Command::DeviceAlarmLimits))
        for (QWidget* w : alarmPage->findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w))
                users::guardCommand(w, users::Command::DeviceAlarmLimits);
    d->exec();
}

void CVarnelProRDlg::about() {
    // The tray menu can ask for this while the window is hidden, and then the dialog gets no
    // parent.
    CAboutDlg dialog(isVisible() ? this : nullptr);
    dialog.exec();
}

// Returns true when the station is ending and false when the user declined. Once ending_ is set
// the question is not asked a second time.
bool CVarnelProRDlg::exitWithConfirmation() {
    if (ending_) return true;
    // "取消" is the default: an Escape or a hasty Enter must not stop the monitoring.
    platform::BoxRequest question{kExitQuestion, kExitCaption, platform::BoxIcon::Warning,
                                  platform::BoxButtons::OkCancel};
    question.cancelByDefault = true;
    platform::BoxButton answer = platform::messageBoxes().show(question);
    if (answer != platform::BoxButton::Ok) return false;
    finishExit();
    return true;
}

void CVarnelProRDlg::finishExit() {
    // A backup or restore tool never outlives the station half-way.
    maintenance::ToolConsole::waitForRunning(this);
    // Set before the remaining steps, so a further exit or hide request arriving during them
    // returns at once.
    ending_ = true;
    job_.queue([] { users::logOut(); });
    // The operator's deletes and saves still waiting for the database are
    // carried out before the core they work on ends.
    waitForCommandWork();
    // Both timers stop before the core shuts down, so no tick asks for the state of a core that
    // has ended.
    timer0_->stop();
    timer2_->stop();
    core_.shutdown();  // 1188, then the quit message
    // Queued after shutdown has returned, so the stop row does not go into the queue while the
    // core is still running.
    job_.queue([] {
        store::appendAudit({"", store::audit::kStationStop, store::audit::kStationObject, "", "桌面"});
    });
    removeTrayIcon();
    done(QDialog::Accepted);
}

bool CVarnelProRDlg::trayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Makes the icon on first need and does nothing if it exists. buildMenus must have run, since the
// context menu comes from popups_; the window owns that menu, so it outlives the icon.
void CVarnelProRDlg::ensureTrayIcon() {
    if (tray_) return;
    tray_ = std::make_unique<QSystemTrayIcon>(stationIcon());
    tray_->setObjectName(QString::number(ids::kTrayIcon));
    tray_->setToolTip(QString::fromUtf8(kTrayTip));
    tray_->setContextMenu(popups_[ids::kTrayMenu]);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick) restoreFromTray();
    });
}

void CVarnelProRDlg::removeTrayIcon() {
    if (!tray_) return;
    tray_->hide();
    tray_.reset();
}

// Puts the icon in place before hiding the window, so the user has a way back by the time the
// window is gone.
void CVarnelProRDlg::hideToTray() {
    if (ending_) return;
    if (!trayAvailable()) {
        // Without a notification area the window could not be brought back:
        // it is only minimised.
        platform::logLine("main window: no notification area; minimising instead of hiding");
        if (!(windowState() & Qt::WindowMinimized)) showMinimized();
        return;
    }
    ensureTrayIcon();
    // The icon has to be visible before showMessage, as Qt shows no balloon for a hidden one.
    tray_->show();
    tray_->showMessage(QString::fromUtf8(kWindowCaption), QString::fromUtf8(kTrayBalloon),
                       QSystemTrayIcon::Information, kTrayBalloonMs);
    hide();
}

void CVarnelProRDlg::restoreFromTray() {
    // Clears the minimised flag and sets the maximised one, leaving other state flags alone; the
    // window comes back maximised even if it was not so before.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
    removeTrayIcon();
}

}  // namespace station::window
