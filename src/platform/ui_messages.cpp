#include "ui_messages.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {

namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent final : public QEvent {
public:
    explicit MessageEvent(Message m) : QEvent(kMessageEventType), message(std::move(m)) {}
    Message message;
};

}  // namespace

void UiMessageTarget::post(Message message) {
    QCoreApplication::postEvent(this, new MessageEvent(std::move(message)));
}

bool UiMessageTarget::event(QEvent* e) {
    if (e->type() == kMessageEventType) {
        if (handler_) handler_(static_cast<MessageEvent*>(e)->message);
        return true;
    }
    return QObject::event(e);
}

}  // namespace platform
