/*
 * Runs a job's work on one lazily started thread and hands the results back to the UI thread as
 * posted steps. The job, its posters and the thread share a Lane, which holds the task queue, the
 * cancel flag of the running work and the delivery counters. add() queues a task, Lane::loop()
 * runs it unlocked, and its body posts a step that the message target's handler executes. When the
 * job is destroyed with work left, the thread moves to a process-wide list that joins it later.
 */
#include "background_job.h"

#include "platform/ui_messages.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace widgets {

namespace detail {

struct Task {
    bool replaceable = false;
    std::shared_ptr<std::atomic<bool>> cancel;  // of replaceable work
    std::function<void()> body;
};

// Held by shared_ptr from the job, from each copy of its poster and from the thread, so it
// outlives the job for as long as work still refers to it.
struct Lane {
    std::mutex mutex;
    std::condition_variable wake, idle;
    // Guarded by mutex.
    std::deque<Task> tasks;
    bool running = false;
    std::shared_ptr<std::atomic<bool>> runningCancel;  // of the replaceable work running
    platform::UiMessageTarget* target = nullptr;       // null once the owner is gone
    bool finished = false;                             // the thread has left its loop

    std::atomic<bool> ownerGone{false};
    std::thread thread;  // UI thread only

    // UI thread only.
    unsigned runTicket = 0, runDelivered = 0;
    unsigned queued = 0, queuedDelivered = 0;

    void post(std::function<void()> step) {
        // The lock keeps the destructor from clearing target between the test and the post; once
        // it is null, steps are silently dropped.
        std::lock_guard lock(mutex);
        if (target) target->post(platform::Message(0, 0, 0, std::move(step)));
    }

    // Drops replaceable work not started yet and asks the running one to stop.
    void dropReplaceable() {
        // The caller holds mutex. Kept tasks stay in their order, and runningCancel is null while
        // one of them runs, so the flag set below cannot reach it.
        for (auto it = tasks.begin(); it != tasks.end();) {
            if (it->replaceable) {
                it->cancel->store(true);
                it = tasks.erase(it);
            } else {
                ++it;
            }
        }
        if (runningCancel) runningCancel->store(true);
    }

    static void loop(const std::shared_ptr<Lane>& lane) {
        std::unique_lock lock(lane->mutex);
        for (;;) {
            lane->wake.wait(lock, [&] { return !lane->tasks.empty() || lane->ownerGone.load(); });
            // An empty queue here means the owner is gone. While tasks remain the loop goes on,
            // which is how queued writes still run after the job's destruction.
            if (lane->tasks.empty()) break;
            Task task = std::move(lane->tasks.front());
            lane->tasks.pop_front();
            // Set under the same lock as the pop, so finish() and the destructor never see an
            // empty queue while a task is in hand but not marked as running.
            lane->running = true;
            lane->runningCancel = task.cancel;
            lock.unlock();
            if (!task.cancel || !task.cancel->load()) task.body();
            task = {};  // the work's copies go here, not under the lock
            lock.lock();
            lane->running = false;
            lane->runningCancel.reset();
            lane->idle.notify_all();
        }
        lane->finished = true;
    }
};

namespace {

// Threads whose page went while they still had work: joined once they are
// done, at the latest when the process ends (static destruction), so that no
// statement is cut off under the client library's feet.
class Graveyard {
public:
    ~Graveyard() {
        std::lock_guard lock(mutex_);
        for (auto& [thread, lane] : threads_) thread.join();
    }
    void add(std::thread thread, std::shared_ptr<Lane> lane) {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            bool done;
            {
                // The loop sets finished under the lane's lock as its last act, so joining such a
                // thread waits only for it to return; threads still working are left for a later
                // call.
                std::lock_guard laneLock(it->second->mutex);
                done = it->second->finished;
            }
            if (done) {
                it->first.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        threads_.emplace_back(std::move(thread), std::move(lane));
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::thread, std::shared_ptr<Lane>>> threads_;
};

Graveyard& graveyard() {
    static Graveyard g;
    return g;
}

}  // namespace

}  // namespace detail

BackgroundJob::BackgroundJob(QObject* context) {
    auto lane = std::make_shared<detail::Lane>();
    auto* target = new platform::UiMessageTarget(context);
    std::weak_ptr<detail::Lane> weak = lane;
    // The handler holds the lane weakly so that it does not prolong its life, and the ownerGone
    // test discards steps that were already posted when the job went.
    target->setHandler([weak](const platform::Message& m) {
        auto lane = weak.lock();
        if (!lane || lane->ownerGone.load()) return;
        if (const auto* step = m.payloadAs<std::function<void()>>()) (*step)();
    });
    lane->target = target;
    poster_.lane_ = std::move(lane);
}

BackgroundJob::~BackgroundJob() {
    detail::Lane& lane = *poster_.lane_;
    bool idle;
    {
        std::lock_guard lock(lane.mutex);
        lane.ownerGone.store(true);
        lane.target = nullptr;
        lane.dropReplaceable();
        idle = lane.tasks.empty() && !lane.running;
        lane.wake.notify_all();
    }
    // No work was ever given, so no thread was started.
    if (!lane.thread.joinable()) return;
    if (idle)
        lane.thread.join();  // it leaves its loop at once
    else
        detail::graveyard().add(std::move(lane.thread), poster_.lane_);
}

unsigned BackgroundJob::beginRun() { return ++poster_.lane_->runTicket; }

void BackgroundJob::beginQueue() { ++poster_.lane_->queued; }

void BackgroundJob::add(bool replaceable, std::shared_ptr<std::atomic<bool>> cancel,
                        std::function<void()> body) {
    const std::shared_ptr<detail::Lane>& lane = poster_.lane_;
    {
        std::lock_guard lock(lane->mutex);
        if (replaceable) lane->dropReplaceable();
        lane->tasks.push_back({replaceable, std::move(cancel), std::move(body)});
        lane->wake.notify_one();
    }
    // The first task starts the thread. It captures its own reference to the lane, because the job
    // may be gone before the loop ends.
    if (!lane->thread.joinable()) lane->thread = std::thread([lane] { detail::Lane::loop(lane); });
}

void BackgroundJob::queue(std::function<void()> work) {
    // Wrapped as work with a dummy result, so it is counted and delivered like other kept work and
    // busy() covers it; the empty done is skipped on delivery.
    queue<bool>(
        [work = std::move(work)] {
            work();
            return true;
        },
        {});
}

bool BackgroundJob::busy() const {
    const detail::Lane& lane = *poster_.lane_;
    return lane.runTicket != lane.runDelivered || lane.queued != lane.queuedDelivered;
}

void BackgroundJob::finish() {
    detail::Lane& lane = *poster_.lane_;
    std::unique_lock lock(lane.mutex);
    // Waits for the work only: busy() can still be true afterwards, since the counters move when
    // the UI thread handles the posted steps.
    lane.idle.wait(lock, [&] { return lane.tasks.empty() && !lane.running; });
}

void BackgroundJob::Poster::operator()(std::function<void()> step) const { lane_->post(std::move(step)); }

void BackgroundJob::Poster::deliverRun(unsigned ticket, std::function<void()> step) const {
    lane_->post([lane = lane_, ticket, step = std::move(step)] {
        // After two quick runs the ticket stands at 2: result 1 is discarded here, and result 2
        // sets runDelivered to 2, which ends busy().
        if (ticket != lane->runTicket) return;  // a newer run() replaced it
        lane->runDelivered = ticket;
        step();
    });
}

void BackgroundJob::Poster::deliverQueued(std::function<void()> step) const {
    lane_->post([lane = lane_, step = std::move(step)] {
        // Counted before the step runs, so a done callback that asks busy() no longer finds its
        // own work pending.
        ++lane->queuedDelivered;
        step();
    });
}

}  // namespace widgets
