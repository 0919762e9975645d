// One piece of work at a time on a thread of its own, its result handed to
// the user-interface thread: the data page's device summary, query and
// exports run here so that the window stays responsive. The result reaches
// `done` through the event loop of the context object, and is dropped when
// that object is gone. The hand-over goes through the platform's UI message
// target, whose lock the race detector sees.
#pragma once

#include "platform/ui_messages.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace reports {

class BackgroundJob {
public:
    explicit BackgroundJob(QObject* context) : handover_(new platform::UiMessageTarget(context)) {
        handover_->setHandler([](const platform::Message& m) {
            if (const auto* step = m.payloadAs<std::function<void()>>()) (*step)();
        });
    }
    ~BackgroundJob() { finish(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `work` (a job still running is cancelled and waited for first).
    // `work` gets the cancel flag and a way to post a step to the UI thread.
    template <class R>
    void run(std::function<R(const std::atomic<bool>& cancel)> work, std::function<void(R)> done) {
        finish();
        cancel_ = false;
        busy_ = true;
        const unsigned ticket = ++ticket_;
        thread_ = std::thread([this, ticket, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<R>(work(cancel_));
            post([this, ticket, done, result] {
                if (ticket != ticket_) return;  // a later job replaced this one
                busy_ = false;
                done(std::move(*result));
            });
        });
    }

    // From the worker: runs f on the UI thread later.
    void post(std::function<void()> f) { handover_->post(platform::Message(0, 0, 0, std::move(f))); }

    // True from run() until its result was delivered (UI thread).
    bool busy() const { return busy_; }
    // Cancels the running job and waits for its thread.
    void finish() {
        cancel_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    platform::UiMessageTarget* handover_;  // a child of the context object
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool busy_ = false;
    unsigned ticket_ = 0;
};

}  // namespace reports
