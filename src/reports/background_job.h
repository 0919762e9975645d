// One piece of work at a time on a thread of its own, its result handed to
// the user-interface thread: the data page's device summary, query and
// exports run here so that the window stays responsive. The result reaches
// `done` through the event loop of the context object, and is dropped when
// that object is gone.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace reports {

class BackgroundJob {
public:
    explicit BackgroundJob(QObject* context) : context_(context) {}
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
            QMetaObject::invokeMethod(
                context_,
                [this, ticket, done, result] {
                    if (ticket != ticket_) return;  // a later job replaced this one
                    busy_ = false;
                    done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }

    // From the worker: runs f on the UI thread later.
    void post(std::function<void()> f) { QMetaObject::invokeMethod(context_, std::move(f), Qt::QueuedConnection); }

    // True from run() until its result was delivered (UI thread).
    bool busy() const { return busy_; }
    // Cancels the running job and waits for its thread.
    void finish() {
        cancel_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    QObject* context_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool busy_ = false;
    unsigned ticket_ = 0;
};

}  // namespace reports
