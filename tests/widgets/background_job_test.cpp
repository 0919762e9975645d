// The pages' background job and busy mark: results on the UI thread in
// order, a newer read replacing an older one, kept work never dropped, and
// a page that goes while its work is stuck neither waits for it nor gets
// its result; the busy mark's cursor, note and disabled controls.
#include "support/wait.h"
#include "support/widgets.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using test_support::qtApp;
using test_support::waitFor;
using widgets::BackgroundJob;

// Holds work back until opened.
class Gate {
public:
    // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
    // then sleep for good. Nothing sets it back: once opened, the gate lets later callers of
    // pass() straight through.
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_);
        // The predicate covers spurious wakeups and an open() that came before the wait.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(BackgroundJob, ResultsReachTheUiThreadInTheOrderGiven) {
    qtApp();
    QObject page;
    BackgroundJob job(&page);
    const auto ui = std::this_thread::get_id();
    std::vector<int> got;
    std::vector<std::thread::id> workers;
    for (int i = 0; i < 5; ++i)
        job.queue<int>(
            [i, &workers] {
                workers.push_back(std::this_thread::get_id());  // one worker at a time: no race
                return i;
            },
            [&, ui](int r) {
                EXPECT_EQ(std::this_thread::get_id(), ui);
                got.push_back(r);
            });
    // Holds even if the workers have finished, because results are delivered by the event loop,
    // which first runs inside waitFor below.
    EXPECT_TRUE(job.busy());
    ASSERT_TRUE(waitFor([&] { return !job.busy(); }));
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : workers) EXPECT_NE(id, ui);
}

TEST(BackgroundJob, ANewerReadReplacesTheOlderAndKeptWorkStaysInItsPlace) {
    qtApp();
    QObject page;
    BackgroundJob job(&page);
    // Shared, so that the work's own copy keeps the gate alive if the worker outlasts this test
    // body.
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> firstStarted{false}, firstCancelled{false};
    std::vector<std::string> got;
    job.run<std::string>(
        [gate, &firstStarted, &firstCancelled](const std::atomic<bool>& cancel) {
            firstStarted = true;
            // Holds the single worker here, so the write and both later reads are still pending
            // when they replace each other. The cancel flag is read only after the gate, by which
            // time the newer reads have been given.
            gate->pass();
            firstCancelled = cancel.load();
            return std::string("old read");
        },
        [&](std::string r) { got.push_back(r); });
    // Without this wait the first read could be replaced before it started, and firstCancelled
    // would stay false.
    ASSERT_TRUE(waitFor([&] { return firstStarted.load(); }));
    job.queue<std::string>([] { return std::string("write"); }, [&](std::string r) { got.push_back(r); });
    bool skippedRan = false;
    job.run<std::string>(
        [&skippedRan](const std::atomic<bool>&) {
            skippedRan = true;
            return std::string("skipped read");
        },
        [&](std::string r) { got.push_back(r); });
    job.run<std::string>([](const std::atomic<bool>&) { return std::string("new read"); },
                         [&](std::string r) { got.push_back(r); });
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !job.busy(); }));
    // Of four pieces of work two deliver: the old read finishes but its result is dropped, the
    // skipped read never starts, and the write keeps its place ahead of the new read.
    EXPECT_EQ(got, (std::vector<std::string>{"write", "new read"}));
    EXPECT_TRUE(firstCancelled) << "the running read was asked to stop";
    EXPECT_FALSE(skippedRan) << "a read replaced before it started does not run";
}

TEST(BackgroundJob, APageThatGoesWhileItsWorkIsStuckNeitherWaitsNorGetsTheResult) {
    qtApp();
    auto gate = std::make_shared<Gate>();
    // Captured by value through the shared pointer, since the write runs after the job is gone.
    auto written = std::make_shared<std::atomic<int>>(0);
    bool delivered = false;
    auto page = std::make_unique<QObject>();
    auto job = std::make_unique<BackgroundJob>(page.get());
    job->run<int>(
        [gate](const std::atomic<bool>&) {
            gate->pass();
            return 1;
        },
        [&](int) { delivered = true; });
    job->queue([gate, written] {
        gate->pass();
        written->store(1);
    });
    const auto start = std::chrono::steady_clock::now();
    // Both pieces are still behind the closed gate, which opens only further down; a destructor
    // that joined the worker would hang here.
    job.reset();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << "the destructor must not wait";
    gate->open();
    // The kept write still happens; nothing reaches the page.
    ASSERT_TRUE(waitFor([&] { return written->load() == 1; }, std::chrono::seconds(30)));
    // The write being done does not prove that the UI queue is empty, so a few rounds give a stray
    // result the chance to show itself.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(BackgroundJob, ProgressStepsFromTheWorkArriveBeforeTheResult) {
    qtApp();
    QObject page;
    BackgroundJob job(&page);
    std::vector<int> seen;
    job.run<int>(
        [post = job.poster()](const std::atomic<bool>&) {
            for (int i = 1; i <= 3; ++i) post([] {});
            return 7;
        },
        [&](int r) { seen.push_back(r); });
    int steps = 0;
    job.run<int>(
        [post = job.poster(), &steps](const std::atomic<bool>&) {
            // A plain int is enough because the posted steps run on the UI thread, like the result
            // callback that reads it.
            for (int i = 1; i <= 3; ++i) post([&steps] { ++steps; });
            return 9;
        },
        [&](int r) {
            EXPECT_EQ(steps, 3);
            seen.push_back(r);
        });
    ASSERT_TRUE(waitFor([&] { return !job.busy(); }));
    // The 7 is missing because the second run replaced the first before the event loop could
    // deliver it.
    EXPECT_EQ(seen, std::vector<int>{9});
}

TEST(BusyMark, ShowsTheNoteAndCursorAndGivesTheControlsBackAsTheyWere) {
    qtApp();
    QWidget page;
    page.resize(400, 300);
    auto* on = new QPushButton("on", &page);
    auto* off = new QPushButton("off", &page);
    off->setEnabled(false);
    widgets::BusyMark mark(&page);
    // A child of a hidden window is never visible, so the note checks below need the page shown.
    page.show();
    EXPECT_FALSE(mark.note()->isVisible());
    // One control is enabled and one is already disabled, so hide() has to restore each state
    // instead of enabling everything.
    mark.show(widgets::kReadingText, {on, off});
    EXPECT_TRUE(mark.shown());
    EXPECT_TRUE(mark.note()->isVisible());
    EXPECT_EQ(mark.note()->text().toStdString(), widgets::kReadingText);
    EXPECT_EQ(page.cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(on->isEnabled());
    const QRect r = mark.note()->geometry();
    EXPECT_TRUE(page.rect().contains(r));
    // Page and note centres are whole pixels (a 400 wide page gives 199), hence the tolerance of
    // 2.
    EXPECT_NEAR(r.center().x(), page.rect().center().x(), 2) << "centred over its area";
    // The button is already disabled by the first show(), so the mark must keep the state from
    // before that one; a single hide() then ends both steps.
    mark.show("", {on});  // a second step without a note
    EXPECT_FALSE(mark.note()->isVisible());
    mark.hide();
    EXPECT_TRUE(on->isEnabled());
    EXPECT_FALSE(off->isEnabled()) << "a control that was off stays off";
    EXPECT_NE(page.cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(mark.note()->isVisible());
}

}  // namespace
