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

namespace test_support {

// One mutex guards the ports, the loggers and the call list, because the test changes them while
// the acquisition thread calls in. The overridden calls are written to the list before their
// outcome is decided, so refused ones show up there too.
class FakeBus final : public acquisition::Bus {
public:
    // What one logger answers: value1 and value2 go to getCurrentValue(), recordTime, record1 and
    // record2 to downloadNow(). Silencing it with answering = false makes both calls fail.
    struct Logger {
        bool answering = true;
        float value1 = 25.0f, value2 = 50.0f;
        std::string recordTime;  // empty: DownloadNow fails
        float record1 = 25.0f, record2 = 50.0f;
    };

    // Reads an atomic, so it takes no lock and leaves no entry in the call list.
    bool available() const override { return available_; }

    // Gives 1 only for a listed port that is not open yet; opening the same port twice without a
    // close fails the second time.
    int openCom(int port) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("open " + std::to_string(port));
        if (!openable_.count(port) || open_.count(port)) return 0;
        open_.insert(port);
        return 1;
    }
    // erase returns the number of ports removed, so closing a port that is not open gives 0.
    int closeCom(int port) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("close " + std::to_string(port));
        return open_.erase(port) ? 1 : 0;
    }
    // Finds the logger by port and index; addr is only recorded. Success is 9 with two floats
    // written to out, failure is 0 with out left untouched.
    int getCurrentValue(int port, int addr, int index, float* out) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("read " + std::to_string(port) + " " + std::to_string(addr) + " " +
                         std::to_string(index));
        auto it = byIndex_.find({port, index});
        if (!open_.count(port) || it == byIndex_.end() || !it->second.answering) return 0;
        out[0] = it->second.value1;
        out[1] = it->second.value2;
        return 9;
    }
    // Finds the logger by device number, not by index: after setLogger(3, 0, 2007, l) a download
    // for port 3 and number 2007 leads to the key {3, 0}, and that to l. The other arguments are
    // only recorded.
    int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut,
                    float* valuesOut) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("download " + std::to_string(port) + " " + std::to_string(addr) + " " +
                         std::to_string(deviceNumber) + " " + std::to_string(minutes));
        auto it = byNumber_.find({port, deviceNumber});
        if (!open_.count(port) || it == byNumber_.end()) return 0;
        // The entry exists, because setLogger() fills both maps together and nothing removes from
        // them.
        const Logger& l = byIndex_[it->second];
        if (l.recordTime.empty() || !l.answering) return 0;
        // Writes kRecordTimeTextSize - 1 characters, padded with zeros after a shorter text, so
        // timeOut must have at least that much room.
        std::strncpy(timeOut, l.recordTime.c_str(), acquisition::kRecordTimeTextSize - 1);
        valuesOut[0] = l.record1;
        valuesOut[1] = l.record2;
        return 1;
    }

    // Recorded, and refused as a host that does not answer would.
    int setAlarm(int port, int, int number, int, int upper1, int, int, int, int) override {
        std::lock_guard lock(mutex_);
        // Only the port, the logger's number and the first upper limit are recorded, as in
        // "setAlarm 3 2007 300"; a test cannot see the other limits here.
        calls_.push_back("setAlarm " + std::to_string(port) + " " + std::to_string(number) + " " +
                         std::to_string(upper1));
        return 0;
    }
    int setAlarmring(int port, int, int on) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("alarmring " + std::to_string(port) + " " + std::to_string(on));
        return 0;
    }

    // Set-up.
    void setAvailable(bool a) { available_ = a; }
    // Only permits a later openCom(); the port is not open yet.
    void allowPort(int port) {
        std::lock_guard lock(mutex_);
        openable_.insert(port);
    }
    // Affects the next openCom() only. A port that is already open stays open and keeps answering
    // until closeCom(), after which it cannot be opened again.
    void forbidPort(int port) {
        std::lock_guard lock(mutex_);
        openable_.erase(port);
    }
    // Enters the logger under both keys, since readings ask by index and downloads by number.
    // Calling it again for the same index with another number leaves the earlier number leading
    // there as well.
    void setLogger(int port, int index, int number, const Logger& l) {
        std::lock_guard lock(mutex_);
        byIndex_[{port, index}] = l;
        byNumber_[{port, number}] = {port, index};
    }
    // f runs with the mutex held, so it must not call this bus, or it would block on itself. An
    // index that was never set gets a default logger: it answers readings with 25 and 50, but no
    // number leads to it for a download.
    template <class F>
    void changeLogger(int port, int index, F&& f) {
        std::lock_guard lock(mutex_);
        f(byIndex_[{port, index}]);
    }

    // Returns a copy made under the lock, so a test can go through it while the other thread goes
    // on recording.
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
    // Atomic because setAvailable() and available() use it without the mutex.
    std::atomic<bool> available_{true};
    // The ports that may be opened, and those that are open now; the two change independently.
    std::set<int> openable_, open_;
    // Keyed by port and index; this map holds the loggers themselves.
    std::map<std::pair<int, int>, Logger> byIndex_;
    // Keyed by port and device number. It gives the key into byIndex_ instead of a second copy, so
    // a change made by changeLogger() reaches downloads too.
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
    // FakeBus leaves this and many of the calls below to the base class, so the compiler does not
    // ask for them. One left out here would run the base class's version instead of reaching bus_.
    int startSearchDevice(int p, int a) override { return bus_.startSearchDevice(p, a); }
    int requireSearchStatus(int p, int a) override { return bus_.requireSearchStatus(p, a); }
    int getDeviceList(int p, int a, unsigned char* out) override { return bus_.getDeviceList(p, a, out); }
    int getAllDeviceName(int p, int a, char* out) override { return bus_.getAllDeviceName(p, a, out); }
    int getInterNor(int p, int a) override { return bus_.getInterNor(p, a); }
    int getInterAlarm(int p, int a) override { return bus_.getInterAlarm(p, a); }
    int setInterNor(int p, int a, int m) override { return bus_.setInterNor(p, a, m); }
    int setInterAlarm(int p, int a, int m) override { return bus_.setInterAlarm(p, a, m); }
    int getAlarm(int p, int a, int n, unsigned char* e, int* l) override {
        return bus_.getAlarm(p, a, n, e, l);
    }
    int setAlarm(int p, int a, int n, int e1, int u1, int l1, int e2, int u2, int l2) override {
        return bus_.setAlarm(p, a, n, e1, u1, l1, e2, u2, l2);
    }
    int setClock(int p, int a, int y, int mo, int d, int h, int mi, int s) override {
        return bus_.setClock(p, a, y, mo, d, h, mi, s);
    }
    int getClock(int p, int a, char* out) override { return bus_.getClock(p, a, out); }
    int setHostAddr(int p, int a, int n) override { return bus_.setHostAddr(p, a, n); }
    int setRecording(int p, int a, int n, int on) override { return bus_.setRecording(p, a, n, on); }
    int getRecording(int p, int a, int n, int* out) override { return bus_.getRecording(p, a, n, out); }
    int getGMSEnable(int p, int a) override { return bus_.getGMSEnable(p, a); }
    int setGMSEnable(int p, int a, int on) override { return bus_.setGMSEnable(p, a, on); }
    int getGMSInter(int p, int a) override { return bus_.getGMSInter(p, a); }
    int setGMSInter(int p, int a, int i) override { return bus_.setGMSInter(p, a, i); }
    int getPhoneNum(int p, int a, char* out) override { return bus_.getPhoneNum(p, a, out); }
    int setPhoneNum(int p, int a, int slot, const char* n) override {
        return bus_.setPhoneNum(p, a, slot, n);
    }
    int deletePhoneNum(int p, int a, int slot) override { return bus_.deletePhoneNum(p, a, slot); }
    int setAlarmring(int p, int a, int on) override { return bus_.setAlarmring(p, a, on); }
    int setDeviceName(int p, int a, int n, const char* name) override {
        return bus_.setDeviceName(p, a, n, name);
    }
    int upLoadDll(int p, int a, int n, const unsigned char* start, int m, char* out) override {
        return bus_.upLoadDll(p, a, n, start, m, out);
    }

private:
    acquisition::Bus& bus_;
};

}  // namespace test_support
