// Record tables made before they had their alarm index get it in the
// background after the start: a table of years of readings takes seconds,
// an installation may have thousands, and the station works meanwhile (the
// server builds an index without blocking the writers).
#pragma once

#include <atomic>
#include <thread>

namespace station::core {

class RecordIndexUpgrade {
public:
    RecordIndexUpgrade() = default;
    ~RecordIndexUpgrade() { stop(); }
    RecordIndexUpgrade(const RecordIndexUpgrade&) = delete;
    RecordIndexUpgrade& operator=(const RecordIndexUpgrade&) = delete;

    // Starts the one run in a thread of its own with its own session.
    void start();
    // Ends the run: the index in hand is broken off, and the thread waited for.
    void stop();

    bool finished() const { return finished_.load(); }
    int tablesDone() const { return done_.load(); }

private:
    void run();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> done_{0};
    std::atomic<long> connectionId_{0};  // of the run's session, for breaking off
};

}  // namespace station::core
