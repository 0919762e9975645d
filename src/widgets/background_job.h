// A page's database work off the user-interface thread: one thread per job
// object runs the work given to it in order, and each result reaches `done`
// on the UI thread through the event loop of the context object. A hung
// server therefore never freezes the window: it keeps repainting while the
// work waits, and nothing on the UI thread ever waits for the work, not even
// the destructor.
//
//   job_.run<Rows>([](const std::atomic<bool>& cancel) { return readRows(); },
//                  [this](Rows r) { showRows(r); });      // a newer run() replaces it
//   job_.queue([plan] { store::Session s; if (s.open()) insertPlan(s, plan); });  // kept, in order
//
// The work gets copies, never the page: it may outlive the page. The
// hand-over goes through the platform's UI message target, whose lock the
// race detector sees.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace widgets {

namespace detail {
struct Lane;
}

class BackgroundJob {
public:
    // `context` owns the job (the job is its member): results arrive while it lives.
    explicit BackgroundJob(QObject* context);
    // Drops the results not yet delivered and tells replaceable work to stop;
    // queued work still runs (an operator's change is not lost), on the job's
    // thread, which ends by itself afterwards.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Replaceable work (a read): work of an earlier run() that has not
    // started yet is dropped, a running one is asked to stop through its
    // cancel flag, and only the newest run()'s result is delivered.
    template <class R>
    void run(std::function<R(const std::atomic<bool>& cancel)> work, std::function<void(R)> done) {
        const unsigned ticket = beginRun();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        add(true, cancel, [cancel, poster = poster_, ticket, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<R>(work(*cancel));
            poster.deliverRun(ticket, [done, result] { done(std::move(*result)); });
        });
    }

    // Kept work (a write): runs after everything given before it and is never
    // dropped; `done` gets its result while the context lives.
    template <class R>
    void queue(std::function<R()> work, std::function<void(R)> done) {
        beginQueue();
        add(false, nullptr, [poster = poster_, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<R>(work());
            poster.deliverQueued([done, result] {
                if (done) done(std::move(*result));
            });
        });
    }
    void queue(std::function<void()> work);

    // Hands steps to the UI thread from inside work (progress); a copy may be
    // taken into the work. Steps posted after the job is gone are dropped.
    class Poster {
    public:
        void operator()(std::function<void()> step) const;

    private:
        // The result of run() number `ticket`: shown only if no newer run() came.
        void deliverRun(unsigned ticket, std::function<void()> step) const;
        void deliverQueued(std::function<void()> step) const;
        friend class BackgroundJob;
        std::shared_ptr<detail::Lane> lane_;
    };
    const Poster& poster() const { return poster_; }
    // From the work: runs f on the UI thread later.
    void post(std::function<void()> f) const { poster_(std::move(f)); }

    // UI thread: work was given whose result has not been delivered yet.
    bool busy() const;
    // Waits until the job's thread has run everything given so far (the
    // results are delivered later through the event loop). Blocks: for
    // shutdown paths and tests, never for a page that stays open.
    void finish();

private:
    unsigned beginRun();
    void beginQueue();
    void add(bool replaceable, std::shared_ptr<std::atomic<bool>> cancel, std::function<void()> body);

    Poster poster_;
};

}  // namespace widgets
