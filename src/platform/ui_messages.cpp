/*
 * Carries messages to the thread that owns the target: post() queues the message and then sends an
 * empty Qt event, and event() takes one message for each such event and passes it to the handler.
 */
#include "ui_messages.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {

namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void UiMessageTarget::post(Message message) {
    auto* wake = new QEvent(kMessageEventType);
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(message));
    }
    QCoreApplication::postEvent(this, wake);
}

bool UiMessageTarget::event(QEvent* e) {
    std::unique_lock lock(mutex_);
    if (e->type() != kMessageEventType) {
        lock.unlock();
        return QObject::event(e);
    }
    // One wake-up per posted message; a wake-up always finds its message.
    if (pending_.empty()) return true;
    Message m = std::move(pending_.front());
    pending_.pop_front();
    // Released before the handler runs, since that may post again or start a nested event loop.
    lock.unlock();
    if (handler_) handler_(m);
    return true;
}

}  // namespace platform
