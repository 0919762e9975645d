// "TORLAX --backup FILE" and "TORLAX --restore FILE": the system data page's
// backup and restore with the stored account, without dialogs (the command
// is the confirmation). One line per step and "done" go to `err`, the tool's
// own output too with `verbose`.
#pragma once

#include <iosfwd>
#include <string>

namespace maintenance {

inline constexpr int kToolExitSucceeded = 0;     // the tool ended with 0
inline constexpr int kToolExitFailed = 1;        // it failed or could not be started
inline constexpr int kToolExitBadArguments = 2;  // no FILE, a non-ASCII path, or no data.kfg
inline constexpr int kToolExitNoDatabase = 3;    // the server cannot be reached with the account

enum class ToolCommand { Backup, Restore };

int runToolCommand(ToolCommand command, const std::string& path, std::ostream& err, bool verbose = false);

}  // namespace maintenance
