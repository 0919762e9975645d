// The data page's query: the readings of one device over a time range,
// newest first, and the alarm records of the range. No widgets: the page runs
// it on a worker thread, "TORLAX --export" runs it directly, the reports
// stream the same statement.
#pragma once

#include "record_set.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace reports {

struct TimeRange {
    platform::LocalTime from, to;
    bool reversed() const { return civilSeconds(from) > civilSeconds(to); }
};

// "Select * from Clemvordatatable_%d where RecordDataTime>='%s' and
// RecordDataTime<='%s' order by RecordDataTime DESC;"
std::string readingsStatement(int tableNumber, const TimeRange& range);
// The same with the alarm-record condition.
std::string alarmsStatement(int tableNumber, const TimeRange& range);

// Hands every reading of the range to `each`, newest first, as the rows
// arrive. False when the statement failed.
bool forEachReading(store::Session& session, int tableNumber, const TimeRange& range,
                    const std::function<bool(const Reading&)>& each);

// Called with the rows read so far and the part of the range they cover
// (0 .. 1): the rows come newest first, so the time of the last one says how
// far the query has got without counting the rows first, which would cost a
// fifth of the fetch.
using Progress = std::function<void(std::uint64_t done, double fraction)>;

// The readings of the range; empty when the statement failed or `cancel` was
// set. Progress is reported every `progressStep` rows and at the end (1.0).
// `oldest` (civil seconds), when known, is the table's first row: a range
// reaching back beyond it has its progress measured from there.
std::optional<RecordSet> fetchReadings(store::Session& session, int tableNumber, const TimeRange& range,
                                       const Progress& progress = {},
                                       const std::atomic<bool>* cancel = nullptr,
                                       std::uint64_t progressStep = 101, std::int64_t oldest = 0);

// An alarm record as the alarm record list shows it.
struct AlarmRecord {
    std::string time;  // RecordDataTime as the server gives it
    double channel1 = 0, channel2 = 0;
    int alarmBits = 0;
    bool refilled = false;  // refilled from the logger's memory
    bool acknowledged = false;
    std::string userName, note;
};

std::optional<std::vector<AlarmRecord>> fetchAlarmRecords(store::Session& session, int tableNumber,
                                                          const TimeRange& range);

// "通道一下限超标  " / "通道一上限超标  " then "通道二下限超标  " / "通道二上限超标  ".
std::string alarmEventText(int alarmBits);
// The same followed by store::records::kRefilledNote for a refilled record.
std::string alarmEventText(int alarmBits, bool refilled);

}  // namespace reports
