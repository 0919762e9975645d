/*
 * Runs a backup or restore on a worker thread and shows its output in a window. The worker does
 * not touch the widgets or flags; it queues calls that run on the window's thread, ending with the
 * outcome. Closing the window and ending the job can come in either order, and the later of the
 * two schedules the deletion.
 */
#include "tool_console.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace maintenance {

ToolConsole::ToolConsole(Kind kind, BackupJob job, std::function<void()> started, Finished finished)
    : finished_(std::move(finished)) {
    setObjectName(QStringLiteral("console"));
    const bool backup = kind == Kind::Backup;
    setWindowTitle(QString::fromUtf8(backup ? "数据库备份 - mariadb-dump" : "数据库还原 - mariadb"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("output"));
    text_->setReadOnly(true);
    text_->setFont(QFont(QStringLiteral("Monospace")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    resize(640, 360);

    // The worker talks back through queued calls only; the window waits
    // for it before it goes.
    worker_ = std::thread([this, backup, job = std::move(job), started = std::move(started)] {
        auto output = [this](std::string_view s) {
            QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
            // The text is copied into the queued call because the view may no longer be valid when
            // it runs.
            QMetaObject::invokeMethod(this, [this, t] { append(t); }, Qt::QueuedConnection);
        };
        auto onStarted = [this, &started] {
            if (started) QMetaObject::invokeMethod(this, started, Qt::QueuedConnection);
        };
        ToolOutcome r = backup ? backupDatabase(job, output, onStarted) : restoreDatabase(job, output, onStarted);
        // Queued after the job's output, so the end mark lands below the last piece of text.
        QMetaObject::invokeMethod(this, [this, r] { done(r); }, Qt::QueuedConnection);
    });
}

ToolConsole::~ToolConsole() {
    // Destroying the window while the job runs blocks here until it ends; a std::thread destroyed
    // while joinable would terminate the program.
    if (worker_.joinable()) worker_.join();
}

QString ToolConsole::output() const { return text_->toPlainText(); }

void ToolConsole::append(const QString& text) {
    text_->moveCursor(QTextCursor::End);
    text_->insertPlainText(text);
    text_->moveCursor(QTextCursor::End);
}

void ToolConsole::done(const ToolOutcome& outcome) {
    // The worker has posted its last call by now, so this join is short.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    append(QString::fromUtf8(outcome.status == ToolStatus::Succeeded ? "\n[完成]\n" : "\n[失败]\n"));
    setWindowTitle(windowTitle() + QString::fromUtf8(" (已结束)"));
    // The callback runs before any deletion is scheduled, while the window is still valid.
    if (finished_) finished_(outcome);
    if (closed_) deleteLater();
}

void ToolConsole::closeEvent(QCloseEvent* event) {
    closed_ = true;
    event->accept();
    // While the job runs, closing only hides the window; done() sees closed_ and deletes it later.
    if (!running_) deleteLater();
}

}  // namespace maintenance
