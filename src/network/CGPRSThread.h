// CGPRSThread, the web-service thread: one HTTP request at a time, in
// message order: the login of the line dialog, the device-list lookup of
// the add-device dialog, and the detail polls of timer 601, whose readings
// it stores. A detail waits 5 s before its request, so polling paces
// itself with the number of devices.
#pragma once

#include "web_messages.h"
#include "web_readings.h"

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace network {

class CGPRSThread {
public:
    struct Pauses {
        std::chrono::milliseconds beforeDetail{5000};
    };

    CGPRSThread(acquisition::LineTable& table, acquisition::AcquisitionState& state);
    ~CGPRSThread();
    CGPRSThread(const CGPRSThread&) = delete;
    CGPRSThread& operator=(const CGPRSThread&) = delete;

    void start();
    bool post(platform::Message m) { return worker_.post(std::move(m)); }
    void stop();
    void setPauses(Pauses p) { pauses_ = p; }
    // A detail poll; counted until the thread has handled it.
    bool postDetail(DetailRequest r);
    // Detail polls posted and not yet handled.
    int pendingDetails() const { return pendingDetails_.load(); }
    // Runs one message on the calling thread (tests).
    void handle(const platform::Message& m);

private:
    void login(const LoginRequest& r);
    void lookUp(const ListRequest& r);
    void detail(const DetailRequest& r);
    Poster dialogs() const;
    Poster window() const;

    acquisition::LineTable& table_;
    acquisition::AcquisitionState& state_;
    Pauses pauses_;
    WebReadings readings_;
    mutable std::mutex ownerMutex_;
    WebOwner owner_;
    std::condition_variable stopping_;
    bool stop_ = false;  // under ownerMutex_
    std::atomic<int> pendingDetails_{0};
    platform::WorkerThread worker_;
};

// Timer 601: counts seconds and, every 10 x devices + 1 seconds, gives the
// detail requests of the enabled web-service lines' devices.
class WebPolling {
public:
    std::vector<DetailRequest> tick(const acquisition::LineTableData& table);
    int counter() const { return counter_; }

private:
    int counter_ = 0;
};

}  // namespace network
