// The console window of a backup or a restore: the server tool's own output
// for the operator to read, while the tool runs on a worker thread. The
// window outlives the page that started it and deletes itself once the tool
// has ended and the window is closed.
#pragma once

#include "maintenance/backup_restore.h"

#include <QDialog>

#include <functional>
#include <thread>

class QPlainTextEdit;

namespace maintenance {

inline constexpr const char* kWaitForToolText = "数据库备份或还原正在进行，请等待其结束，程序随后退出……";

class ToolConsole : public QDialog {
public:
    enum class Kind { Backup, Restore };
    using Finished = std::function<void(const ToolOutcome&)>;

    // Starts the job at once; `started` runs on the UI thread right after the
    // tool has started, `finished` on the UI thread when it has ended.
    ToolConsole(Kind kind, BackupJob job, std::function<void()> started, Finished finished);
    ~ToolConsole() override;

    bool running() const { return running_; }
    QString output() const;

    // Whether a backup or restore tool is running in some console.
    static bool anyRunning();
    // Leaving the station: while a tool runs, a modal note says so and the
    // call returns only once every tool has ended (a restore cut off
    // half-way would be worse than the wait). Returns at once otherwise.
    static void waitForRunning(QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void append(const QString& text);
    // The tool ended (on the UI thread): its outcome in the console, the owner told.
    void finish(const ToolOutcome& outcome);

    Kind kind_;
    QPlainTextEdit* text_;
    std::thread worker_;
    bool running_ = true;
    bool closed_ = false;
    Finished finished_;
};

}  // namespace maintenance
