// Numbered messages posted to the user-interface thread (or any Qt thread
// that owns the target): delivered through the Qt event loop in posting
// order, one at a time, to the handler set on the target.
#pragma once

#include "message_queue.h"

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class UiMessageTarget : public QObject {
public:
    using Handler = std::function<void(const Message&)>;

    explicit UiMessageTarget(QObject* parent = nullptr) : QObject(parent) {}
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Thread-safe; the handler runs later on the target's thread.
    void post(Message message);
    void post(int id, std::int64_t wParam = 0, std::int64_t lParam = 0) { post(Message(id, wParam, lParam)); }

protected:
    bool event(QEvent* e) override;

private:
    // The messages wait here rather than inside the events, so the hand-over
    // between threads is ordered by a lock the race detector can see.
    std::mutex mutex_;
    std::deque<Message> pending_;
    Handler handler_;
};

}  // namespace platform
