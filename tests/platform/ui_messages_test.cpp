/*
 * Two worker threads post to one UiMessageTarget while the main thread runs the event loop, and
 * the handler must run on the main thread.
 */
#include "platform/ui_messages.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <thread>
#include <vector>

namespace {

TEST(UiMessageTarget, DeliversPostsFromWorkersOnTheUiThreadInOrder) {
    int argc = 1;
    char name[] = "ui_messages_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::UiMessageTarget target;
    // Kept apart by sender: the posts of one worker must stay in order, but the two workers may
    // interleave freely.
    std::vector<std::int64_t> fromA, fromB;
    bool allOnUiThread = true;
    const auto uiThread = std::this_thread::get_id();
    int received = 0;
    constexpr int kEach = 500;
    target.setHandler([&](const platform::Message& m) {
        allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
        (m.wParam == 0 ? fromA : fromB).push_back(m.lParam);
        // Ends the loop after 2 * 500 = 1000 messages.
        if (++received == 2 * kEach) app.quit();
    });
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) target.post(1325, 0, i);
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) target.post(1325, 1, i);
    });
    // A lost message would keep exec() running; after 30 seconds the loop ends and the size checks
    // report the loss.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    a.join();
    b.join();
    EXPECT_TRUE(allOnUiThread);
    ASSERT_EQ(fromA.size(), static_cast<std::size_t>(kEach));
    ASSERT_EQ(fromB.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(fromA[i], i);
        EXPECT_EQ(fromB[i], i);
    }
}

}  // namespace
