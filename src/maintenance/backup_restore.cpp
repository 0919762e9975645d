#include "backup_restore.h"

#include "backup_file.h"
#include "server_tool.h"

#include "acquisition/line_table.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/audit.h"
#include "store/gaps.h"
#include "store/session.h"
#include "store/tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace maintenance {

namespace {

constexpr std::time_t kMinute = 60;
// As far back as the acquisition enters gaps (what an operator may download).
constexpr std::time_t kGapReachSeconds = 7 * 24 * 3600;

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string resultText(const ToolOutcome& r) {
    switch (r.status) {
        case ToolStatus::Succeeded: return "成功";
        case ToolStatus::Failed:
            return r.failure == ToolFailure::ToolFailed ? "失败 (退出码 " + std::to_string(r.exitCode) + ")"
                                                        : "失败";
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

ToolOutcome failed(ToolFailure why, std::string detail) {
    ToolOutcome r;
    r.status = why == ToolFailure::ToolMissing ? ToolStatus::NotStarted : ToolStatus::Failed;
    r.failure = why;
    r.detail = std::move(detail);
    return r;
}

std::string errorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The tool's words on its failure from its standard error: the last line
// that names an error ("ERROR 1064 ...", "mariadb-dump: Couldn't ..."), else
// the last one that is not a progress note ("-- Retrieving ...") or a rule.
class LastWords {
public:
    void add(std::string_view text) {
        pending_.append(text);
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1))
            take(pending_.substr(0, nl));
        if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 4096);
    }
    std::string words() {
        if (!pending_.empty()) take(pending_);
        pending_.clear();
        return error_.empty() ? last_ : error_;
    }

private:
    void take(std::string l) {
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
        l = l.substr(0, 1000);
        if (l.empty() || l.rfind("--", 0) == 0) return;
        for (const char* prefix : {"ERROR", "mariadb-dump: ", "mysqldump: ", "mariadb: ", "mysql: "})
            if (l.rfind(prefix, 0) == 0) error_ = l;
        last_ = l;
    }
    std::string pending_, last_, error_;
};

// Runs one tool with the account in a private option file.
void runInto(ToolOutcome& r, const std::string& program, const std::vector<std::string>& args,
             const BackupJob& job, ToolStreams streams, const ToolOutput& onOutput,
             const std::function<void()>& onStarted) {
    OptionFile options(job.account);
    if (!options.ok()) {
        r = failed(ToolFailure::OptionFile, options.error());
        return;
    }
    std::vector<std::string> all{"--defaults-file=" + options.path()};
    all.insert(all.end(), args.begin(), args.end());
    bool announced = false;
    // The tool counts as started once posix_spawn has returned; its first
    // output cannot come earlier, so announce before forwarding any.
    auto started = [&] {
        if (!announced && onStarted) onStarted();
        announced = true;
    };
    LastWords words;
    streams.onOutput = [&](std::string_view text) {
        started();
        words.add(text);
        if (onOutput) onOutput(text);
    };
    ToolRun run = runTool(program, all, streams);
    r.message = words.words();
    if (!run.started) {
        r = failed(ToolFailure::ToolMissing, program + ": " + run.error);
        return;
    }
    started();
    r.exitCode = run.exitCode;
    if (run.exitCode == 0 && !run.stopped) {
        r.status = ToolStatus::Succeeded;
    } else {
        r.status = ToolStatus::Failed;
        r.failure = ToolFailure::ToolFailed;
        r.detail = program + " ended with " +
                   (run.exitCode < 0 ? std::string("a signal") : std::to_string(run.exitCode));
    }
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

ToolFailure writeFailure(int error) {
    return error == ENOSPC || error == EDQUOT ? ToolFailure::DiskFull
           : error == ENOENT                  ? ToolFailure::FolderMissing
                                              : ToolFailure::NotWritable;
}

std::string lowerName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string quoteName(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// The newest stored minute of every device's record table in `database`
// (devices of the serial lines whose table holds a record).
struct Newest {
    int lineId, number;
    std::time_t minute;
};
std::vector<Newest> newestRecords(store::Session& s, const std::string& database,
                                  const std::set<std::string>& tables) {
    std::vector<Newest> out;
    if (!tables.count(lowerName(store::kDeviceTable))) return out;
    store::Result devices = s.query("select LineID, DeviceNumber from " + quoteName(database) + "." +
                                    store::kDeviceTable + " where DeviceEraseSign=0 and LineID<>" +
                                    std::to_string(acquisition::kWebServiceLineId) + ";");
    for (const store::Row& d : devices.rows) {
        const int lineId = d.toInt(0), number = d.toInt(1);
        const std::string table =
            "clemvordatatable_" + std::to_string(acquisition::recordTableNumber(lineId, number));
        if (!tables.count(table)) continue;
        store::Result m =
            s.query("select max(RecordDataTime) from " + quoteName(database) + "." + table + ";");
        std::optional<platform::LocalTime> t = m.ok && !m.empty() ? m.first().toTime(0) : std::nullopt;
        if (t) out.push_back({lineId, number, platform::fromLocalTime(*t)});
    }
    return out;
}

// The names of `database`'s tables (lower case) by kind: "BASE TABLE", "VIEW".
std::map<std::string, std::string> tablesOf(store::Session& s, const std::string& database) {
    std::map<std::string, std::string> out;
    store::Result r = s.queryBound(
        "select TABLE_NAME, TABLE_TYPE from information_schema.TABLES where TABLE_SCHEMA=?;", {database});
    for (const store::Row& row : r.rows) out[lowerName(row.text(0))] = row.text(1);
    return out;
}

// Triggers and stored routines of `database`: a restore cannot carry them.
bool holdsTriggersOrRoutines(store::Session& s, const std::string& database) {
    long long objects = 0;
    for (const char* sql : {"select count(*) from information_schema.TRIGGERS where TRIGGER_SCHEMA=?;",
                            "select count(*) from information_schema.ROUTINES where ROUTINE_SCHEMA=?;"}) {
        store::Result r = s.queryBound(sql, {database});
        objects += r.ok && !r.empty() ? r.first().toInt(0) : 0;
    }
    return objects > 0;
}

// The definitions of the views among `tables` of the session's current
// database, as statements that make them again; false with `error`.
bool viewDefinitions(store::Session& s, const std::map<std::string, std::string>& tables,
                     std::vector<std::string>& views, std::string& error) {
    for (const auto& [name, type] : tables) {
        if (type != "VIEW") continue;
        store::Result r = s.query("show create view " + quoteName(name) + ";");
        if (!r.ok || r.empty()) {
            error = "view " + name + ": " + s.lastError();
            return false;
        }
        std::string text = r.first().text(1);
        if (text.rfind("CREATE ", 0) == 0) text.insert(7, "OR REPLACE ");
        views.push_back(text);
    }
    return true;
}

// The one rename that switches the loaded tables in (and the live ones they
// replace out), and the live views that must go first.
struct SwitchStatements {
    std::string rename, dropViews;
};

SwitchStatements switchStatements(const std::map<std::string, std::string>& loaded,
                                  const std::map<std::string, std::string>& current,
                                  const std::string& staging, const std::string& live,
                                  const std::string& replaced) {
    SwitchStatements out;
    auto add = [](std::string& list, const char* separator, const std::string& item) {
        list += (list.empty() ? "" : separator) + item;
    };
    for (const auto& [name, type] : loaded) {
        auto now = current.find(name);
        if (now != current.end() && now->second == "VIEW") {
            // A view the backup made a table of goes; one it keeps as a view is replaced below.
            if (type != "VIEW") add(out.dropViews, ",", quoteName(live) + "." + quoteName(name));
        } else if (now != current.end()) {
            add(out.rename, ", ",
                quoteName(live) + "." + quoteName(name) + " to " + quoteName(replaced) + "." +
                    quoteName(name));
        }
        if (type != "VIEW")
            add(out.rename, ", ",
                quoteName(staging) + "." + quoteName(name) + " to " + quoteName(live) + "." +
                    quoteName(name));
    }
    return out;
}

// Moves the staging database's tables into the live one in one rename (the
// live tables they replace go out to `replaced` in the same statement) and
// makes its views again there. False with `error` when nothing was switched.
bool switchIn(store::Session& s, const std::string& staging, const std::string& live,
              const std::string& replaced, std::string& error) {
    if (holdsTriggersOrRoutines(s, staging)) {
        error = "the backup holds triggers or stored routines, which a restore does not carry over";
        return false;
    }
    const std::map<std::string, std::string> loaded = tablesOf(s, staging), current = tablesOf(s, live);
    // Views are made again from their definitions (a view cannot move between databases).
    std::vector<std::string> views;
    if (!s.exec("use " + quoteName(staging))) {
        error = s.lastError();
        return false;
    }
    if (!viewDefinitions(s, loaded, views, error)) return false;
    const SwitchStatements sw = switchStatements(loaded, current, staging, live, replaced);
    if (!s.exec("drop database if exists " + quoteName(replaced)) ||
        !s.exec("create database " + quoteName(replaced))) {
        error = s.lastError();
        return false;
    }
    if (!sw.dropViews.empty() && !s.exec("drop view if exists " + sw.dropViews)) {
        error = s.lastError();
        return false;
    }
    if (!sw.rename.empty() && !s.exec("rename table " + sw.rename)) {
        error = s.lastError();
        s.exec("drop database if exists " + quoteName(replaced));
        return false;
    }
    if (!s.exec("use " + quoteName(live))) error = s.lastError();
    for (const std::string& v : views)
        if (!s.exec(v)) error = "a view could not be made again: " + s.lastError();
    s.exec("drop database if exists " + quoteName(replaced));
    if (!error.empty()) platform::logLine("restore: " + error);
    error.clear();
    return true;
}

// The audit trail is the record of what was done to the station, the
// restore itself among it: the rows the live trail holds beyond the
// backup's go into the restored trail before the switch, in their order,
// so that a restore never takes evidence away. False with `error` when
// they could not be carried over (nothing is switched then).
bool keepAuditTrail(store::Session& s, const std::string& staging, const std::string& live,
                    const std::map<std::string, std::string>& loaded, std::string& error) {
    const std::string table = lowerName(store::kAuditTable);
    const std::map<std::string, std::string> current = tablesOf(s, live);
    auto found = current.find(table);
    if (found == current.end() || found->second != "BASE TABLE") return true;
    const std::string from = quoteName(live) + "." + quoteName(store::kAuditTable);
    const std::string to = quoteName(staging) + "." + quoteName(store::kAuditTable);
    auto kept = loaded.find(table);
    if (kept != loaded.end() && kept->second != "BASE TABLE") {
        error = "the backup's " + std::string(store::kAuditTable) + " is not a table";
        return false;
    }
    if (kept == loaded.end() && !s.exec("create table " + to + " like " + from)) {
        error = s.lastError();
        return false;
    }
    // A row the backup holds has the same number and the same content.
    const std::string sql =
        "insert into " + to +
        " (AuditTime, UserName, Action, Object, OldValue, NewValue)"
        " select l.AuditTime, l.UserName, l.Action, l.Object, l.OldValue, l.NewValue from " +
        from + " l where not exists (select 1 from " + to +
        " b where b.id = l.id and b.AuditTime = l.AuditTime and b.UserName <=> l.UserName"
        " and b.Action <=> l.Action and b.Object <=> l.Object and b.OldValue <=> l.OldValue"
        " and b.NewValue <=> l.NewValue) order by l.AuditTime, l.id;";
    if (!s.exec(sql)) {
        error = "the audit trail could not be kept: " + s.lastError();
        return false;
    }
    return true;
}

// What the switch rolled back comes again from the loggers' memory.
int enterRolledBackMinutes(const BackupJob& job, const std::vector<Newest>& newest) {
    store::Session s;
    if (!s.open(job.account)) return 0;
    s.exec(store::gaps::createGapTable());
    const std::time_t now = platform::clock().now() / kMinute * kMinute;
    int entered = 0;
    for (const Newest& n : newest) {
        const std::time_t from = std::max(n.minute + kMinute, now - kGapReachSeconds);
        if (from > now) continue;
        if (store::gaps::openGap(s, n.lineId, n.number, from, now))
            ++entered;
        else
            platform::logLine("restore: the gap of device " + std::to_string(n.lineId) + ":" +
                              std::to_string(n.number) + " could not be entered: " + s.lastError());
    }
    return entered;
}

}  // namespace

std::string restoreStagingDatabase() { return store::databaseName() + "_restore"; }
std::string restoreReplacedDatabase() { return store::databaseName() + "_replaced"; }

std::string failureText(bool backup, const ToolOutcome& r) {
    if (r.status == ToolStatus::Succeeded) return {};
    if (r.status == ToolStatus::NotAscii) return backup ? kBackupNotAsciiText : kRestoreNotAsciiText;
    const std::string what = backup ? "备份失败：" : "还原失败：";
    const std::string kept = backup ? "，原有文件未改动" : "，数据库未改动";
    const std::string detail = r.detail.empty() ? "" : " (" + r.detail + ")";
    switch (r.failure) {
        case ToolFailure::None: break;
        case ToolFailure::FolderMissing: return what + "文件夹不存在" + detail;
        case ToolFailure::NotWritable: return what + "无法写入" + kept + detail;
        case ToolFailure::DiskFull: return what + "磁盘空间已满" + kept + detail;
        case ToolFailure::ToolMissing:
            return std::string(backup ? kBackupNotStartedText : kRestoreNotStartedText) + detail;
        case ToolFailure::OptionFile: return what + "无法写入临时账户文件" + kept + detail;
        case ToolFailure::ToolFailed:
            return what + (backup ? "mariadb-dump" : "mariadb") + " 出错 (退出码 " +
                   std::to_string(r.exitCode) + ")" + kept + (r.message.empty() ? "" : "：" + r.message);
        case ToolFailure::FileMissing: return what + "文件不存在" + kept + detail;
        case ToolFailure::FileUnreadable: return what + "无法读取文件" + kept + detail;
        case ToolFailure::NotADump: return what + "不是完整的备份文件" + kept + detail;
        case ToolFailure::Staging: return what + "无法准备还原用的数据库" + kept + detail;
        case ToolFailure::Busy: return what + "另一个还原正在进行" + kept;
    }
    return what + detail;
}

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

namespace {

// A backup target in a folder that is missing, or that is itself a folder.
std::optional<ToolOutcome> targetRefused(const std::string& path, const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failed(ToolFailure::FolderMissing, folder);
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return failed(ToolFailure::NotWritable, errorText(path, EISDIR));
    return std::nullopt;
}

// A whole dump in `temp` becomes the backup: the trailer, then the rename
// once every byte is on the disk. 0, or the error number of the step that
// failed.
int commitBackup(Fd& out, const std::string& temp, const std::string& target, const std::string& folder) {
    int e = 0;
    if (::close(out.fd) != 0) e = errno;
    out.fd = -1;
    if (e == 0 && !scrambleBackupFile(temp)) e = errno ? errno : EIO;
    if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
    if (e != 0) return e;
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
    return 0;
}

}  // namespace

ToolOutcome backupDatabase(const BackupJob& job, const ToolOutput& onOutput,
                           const std::function<void()>& onStarted) {
    ToolOutcome r;
    if (!isAsciiPath(job.path)) {
        r.status = ToolStatus::NotAscii;
        return r;
    }
    auto done = [&](ToolOutcome outcome) {
        audit(job, store::audit::kBackup, outcome);
        return outcome;
    };
    std::vector<std::string> names(std::begin(kDumpToolNames), std::end(kDumpToolNames));
    const std::string program = findTool(job.toolDirectory, names);
    if (program.empty())
        return done(failed(ToolFailure::ToolMissing,
                           "mariadb-dump: not found in " +
                               (job.toolDirectory.empty() ? "PATH" : job.toolDirectory + " or PATH")));
    const std::string folder = parentOf(job.path);
    if (auto refused = targetRefused(job.path, folder)) return done(*refused);

    // Beside the target, so that the rename stays on its file system.
    const std::size_t slash = job.path.rfind('/');
    std::string temp =
        folder + "/." + job.path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) {
        const int e = errno;
        return done(failed(writeFailure(e), errorText(folder, e)));
    }
    int writeError = 0;
    ToolStreams streams;
    streams.sink = [&](std::string_view bytes) {
        if (writeAll(out.fd, bytes)) return true;
        writeError = errno;
        return false;
    };
    // A consistent snapshot without locking the tables the acquisition
    // keeps writing.
    runInto(r, program,
            {"--single-transaction", "--quick", "--routines", "--triggers", "--skip-dump-date", "--verbose",
             store::databaseName()},
            job, streams, onOutput, onStarted);
    if (writeError != 0) {
        std::string message = r.message;
        r = failed(writeFailure(writeError), errorText(temp, writeError));
        r.message = message;
    }
    if (r.status == ToolStatus::Succeeded) {
        const int e = commitBackup(out, temp, job.path, folder);
        if (e == 0) return done(r);
        r = failed(writeFailure(e), errorText(job.path, e));
    }
    ::unlink(temp.c_str());
    return done(r);
}

ToolOutcome restoreDatabase(const BackupJob& job, const ToolOutput& onOutput,
                            const std::function<void()>& onStarted) {
    ToolOutcome r;
    if (!isAsciiPath(job.path)) {
        r.status = ToolStatus::NotAscii;
        return r;
    }
    auto done = [&](ToolOutcome outcome) {
        audit(job, store::audit::kRestore, outcome);
        return outcome;
    };
    // Refused before anything is touched unless it is one whole dump.
    BackupReader reader(job.path);
    if (reader.ok() && !reader.wholeDump() && reader.ok())
        return done(failed(ToolFailure::NotADump, job.path));
    if (!reader.ok())
        return done(
            failed(reader.errorNumber() == ENOENT ? ToolFailure::FileMissing : ToolFailure::FileUnreadable,
                   errorText(job.path, reader.errorNumber())));
    std::vector<std::string> names(std::begin(kClientToolNames), std::end(kClientToolNames));
    const std::string program = findTool(job.toolDirectory, names);
    if (program.empty())
        return done(failed(ToolFailure::ToolMissing,
                           "mariadb: not found in " +
                               (job.toolDirectory.empty() ? "PATH" : job.toolDirectory + " or PATH")));

    const std::string live = store::databaseName(), staging = restoreStagingDatabase(),
                      replaced = restoreReplacedDatabase();
    store::Session s;
    if (!s.connect(job.account)) return done(failed(ToolFailure::Staging, s.lastError()));
    // One restore at a time; the lock goes with the session. A few seconds'
    // wait lets the server drop the lock of a restore that was just killed.
    store::Result lock = s.queryBound("select get_lock(?, 3);", {staging});
    if (!lock.ok || lock.empty() || lock.first().toInt(0) != 1) return done(failed(ToolFailure::Busy, {}));
    if (!s.exec("create database if not exists " + quoteName(live) + " default character set utf8mb4") ||
        !s.exec("drop database if exists " + quoteName(staging)) ||
        !s.exec("create database " + quoteName(staging) + " default character set utf8mb4"))
        return done(failed(ToolFailure::Staging,
                           s.lastError() + " (the account needs all rights on `" + live + "%`.*)"));
    auto dropStaging = [&] { s.exec("drop database if exists " + quoteName(staging)); };

    ToolStreams streams;
    bool readFailed = false;
    streams.feed = [&]() -> std::optional<std::string_view> {
        std::optional<std::string_view> piece = reader.next();
        if (!piece) readFailed = true;
        return piece;
    };
    runInto(r, program, {"--show-warnings", staging}, job, streams, onOutput, onStarted);
    if (readFailed) {
        std::string message = r.message;
        r = failed(ToolFailure::FileUnreadable, errorText(job.path, reader.errorNumber()));
        r.message = message;
    }
    if (r.status != ToolStatus::Succeeded) {
        dropStaging();
        return done(r);
    }
    std::set<std::string> loaded;
    for (const auto& [name, type] : tablesOf(s, staging))
        if (type != "VIEW") loaded.insert(name);
    const std::vector<Newest> newest = newestRecords(s, staging, loaded);
    std::string error;
    if (!keepAuditTrail(s, staging, live, tablesOf(s, staging), error) ||
        !switchIn(s, staging, live, replaced, error)) {
        dropStaging();
        return done(failed(ToolFailure::Staging, error));
    }
    dropStaging();
    r.gapsEntered = enterRolledBackMinutes(job, newest);
    return done(r);
}

}  // namespace maintenance
