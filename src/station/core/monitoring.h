// Whether the station is still monitoring: what keeps it from reading or
// storing (the database away, a line's port or host gone, a logger not
// answering, values gone stale), since when, and the alarm that sounds when
// such a condition outlasts the operator's delay. No reading means no
// reading alarm can be detected, so this is an alarm of its own. Pure logic
// over a snapshot of the line table and the shared state; the core runs it
// every second, the views draw what it says.
//
//   MonitoringWatch watch;
//   MonitoringUpdate u = watch.update(monitoringInput(table, state, scanMs), now, delayMinutes);
//   for (const Problem& p : u.raised) ...   // sound, notice, alarm log
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace web {
struct ReadingLook;
}

namespace station::core {

// How often an alarm nobody acknowledged starts the sound again while its
// condition lasts (as a reading alarm does at every scan pass).
inline constexpr int kNoReadingRepeatSeconds = 60;

// Values count as stale once older than two of the intervals they are due
// at: the record interval, or the scan period when passes come slower.
std::int64_t staleAfterSeconds(int recordMinutes, int scanPeriodMs);

enum class Freshness { NotRead, Fresh, Stale };
struct ReadingAge {
    Freshness freshness = Freshness::NotRead;
    std::int64_t ageSeconds = 0;  // since the last reading; 0 when none
    friend bool operator==(const ReadingAge&, const ReadingAge&) = default;
};
ReadingAge readingAge(std::int64_t lastReadTime, std::time_t now, std::int64_t staleAfter);
// "3分钟前", "2小时前" (whole hours), "3天前" (from two days), "刚刚" (under a minute).
std::string ageText(std::int64_t seconds);
// The same rule for the web view's tiles: read or not, stale or not, and
// the age as ageText gives it.
web::ReadingLook webReadingLook(int recordMinutes, int scanPeriodMs, std::int64_t lastReadTime,
                                std::time_t now);

// What the watch looks at, copied out of the table and the shared state.
struct MonitoringInput {
    std::int64_t databaseDownSince = 0;
    std::int64_t storeFailingSince = 0;
    struct Line {
        int slot = 0, lineId = 0, port = 0;
        std::string name;
        bool gone = false;  // port not open, or its host not answering
        // A line is closed and reopened when one of its loggers stops
        // answering: it counts as gone only once it stayed so this long
        // (longer than a scan pass, so a reopen had its chance).
        std::int64_t grace = 0;
    };
    struct Device {
        int lineSlot = 0, lineId = 0, number = 0;
        std::string name;
        std::int64_t lastReadTime = 0;
        std::int64_t staleAfter = 0;
        bool noAnswer = false;
    };
    std::vector<Line> lines;
    std::vector<Device> devices;
};
// Serial lines and their devices (the web-service line's devices too; the
// web-service line has no port of its own).
MonitoringInput monitoringInput(const acquisition::LineTableData& table,
                                const acquisition::AcquisitionState& state, int scanPeriodMs);

enum class ProblemKind { Database, Store, Line, Device };
struct Problem {
    ProblemKind kind = ProblemKind::Database;
    int lineSlot = -1, lineId = 0, port = 0, number = 0;
    std::string lineName, deviceName;
    std::int64_t since = 0;     // station time the condition began
    std::int64_t lastRead = 0;  // devices: the last reading, 0 never
    bool noAnswer = false;      // devices: "无应答" rather than stale
    bool raised = false;        // its alarm sounded
    bool acknowledged = false;
    bool ended = false;  // the condition is over (kept until acknowledged)

    // Identity across updates.
    std::string key() const;
    // "数据库无法连接", "记录无法写入数据库", "线路1 一号线(COM3) 断开",
    // "设备 1003 冷库一 无应答" / "设备 1003 冷库一 无读数".
    std::string what() const;
    // what() with "（自 2027-01-02 04:30:12 起）".
    std::string text() const;
};

// The main window's banner over the current conditions: "无法读取或保存数据："
// and the first three with their times ("；" between them), "等共 N 项" when
// there are more; empty when all is well.
std::string monitoringBannerText(const std::vector<Problem>& current);
inline constexpr const char* kBannerLead = "无法读取或保存数据：";
inline constexpr int kBannerProblems = 3;

struct MonitoringUpdate {
    std::vector<Problem> started;  // new conditions
    std::vector<Problem> raised;   // alarms that sound now
    std::vector<Problem> ended;    // conditions that are over
    bool soundAgain = false;       // an unacknowledged alarm lasts: start the sound again
};

class MonitoringWatch {
public:
    // The station started (devices never read count from here).
    explicit MonitoringWatch(std::time_t started = 0) : started_(started) {}
    void restart(std::time_t started) { started_ = started; }

    // delayMinutes 0: conditions are shown but never sound.
    MonitoringUpdate update(const MonitoringInput& in, std::time_t now, unsigned delayMinutes);

    // Current conditions in the order database, store, lines, devices.
    std::vector<Problem> current() const;
    // Alarms that sounded and nobody acknowledged, ended ones too.
    std::vector<Problem> unacknowledged() const;
    bool anyUnacknowledged() const;
    // Acknowledges every alarm that sounded; ended ones are forgotten. The
    // count acknowledged.
    int acknowledgeAll();

private:
    std::time_t started_ = 0;
    std::vector<Problem> problems_;              // current and ended-unacknowledged
    std::map<int, std::int64_t> lineGoneSince_;  // line id: first seen gone
    std::time_t lastSound_ = 0;
};

}  // namespace station::core
