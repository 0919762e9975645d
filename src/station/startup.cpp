/*
 * Takes the desktop program from process start to the main window, one step at a time.
 * runDesktop() sets up Qt and the message boxes, then runStartup() goes through the instance lock,
 * the database account, the root password, the login and the main window. A step that cannot go on
 * returns its exit code at once, so later steps may count on the earlier ones. Each window can be
 * replaced by a hook, which lets the sequence run without the real dialogs.
 */
#include "startup.h"

#include "admin/login.h"
#include "admin/views/CRootPassword.h"
#include "admin/views/CUserLogin.h"
#include "maintenance/staging_setting.h"
#include "platform/instance_lock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/qt_environment.h"
#include "platform/qt_message_boxes.h"
#include "store/account.h"
#include "store/credential_file.h"
#include "store/credentials.h"
#include "store/session.h"
#include "store/views/sql_login_dialog.h"

#include <QApplication>

#include <sys/stat.h>

namespace station {

namespace {

// False on every failure of stat, not only for a missing file.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool runCredentialDialog() {
    store::CSqlLogin dialog;
    return dialog.exec() == QDialog::Accepted;
}

bool runLoginDialog(const users::RootPasswordSource& rootPassword) {
    users::CUserLogin dialog(rootPassword);
    return dialog.exec() == QDialog::Accepted;
}

// The installation's setting, else the operator's choice.
users::RootPasswordSource rootPasswordSource(const DesktopHooks& hooks) {
    // Holds the hooks by reference, so the returned source must not outlive them. Nothing is asked
    // here: the setting is looked up, and if need be the operator asked, each time the source is
    // called.
    return [&hooks]() -> std::optional<users::InitialRootPassword> {
        if (auto configured = users::configuredRootPassword()) return configured;
        std::optional<std::string> chosen =
            hooks.rootPasswordDialog ? hooks.rootPasswordDialog() : users::CRootPassword::ask();
        if (!chosen) return std::nullopt;
        return users::InitialRootPassword{*chosen, {}};
    };
}

// Deletes the file and forgets the account in memory, so that the next start finds no file and
// opens the credential dialog. An account that cannot be read from the file ends here too.
int accountRejected(const std::string& credentialPath) {
    platform::messageBoxes().show(kAccountRejectedText, platform::kNoticeCaption, platform::BoxIcon::Warning);
    store::deleteCredentialFile(credentialPath);
    store::clearAccount();
    return kExitAccountRejected;
}

// Connects with the stored account until it works (empty), the server
// refuses the account, or the operator stops retrying a server that cannot
// be reached (the file is kept then: the account may be fine).
std::optional<int> testStoredAccount(const store::Account& account, const std::string& credentialPath) {
    for (;;) {
        // Each attempt gets a new session, so nothing of a failed connection carries over into the
        // retry.
        store::Session test;
        if (test.connect(account)) return std::nullopt;
        // Only a refusal of the account itself may delete the stored file; every other failure
        // counts as an unreachable server.
        if (test.connectFailure() == store::ConnectFailure::AccountRefused) {
            platform::logLine("the database server refused the stored account: " + test.lastError());
            return accountRejected(credentialPath);
        }
        platform::logLine("the database server cannot be reached: " + test.lastError());
        if (platform::messageBoxes().show(store::kServerUnreachableText + test.lastError(),
                                          platform::kNoticeCaption, platform::BoxIcon::Warning,
                                          platform::BoxButtons::RetryCancel) != platform::BoxButton::Retry)
            return kExitDatabaseUnreachable;
    }
}

}  // namespace

int runStartup(const DesktopHooks& hooks) {
    DesktopContext context;
    context.stationDirectory = platform::stationDirectory();

    // A local of this function, so it lives until the main window hook has returned.
    platform::InstanceLock lock(context.stationDirectory);
    // Asked before acquired(), so that a lock file that cannot be created is not reported as
    // another running copy.
    if (lock.failed()) {
        platform::logLine(std::string("cannot create the lock file ") + lock.failure());
        platform::messageBoxes().show(platform::kLockFailedText + lock.failure(), kApplicationName,
                                      platform::BoxIcon::Error);
        return kExitLockFailed;
    }
    if (!lock.acquired()) {
        platform::messageBoxes().show(platform::kAlreadyRunningText, kApplicationName);
        return kExitAlreadyRunning;
    }
    // The skin library of the original desktop has no counterpart: Qt's own
    // style stands in for it.

    const std::string credentialPath = context.stationDirectory + "/" + store::kCredentialFileName;
    context.settingsFile = platform::settingsFilePath();

    std::optional<store::Account> account;
    if (!fileExists(credentialPath)) {
        bool stored = hooks.credentialDialog ? hooks.credentialDialog() : runCredentialDialog();
        if (!stored) return kExitOk;
        // The dialog installs the account it tested, also when data.kfg could
        // not be written.
        account = store::installedAccount();
    }
    // Reached with no account when the file was there from the start, or when the dialog ended
    // with OK but left none installed.
    if (!account) account = store::readCredentialFile(credentialPath);
    if (!account) return accountRejected(credentialPath);
    // Installed before the test; accountRejected() clears it again if the server refuses it.
    store::setAccount(*account);
    if (std::optional<int> failed = testStoredAccount(*account, credentialPath)) return *failed;

    // The same source serves the preparation of the login list and the login dialog, so both
    // follow one rule for the initial password.
    const users::RootPasswordSource rootPassword = rootPasswordSource(hooks);
    // The first start creates the built-in account before anybody logs in;
    // declining to choose its password ends the start.
    if (users::prepareLoginList(rootPassword).rootMissing) {
        platform::logLine("no password for the root account was given; ending");
        return kExitOk;
    }
    bool loggedIn = hooks.loginDialog ? hooks.loginDialog(rootPassword) : runLoginDialog(rootPassword);
    if (!loggedIn) return kExitOk;

    // Any value other than 1 leaves staging off.
    context.stagingEnabled = maintenance::readStagingEnabled() == 1;

    if (!hooks.mainWindow) {
        platform::logLine("logged in; the main window is not built yet, ending");
        return kExitOk;
    }
    return hooks.mainWindow(context);
}

// argc is a reference because QApplication keeps one to it and may change it while taking out its
// own options; it must stay valid as long as the application object.
int runDesktop(int& argc, char** argv, const DesktopHooks& hooks) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationName);
    platform::installQtTranslations(app);
    platform::QtMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    int code = runStartup(hooks);
    // The installed pointer refers to a local object, so it is taken back before that object is
    // destroyed. The exit code is kept in a variable for this reason.
    platform::setMessageBoxes(nullptr);
    return code;
}

}  // namespace station
