/*
 * Runs the station from its owner's thread: timers there decide when something is due, and the
 * work goes out as messages to the acquisition thread, the cloud link and the web-service thread.
 * These share the line table and the state object, which the core reads under the table's read
 * call or through atomics. start() loads the configuration before it starts the threads that use
 * it, and shutdown() ends them in the order their dependencies need. A changed configuration is
 * reloaded on a timer tick, which also sets a new scan period. The same tick feeds the monitoring
 * watch, whose alarms and acknowledgements wait in queues until the database has taken them.
 */
#include "station_core.h"

#include "acquisition/bus_binding.h"
#include "acquisition/library_bus.h"
#include "acquisition/messages.h"
#include "lost_data_download.h"
#include "station_settings.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui_messages.h"
#include "store/audit.h"
#include "store/session.h"

#include <QTimer>

namespace station::core {

StationCore::StationCore() : StationCore(Options{}) {}

// Builds and connects only: no timer runs and no thread is started until start() or, for the cloud
// status, setCloudStatusListener(). The handlers look up their callbacks when a message arrives,
// so these may be set or replaced after construction.
StationCore::StationCore(Options options) : options_(std::move(options)) {
    window_ = std::make_unique<platform::UiMessageTarget>();
    window_->setHandler([this](const platform::Message& m) {
        if (onWindowMessage_) onWindowMessage_(m);
    });
    reloadTimer_ = std::make_unique<QTimer>();
    reloadTimer_->setInterval(kReloadTimerMs);
    QObject::connect(reloadTimer_.get(), &QTimer::timeout, [this] {
        reloadTick();
        monitorTick();
    });
    scanTimer_ = std::make_unique<QTimer>();
    QObject::connect(scanTimer_.get(), &QTimer::timeout, [this] { scanTick(); });
    clockTimer_ = std::make_unique<QTimer>();
    clockTimer_->setInterval(kHostClockCheckMs);
    QObject::connect(clockTimer_.get(), &QTimer::timeout,
                     [this] { post(acquisition::MSG_CHECK_HOST_CLOCKS); });

    cloud_ = std::make_unique<network::CloudLink>(table_, state_,
                                                  [this](platform::Message m) { return post(std::move(m)); });
    uploadClock_ = std::make_unique<QTimer>();
    uploadClock_->setInterval(network::kUploadClockMs);
    QObject::connect(uploadClock_.get(), &QTimer::timeout, [this] { cloud_->uploadTick(); });
    cloudStart_ = std::make_unique<QTimer>();
    cloudStart_->setSingleShot(true);
    cloudStart_->setInterval(network::kCloudStartMs);
    // The upload clock starts only after startUp(), so uploadTick() is never called by the timer
    // before the link had its start-up.
    QObject::connect(cloudStart_.get(), &QTimer::timeout, [this] {
        cloud_->startUp();
        uploadClock_->start();
    });
    web_ = std::make_unique<network::CGPRSThread>(table_, state_);
    webReplies_ = std::make_unique<platform::UiMessageTarget>();
    webReplies_->setHandler([this](const platform::Message& m) {
        if (onWebReply_) onWebReply_(m);
    });
    pollTimer_ = std::make_unique<QTimer>();
    pollTimer_->setInterval(1000);
    QObject::connect(pollTimer_.get(), &QTimer::timeout, [this] { pollTick(); });

    cloudStatus_ = std::make_unique<QTimer>();
    cloudStatus_->setInterval(network::kCloudStatusMs);
    QObject::connect(cloudStatus_.get(), &QTimer::timeout, [this] {
        if (onCloudStatus_) onCloudStatus_();
    });
}

// The due requests are copied out under the table's read call and posted after it, so the table is
// not held while they are queued. tick() has already run when a cycle is left out, so those
// requests are dropped rather than kept for the next second.
void StationCore::pollTick() {
    std::vector<network::DetailRequest> polls =
        table_.read([this](const acquisition::LineTableData& t) { return webPolling_.tick(t); });
    if (polls.empty()) return;
    // While the service does not answer, each poll waits for its time-out:
    // a cycle starts only when the last one is done, so none pile up.
    if (web_->pendingDetails() > 0) {
        platform::logLine("web service: the last polling cycle has not ended; this one is left out");
        return;
    }
    for (network::DetailRequest& r : polls) web_->postDetail(std::move(r));
}

// The timer runs only while somebody listens; an empty function stops it.
void StationCore::setCloudStatusListener(std::function<void()> listener) {
    onCloudStatus_ = std::move(listener);
    if (onCloudStatus_)
        cloudStatus_->start();
    else
        cloudStatus_->stop();
}

StationCore::~StationCore() { shutdown(); }

void StationCore::setWindowMessageHandler(std::function<void(const platform::Message&)> handler) {
    onWindowMessage_ = std::move(handler);
}

void StationCore::postToWindow(platform::Message message) { window_->post(std::move(message)); }

void StationCore::postWindowMessage(int id, std::int64_t wParam, std::int64_t lParam) {
    window_->post(id, wParam, lParam);
}

// When the database could not be opened, the system and alarm-device settings keep their last good
// values. The alarm settings are taken over either way, and the delay goes into the shared state
// as well.
void StationCore::applyReload(const ReloadResult& r) {
    if (r.load.opened) {
        system_ = r.system;
        alarmDevice_ = r.alarmDevice;
    }
    alarm_ = r.alarm;
    state_.alarmDelay.store(r.alarm.alarmDelay);
}

// Reads and applies in one go on the calling thread. reloadTick() uses the same two halves, but
// can hand the reading half to a runner.
bool StationCore::reloadConfiguration() {
    ReloadResult r = readReload();
    return finishReload(r);
}

// The table and the settings are in place before the listener is called, so what it draws is
// already the new configuration. It is also called when the database did not open; only the return
// value tells the two apart.
bool StationCore::finishReload(ReloadResult& r) {
    putReload(r, table_, platform::clock().now());
    applyReload(r);
    if (r.load.opened)
        platform::logLine("configuration: " + std::to_string(r.load.lines) + " lines, " +
                          std::to_string(r.load.devices) + " devices, alarm delay " +
                          std::to_string(r.alarm.alarmDelay) + " min");
    if (onReload_) onReload_();
    return r.load.opened;
}

// The acquisition thread doubles as the mark that the station runs, so a second call does nothing.
// The configuration is loaded synchronously, so the line table has been filled before the first
// message asks the thread to open ports.
void StationCore::start() {
    if (thread_) return;
    watch_.restart(platform::clock().now());
    if (options_.runTimers) reloadTimer_->start();
    reloadConfiguration();
    recordIndexUpgrade_.start();

    bus_ = options_.makeBus ? options_.makeBus() : acquisition::makeLibraryBus();
    if (!bus_->available()) platform::logLine("acquisition cannot run: the logger-bus library is not loaded");
    thread_ = std::make_unique<acquisition::CMyThread>(
        table_, state_, locks_, *bus_, [this](const platform::Message& m) { window_->post(m); });
    thread_->start();
    using namespace acquisition;
    // These settings are stored before the first messages are posted, so the thread's first pass
    // already finds them.
    state_.hostClockSync.store(readHostClockSync());
    const BusPauses pauses = readBusPauses();
    state_.readPauseMs.store(pauses.readMs);
    state_.recordPauseMs.store(pauses.recordMs);
    if (!(pauses == BusPauses{}))
        platform::logLine("scan pass: pauses " + std::to_string(pauses.readMs) + " ms after a read, " +
                          std::to_string(pauses.recordMs) + " ms after a record");
    // The current values first; the loggers' settings are read after it,
    // in the time the passes leave (their tiles say so meanwhile).
    for (int id : {MSG_OPEN_PORTS, MSG_READ_ALL_LINE_SETTINGS, MSG_INITIAL_READ, MSG_CHECK_HOST_CLOCKS,
                   MSG_OPEN_STARTUP_GAPS})
        thread_->post(id);
    state_.settingsReadRequests.fetch_add(1);
    if (options_.runTimers) clockTimer_->start();

    // Both values are kept as they were at the start: startLostDataDownload() works from them even
    // after later reloads have changed the table.
    auto [overdue, oldest] = table_.read([](const LineTableData& t) {
        return std::pair{t.lostData, t.oldestOverdue};
    });
    lostDataAtStart_ = overdue;
    oldestOverdueAtStart_ = oldest;
    if (overdue) platform::logLine("configuration: readings are overdue; their minutes go into the gap list");
    startPanelService();
    cloud_->start();
    web_->start();
    webView_ = web::startWebView(
        platform::settingsFilePath(),
        {table_, state_, [this] { return cloud_->state().connected.load() != 0; },
         [this](int id) { return post(id); }, [this](int id) { postToWindow(platform::Message(id)); },
         [this](int recordMinutes, std::int64_t lastRead, std::time_t now) {
             return webReadingLook(recordMinutes, state_.scanPeriodMs.load(), lastRead, now);
         }});
    network::WebOwner owner{[this](platform::Message m) {
                                window_->post(std::move(m));
                                return true;
                            },
                            [this](platform::Message m) {
                                webReplies_->post(std::move(m));
                                return true;
                            }};
    web_->post(platform::Message(network::MSG_WEB_OWNER, 0, 0, owner));
    if (options_.runTimers) {
        pollTimer_->start();
        setScanPeriod(kInitialScanPeriodMs);
        cloudStart_->start();
    }
}

// May run twice, by hand and again from the destructor: the objects made in start() are tested
// before use or reset. The timers stop first so that no tick posts new work to a thread that is
// ending.
void StationCore::shutdown() {
    // The threads joined below may be waiting for a box this thread would
    // have to show.
    if (thread_ || panel_) platform::messageBoxes().closeForShutdown();
    stopScanTimer();
    reloadTimer_->stop();
    cloudStart_->stop();
    uploadClock_->stop();
    cloudStatus_->stop();
    pollTimer_->stop();
    // The upload thread posts to the acquisition thread: it ends first.
    cloud_->stop();
    web_->stop();
    webView_.reset();  // joins its workers, which read the line table
    recordIndexUpgrade_.stop();
    clockTimer_->stop();
    if (panel_) {
        panel_->stop();
        panel_.reset();
    }
    if (!thread_) return;
    thread_->requestStop();
    // Queued ahead of the quit, so that the thread can still close its ports before its loop ends.
    // The thread holds a reference to the bus, which is why the bus goes only after the join.
    thread_->post(acquisition::MSG_CLOSE_ALL_PORTS);
    thread_->quit();
    thread_->join();
    thread_.reset();
    bus_.reset();  // ends the bus reader and releases the library
}

bool StationCore::busAvailable() const { return bus_ && bus_->available(); }

// False before start() and after shutdown(), when there is no thread to take the message.
bool StationCore::post(int id, std::int64_t wParam, std::int64_t lParam) {
    return thread_ && thread_->post(id, wParam, lParam);
}

bool StationCore::post(platform::Message message) { return thread_ && thread_->post(std::move(message)); }

void StationCore::reloadTick() {
    // Reads and clears the flag in one step: several changes between two ticks cost one reload,
    // and a change made while a reload is being read sets the flag again for the next tick.
    if (!state_.lineTableChanged.exchange(false)) return;
    auto apply = [this](ReloadResult r) {
        finishReload(r);
        afterReloadRequest();
    };
    if (reloadRunner_)
        reloadRunner_(&readReload, std::move(apply));
    else
        apply(readReload());
}

void StationCore::afterReloadRequest() {
    // The reloaded slots start unread: values, then in the background the
    // settings of new devices.
    post(acquisition::MSG_INITIAL_READ);
    state_.settingsReadRequests.fetch_add(1);
    // The period is worked out anew from the reloaded table. Without devices the timer stays
    // stopped until a later reload brings some.
    stopScanTimer();
    auto [devices, period] = table_.read([](const acquisition::LineTableData& t) {
        return std::pair{t.totalDeviceCount, scanPeriodFor(t)};
    });
    if (devices != 0) setScanPeriod(period);
}

// A tick that finds the acquisition thread busy is skipped, not saved up, so a long pass is not
// followed by a row of late ones.
void StationCore::scanTick() {
    if (state_.busyCode.load() == acquisition::kBusyIdle) post(acquisition::MSG_SCAN_PASS);
}

// The scan period is the one for the device count, cut down to the shortest record interval so
// that a pass comes at least that often. With intervals of 10, 5 and 2 minutes the shortest gives
// 120000 ms; if the count gives 90000, the result is 90000, and if it gives 180000, it is 120000.
int scanPeriodFor(const acquisition::LineTableData& t) {
    int shortest = 0;
    auto take = [&](int minutes) {
        // Zero or negative intervals are ignored, and a shortest of 0 means none has been found
        // yet.
        if (minutes > 0 && (shortest == 0 || minutes < shortest)) shortest = minutes;
    };
    for (int i = 0; i < std::min(t.lineCount, acquisition::kLineSlots); ++i) {
        const acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(i)];
        const int devices = std::min(l.deviceCount, acquisition::kDeviceSlots);
        // The web-service line is polled by its own timer.
        if (l.isWebService() || devices == 0) continue;
        take(l.recordNormal);
        take(l.recordAlarm);
        for (int j = 0; j < devices; ++j) take(l.devices[static_cast<std::size_t>(j)].recordInterval);
    }
    const int byCount = scanPeriodForDevices(t.totalDeviceCount);
    if (shortest == 0) return byCount;
    // Multiplied in 64 bits, since from 35792 minutes on the product no longer fits an int. The
    // result is never above byCount, so the cast back is exact.
    return static_cast<int>(std::min<std::int64_t>(byCount, static_cast<std::int64_t>(shortest) * 60000));
}

// The period is kept twice: the member for this thread, the atomic for readers elsewhere such as
// the web view. Starting a running timer again restarts it with the new period.
void StationCore::setScanPeriod(int ms) {
    scanPeriodMs_ = ms;
    state_.scanPeriodMs.store(ms);
    scanActive_ = true;
    if (options_.runTimers) scanTimer_->start(ms);
}

void StationCore::stopScanTimer() {
    scanActive_ = false;
    scanTimer_->stop();
}

// Covers the time from the oldest overdue reading found at the start up to now; false when nothing
// was overdue then or the station is not running.
bool StationCore::startLostDataDownload() {
    if (!lostDataAtStart_ || !thread_) return false;
    acquisition::DownloadAllRequest range =
        lostDataRange(static_cast<std::time_t>(oldestOverdueAtStart_), platform::clock().now());
    return startDownloadAll(range.start, range.end);
}

bool StationCore::startDownloadAll(std::time_t start, std::time_t end) {
    if (!thread_) return false;
    acquisition::DownloadAllRequest range{start, end};
    // The range and the running mark are in the shared state before the message is posted, so the
    // thread finds them when it takes the request.
    state_.historyStart.store(range.start);
    state_.historyEnd.store(range.end);
    state_.historyRunning.store(1);
    // Minutes are rounded up: 60 seconds give 1, 61 give 2.
    platform::logLine("lost-data download: all devices, " +
                      std::to_string((range.end - range.start + 59) / 60) + " minutes back");
    return post(platform::Message(acquisition::MSG_DOWNLOAD_ALL, 0, 0, range));
}

void StationCore::startPanelService() {
    struct Monitor {
        int port = 0;
        bool linePort = false;
    };
    // The monitor port is taken from the first line slot, and 0 there means no panel. Web-service
    // lines are left out of the comparison, as their port number does not stand for an open serial
    // port.
    Monitor m = table_.read([](const acquisition::LineTableData& t) {
        Monitor r;
        if (t.lineCount > 0) r.port = t.lines[0].wired;
        for (int i = 0; i < t.lineSlotsUsed(); ++i)
            if (!t.line(i).isWebService() && t.line(i).port == r.port) r.linePort = true;
        return r;
    });
    if (m.port == 0) return;
    // A line's port carries the logger bus: a panel reader on it would
    // take the hosts' answers.
    if (m.linePort) {
        platform::logLine("panel service: the monitor port COM" + std::to_string(m.port) +
                          " is a line's port; the service is not started");
        return;
    }
    acquisition::BusEntryPoints e = acquisition::busEntryPoints();
    acquisition::PanelCalls calls{e.Qubo_OpenCom, e.Qubo_CloseCom, e.Qubo_ReadRegister, e.Qubo_BackRegister};
    if (!calls.bound()) {
        platform::logLine("panel service cannot run: the display-panel library is not loaded");
        return;
    }
    panel_ = std::make_unique<acquisition::PanelService>(state_, calls);
    panel_->start(m.port);
}

namespace {

// The row carries the time the alarm sounded, not the time the condition began. A line or database
// problem has no device, so its name goes into the device column; channel and value stay 0 because
// there was no reading.
store::records::AlarmLogEntry alarmRow(const Problem& p, std::time_t now) {
    store::records::AlarmLogEntry e;
    e.time = platform::toLocalTime(now);
    switch (p.kind) {
        case ProblemKind::Database:
        case ProblemKind::Store: e.deviceName = "数据库"; break;
        case ProblemKind::Line: e.deviceName = p.lineName; break;
        case ProblemKind::Device: e.deviceName = p.deviceName; break;
    }
    e.deviceNumber = p.number;
    e.lineName = p.lineName;
    e.lineId = p.lineId;
    e.channel = 0;
    e.value = 0;
    e.event = store::records::AlarmEvent::NoReading;
    return e;
}

}  // namespace

// Runs right after reloadTick() on the same timer. The table is held only while the snapshot is
// copied; the watch, the logging and the listener work on the copy.
void StationCore::monitorTick() {
    if (!thread_) return;
    const std::time_t now = platform::clock().now();
    MonitoringInput in = table_.read(
        [this](const acquisition::LineTableData& t) { return monitoringInput(t, state_, scanPeriodMs_); });
    MonitoringUpdate u = watch_.update(in, now, alarm_.noReadingDelay);
    for (const Problem& p : u.started) platform::logLine("monitoring: " + p.text());
    for (const Problem& p : u.ended) platform::logLine("monitoring: over: " + p.what());
    for (const Problem& p : u.raised) {
        platform::logLine("monitoring alarm: " + p.text() + ", for " + std::to_string(alarm_.noReadingDelay) +
                          " min or more");
        // Queued rather than written at once: the alarm may be about the database itself, and its
        // row must wait until that is back.
        pendingAlarmRows_.push_back(alarmRow(p, now));
    }
    // Asked again at every tick while rows are left, so a batch that failed is retried without a
    // timer of its own.
    if ((!pendingAlarmRows_.empty() || !pendingAudit_.empty()) && state_.databaseDownSince.load() == 0)
        writePendingAlarmRows();
    if (onMonitoring_ && (!u.started.empty() || !u.ended.empty() || !u.raised.empty() || u.soundAgain))
        onMonitoring_(u);
}

// Works in two steps so that a runner can do the slow part elsewhere: the outer function touches
// only its copies of the queues and the database, and the function it returns updates the members
// and must run on the core's own thread.
void StationCore::writePendingAlarmRows() {
    // One batch at a time: rows asked for meanwhile go right after it.
    if (writingRows_) {
        writeAgain_ = true;
        return;
    }
    writingRows_ = true;
    writeAgain_ = false;
    auto write = [this, rows = pendingAlarmRows_, audit = pendingAudit_]() -> std::function<void()> {
        std::size_t rowsWritten = 0, auditWritten = 0;
        store::Session db;
        if (db.open()) {
            // Stops at the first failure, which keeps the rows in order, and the audit entries
            // wait until all alarm rows are in. With three rows and the second failing, one is
            // removed from the queue, two stay, and no audit entry is tried.
            while (rowsWritten < rows.size() && store::records::insertAlarmLog(db, rows[rowsWritten]))
                ++rowsWritten;
            while (rowsWritten == rows.size() && auditWritten < audit.size() &&
                   store::appendAudit(db, audit[auditWritten]))
                ++auditWritten;
        }
        // Only this batch takes rows from the front; new ones went to the back.
        return [this, rowsWritten, auditWritten] {
            // Cleared before the call below, which would otherwise only note itself as waiting and
            // return. Since each batch also clears writeAgain_, a failing database leads to one
            // more try at most, not to a loop.
            writingRows_ = false;
            pendingAlarmRows_.erase(pendingAlarmRows_.begin(),
                                    pendingAlarmRows_.begin() + static_cast<std::ptrdiff_t>(rowsWritten));
            pendingAudit_.erase(pendingAudit_.begin(),
                                pendingAudit_.begin() + static_cast<std::ptrdiff_t>(auditWritten));
            if (writeAgain_ && (!pendingAlarmRows_.empty() || !pendingAudit_.empty()))
                writePendingAlarmRows();
        };
    };
    if (writeRunner_)
        writeRunner_(std::move(write));
    else
        write()();
}

void StationCore::setWriteRunner(WriteRunner runner) {
    writeRunner_ = std::move(runner);
    writingRows_ = false;  // a batch of the last runner that never came back is written again
}

// Returns how many alarms were acknowledged; with none, nothing is logged or written. The write is
// tried at once, and an entry that fails stays queued for monitorTick().
int StationCore::acknowledgeMonitoring(const std::string& userName, const std::string& note) {
    int n = watch_.acknowledgeAll();
    if (n > 0) {
        platform::logLine("monitoring: " + std::to_string(n) + " no-reading alarm(s) acknowledged by " +
                          userName + (note.empty() ? std::string() : ": " + note));
        // In the trail like a reading alarm's acknowledgement, with its note;
        // with the database away, once it is back, at the time it was made.
        store::AuditEntry row{userName, store::audit::kAlarmAck, "读数中断", std::to_string(n) + "条报警",
                              note,     platform::clock().now()};
        pendingAudit_.push_back(std::move(row));
        writePendingAlarmRows();
    }
    return n;
}

}  // namespace station::core
