#include "qt_message_boxes.h"

#include "ui_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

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
    // Closed with Escape or the window button: the "no" side of the set.
    return buttons == BoxButtons::Ok ? BoxButton::Ok
           : (buttons == BoxButtons::YesNo) ? BoxButton::No : BoxButton::Cancel;
}

// The station speaks Chinese throughout, its buttons included, whatever
// translations Qt has installed.
void labelButtons(QMessageBox& box) {
    const struct { QMessageBox::StandardButton button; const char* text; } labels[] = {
        {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"},
        {QMessageBox::No, "否"}, {QMessageBox::Retry, "重试"}};
    for (const auto& l : labels)
        if (QAbstractButton* b = box.button(l.button)) b->setText(QString::fromUtf8(l.text));
}

BoxButton showHere(const BoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), qtButtons(request.buttons),
                    QApplication::activeWindow());
    labelButtons(box);
    return fromQt(box.exec(), request.buttons);
}

// A box asked for by a worker thread, answered on the user-interface thread.
// The hand-over goes through the UI message target and a condition variable,
// both orderings the race detector can see.
struct PendingBox {
    BoxRequest request;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    BoxButton answer = BoxButton::Cancel;
};

UiMessageTarget& relay() {
    static UiMessageTarget* target = [] {
        auto* t = new UiMessageTarget;
        t->setHandler([](const Message& m) {
            const auto* pending = m.payloadAs<std::shared_ptr<PendingBox>>();
            if (!pending) return;
            BoxButton answer = showHere((*pending)->request);
            std::lock_guard lock((*pending)->mutex);
            (*pending)->answer = answer;
            (*pending)->done = true;
            (*pending)->answered.notify_all();
        });
        t->moveToThread(QCoreApplication::instance()->thread());
        return t;
    }();
    return *target;
}

}  // namespace

BoxButton QtMessageBoxes::show(const BoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return showHere(request);
    auto pending = std::make_shared<PendingBox>();
    pending->request = request;
    relay().post(Message(0, 0, 0, pending));
    std::unique_lock lock(pending->mutex);
    pending->answered.wait(lock, [&] { return pending->done; });
    return pending->answer;
}

}  // namespace platform
