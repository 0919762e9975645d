#include "tool_console.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace maintenance {

namespace {

// The consoles whose tool runs (UI thread only).
std::set<ToolConsole*>& runningConsoles() {
    static std::set<ToolConsole*> consoles;
    return consoles;
}

}  // namespace

ToolConsole::ToolConsole(Kind kind, BackupJob job, std::function<void()> started, Finished finished)
    : kind_(kind), finished_(std::move(finished)) {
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
    runningConsoles().insert(this);

    // The worker talks back through queued calls only; the window waits
    // for it before it goes.
    worker_ = std::thread([this, backup, job = std::move(job), started = std::move(started)] {
        auto output = [this](std::string_view s) {
            QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
            QMetaObject::invokeMethod(
                this, [this, t] { append(t); }, Qt::QueuedConnection);
        };
        auto onStarted = [this, &started] {
            if (started) QMetaObject::invokeMethod(this, started, Qt::QueuedConnection);
        };
        ToolOutcome r =
            backup ? backupDatabase(job, output, onStarted) : restoreDatabase(job, output, onStarted);
        QMetaObject::invokeMethod(
            this, [this, r] { finish(r); }, Qt::QueuedConnection);
    });
}

ToolConsole::~ToolConsole() {
    if (worker_.joinable()) worker_.join();
    runningConsoles().erase(this);
}

bool ToolConsole::anyRunning() { return !runningConsoles().empty(); }

void ToolConsole::waitForRunning(QWidget* parent) {
    if (!anyRunning()) return;
    QDialog note(parent);
    note.setObjectName(QStringLiteral("waitForTool"));
    note.setWindowTitle(QString::fromUtf8(kPromptCaption));
    auto* label = new QLabel(QString::fromUtf8(kWaitForToolText), &note);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(&note);
    layout->addWidget(label);
    note.setMinimumWidth(420);
    // No way to close it but the tools' end.
    note.setWindowFlags((note.windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &note, [&note] {
        if (!anyRunning()) note.accept();
    });
    poll.start(100);
    note.exec();
}

QString ToolConsole::output() const { return text_->toPlainText(); }

void ToolConsole::append(const QString& text) {
    text_->moveCursor(QTextCursor::End);
    text_->insertPlainText(text);
    text_->moveCursor(QTextCursor::End);
}

void ToolConsole::finish(const ToolOutcome& outcome) {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    runningConsoles().erase(this);
    const std::string why = failureText(kind_ == Kind::Backup, outcome);
    append(QString::fromUtf8(outcome.status == ToolStatus::Succeeded ? "\n[完成]\n" : "\n[失败]\n") +
           (why.empty() ? QString() : QString::fromStdString(why) + QStringLiteral("\n")));
    setWindowTitle(windowTitle() + QString::fromUtf8(" (已结束)"));
    if (finished_) finished_(outcome);
    if (closed_) deleteLater();
}

void ToolConsole::closeEvent(QCloseEvent* event) {
    closed_ = true;
    event->accept();
    if (!running_) deleteLater();
}

}  // namespace maintenance
