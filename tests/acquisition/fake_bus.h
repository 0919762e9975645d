// A scripted logger bus for the acquisition thread's tests: ports open when
// listed, loggers answer with set values or stay silent, DownloadNow returns
// a set record. Records every call; thread-safe.
#pragma once

#include "acquisition/bus.h"
#include "acquisition/line_table.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace acqtest {

// Finds a logger in two ways: live reads by port and index, downloads by port and device number.
// byNumber_ leads from the number to the index key, so both reach the same Logger and a change to
// it affects both. The mutex guards everything except available_, which is atomic.
class FakeBus final : public acquisition::Bus {
public:
    // Live values and record values are separate, so a test can let the stored record differ from
    // the current reading.
    struct Logger {
        bool answering = true;
        float value1 = 25.0f, value2 = 50.0f;
        std::string recordTime;  // empty: DownloadNow fails
        float record1 = 25.0f, record2 = 50.0f;
    };

    bool available() const override { return available_; }

    // The call is noted before the check, so failed attempts appear in calls() too. Opening a port
    // that is already open fails, as does one not allowed.
    int openCom(int port) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("open " + std::to_string(port));
        if (!openable_.count(port) || open_.count(port)) return 0;
        open_.insert(port);
        return 1;
    }
    int closeCom(int port) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("close " + std::to_string(port));
        return open_.erase(port) ? 1 : 0;
    }
    // addr is recorded but not used for the lookup. On success two floats are written to out and 9
    // is returned; on failure out is left untouched and the result is 0.
    int getCurrentValue(int port, int addr, int index, float* out) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("read " + std::to_string(port) + " " + std::to_string(addr) + " " + std::to_string(index));
        auto it = byIndex_.find({port, index});
        if (!open_.count(port) || it == byIndex_.end() || !it->second.answering) return 0;
        out[0] = it->second.value1;
        out[1] = it->second.value2;
        return 9;
    }
    // minutes and addr are recorded only. An unknown number, a closed port, a silent logger or an
    // empty recordTime all give 0 and leave both outputs as they were.
    int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut, float* valuesOut) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("download " + std::to_string(port) + " " + std::to_string(addr) + " " +
                         std::to_string(deviceNumber) + " " + std::to_string(minutes));
        auto it = byNumber_.find({port, deviceNumber});
        if (!open_.count(port) || it == byNumber_.end()) return 0;
        const Logger& l = byIndex_[it->second];
        if (l.recordTime.empty() || !l.answering) return 0;
        // strncpy pads a shorter text with zeros up to this size, so the caller's buffer must have
        // room for at least kRecordTimeTextSize - 1 characters.
        std::strncpy(timeOut, l.recordTime.c_str(), acquisition::kRecordTimeTextSize - 1);
        valuesOut[0] = l.record1;
        valuesOut[1] = l.record2;
        return 1;
    }

    // Set-up.
    void setAvailable(bool a) { available_ = a; }
    void allowPort(int port) {
        std::lock_guard lock(mutex_);
        openable_.insert(port);
    }
    // Affects later opens only: a port that is open stays open and keeps answering until it is
    // closed.
    void forbidPort(int port) {
        std::lock_guard lock(mutex_);
        openable_.erase(port);
    }
    // Fills both maps under one lock, so a running thread cannot see a number without its logger.
    void setLogger(int port, int index, int number, const Logger& l) {
        std::lock_guard lock(mutex_);
        byIndex_[{port, index}] = l;
        byNumber_[{port, number}] = {port, index};
    }
    // Runs f while the mutex is held, so f must not call back into this bus. An index that was not
    // set before gets a default logger, which reads can find but downloads cannot, as no number
    // leads to it.
    template <class F>
    void changeLogger(int port, int index, F&& f) {
        std::lock_guard lock(mutex_);
        f(byIndex_[{port, index}]);
    }

    // Returns a copy, which stays valid while the acquisition thread goes on adding calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    bool isOpen(int port) const {
        std::lock_guard lock(mutex_);
        return open_.count(port) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::atomic<bool> available_{true};
    std::set<int> openable_, open_;
    std::map<std::pair<int, int>, Logger> byIndex_;
    std::map<std::pair<int, int>, std::pair<int, int>> byNumber_;
    std::vector<std::string> calls_;
};

// Hands every call to another bus that outlives it: the core owns and
// deletes its bus, tests keep theirs.
class ForwardingBus final : public acquisition::Bus {
public:
    explicit ForwardingBus(acquisition::Bus& bus) : bus_(bus) {}
    bool available() const override { return bus_.available(); }
    int openCom(int port) override { return bus_.openCom(port); }
    int closeCom(int port) override { return bus_.closeCom(port); }
    int getCurrentValue(int port, int addr, int index, float* out) override {
        return bus_.getCurrentValue(port, addr, index, out);
    }
    int downloadNow(int port, int addr, int n, int minutes, char* timeOut, float* values) override {
        return bus_.downloadNow(port, addr, n, minutes, timeOut, values);
    }

private:
    acquisition::Bus& bus_;
};

}  // namespace acqtest
