#include "headless.h"

#include "station_core.h"

#include "acquisition/messages.h"
#include "alarms/alarm_log.h"
#include "alarms/alarm_messages.h"
#include "maintenance/staging_setting.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/audit.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

namespace station::core {

namespace {

// At namespace scope because a signal handler is given no context. The notifier watches [0], the
// handler writes to [1].
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    char c = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

bool installStopSignals() {
    // Non-blocking matters at both ends: the handler cannot hang on a full pipe, and the drain
    // loop in runHeadless ends on the empty pipe instead of waiting for another byte. The pipe is
    // made before the handlers are installed, so they never write to -1.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

enum class DatabaseCheck { Usable, Unreachable, Unusable };

// The stored account connects, and the station's database exists (what the
// desktop's login preparation does before the first load) and can be used.
// data.kfg is kept whatever fails. A server that cannot be reached (still
// starting, restarting) is waited for; the reason goes to `why`.
DatabaseCheck checkDatabase(const store::Account& account, std::string& why) {
    store::Session test;
    if (!test.connect(account)) {
        if (test.connectFailure() == store::ConnectFailure::AccountRefused) {
            platform::logLine("headless: the database server refused the account of data.kfg: " +
                              test.lastError());
            return DatabaseCheck::Unusable;
        }
        why = test.lastError();
        return DatabaseCheck::Unreachable;
    }
    if (!store::schema::createDatabase(test) || !test.exec(store::useDatabaseStatement())) {
        platform::logLine("headless: the database " + store::databaseName() +
                          " cannot be used: " + test.lastError());
        return DatabaseCheck::Unusable;
    }
    return DatabaseCheck::Usable;
}

// Waits for a stop signal for at most `wait`; true when one came.
bool stopSignalWithin(std::chrono::milliseconds wait) {
    pollfd fd{signalPipe[0], POLLIN, 0};
    int r;
    do r = ::poll(&fd, 1, static_cast<int>(wait.count()));
    while (r < 0 && errno == EINTR);
    return r > 0;
}

constexpr std::chrono::milliseconds kFirstDatabaseRetry{1000};
constexpr std::chrono::milliseconds kLongestDatabaseRetry{60000};

// Until the database can be used (true), it cannot be used for a reason
// waiting does not mend, or a stop signal came (false, with `stopped`).
bool waitForDatabase(const store::Account& account, bool& stopped) {
    stopped = false;
    std::chrono::milliseconds retry = kFirstDatabaseRetry;
    for (;;) {
        std::string why;
        switch (checkDatabase(account, why)) {
            case DatabaseCheck::Usable: return true;
            case DatabaseCheck::Unusable: return false;
            case DatabaseCheck::Unreachable: break;
        }
        platform::logLine("headless: waiting for the database: " + why + "; next try in " +
                          std::to_string(retry.count() / 1000) + " s");
        if (stopSignalWithin(retry)) {
            stopped = true;
            return false;
        }
        retry = std::min(retry * 2, kLongestDatabaseRetry);
    }
}

}  // namespace

int runHeadless(int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::HeadlessMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);

    const std::string stationDir = platform::stationDirectory();
    platform::InstanceLock instance(stationDir);
    if (instance.failed()) {
        platform::logLine(platform::kLockFailedText + instance.failure());
        return kHeadlessExitLockFailed;
    }
    if (!instance.acquired()) {
        platform::logLine(platform::kAlreadyRunningText);
        return kHeadlessExitAlreadyRunning;
    }

    std::optional<store::Account> account = store::readCredentialFile();
    if (!account) {
        platform::logLine("headless: " + store::credentialFilePath() +
                          " is missing or unreadable; store the account with TORLAX --store-credentials");
        return kHeadlessExitNoCredentials;
    }
    if (!installStopSignals()) {
        platform::logLine("headless: cannot install the signal handlers");
        return 1;
    }
    bool stopped = false;
    if (!waitForDatabase(*account, stopped)) {
        if (!stopped) return kHeadlessExitNoDatabase;
        platform::logLine("headless: stopped");
        return kHeadlessExitOk;
    }
    store::setAccount(*account);

    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);

    StationCore core;
    core.state().stagingEnabled.store(maintenance::readStagingEnabled());
    // No sound and no acknowledgement here: alarms and notices go to the log.
    core.setWindowMessageHandler([&](const platform::Message& m) {
        if (m.id == alarms::MSG_ALARM_SOUND_PLAY) {
            const auto* info = m.payloadAs<acquisition::AlarmSoundPlayInfo>();
            if (info && info->becameActive) platform::logLine(alarms::alarmActiveLogLine(*info));
        } else if (m.id == alarms::MSG_ALARM_NOTICE && m.wParam != 0) {
            platform::logLine(core.lineTable().read([&](const acquisition::LineTableData& t) {
                return alarms::alarmNoticeLogLine(t, static_cast<int>(m.wParam), platform::clock().now());
            }));
        }
    });
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        char drain[16];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {
        }
        stopNotifier.setEnabled(false);
        platform::logLine("headless: stopping");
        core.shutdown();
        store::appendAudit({"", store::audit::kStationStop, store::audit::kStationObject, "", "服务"});
        app.quit();
    });

    platform::logLine("headless: station " + stationDir + " starting");
    core.start();
    // The trail shows when the station watched and when it did not.
    store::appendAudit({"", store::audit::kStationStart, store::audit::kStationObject, "", "服务"});
    // The overdue minutes went into the gap list, refilled between scan passes.
    if (core.lostDataFound())
        platform::logLine("headless: readings are overdue; their gaps are refilled from the loggers' memory");
    app.exec();
    platform::logLine("headless: stopped");
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return kHeadlessExitOk;
}

}  // namespace station::core
