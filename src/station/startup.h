// The desktop station's start-up: one running copy per station directory,
// the database account (data.kfg or the credential dialog) and its test, the
// built-in account on the first start, the login, then the main window.
//
//   int main(int argc, char** argv) { return station::runDesktop(argc, argv); }
//
// Exit codes: 0 when the main window closed or the operator cancelled a
// dialog of the start-up; 3 when the stored account is refused by the server
// (data.kfg is deleted, the next start asks again) and also when the server
// cannot be reached and the operator gave up retrying (data.kfg is kept); 4
// when another copy runs; 5 when the lock file cannot be created in the
// station directory.
#pragma once

#include "admin/login.h"

#include <functional>
#include <optional>
#include <string>

namespace station {

inline constexpr int kExitOk = 0;
inline constexpr int kExitAccountRejected = 3;
inline constexpr int kExitDatabaseUnreachable = 3;
inline constexpr int kExitAlreadyRunning = 4;
inline constexpr int kExitLockFailed = 5;

inline constexpr const char* kApplicationName = "TORLAX";
inline constexpr const char* kAccountRejectedText = "数据库帐号或密码错误,请重新验证!";

// What the start-up hands to the main window.
struct DesktopContext {
    std::string stationDirectory;
    std::string settingsFile;     // <station directory>/ClemvorR.INI
    bool stagingEnabled = false;  // XQV of section "config", read after the login
};

// The steps that show windows; an empty hook takes the station's own dialog.
struct DesktopHooks {
    // The credential dialog (store::CSqlLogin); true when it ended with OK.
    std::function<bool()> credentialDialog;
    // The first start's choice of the root password; empty when cancelled.
    std::function<std::optional<std::string>()> rootPasswordDialog;
    // The login dialog (users::CUserLogin) with the source of the initial
    // root password; true when somebody logged in.
    std::function<bool(const users::RootPasswordSource&)> loginDialog;
    // Runs the main window modally and returns the exit code. Until the main
    // window is built, an empty hook ends the start-up after the login.
    std::function<int(const DesktopContext&)> mainWindow;
};

// The start-up sequence on the user-interface thread of an existing
// QApplication, with the message boxes already installed.
int runStartup(const DesktopHooks& hooks = {});

// The program's desktop mode: creates the QApplication, installs the desktop
// message boxes, runs runStartup().
int runDesktop(int& argc, char** argv, const DesktopHooks& hooks = {});

}  // namespace station
