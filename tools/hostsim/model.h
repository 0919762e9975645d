// The host itself, without any I/O: the register map, the parameter window,
// search, clock, loggers with their history memory, names and phones, and the
// answers to binary and text requests. Not thread-safe: Host serialises all
// access under its lock.
#pragma once

#include "hostsim.h"
#include "registers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim::detail {

using Steady = std::chrono::steady_clock;

inline constexpr int kFirstListRegister = reg::kFirstListed;
inline constexpr int kLastRegister = reg::kLastListed;
inline constexpr int kMaxRegistersPerRead = 125;
inline constexpr std::size_t kMaxHistoryPerLogger = 200000;

// Answer texts; the station checks only the lengths of the two acknowledgements.
inline constexpr std::string_view kSetNameAck = "NAME SAVED OK\r\n";    // 15 bytes
inline constexpr std::string_view kSetPhoneAck = "PHONE SAVED OK\r\n";  // 16 bytes
inline constexpr std::string_view kListEnd = "END\r\n";
inline constexpr std::string_view kTextError = "ERROR\r\n";

struct Answer {
    Command command = Command::Any;
    bool addressed = false;
    bool text = false;
    int reg = -1;
    int value = -1;
    std::string bytes;  // empty: no answer
};

class Model {
public:
    Model(const HostConfig& config, Steady::time_point now);

    // Simulated time.
    std::int64_t simNowMs() const;
    void useSystemTime();
    void setTimeOffset(std::int64_t offsetMs);
    void setFixedTime(std::int64_t ms);
    void advanceTime(std::int64_t ms);
    std::int64_t hostNowSeconds() const;  // civil seconds of the host clock
    DateTime hostClock() const;
    void setHostClock(const DateTime& dt);

    // Completes due parameter-window commands and searches, records history.
    void tick(Steady::time_point now);

    Answer handleBinary(std::string_view frame, Steady::time_point now);
    Answer handleText(std::string_view line, Steady::time_point now);

    // Settings.
    void setAddress(int a) { address_ = a & 0xFF; }
    void setIntervals(int normal, int alarm);
    // A shorter restart silence also ends a silence already running.
    void setTiming(const Timing& t, Steady::time_point now) {
        timing_ = t;
        silentUntil_ = std::min(silentUntil_, now + t.restartSilence);
    }
    const Timing& timing() const { return timing_; }
    void setAutoRecord(bool on);

    // Loggers.
    bool addLogger(const LoggerConfig& c);
    bool removeLogger(int number);
    bool setGenerator(int number, int channel, const Generator& g);
    bool setAnswering(int number, bool on);
    bool setPresent(int number, bool on);
    bool setLimits(int number, const Limits& l);
    bool setNameGbk(int number, std::string_view gbk);
    void setDeviceList(const std::vector<int>& numbers);
    std::optional<LoggerState> logger(int number) const;
    const std::vector<int>& deviceList() const { return list_; }
    std::string nameGbk(int number) const;

    bool setPhone(int slot, std::string_view number);
    std::string phone(int slot) const;

    bool insertRecord(int number, const DateTime& minute, int tenths1, int tenths2);
    int fillHistory(int number, const DateTime& from, const DateTime& to, int stepMinutes);
    void clearHistory(int number);
    void clearHistory();
    std::vector<Record> history(int number, const DateTime& from, const DateTime& to) const;

    HostState state() const;
    std::optional<std::uint16_t> holdingRegister(int reg) const;
    bool silentUntilAfter(Steady::time_point now) const { return now < silentUntil_; }

private:
    struct LoggerSim {
        int number = 0;
        int probeType = 0;
        Limits limits;
        std::array<Generator, 2> gen;
        std::array<std::int64_t, 2> originMs{};
        bool present = true;
        bool answering = true;
        bool recording = true;
        int batteryState = 3, batteryMv = 3600, referenceMv = 3600;
        int recordingWrites = 0;
        std::map<std::int64_t, std::pair<int, int>> history;  // host minute -> tenths
    };
    struct ClockState {
        bool set = false;
        DateTime raw;  // fields as written, possibly not yet normalised
        std::int64_t setSimMs = 0;
    };
    struct PendingWindow {
        bool active = false;
        bool apply = false;
        int command = 0;              // 1 apply limits, 3 load limits, 5 write recording, 7 load state
        std::uint16_t recording = 0;  // register 18 when command 5 came
        Steady::time_point due{};
        int device = 0;
        std::array<std::uint16_t, 5> snapshot{};
    };

    LoggerSim* find(int number);
    const LoggerSim* find(int number) const;
    bool listed(int number) const;
    std::pair<int, int> valuesAt(const LoggerSim& l, std::int64_t simMs) const;
    bool outOfLimits(const LoggerSim& l, std::pair<int, int> v) const;
    static std::int64_t simMsOfHostMinute(std::int64_t minuteKey, std::int64_t simNow, std::int64_t hostNow);
    void recordUpTo();
    void clockMoved();
    void addToHistory(LoggerSim& l, std::int64_t key, std::pair<int, int> v, bool replace);
    void completeWindow();
    std::uint16_t holding(int reg) const;

    std::string readHolding(int reg, int count, std::uint8_t& exception) const;
    std::string readInput(int reg, int count, std::uint8_t& exception, bool& silent) const;
    std::uint8_t writeRegister(int reg, std::uint16_t value, Steady::time_point now);
    void writeClockField(int reg, std::uint16_t value);

    std::string answerGetData(std::string_view args, bool& silent, int& device);
    std::string answerGetName() const;
    std::string answerSetName(std::string_view args, int& device);
    std::string answerGetPhone() const;
    std::string answerSetPhone(std::string_view args, int& slot);

    // Time.
    bool fixedTime_ = false;
    std::int64_t fixedMs_ = 0;
    std::int64_t offsetMs_ = 0;
    ClockState clock_;

    // Registers.
    int address_ = 1;
    std::array<std::uint8_t, 4> edition_{};
    std::uint16_t relay_ = 0, smsInterval_ = 0, smsEnabled_ = 0, normal_ = 0, alarm_ = 0, autoSearch_ = 0;
    std::array<std::uint16_t, reg::kWindowLast - reg::kWindowFirst + 1> window_{};
    // Recording (low byte, 1 on) and battery state (high byte); battery and
    // reference voltage in millivolts.
    std::array<std::uint16_t, reg::kStateLast - reg::kStateFirst + 1> stateWindow_{};
    // The window and state registers by number (within their ranges).
    std::uint16_t& window(int r) { return window_[static_cast<std::size_t>(r - reg::kWindowFirst)]; }
    std::uint16_t window(int r) const { return window_[static_cast<std::size_t>(r - reg::kWindowFirst)]; }
    std::uint16_t& stateWindow(int r) { return stateWindow_[static_cast<std::size_t>(r - reg::kStateFirst)]; }
    std::uint16_t stateWindow(int r) const {
        return stateWindow_[static_cast<std::size_t>(r - reg::kStateFirst)];
    }
    PendingWindow pending_;
    bool searching_ = false;
    Steady::time_point searchDue_{};
    int searchStatus_ = reg::kSearchIdle;
    int searchesStarted_ = 0;
    int restarts_ = 0;
    Steady::time_point silentUntil_{};
    bool buzzer_ = false;
    int buzzerWrites_ = 0;
    int clockWrites_ = 0;

    // Loggers and text memory.
    std::vector<LoggerSim> loggers_;    // in the order they were added
    std::vector<int> list_;             // registers kDeviceCount, kFirstListed + i
    std::map<int, std::string> names_;  // GBK, by device number
    std::array<std::string, kPhoneSlots> phones_;

    int nameSlots_ = 128;
    int maxNameBytes_ = 64;
    int maxRecords_ = 280;
    bool autoRecord_ = true;
    std::int64_t lastRecordKey_ = 0;
    Timing timing_;
};

}  // namespace hostsim::detail
