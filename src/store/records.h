// The record table of each device (Clemvordatatable_<n>, n = line id x 1000 +
// device number) and the alarm log: the statements that every writer and
// reader shares. Each runs in the caller's session; a writer creates the
// record table in the same session before its first write.
#pragma once

#include "session.h"

#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store::records {

// AlarmSign bits of a reading.
inline constexpr int kChannel1Low = 1;
inline constexpr int kChannel1High = 2;
inline constexpr int kChannel2Low = 16;
inline constexpr int kChannel2High = 32;

// A channel value that stands for "no valid reading".
inline constexpr double kMissingReading = 1000.0;

// Records stamped at or before this time come from a logger whose clock was
// never set; the data page removes them.
inline constexpr const char* kUnsetClockLimit = "1978-01-01 00:00:00";

// A sign that marks an alarm record: anything but "0", "" and "A".
bool isAlarmSign(std::string_view sign);

// A live reading is stored only with a year above 1999 and a time that
// exists: month 1..12, a day of that month, hour 0..23, minute and second
// 0..59. A garbled time text from the line would otherwise fail the
// statement (or, on a lenient server, be stored as a zero date).
bool storableReadingTime(const platform::LocalTime& t);

bool createRecordTable(Session& session, int n);

// Live reading. A row of the same time stamp takes the new values (and the
// alarm sign when the values changed) but keeps its acknowledgement
// (checksign, user_name, checkevent). Nothing is stored for a time that storableReadingTime()
// refuses.
bool replaceLiveReading(Session& session, int n, const platform::LocalTime& time, double channel1,
                        double channel2, int alarmSign);

// Reading of the web-service line: replaces as above, never an alarm sign.
bool replaceWebReading(Session& session, int n, const platform::LocalTime& time, double channel1,
                       double channel2);

// Downloaded history: never overwrites a stored row. The time text is passed
// as received. True when a row was added, false when one of that time was
// already there, empty when the statement failed (also for a time text that
// does not read as a time). `alarmSign` is stored as it is (digits and at
// most one letter).
std::optional<bool> insertHistoryReading(Session& session, int n, std::string_view timeText, double channel1,
                                         double channel2, std::string_view alarmSign = "0");

// The AlarmSign of a record refilled from a logger's memory while it was out
// of limits: its bits followed by this letter. Readers take the leading
// number as the bits.
inline constexpr char kRefilledMark = 'R';
std::string refilledAlarmSign(int bits);
bool isRefilledSign(std::string_view sign);
// What the alarm lists and the alarm CSV add to such a record's event text.
inline constexpr const char* kRefilledNote = "（补录）";

// The two alarm queries of the data page and the alarm list. The record
// table's alarm index (schema::kRecordAlarmIndex) serves both: they read the
// device's alarm records only, however many readings the table holds.
//
// Unacknowledged alarm records, newest first.
Result unacknowledgedAlarms(Session& session, int n);
// Alarm records from..to (both included), newest first.
Result alarmsInRange(Session& session, int n, const platform::LocalTime& from, const platform::LocalTime& to);
// Their statement texts.
std::string unacknowledgedAlarmsStatement(int n);
std::string alarmsInRangeStatement(int n, const platform::LocalTime& from, const platform::LocalTime& to);
// Their condition for an alarm record, for a statement over many tables.
std::string alarmRecordCondition();

// What the data page shows of a device's table when it opens the device: the
// number of rows and the first and last time stamp (empty without rows),
// without reading the rows themselves (a year of minute readings is half a
// million). Empty optional when the statement failed.
struct RecordSummary {
    std::uint64_t rows = 0;
    std::optional<platform::LocalTime> first, last;
};
std::optional<RecordSummary> recordSummary(Session& session, int n);

// Marks every unacknowledged alarm record acknowledged by the user with the
// note. The texts are cut to the columns' sizes (16 and 120 characters).
// Returns the rows changed, empty on failure.
std::optional<std::uint64_t> acknowledgeAlarms(Session& session, int n, std::string_view userName,
                                               std::string_view note);

// Removes the rows of a never-set logger clock (at or before 1978-01-01 00:00:00).
bool cleanUpRecords(Session& session, int n);

// Drops the record table of a deleted device.
bool dropRecordTable(Session& session, int n);

// NoReading: the station could not read or store (the database, a line or
// the logger away) for longer than the operator allows; channel 0.
enum class AlarmEvent { BelowLower, AboveUpper, NoReading };
std::string alarmEventText(AlarmEvent event);  // "下限超标", "上限超标", "读数中断"

struct AlarmLogEntry {
    platform::LocalTime time;
    std::string deviceName;
    int deviceNumber = 0;
    std::string lineName;
    std::string roomName;  // empty without group
    int deviceId = 0;
    int lineId = 0;
    int channel = 1;  // 1 or 2
    double value = 0.0;
    AlarmEvent event = AlarmEvent::BelowLower;
};

bool insertAlarmLog(Session& session, const AlarmLogEntry& entry);
// Removes the alarm log rows of a deleted device.
bool deleteAlarmLog(Session& session, int lineId, int deviceNumber);

}  // namespace store::records
