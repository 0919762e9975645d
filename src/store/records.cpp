#include "records.h"

#include "record_hours.h"
#include "schema.h"
#include "sql_text.h"
#include "tables.h"

#include <cstdlib>

namespace store::records {

namespace {

// Sizes of the texts of the record and alarm tables, in characters.
constexpr std::size_t kUserNameChars = 16;
constexpr std::size_t kNoteChars = 120;
constexpr std::size_t kNameChars = 120;

// The condition every reader and the acknowledgement use for alarm records.
constexpr const char* kAlarmCondition = "AlarmSign!='0' and AlarmSign !='' and AlarmSign !='A'";

std::string table(int n) { return recordTableName(n); }

// Adds the quotes without escaping anything, so it is meant for text produced here, such as
// formatted times and numbers. Names and notes have to be bound instead.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// The same rule as kAlarmCondition, for a sign already read into the program; the two must change
// together.
bool isAlarmSign(std::string_view sign) { return sign != "0" && !sign.empty() && sign != "A"; }

bool storableReadingTime(const platform::LocalTime& t) {
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Has to come first: the month check keeps the index into kDays within 0 to 11.
    if (t.year <= 1999 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
    // The year 2000 is a leap year through the 400 rule and accepts February 29. The year 2100
    // divides by 100 but not by 400, so its February ends at 28.
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    const int days = t.month == 2 && !leap ? 28 : kDays[t.month - 1];
    return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 59;
}

bool createRecordTable(Session& session, int n) { return session.exec(schema::createRecordTable(n)); }

bool replaceLiveReading(Session& session, int n, const platform::LocalTime& time, double channel1,
                        double channel2, int alarmSign) {
    if (!storableReadingTime(time)) return false;
    // A minute fetched again (a logger's clock a little behind the PC) keeps
    // what was said about it: only the value columns take the new fetch. The
    // alarm sign follows the values when they changed; for the same values a
    // sign already set stays (the alarm may not have been confirmed yet on
    // the second read). The assignments run left to right, so the test sees
    // the stored values.
    const std::string sql = "insert into " + table(n) + " values(" + quoted(formatDateTime(time)) + "," +
                            quoted(formatTenths(channel1)) + "," + quoted(formatTenths(channel2)) + ",0,0," +
                            quoted(std::to_string(alarmSign)) +
                            ",0,'','') on duplicate key update AlarmSign=if(CHL1<=>values(CHL1) and "
                            "CHL2<=>values(CHL2) and AlarmSign<>'0',AlarmSign,values(AlarmSign)),"
                            "CHL1=values(CHL1),CHL2=values(CHL2);";
    return record_hours::writeWithHour(session, n, time,
                                       [&]() -> std::optional<bool> {
                                           if (!session.exec(sql)) return std::nullopt;
                                           return true;
                                       })
        .has_value();
}

bool replaceWebReading(Session& session, int n, const platform::LocalTime& time, double channel1,
                       double channel2) {
    const std::string sql = "replace into " + table(n) + " values(" + quoted(formatDateTime(time)) + "," +
                            quoted(formatTenths(channel1)) + "," + quoted(formatTenths(channel2)) +
                            ",0,0,'0',0,'','');";
    return record_hours::writeWithHour(session, n, time,
                                       [&]() -> std::optional<bool> {
                                           if (!session.exec(sql)) return std::nullopt;
                                           return true;
                                       })
        .has_value();
}

std::string refilledAlarmSign(int bits) { return bits == 0 ? "0" : std::to_string(bits) + kRefilledMark; }

bool isRefilledSign(std::string_view sign) { return !sign.empty() && sign.back() == kRefilledMark; }

std::optional<bool> insertHistoryReading(Session& session, int n, std::string_view timeText, double channel1,
                                         double channel2, std::string_view alarmSign) {
    // A lenient server would store an unreadable time as a zero date.
    const std::optional<platform::LocalTime> time = scanDateTime(timeText);
    if (!time) return std::nullopt;
    // The no-op update turns a duplicate time stamp into "nothing changed"
    // while every other error still fails the statement (insert ignore would
    // hide those as warnings).
    return record_hours::writeWithHour(session, n, *time, [&]() -> std::optional<bool> {
        auto affected = session.execBound(
            "insert into " + table(n) +
                " (RecordDataTime,CHL1,CHL2,CHL3,CHL4,AlarmSign,checksign,user_name,checkevent) values(?," +
                quoted(formatTenths(channel1)) + "," + quoted(formatTenths(channel2)) +
                ",0,0,?,0,'','') on duplicate key update RecordDataTime=RecordDataTime;",
            {timeText, alarmSign.substr(0, 8)});
        if (!affected) return std::nullopt;
        return *affected > 0;
    });
}

// Adds checksign='0' to the shared condition, so a row leaves this list once acknowledgeAlarms has
// set its checksign to 1.
std::string unacknowledgedAlarmsStatement(int n) {
    return "Select * from " + table(n) + " where  " + kAlarmCondition +
           " and checksign='0' order by RecordDataTime DESC;";
}

std::string alarmsInRangeStatement(int n, const platform::LocalTime& from, const platform::LocalTime& to) {
    return "Select * from " + table(n) + " where RecordDataTime>=" + quoted(formatDateTime(from)) +
           " and RecordDataTime<=" + quoted(formatDateTime(to)) + " and " + kAlarmCondition +
           " order by RecordDataTime DESC;";
}

std::string alarmRecordCondition() { return kAlarmCondition; }

Result unacknowledgedAlarms(Session& session, int n) {
    return session.query(unacknowledgedAlarmsStatement(n));
}

Result alarmsInRange(Session& session, int n, const platform::LocalTime& from,
                     const platform::LocalTime& to) {
    return session.query(alarmsInRangeStatement(n, from, to));
}

std::optional<RecordSummary> recordSummary(Session& session, int n) {
    // The bounds come from the ends of the primary key; the count from the
    // smallest index.
    Result r =
        session.query("select count(*), min(RecordDataTime), max(RecordDataTime) from " + table(n) + ";");
    if (!r.ok || r.empty()) return std::nullopt;
    const Row& row = r.first();
    RecordSummary s;
    s.rows = static_cast<std::uint64_t>(std::strtoull(row.text(0).c_str(), nullptr, 10));
    s.first = row.toTime(1);
    s.last = row.toTime(2);
    return s;
}

std::optional<std::uint64_t> acknowledgeAlarms(Session& session, int n, std::string_view userName,
                                               std::string_view note) {
    // The checksign='0' condition protects earlier acknowledgements: their user name and note are
    // not overwritten. A result of 0 means there was nothing to acknowledge, unlike the empty
    // optional of a failure.
    return session.execBound("update " + table(n) + " set checksign=1,user_name=?,checkevent=? where " +
                                 kAlarmCondition + " and checksign='0';",
                             {truncateChars(userName, kUserNameChars), truncateChars(note, kNoteChars)});
}

bool cleanUpRecords(Session& session, int n) {
    // The hours before the limit lose all their rows, the limit's own hour its first.
    const platform::LocalTime limit = *scanDateTime(kUnsetClockLimit);
    return record_hours::writeWithHour(
               session, n, limit,
               [&]() -> std::optional<bool> {
                   if (!session.exec("delete from " + table(n) +
                                     " where RecordDataTime<=" + quoted(kUnsetClockLimit) + ";"))
                       return std::nullopt;
                   if (session.affectedRows() == 0) return false;
                   if (!session.exec(
                           std::string("update ") + record_hours::kHourTable +
                           " set RowCount=0,FirstTime=null,LastTime=null,Min1=null,Max1=null,Min2=null,"
                           "Max2=null where TableNo=" +
                           std::to_string(n) + " and HourTime<" + quoted(kUnsetClockLimit)) &&
                       !isMissingDatabaseOrTable(
                           session.lastErrorNumber()))  // no hour table yet: nothing to keep
                       return std::nullopt;
                   return true;
               })
        .has_value();
}

bool dropRecordTable(Session& session, int n) {
    return session.exec("drop table if exists " + table(n) + ";") && record_hours::forget(session, n);
}

std::string alarmEventText(AlarmEvent event) {
    switch (event) {
        case AlarmEvent::BelowLower: return "下限超标";
        case AlarmEvent::AboveUpper: return "上限超标";
        case AlarmEvent::NoReading: return "读数中断";
    }
    return {};
}

bool insertAlarmLog(Session& session, const AlarmLogEntry& e) {
    std::string sql =
        std::string("insert into ") + kAlarmTable +
        " (RecordTime,DeviceName,DeviceNumber,LineName,RoomName,deviceid,lineid,Channel,Value,Event)"
        " values(" +
        quoted(formatDateTime(e.time)) + ",?," + std::to_string(e.deviceNumber) + ",?,?," +
        std::to_string(e.deviceId) + "," + std::to_string(e.lineId) + "," +
        quoted(std::to_string(e.channel)) + "," + quoted(formatTenths(e.value)) + "," +
        quoted(alarmEventText(e.event)) + ");";
    return session
        .execBound(sql, {truncateChars(e.deviceName, kNameChars), truncateChars(e.lineName, kNameChars),
                         truncateChars(e.roomName, kNameChars)})
        .has_value();
}

// Matches on line and device number together, because the same device number can occur on several
// lines.
bool deleteAlarmLog(Session& session, int lineId, int deviceNumber) {
    return session.exec(std::string("delete from ") + kAlarmTable + " where DeviceNumber=" +
                        std::to_string(deviceNumber) + " and LineID=" + std::to_string(lineId) + ";");
}

}  // namespace store::records
