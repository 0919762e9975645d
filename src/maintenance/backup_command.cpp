/*
 * Turns one backup or restore request into an exit code. The path, the stored account and the
 * database connection are checked in that order, and the first that fails ends the run before a
 * tool starts. A short session proves the account works and supplies the tool directory;
 * backupDatabase or restoreDatabase then does the work and reports back through two callbacks.
 */
#include "backup_command.h"

#include "store/audit.h"

#include "backup_file.h"
#include "backup_restore.h"

#include "store/credential_file.h"
#include "store/session.h"

#include <unistd.h>
#include <cstdio>
#include <ostream>

namespace maintenance {

int runToolCommand(ToolCommand command, const std::string& path, std::ostream& err, bool verbose) {
    const bool backup = command == ToolCommand::Backup;
    const char* name = backup ? "--backup" : "--restore";
    if (path.empty()) {
        err << name << ": needs FILE\n";
        return kToolExitBadArguments;
    }
    if (!isAsciiPath(path)) {
        err << (backup ? kBackupNotAsciiText : kRestoreNotAsciiText) << "\n";
        return kToolExitBadArguments;
    }
    std::optional<store::Account> account = store::readCredentialFile();
    if (!account) {
        err << name << ": no database account (" << store::credentialFilePath() << ")\n";
        return kToolExitBadArguments;
    }
    BackupJob job{*account, {}, path, store::commandLineUser()};
    {
        store::Session session;
        // A restore also accepts connect() when open() fails, because restoreDatabase creates the
        // live database if it is missing. A backup needs open() to succeed.
        if (!session.open(*account) && !(!backup && session.connect(*account))) {
            err << name << ": the database cannot be reached: " << session.lastError() << "\n";
            return kToolExitNoDatabase;
        }
        job.toolDirectory = toolDirectory(session);
    }
    // One line per step; the tool's own log only when asked for.
    err << name << ": database " << account->user << " reached\n";
    auto output = [&err, verbose](std::string_view text) {
        if (verbose) err.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
    };
    // Runs at most once, when the tool has started and before its first output is forwarded, so a
    // tool that could not be started leaves no such line.
    auto started = [&] {
        err << name << (backup ? ": writing " : ": loading ") << path
            << (backup ? " with the server's dump tool\n" : " with the server's client\n");
        err.flush();
    };
    ToolOutcome r = backup ? backupDatabase(job, output, started) : restoreDatabase(job, output, started);
    if (r.status == ToolStatus::NotAscii) return kToolExitBadArguments;  // checked above already
    if (r.status != ToolStatus::Succeeded) {
        err << name << ": " << failureText(backup, r) << "\n";
        return kToolExitFailed;
    }
    if (backup)
        err << name << ": " << path << " scrambled\n";
    else
        err << name << ": " << r.gapsEntered
            << " devices: the minutes after their newest restored record entered the gap list\n";
    err << name << ": done\n";
    return kToolExitSucceeded;
}

}  // namespace maintenance
