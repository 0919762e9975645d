/*
 * Polls a condition while handling the calling thread's Qt events, so that timers and queued
 * signals on that thread can make it true.
 */
#include "support/wait.h"

#include <QCoreApplication>

#include <thread>

namespace test_support {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked after done(), so even a zero limit tries the condition once.
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test_support
