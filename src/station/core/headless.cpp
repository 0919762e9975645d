#include "headless.h"

#include "lost_data_download.h"
#include "station_core.h"
#include "station_settings.h"

#include "acquisition/messages.h"
#include "platform/instance_lock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace station::core {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    char c = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

bool installStopSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// The stored account connects, and the station's database exists (what the
// desktop's login preparation does before the first load) and can be used.
// data.kfg is kept whatever fails: the service is retried by its supervisor.
bool databaseUsable(const store::Account& account) {
    store::Session test;
    if (!test.connect(account)) {
        platform::logLine(test.connectFailure() == store::ConnectFailure::AccountRefused
                              ? "headless: the database server refused the account of data.kfg: " + test.lastError()
                              : "headless: the database server cannot be reached: " + test.lastError());
        return false;
    }
    if (!store::schema::createDatabase(test) || !test.exec(store::useDatabaseStatement())) {
        platform::logLine("headless: the database " + store::databaseName() + " cannot be used: " + test.lastError());
        return false;
    }
    return true;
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
    if (!databaseUsable(*account)) return kHeadlessExitNoDatabase;
    store::setAccount(*account);

    if (!installStopSignals()) {
        platform::logLine("headless: cannot install the signal handlers");
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);

    StationCore core;
    core.state().stagingEnabled.store(readStagingEnabled());
    bool soundLogged = false;
    core.setWindowMessageHandler([&](const platform::Message& m) {
        if (m.id == acquisition::MSG_ALARM_SOUND_PLAY && !soundLogged) {
            soundLogged = true;
            platform::logLine("alarm: the alarm sound would play now (no sound output without a window)");
        }
    });
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        char drain[16];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {}
        stopNotifier.setEnabled(false);
        platform::logLine("headless: stopping");
        core.shutdown();
        app.quit();
    });

    platform::logLine("headless: station " + stationDir + " starting");
    core.start();
    platform::logLine("headless: the cloud link and the web-service line are not part of this build");
    // Nobody answers the lost-data dialog here: its countdown runs out.
    if (core.lostDataFound()) {
        platform::logLine("headless: readings are overdue; the lost-data download of all devices starts in " +
                          std::to_string(kLostDataCountdownMs / 1000) + " s");
        QTimer::singleShot(kLostDataCountdownMs, &app, [&core] { core.startLostDataDownload(); });
    }
    app.exec();
    platform::logLine("headless: stopped");
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return kHeadlessExitOk;
}

}  // namespace station::core
