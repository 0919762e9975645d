// CVarnelProRDlg, the main window (dialog 102, "TORLAX"): a view over the
// station core. It shows the line table as a tree of lines, groups and
// devices, the acquisition state and the time in its status bar, offers the
// menus and the command table, hides itself in the notification area and
// asks before it ends the station. It reads the line table and the shared
// state; all work on the buses goes through the core.
//
//   station::core::StationCore core;
//   CVarnelProRDlg window(core, settingsFile);
//   window.exec();             // the opening sequence, then modal
#pragma once

#include "status_texts.h"
#include "tree_codes.h"

#include "acquisition/device_code.h"
#include "acquisition/line_table.h"
#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace station::core {
class StationCore;
struct ReloadResult;
}  // namespace station::core
namespace station::status {
class CCurrentStatus;
}

namespace alarms {
class AlarmController;
class AlarmSound;
}  // namespace alarms

namespace platform {
struct Message;
}

namespace admin {
struct AdminContext;
}

namespace station::window {

struct AdminDialogs;
class BodyLayout;
class TitleBanner;

inline constexpr const char* kWindowCaption = "TORLAX";
inline constexpr int kMinTrackWidth = 600, kMinTrackHeight = 600;

inline constexpr const char* kExitQuestion = "退出软件将会停止监控，您确定要继续退出吗？";
inline constexpr const char* kExitCaption = "警告";
inline constexpr const char* kTrayTip = "TORLAX";
inline constexpr const char* kTrayBalloon = "程序正在后台运行，双击可恢复";
inline constexpr int kTrayBalloonMs = 3000;

inline constexpr const char* kViewModeKey = "CurrentViewMode";
inline constexpr const char* kSettingsWriteSection = "Config";

class CVarnelProRDlg : public QDialog {
public:
    CVarnelProRDlg(core::StationCore& core, std::string settingsFile, QWidget* parent = nullptr);
    ~CVarnelProRDlg() override;

    // The opening sequence (exec() runs it first when it has not run).
    void openWindow();
    int exec() override;

    // ---- commands (the menus, buttons and tray call these) ----
    void runCommand(int command);
    QAction* action(int command) const;
    QMenu* menu(int id) const;
    // Asks "退出软件将会停止监控..."; on OK shuts the core down and closes.
    // True when the station is ending.
    bool exitWithConfirmation();
    void reject() override;  // Escape and the frame's close box: exit with confirmation
    void hideToTray();
    void restoreFromTray();

    // ---- tree ----
    QTreeWidget* tree() const { return tree_; }
    // The lost-data dialog the opening showed; null when nothing was overdue.
    QDialog* lostDataDialog() const { return lostDataDialog_; }
    QTreeWidgetItem* itemForCode(int code) const;
    // What a left click does (select, remember, choose the page's devices).
    void leftClick(QTreeWidgetItem* item);
    // What a right click does: selects the item and returns the menu for its
    // kind, which the click shows at the cursor.
    QMenu* rightClick(QTreeWidgetItem* item);
    int selectedCode() const { return selectedCode_; }
    int selectedLevel() const { return selectedLevel_; }
    // The devices the current-status page is built for (the last root, line
    // or group chosen).
    const std::vector<acquisition::SlotRef>& pageDevices() const { return pageDevices_; }
    // Called with pageDevices() whenever they change (the current-status page).
    void setDeviceSetHandler(std::function<void(const std::vector<acquisition::SlotRef>&)> handler);

    // ---- timers (public so that tests can tick them) ----
    void clockTick();  // timer 0's pane: the time
    void stateTick();  // timer 2
    QStatusBar* statusBar() const { return statusBar_; }
    QString statusText(int pane) const;

    int viewMode() const { return viewMode_; }
    void setViewMode(int mode);  // 32813 / 32815
    TitleBanner* banner() const { return banner_; }
    bool trayAvailable() const;

    // ---- the page area (tab control 1002) ----
    // The current-status page (dialog 131) and the data-page slot. Until a
    // data page is installed the slot holds an empty frame (objectName
    // "dataPage").
    status::CCurrentStatus* statusPage() const { return statusPage_; }
    QWidget* dataPage() const { return dataPage_; }
    // Installs the data page (the window takes ownership and drops the
    // frame). `open` is called 50 ms after openDeviceData() switched to
    // the page, with the device to load.
    void setDataPage(QWidget* page, std::function<void(const acquisition::SlotRef&)> open);
    // What a tile or plan-marker click does: with the DataView right, list
    // 1034 (emptied) takes the tree's place, the data page the status
    // page's, 1326 goes to the window's message handler (the alarm sound
    // stops) and the data page loads the device; without it
    // "无数据查看权限". False when refused.
    bool openDeviceData(const acquisition::SlotRef& device);
    bool dataPageShown() const;
    // Installs the reports' data page (CDataManage): its record list takes
    // the place of list 1034's placeholder, its alarm button opens the alarm
    // list. What the desktop station runs.
    void installDataPage();
    // List 1034 as shown beside the data page: the placeholder until
    // installDataPage() put the data page's own list in its place.
    QTableView* recordView() const { return recordView_; }
    // List 1034 of records beside the data page, and the plan list 1082.
    QTableWidget* recordList() const { return recordList_; }
    QListWidget* planList() const { return planList_; }
    // Called on the UI thread with each device whose reading or state the
    // acquisition reported (timer 3 of the status page serving
    // lastUpdatedDevice), so that a page can redraw what it shows of it.
    // Devices without a tile (not in the last root, line or group chosen)
    // are not reported.
    void addDeviceUpdateListener(std::function<void(const acquisition::SlotRef&)> listener);
    // Timer 105 (1000 ms, once), started by the line dialog's time
    // synchronisation: then posts 1201 (set the host clocks) and shows
    // "时间同步完成!".
    void startTimeSyncTimer();
    void timeSyncTick();
    QTimer* timeSyncTimer() const { return timer105_; }
    // Timer 106 (200 ms, once): applies the view mode to the status page.
    void viewModeTick();
    QTimer* viewModeTimer() const { return timer106_; }

    // The alarm sound, notices and sound settings (the data page's alarm
    // list and the alarm settings page use it too).
    alarms::AlarmController& alarmController() { return *alarms_; }
    // The red pane over the pages naming what keeps the station from
    // reading or storing, since when; hidden while all is well. Redrawn
    // with the clock (timer 0), with the notice button's look.
    QLabel* monitoringBanner() const { return monitoringBanner_; }
    QPushButton* alarmNoticeButton() const { return alarmNoticeButton_; }
    void showMonitoring();

    // ---- the window's own database work (window_work.cpp) ----
    // The deletes from the tree, the record count before a device delete,
    // the line search, the cloud settings' save, the web-service device's
    // row, the reload's reading, the monitoring's rows and the trail's
    // log-out and stop rows run in a background job, so that a server that
    // does not answer holds none of the window. While a command's work or a
    // reload waits, the tree's column shows the busy note and the commands
    // on lines, groups and devices are off; the exit waits for the
    // operator's writes (the window stays live meanwhile).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }
    // Whether `command` is one that is off while the window's work waits.
    static bool waitsForWork(int command);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void buildStatusBar();
    void buildMenus();
    void buildPages();
    void buildPageTimers();         // 105, 106
    void planCommand(int command);  // 32820, 32821, 32822
    QMenu* buildMenu(const struct MenuDefinition& menu, QWidget* parent);
    QAction* makeAction(int command, const char* text);
    void enableAvailableCommands();
    void prepareRecordList();

    void rebuildTree();
    void showDevicesFor(int code);
    void showUserText();
    void guardCloudPage(QWidget* page);
    void showCurrentStatus();
    void systemConfiguration();
    void systemSettings();  // 32789, the tree root's "系统设置"
    void ownPassword();
    void changeUser();
    void deviceSettings();
    // The line, group and device commands (window_admin.cpp).
    bool runAdminCommand(int command);
    admin::AdminContext adminContext();
    void afterAdminChange(int selectCode);
    void addLine();
    void editLine();
    void deleteLine();
    void addGroup();
    void addDevice();
    void editGroup();
    void deleteGroup();
    void deleteDevice();
    void paintStoppedDevices();
    void about();
    // The web-service line's commands (window_gprs.cpp).
    void addWebServiceLine();
    void editWebServiceLine();
    void deleteWebServiceLine();
    void addWebServiceDevice();
    void onTreeContextMenu(const QPoint& pos);
    void setUpAlarms();
    void alarmsReloaded();
    void onWindowMessage(const platform::Message& message);
    void acknowledgeNoReading();
    void ensureTrayIcon();
    void removeTrayIcon();
    void finishExit();

    // The window's work (window_work.cpp): a write is kept and runs after
    // everything given before it; a read is replaced by a newer one. `done`
    // gets the result on this thread while the window lives.
    template <class R>
    void writeInBackground(std::function<R()> work, std::function<void(R)> done) {
        beginWork(widgets::kWritingText);
        job_.queue<R>(std::move(work), [this, done = std::move(done)](R r) {
            endWork();
            done(std::move(r));
        });
    }
    template <class R>
    void readInBackground(std::function<R()> work, std::function<void(R)> done) {
        beginWork(widgets::kReadingText);
        job_.run<R>([work = std::move(work)](const std::atomic<bool>&) { return work(); },
                    [this, done = std::move(done)](R r) {
                        endWork();
                        done(std::move(r));
                    });
    }
    void beginWork(const char* note);
    void endWork();
    bool workPending() const { return commandWork_ > 0 || reloading_; }
    void showWorkState();
    void runReload(std::function<core::ReloadResult()> read, std::function<void(core::ReloadResult)> apply);
    void waitForCommandWork();
    void deleteDeviceCounted(int code, std::optional<std::uint64_t> records);

    core::StationCore& core_;
    std::string settingsFile_;
    bool opened_ = false;
    bool ending_ = false;

    QMenuBar* menuBar_ = nullptr;
    QPushButton* statusButton_ = nullptr;
    QPushButton* systemSetButton_ = nullptr;
    QPushButton* backgroundButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QPushButton* alarmNoticeButton_ = nullptr;
    QLabel* monitoringBanner_ = nullptr;
    TitleBanner* banner_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* recordList_ = nullptr;
    QTableView* recordView_ = nullptr;
    QTabWidget* tab_ = nullptr;
    BodyLayout* body_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<QLabel*, 4> panes_{};

    std::map<int, QAction*> actions_;
    std::map<int, QMenu*> popups_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QDialog* lostDataDialog_ = nullptr;  // CLoadLostRecord, while readings were overdue at the start

    QTimer* timer0_ = nullptr;
    QTimer* timer2_ = nullptr;
    QTimer* timer7_ = nullptr;
    QTimer* timer105_ = nullptr;
    QTimer* timer106_ = nullptr;
    std::unique_ptr<AdminDialogs> adminDialogs_;
    StateText stateText_;

    status::CCurrentStatus* statusPage_ = nullptr;
    QWidget* dataPage_ = nullptr;
    std::function<void(const acquisition::SlotRef&)> openData_;
    QListWidget* planList_ = nullptr;

    int selectedCode_ = acquisition::kRootCode;
    int selectedLevel_ = 0;
    int viewMode_ = 0;
    std::vector<acquisition::SlotRef> pageDevices_;
    std::function<void(const std::vector<acquisition::SlotRef>&)> onDeviceSet_;

    std::unique_ptr<alarms::AlarmSound> sound_;
    std::unique_ptr<alarms::AlarmController> alarms_;
    std::string noReadingNote_;  // the note dialog opens with the note typed last

    int commandWork_ = 0;     // commands' work given to job_ and not delivered yet
    bool reloading_ = false;  // a reload's reading waits in job_
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace station::window
