// The station core: the line table, the shared acquisition state, the bus
// locks, the acquisition thread and the timers that drive it, without any
// window. The main window is a view over it; "TORLAX --headless" runs it
// alone. Everything here except post() and runBusOperation() belongs to the
// thread that created the core (the user-interface thread), which needs a Qt
// event loop: the timers are QTimers and the acquisition thread's messages
// for the window arrive through it.
//
//   station::core::StationCore core;
//   core.setWindowMessageHandler([&](const platform::Message& m) { ... 1325 ... });
//   core.setReloadHandler([&] { rebuildTree(); });
//   core.start();         // reload, thread, start-up messages, timers
//   ...
//   core.shutdown();      // close all ports, end the thread
#pragma once

#include "configuration_load.h"
#include "monitoring.h"
#include "record_index_upgrade.h"

#include "acquisition/acquisition_thread.h"
#include "acquisition/bus.h"
#include "acquisition/bus_lock.h"
#include "acquisition/line_table.h"
#include "acquisition/panel_service.h"
#include "acquisition/shared_state.h"

#include "network/CGPRSThread.h"
#include "network/cloud_link.h"

#include "platform/message_queue.h"
#include "store/audit.h"
#include "store/records.h"

#include "alarms/alarm_keys.h"
#include "web/web_server.h"

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace platform {
class UiMessageTarget;
}

namespace station::core {

// Timer periods of the main loop.
inline constexpr int kReloadTimerMs = 1000;            // timer 0
inline constexpr int kInitialScanPeriodMs = 10000;     // timer 5 until the first reload request
inline constexpr int kHostClockCheckMs = 3600 * 1000;  // the host clocks against the PC

// Timer 5's period after a reload: the period for the device count, but
// never longer than the shortest record interval of the devices on the bus
// lines (the lines' normal and alarm intervals and the loggers' own), so
// that every record falls into a pass.
int scanPeriodFor(const acquisition::LineTableData& table);

class StationCore {
public:
    struct Options {
        // The bus the acquisition thread talks through; empty: the bound
        // libloggerbus.so, loaded when the core starts.
        std::function<std::unique_ptr<acquisition::Bus>()> makeBus;
        // Timers 0 and 5; tests drive reloadTick()/scanTick() themselves.
        bool runTimers = true;
    };

    StationCore();
    explicit StationCore(Options options);
    ~StationCore();  // shutdown() when still running
    StationCore(const StationCore&) = delete;
    StationCore& operator=(const StationCore&) = delete;

    // ---- shared state (any thread) ----
    acquisition::LineTable& lineTable() { return table_; }
    acquisition::AcquisitionState& state() { return state_; }
    acquisition::BusLocks& busLocks() { return locks_; }
    // The bus of the acquisition thread, for runBusOperation(); null before
    // start() and after shutdown().
    acquisition::Bus* bus() { return bus_.get(); }

    // ---- configuration (kept with the window) ----
    const SystemInfo& systemInfo() const { return system_; }
    const AlarmDeviceSettings& alarmDevice() const { return alarmDevice_; }
    const alarms::AlarmSettings& alarmSettings() const { return alarm_; }

    // The configuration reload: tables, lines, groups, devices, system and
    // alarm-device rows, ClemvorR.INI; then the reload handler. False when
    // the database could not be opened ("无法打开数据库" was shown).
    bool reloadConfiguration();

    // ---- life cycle (owner thread) ----
    // The opening sequence without the window: configuration reload, the
    // bus and the acquisition thread, the start-up messages 1178, 1196,
    // 1177, 1176 in this order, then the host clock check and the gaps of
    // overdue devices, the timers (the host clocks are checked hourly).
    void start();
    // The exit path: 1188, then the quit message; waits for the thread and
    // releases the bus. Idempotent.
    void shutdown();
    bool running() const { return thread_ != nullptr; }
    // False when the bus library could not be loaded (acquisition then
    // does nothing); valid after start().
    bool busAvailable() const;

    // ---- the acquisition thread (any thread) ----
    bool post(int id, std::int64_t wParam = 0, std::int64_t lParam = 0);
    bool post(platform::Message message);

    // Runs f() while no acquisition handler runs (it holds both bus
    // locks), for the direct bus calls of the line dialogs and the
    // delete-line command. f must not wait for the acquisition thread.
    template <class F>
    decltype(auto) runBusOperation(F&& f) {
        return locks_.runExclusive(std::forward<F>(f));
    }

    // ---- timers (owner thread) ----
    // Timer 0: when lineTableChanged is set, clear it, reload, post 1177
    // and 1176, and restart timer 5 with the period for the device count
    // (stopped when there are no devices).
    void reloadTick();
    // Where the reload of reloadTick() reads the database. Unset, it reads
    // at once on this thread; the window hands the reading to its
    // background job, so that a server that does not answer never holds
    // the user-interface thread. The runner calls `apply` on this thread
    // with what `read` returned, or not at all when a newer reload
    // replaced it; `read` runs on any thread.
    using ReloadRunner =
        std::function<void(std::function<ReloadResult()> read, std::function<void(ReloadResult)> apply)>;
    void setReloadRunner(ReloadRunner runner) { reloadRunner_ = std::move(runner); }
    // Where the monitoring's alarm rows and trail rows are written: unset,
    // at once on this thread; the window queues the work in its background
    // job. The work runs on any thread and returns what is then done on
    // this one (which the runner calls while the core lives).
    using WriteRunner = std::function<void(std::function<std::function<void()>()> work)>;
    void setWriteRunner(WriteRunner runner);
    // Timer 5: posts the scan pass while busyCode is 0.
    void scanTick();
    void setScanPeriod(int ms);  // restarts timer 5
    void stopScanTimer();
    int scanPeriod() const { return scanPeriodMs_; }
    bool scanTimerActive() const { return scanActive_; }

    // ---- lost-data download and display panel (owner thread) ----
    // Whether the configuration load of start() found overdue readings.
    bool lostDataFound() const { return lostDataAtStart_; }
    // What the lost-data dialog does when its countdown runs out: sets
    // historyRunning and posts 1198 over lostDataRange() of the start-up
    // load, with now from the station clock. False when nothing was overdue.
    bool startLostDataDownload();
    // The lost-data dialog's start over the operator's range: historyStart,
    // historyEnd and historyRunning, then 1198 over [start, end].
    bool startDownloadAll(std::time_t start, std::time_t end);
    // The oldest overdue reading the start-up load found (the dialog's
    // proposed start).
    std::time_t oldestOverdueAtStart() const { return static_cast<std::time_t>(oldestOverdueAtStart_); }
    // The display-panel service that start() runs when line slot 0's
    // `wired` (the monitor port) is not 0; null when none was started.
    acquisition::PanelService* panelService() { return panel_.get(); }
    // The monitor-port dialog after it set line slot 0's `wired`: starts the
    // service as start() does when none runs. True when one runs now.
    bool startPanelServiceIfIdle() {
        if (!panel_) startPanelService();
        return panel_ != nullptr;
    }
    // The alarm index for older record tables, which start() sets going.
    const RecordIndexUpgrade& recordIndexUpgrade() const { return recordIndexUpgrade_; }

    // ---- the cloud link (timers 101, 102, 103) ----
    network::CloudLink& cloud() { return *cloud_; }
    // While set, timer 103 calls it every 3 s (the open cloud settings page
    // refreshes its status texts); an empty function stops the timer.
    void setCloudStatusListener(std::function<void()> listener);

    // ---- the web-service line (timer 601) ----
    network::CGPRSThread& web() { return *web_; }
    bool postWeb(platform::Message m) { return web_->post(std::move(m)); }
    // Timer 601: the detail polls when their period has come.
    void pollTick();
    // The replies of the web-service thread (1326, 1329) for the open line
    // or add-device dialog; an empty function drops them.
    void setWebReplyHandler(std::function<void(const platform::Message&)> handler) {
        onWebReply_ = std::move(handler);
    }

    // The web view of section "Web" of ClemvorR.INI; null while it is off.
    web::WebServer* webView() { return webView_.get(); }

    // ---- to the view (called on the owner thread) ----
    // Messages the acquisition thread sends the main window (1325).
    void setWindowMessageHandler(std::function<void(const platform::Message&)> handler);
    // Hands a message to the window message handler (any thread), as the
    // acquisition thread does: the alarm messages of alarms/alarm_messages.h
    // (2326 from the web-service line, 1326 from a tile or page).
    void postToWindow(platform::Message message);
    void postWindowMessage(int id, std::int64_t wParam = 0, std::int64_t lParam = 0);
    // After every configuration reload (the window rebuilds its tree).
    void setReloadHandler(std::function<void()> handler) { onReload_ = std::move(handler); }

    // ---- monitoring that cannot stop unseen (owner thread) ----
    // Every second while running (timer 0): what keeps the station from
    // reading or storing, logged as it starts and ends; a condition older
    // than the no-reading delay is an alarm: logged, written to the alarm
    // log (once the database takes it) and handed to the handler, which
    // sounds it and shows its notice. Public so that tests can tick it.
    void monitorTick();
    const MonitoringWatch& monitoring() const { return watch_; }
    // After each tick that started, ended or raised something, or wants
    // the sound of an unacknowledged alarm again.
    void setMonitoringHandler(std::function<void(const MonitoringUpdate&)> handler) {
        onMonitoring_ = std::move(handler);
    }
    // The alarm settings page; ClemvorR.INI is written by the page.
    void setNoReadingDelay(unsigned minutes) { alarm_.noReadingDelay = minutes; }
    unsigned noReadingDelay() const { return alarm_.noReadingDelay; }
    // The operator acknowledged every no-reading alarm that sounded (logged
    // with the user and the note); the count.
    int acknowledgeMonitoring(const std::string& userName, const std::string& note);
    // Values older than this count as stale on the device's tile.
    std::int64_t staleAfter(int recordMinutes) const {
        return staleAfterSeconds(recordMinutes, scanPeriodMs_);
    }

private:
    void applyReload(const ReloadResult& r);
    bool finishReload(ReloadResult& r);
    void afterReloadRequest();
    void startPanelService();

    Options options_;
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    acquisition::BusLocks locks_;
    std::unique_ptr<acquisition::Bus> bus_;
    std::unique_ptr<acquisition::CMyThread> thread_;
    std::unique_ptr<acquisition::PanelService> panel_;
    RecordIndexUpgrade recordIndexUpgrade_;
    bool lostDataAtStart_ = false;
    std::int64_t oldestOverdueAtStart_ = 0;

    SystemInfo system_;
    AlarmDeviceSettings alarmDevice_;
    alarms::AlarmSettings alarm_;

    std::unique_ptr<platform::UiMessageTarget> window_;
    std::function<void(const platform::Message&)> onWindowMessage_;
    std::function<void()> onReload_;
    ReloadRunner reloadRunner_;

    std::unique_ptr<network::CloudLink> cloud_;
    std::unique_ptr<QTimer> uploadClock_;  // timer 101
    std::unique_ptr<QTimer> cloudStart_;   // timer 102
    std::unique_ptr<QTimer> cloudStatus_;  // timer 103
    std::function<void()> onCloudStatus_;

    std::unique_ptr<network::CGPRSThread> web_;
    network::WebPolling webPolling_;
    std::unique_ptr<QTimer> pollTimer_;  // timer 601
    std::unique_ptr<platform::UiMessageTarget> webReplies_;
    std::function<void(const platform::Message&)> onWebReply_;

    void writePendingAlarmRows();

    MonitoringWatch watch_;
    std::function<void(const MonitoringUpdate&)> onMonitoring_;
    // No-reading alarm rows the database did not take yet.
    std::vector<store::records::AlarmLogEntry> pendingAlarmRows_;
    // Audit rows of acknowledgements made while the database was away.
    std::vector<store::AuditEntry> pendingAudit_;
    bool writingRows_ = false;  // a batch of them is being written
    bool writeAgain_ = false;   // and another was asked for meanwhile
    WriteRunner writeRunner_;

    std::unique_ptr<web::WebServer> webView_;

    std::unique_ptr<QTimer> reloadTimer_;
    std::unique_ptr<QTimer> scanTimer_;
    std::unique_ptr<QTimer> clockTimer_;
    int scanPeriodMs_ = kInitialScanPeriodMs;
    bool scanActive_ = false;
};

}  // namespace station::core
