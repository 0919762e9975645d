#include "qt_message_boxes.h"

#include "log.h"
#include "ui_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// What a title bar needs besides the caption: icon, buttons, margins.
constexpr int kTitleBarExtras = 140;

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None: return QMessageBox::NoIcon;
        case BoxIcon::Information: return QMessageBox::Information;
        case BoxIcon::Warning: return QMessageBox::Warning;
        case BoxIcon::Question: return QMessageBox::Question;
        case BoxIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons qtButtons(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok: return QMessageBox::Ok;
        case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case BoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case BoxButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

BoxButton fromQt(int button, BoxButtons buttons) {
    switch (button) {
        case QMessageBox::Ok: return BoxButton::Ok;
        case QMessageBox::Cancel: return BoxButton::Cancel;
        case QMessageBox::Yes: return BoxButton::Yes;
        case QMessageBox::No: return BoxButton::No;
        case QMessageBox::Retry: return BoxButton::Retry;
        default: break;
    }
    // Closed with Escape or the window button.
    return dismissedAnswer(buttons);
}

// The station speaks Chinese throughout, its buttons included, whatever
// translations Qt has installed.
void labelButtons(QMessageBox& box) {
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } labels[] = {{QMessageBox::Ok, "确定"},
                  {QMessageBox::Cancel, "取消"},
                  {QMessageBox::Yes, "是"},
                  {QMessageBox::No, "否"},
                  {QMessageBox::Retry, "重试"}};
    for (const auto& l : labels)
        if (QAbstractButton* b = box.button(l.button)) b->setText(QString::fromUtf8(l.text));
}

// A message box is as narrow as its text, and the window manager elides a
// caption wider than that ("TO… AX"): the box gets room for its caption.
void fitCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

BoxButton showHere(const BoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), qtButtons(request.buttons),
                    QApplication::activeWindow());
    labelButtons(box);
    if (request.cancelByDefault) {
        for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No})
            if (box.button(b)) {
                box.setDefaultButton(b);
                box.setEscapeButton(b);
                break;
            }
    }
    QCheckBox* check = nullptr;
    if (!request.checkBox.empty()) {
        check = new QCheckBox(QString::fromStdString(request.checkBox), &box);
        box.setCheckBox(check);
    }
    fitCaption(box);
    BoxButton answer = fromQt(box.exec(), request.buttons);
    if (request.checked) *request.checked = check && check->isChecked();
    return answer;
}

UiMessageTarget& relay();

}  // namespace

// A box asked for by a worker thread, answered on the user-interface thread
// (or dismissed by the exit path). The hand-over goes through the UI message
// target and a condition variable, both orderings the race detector can see.
struct PendingBox {
    // Filled in before the box is shared and only read afterwards, so it needs no lock.
    BoxRequest request;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Has a meaning only once done is true.
    BoxButton answer = BoxButton::Cancel;

    // The first answer counts: false when the box was answered already.
    bool settle(BoxButton button) {
        std::lock_guard lock(mutex);
        if (done) return false;
        answer = button;
        done = true;
        answered.notify_all();
        return true;
    }
    bool settled() {
        std::lock_guard lock(mutex);
        return done;
    }
};

namespace {

UiMessageTarget& relay() {
    // Built once, by the first worker that needs it; the language makes other threads wait for
    // that. It is not deleted, so no QObject is destroyed during static teardown.
    static UiMessageTarget* target = [] {
        auto* t = new UiMessageTarget;
        t->setHandler([](const Message& m) {
            // The cast matches the stored type exactly, so the payload has to be posted as a
            // shared_ptr to PendingBox.
            const auto* pending = m.payloadAs<std::shared_ptr<PendingBox>>();
            // A box the exit path dismissed meanwhile is not shown any more.
            if (!pending || (*pending)->settled()) return;
            (*pending)->settle(showHere((*pending)->request));
        });
        // The target was created on a worker's thread. Without the move its events would go to
        // that thread, and the box would not open on the user-interface thread.
        t->moveToThread(QCoreApplication::instance()->thread());
        return t;
    }();
    return *target;
}

void logUnshown(const BoxRequest& request) {
    logLine("[" + request.caption + "] " + request.text + " (not shown: the station is ending)");
}

}  // namespace

BoxButton QtMessageBoxes::show(const BoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    // The user-interface thread must not take the path below: it would wait for an answer that
    // only it can give.
    if (!app || QThread::currentThread() == app->thread()) return showHere(request);
    auto pending = std::make_shared<PendingBox>();
    pending->request = request;
    {
        // Checking the flag and joining the list under one lock leaves no gap: either
        // closeForShutdown() finds this box in the list, or this call sees closing_ set.
        std::lock_guard lock(mutex_);
        if (closing_) {
            logUnshown(request);
            return dismissedAnswer(request.buttons);
        }
        // Entries expire once their callers have returned; dropping them here keeps the list from
        // growing.
        std::erase_if(waiting_, [](const std::weak_ptr<PendingBox>& w) { return w.expired(); });
        waiting_.push_back(pending);
    }
    relay().post(Message(0, 0, 0, pending));
    std::unique_lock lock(pending->mutex);
    // The condition also covers an answer given before the wait begins, whose notification would
    // otherwise be missed.
    pending->answered.wait(lock, [&] { return pending->done; });
    return pending->answer;
}

void QtMessageBoxes::closeForShutdown() {
    std::vector<std::weak_ptr<PendingBox>> waiting;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Taking the list out lets the boxes be settled without holding mutex_, and a repeated
        // call, such as the destructor's, finds nothing left to do.
        waiting.swap(waiting_);
    }
    for (const auto& w : waiting)
        if (auto pending = w.lock())
            if (pending->settle(dismissedAnswer(pending->request.buttons))) logUnshown(pending->request);
}

}  // namespace platform
