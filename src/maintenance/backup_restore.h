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
inline constexpr const char* kRestoreRunningText = "数据库还原正在进行中，待还原窗口关闭后，请重启软件查看结果";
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
    Failed,      // the tool ended with a non-zero exit code
    Succeeded,   // the tool ended with 0
};

struct ToolOutcome {
    ToolStatus status = ToolStatus::NotStarted;
    int exitCode = -1;
    std::string detail;       // why the tool did not start
    bool fileScrambled = false;  // the file ends as a scrambled backup
};

using ToolOutput = std::function<void(std::string_view)>;

// Writes the dump of the station's database to job.path (created or
// emptied, mode 0600) and scrambles it once the tool has ended, whatever its
// exit code. `onStarted` runs right after the tool has started (the page's
// "in progress" message). Adds an audit row. Blocks until the tool ends.
ToolOutcome backupDatabase(const BackupJob& job, const ToolOutput& onOutput, const std::function<void()>& onStarted);

// Unscrambles job.path when it carries the trailer (a plain dump is taken as
// it is), feeds it to the client for the station's database and, once the
// client has ended (or at once when it could not start), scrambles the file
// again. Adds an audit row (into the restored database). Blocks until the
// client ends. The operator's confirmation is the caller's business.
ToolOutcome restoreDatabase(const BackupJob& job, const ToolOutput& onOutput, const std::function<void()>& onStarted);

}  // namespace maintenance
