/*
 * Runs the dump tool into a file, or the client tool from one, and records the result. Both
 * operations refuse a non-ASCII path, look up the tool, prepare the file, hand over to runInto(),
 * scramble the file and add an audit row. One ToolOutcome is filled along the way; it starts as
 * NotStarted, so an early exit only has to supply the detail. The descriptor given to the tool is
 * closed by its block before the file is scrambled.
 */
#include "backup_restore.h"

#include "backup_file.h"
#include "server_tool.h"

#include "store/audit.h"
#include "store/session.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace maintenance {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string resultText(const ToolOutcome& r) {
    switch (r.status) {
    case ToolStatus::Succeeded: return "成功";
    case ToolStatus::Failed: return "失败 (退出码 " + std::to_string(r.exitCode) + ")";
    case ToolStatus::NotStarted: return "未启动";
    case ToolStatus::NotAscii: return "路径无效";
    }
    return {};
}

// Opens a session of its own, since the job carries only the account. When that fails the row is
// dropped and the outcome stays as it was.
void audit(const BackupJob& job, const char* action, const ToolOutcome& r) {
    store::Session s;
    if (!s.open(job.account)) return;
    store::appendAudit(s, {job.operatorName, action, job.path, {}, resultText(r)});
}

// Runs one tool over a prepared file descriptor pair.
void runInto(ToolOutcome& r, const std::string& program, const std::vector<std::string>& args,
             const BackupJob& job, int in, int out, const ToolOutput& onOutput, const std::function<void()>& onStarted) {
    // Must live until the tool has ended, so it stays a local of this function, which blocks in
    // runTool().
    OptionFile options(job.account);
    if (!options.ok()) {
        r.detail = "the private option file cannot be written";
        return;
    }
    // The MariaDB tools accept this option only as the first argument, so the caller's arguments
    // are appended behind it.
    std::vector<std::string> all{"--defaults-file=" + options.path()};
    all.insert(all.end(), args.begin(), args.end());
    bool announced = false;
    auto output = [&](std::string_view text) {
        if (onOutput) onOutput(text);
    };
    // The tool counts as started once posix_spawn has returned; its first
    // output cannot come earlier, so announce before forwarding any.
    auto started = [&] {
        if (!announced && onStarted) onStarted();
        announced = true;
    };
    ToolRun run = runTool(program, all, in, out, [&](std::string_view text) {
        started();
        output(text);
    });
    // The status is left at NotStarted here; only the detail is added.
    if (!run.started) {
        r.detail = program + ": " + run.error;
        return;
    }
    // Announces a tool that ended without any output. After earlier output the flag turns this
    // into a no-op, so onStarted runs at most once.
    started();
    r.exitCode = run.exitCode;
    r.status = run.exitCode == 0 ? ToolStatus::Succeeded : ToolStatus::Failed;
}

}  // namespace

std::string backupRunningText(const std::string& path) {
    std::string text = kBackupRunningText;
    // Replaces the first "%s", two characters, in a single pass, so a "%s" inside the path itself
    // is left alone.
    text.replace(text.find("%s"), 2, path);
    return text;
}

std::string toolDirectory(store::Session& session) {
    // Each failure gives an empty string, which callers take as "search PATH".
    if (!session.isOpen()) return {};
    store::Result r = session.query("select @@basedir as basePath from dual");
    if (!r.ok || r.empty()) return {};
    return detail::toolDirectoryFromBase(r.first().text(0));
}

ToolOutcome backupDatabase(const BackupJob& job, const ToolOutput& onOutput, const std::function<void()>& onStarted) {
    ToolOutcome r;
    // Returns before any file or database access, so a refused path leaves no audit row either.
    if (!isAsciiPath(job.path)) {
        r.status = ToolStatus::NotAscii;
        return r;
    }
    std::vector<std::string> names(std::begin(kDumpToolNames), std::end(kDumpToolNames));
    const std::string program = findTool(job.toolDirectory, names);
    if (program.empty()) {
        r.detail = "mariadb-dump: not found in " + (job.toolDirectory.empty() ? "PATH" : job.toolDirectory + " or PATH");
        audit(job, store::audit::kBackup, r);
        return r;
    }
    {
        // Opened only after the tool was found, because O_TRUNC empties an existing backup; a
        // missing tool thus leaves the old file intact.
        Fd out{::open(job.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        if (out.fd < 0) {
            r.detail = job.path + ": " + std::strerror(errno);
            audit(job, store::audit::kBackup, r);
            return r;
        }
        // A consistent snapshot without locking the tables the acquisition
        // keeps writing.
        runInto(r, program,
                {"--single-transaction", "--quick", "--routines", "--triggers", "--skip-dump-date", "--verbose",
                 store::databaseName()},
                job, -1, out.fd, onOutput, onStarted);
    }
    // The incomplete dump of a failed tool is scrambled too. When no tool ran there is no dump,
    // and fileScrambled stays false.
    if (r.status != ToolStatus::NotStarted) r.fileScrambled = scrambleBackupFile(job.path);
    audit(job, store::audit::kBackup, r);
    return r;
}

ToolOutcome restoreDatabase(const BackupJob& job, const ToolOutput& onOutput, const std::function<void()>& onStarted) {
    ToolOutcome r;
    if (!isAsciiPath(job.path)) {
        r.status = ToolStatus::NotAscii;
        return r;
    }
    std::vector<std::string> names(std::begin(kClientToolNames), std::end(kClientToolNames));
    const std::string program = findTool(job.toolDirectory, names);
    if (program.empty()) {
        r.detail = "mariadb: not found in " + (job.toolDirectory.empty() ? "PATH" : job.toolDirectory + " or PATH");
        // Nothing was unscrambled: only a plain dump needs scrambling.
        r.fileScrambled = isBackupFile(job.path) || scrambleBackupFile(job.path);
        audit(job, store::audit::kRestore, r);
        return r;
    }
    // Only Failed stops the restore. Plain and Unscrambled both leave a readable dump in the file,
    // which is what the client needs.
    if (unscrambleBackupFile(job.path) == Unscramble::Failed) {
        // Feeding a still scrambled file to the client would only give errors.
        r.detail = job.path + ": cannot be read and written";
        audit(job, store::audit::kRestore, r);
        return r;
    }
    {
        store::Session s;
        // The client gets the database name as an argument and cannot select one that does not
        // exist. The result is not looked at here; the client's exit code shows whether the
        // restore worked.
        if (s.connect(job.account)) s.exec("create database if not exists " + store::databaseName());
    }
    {
        Fd in{::open(job.path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0)
            r.detail = job.path + ": " + std::strerror(errno);
        else
            runInto(r, program, {"--show-warnings", store::databaseName()}, job, in.fd, -1, onOutput, onStarted);
    }
    // Reached whether the client succeeded, failed or never started, because the file is plain by
    // now. A dump that was plain from the beginning ends up scrambled as well.
    r.fileScrambled = scrambleBackupFile(job.path);
    audit(job, store::audit::kRestore, r);
    return r;
}

}  // namespace maintenance
