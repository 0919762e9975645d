// "TORLAX --headless": the station core without windows, for a service. It
// reads data.kfg (no dialog, no login), loads the configuration, starts
// acquisition with the main window's timers and logs to standard error;
// SIGINT or SIGTERM runs the exit path. A database server that cannot be
// reached yet is waited for, with retries up to a minute apart.
#pragma once

namespace station::core {

inline constexpr int kHeadlessExitOk = 0;             // ended by a signal
inline constexpr int kHeadlessExitNoCredentials = 2;  // data.kfg missing or unreadable
inline constexpr int kHeadlessExitNoDatabase = 3;     // the account is refused or the database cannot be used
inline constexpr int kHeadlessExitAlreadyRunning = 4;  // another station runs in this station directory
inline constexpr int kHeadlessExitLockFailed = 5;      // the lock file cannot be created there

int runHeadless(int& argc, char** argv);

}  // namespace station::core
