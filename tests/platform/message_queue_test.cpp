/*
 * Checks how messages pass from posting threads to one handler thread, and how the queue ends.
 * post() puts a message in the queue and the worker hands it to the handler given to start().
 * quit() closes the queue behind the messages already in it, and join() waits until they are
 * handled. Results collected by a handler are read after join(), when its thread is gone.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Message;
using platform::WorkerThread;

struct Request {
    std::string name;
    int value = 0;
};

TEST(WorkerThread, HandlesConcurrentPostsOnePerSenderInOrder) {
    constexpr int kSenders = 4, kPerSender = 2000;
    // One list per sender, chosen by wParam. It needs no lock because just the worker thread
    // appends to it.
    std::vector<std::vector<std::int64_t>> seen(kSenders);
    std::atomic<int> inHandler{0}, overlap{0};
    WorkerThread worker;
    worker.start([&](const Message& m) {
        // A count other than zero on entry means that another handler call is still running.
        if (inHandler.fetch_add(1) != 0) overlap.fetch_add(1);
        seen[static_cast<std::size_t>(m.wParam)].push_back(m.lParam);
        inHandler.fetch_sub(1);
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(worker.post(1175, s, i));
        });
    // The senders must finish before quit(), since later posts are refused and their assertions
    // would fail.
    for (auto& t : senders) t.join();
    worker.quit();
    worker.join();
    EXPECT_EQ(overlap.load(), 0);
    for (int s = 0; s < kSenders; ++s) {
        ASSERT_EQ(seen[s].size(), static_cast<std::size_t>(kPerSender));
        for (int i = 0; i < kPerSender; ++i) EXPECT_EQ(seen[s][i], i) << "sender " << s;
    }
}

TEST(WorkerThread, PayloadIsCarriedByValue) {
    std::vector<Request> received;
    WorkerThread worker;
    std::mutex m;
    worker.start([&](const Message& msg) {
        if (const auto* r = msg.payloadAs<Request>()) {
            std::lock_guard lock(m);
            received.push_back(*r);
        }
    });
    {
        Request r{"设备七", 7};
        Message msg(1180);
        msg.payload = r;
        worker.post(std::move(msg));
        // The message was posted with its own copy, so this change must not reach the handler.
        r.name = "changed after posting";
    }
    worker.quit();
    worker.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "设备七");
    EXPECT_EQ(received[0].value, 7);
}

TEST(WorkerThread, MessagesBeforeQuitAreHandledAndLaterOnesRefused) {
    std::vector<int> ids;
    WorkerThread worker;
    // Holds the worker inside message 1, so that 2 and the quit are certainly still queued when 3
    // is posted.
    std::atomic<bool> release{false};
    worker.start([&](const Message& m) {
        while (!release.load()) std::this_thread::yield();
        ids.push_back(m.id);
    });
    worker.post(1);
    worker.post(2);
    worker.quit();
    EXPECT_FALSE(worker.post(3));
    // Must come before join(), or the worker would spin forever and the join would not return.
    release = true;
    worker.join();
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

TEST(MessageQueue, TakeReturnsNothingAfterQuit) {
    platform::MessageQueue q;
    q.post(Message(5));
    q.post(Message(platform::kQuitMessage));
    auto first = q.take();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 5);
    EXPECT_FALSE(q.take().has_value());
    // Taking the quit message ends the queue for good: later calls find nothing either.
    EXPECT_FALSE(q.tryTake().has_value());
}

}  // namespace
