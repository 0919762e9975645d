// Backup and restore of the station's database with the server's own tools,
// without any window: the system data page runs these on a worker thread
// and shows the tool's output in its console window; "TORLAX --backup" and
// "--restore" run them in the foreground with the output on standard error.
//
//   maintenance::BackupJob job{account, toolDirectory(session), path, user};
//   ToolOutcome r = backupDatabase(job, [](std::string_view s) { show(s); }, {});
#pragma once

#include "store/account.h"

#include <functional>
#include <string>
#include <string_view>

namespace store {
class Session;
}

namespace maintenance {

// Messages (caption "提示" unless noted).
inline constexpr const char* kPromptCaption = "提示";
inline constexpr const char* kBackupNotAsciiText = "备份数据失败，请选择英文目录";
inline constexpr const char* kBackupNotStartedText = "未成功备份数据库！请重试";
inline constexpr const char* kBackupRunningText =
    "数据库备份正在进行中，当备份窗口关闭后，请到 %s 查看备份文件是否成功!\n";
// kBackupRunningText with the path.
std::string backupRunningText(const std::string& path);
inline constexpr const char* kRestoreNotAsciiText = "还原数据不成功，请将备份文件放到英文目录下";
inline constexpr const char* kRestoreConfirmText = "现有数据将被备份替换，确定要恢复备份？";
inline constexpr const char* kRestoreConfirmCaption = "警告！";
inline constexpr const char* kRestoreRunningText =
    "数据库还原正在进行中，待还原窗口关闭后，请重启软件查看结果";
inline constexpr const char* kRestoreNotStartedText = "未成功还原数据库，请重试";

inline constexpr const char* kDefaultBackupName = "TORLAX.morva";
inline constexpr const char* kDefaultRestoreName = "VarnelPro.morva";
inline constexpr const char* kBackupFilter = "数据库文件(*.morva)";

// The tool directory of the session's server ("select @@basedir" + "/bin/"),
// empty when it cannot be read: the tools are then looked up on PATH.
std::string toolDirectory(store::Session& session);

struct BackupJob {
    store::Account account;     // the session's account
    std::string toolDirectory;  // see toolDirectory(); may be empty
    std::string path;           // the backup file
    std::string operatorName;   // for the audit trail; empty for the command line
};

enum class ToolStatus {
    NotAscii,    // the path was refused; nothing was touched
    NotStarted,  // the tool was not found or could not be started
    Failed,      // the tool or the work around it failed; see ToolFailure
    Succeeded,   // the tool ended with 0 and its work is in place
};

// Why a backup or a restore failed. In every case the backup's target file
// and the database are as they were before.
enum class ToolFailure {
    None,
    FolderMissing,   // the backup's folder does not exist
    NotWritable,     // the folder or the target cannot be written
    DiskFull,        // the disk filled up while the backup was written
    ToolMissing,     // the server's tool was not found
    OptionFile,      // the private option file could not be written
    ToolFailed,      // the tool ended with a non-zero code (message: its words)
    FileMissing,     // the file to restore does not exist
    FileUnreadable,  // it cannot be read
    NotADump,        // it is not one whole backup or dump (truncated, failed, foreign)
    Staging,         // the staging database cannot be prepared or switched in
    Busy,            // another restore is under way
};

struct ToolOutcome {
    ToolStatus status = ToolStatus::NotStarted;
    ToolFailure failure = ToolFailure::None;
    int exitCode = -1;
    std::string detail;   // the system's words for the failure (path, error text)
    std::string message;  // the tool's last words on standard error
    int gapsEntered = 0;  // a restore: devices whose rolled-back minutes entered the gap list
};

// The operator's text for a failed outcome, e.g. "备份失败：磁盘空间已满，原有
// 文件未改动 (...)"; empty for a success.
std::string failureText(bool backup, const ToolOutcome& outcome);

using ToolOutput = std::function<void(std::string_view)>;

// Writes the dump of the station's database to a temporary file beside
// job.path, scrambles it once the tool has ended with 0, flushes it to the
// disk and only then renames it over job.path (mode 0600). Any failure
// leaves job.path as it was and no temporary file. `onStarted` runs right
// after the tool has started (the page's "in progress" message). Adds an
// audit row. Blocks until the tool ends.
ToolOutcome backupDatabase(const BackupJob& job, const ToolOutput& onOutput,
                           const std::function<void()>& onStarted);

// Reads job.path (never changing it), refuses it before anything is touched
// unless it is one whole backup or plain dump, and streams the dump,
// unscrambled, into the client, which loads it into a staging database
// beside the station's. Only when the client ended with 0 are the loaded
// tables switched in, all in one rename; tables the backup does not hold
// stay. For every device the minutes after its newest restored record up to
// now enter the gap list, so that what the restore rolled back comes again
// from the loggers' memory. A failure at any step leaves the station's
// database as it was. Adds an audit row (into the restored database). Blocks
// until the client ends. The operator's confirmation is the caller's business.
ToolOutcome restoreDatabase(const BackupJob& job, const ToolOutput& onOutput,
                            const std::function<void()>& onStarted);

// The staging database of a restore and the one the replaced tables pass
// through on their way out.
std::string restoreStagingDatabase();
std::string restoreReplacedDatabase();

}  // namespace maintenance
