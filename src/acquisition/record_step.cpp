/*
 * Turns a logger's time text into a local time and runs the device-row and staging statements that
 * go with a record. Each database function works in the caller's open session and reports failure
 * through its return value, without logging. The parsed time is what the caller passes on to the
 * update and staging functions, so it must be checked before they run.
 */
#include "record_step.h"

#include "store/schema.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cctype>
#include <cstdio>

namespace acquisition {

// Reads up to six numbers with their separators and stops at the first mismatch: "2014-09-17
// 10:25" yields five fields and second 0, while "2014-09-17" yields three and is refused. Ranges
// are not checked, so month 13 passes; recordStep tests the result with storableReadingTime.
std::optional<platform::LocalTime> parseRecordTime(std::string_view text) {
    int fields[6] = {0, 0, 0, 0, 0, 0};
    const char separators[5] = {'-', '-', ' ', ':', ':'};
    std::size_t pos = 0;
    int found = 0;
    for (int f = 0; f < 6; ++f) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::size_t start = pos;
        long value = 0;
        // Nine digits at most keep the value below 1,000,000,000, which fits an int.
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9)
            value = value * 10 + (text[pos++] - '0');
        if (pos == start) break;
        fields[f] = static_cast<int>(value);
        ++found;
        if (f == 5) break;
        if (pos >= text.size() || text[pos] != separators[f]) break;
        ++pos;
    }
    if (found < 5) return std::nullopt;
    return platform::LocalTime{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

bool updateDownLastTime(store::Session& session, int deviceNumber, int lineId, const platform::LocalTime& t) {
    char sql[160];
    std::snprintf(sql, sizeof sql,
                  "update %s set DownLastTime=? WHERE DeviceNumber=%d and LineID=%d and DeviceEraseSign=0;",
                  store::kDeviceTable, deviceNumber, lineId);
    return session.execBound(sql, {store::formatDateTime(t)}).has_value();
}

bool setAlarmGetSign(store::Session& session, int deviceNumber, int lineId) {
    char sql[160];
    std::snprintf(sql, sizeof sql,
                  "update %s set AlarmGetSign=1 WHERE DeviceNumber = %d and LineID=%d and DeviceEraseSign=0;",
                  store::kDeviceTable, deviceNumber, lineId);
    return session.exec(sql);
}

bool stageReading(store::Session& session, int deviceNumber, const platform::LocalTime& t, float value1,
                  float value2, const std::string& deviceName) {
    session.exec(store::schema::createDeviceCodeTable());
    char sql[200];
    std::snprintf(sql, sizeof sql, "select Device_Code from %s where DeviceID=%d;", store::kDeviceCodeTable,
                  deviceNumber);
    store::Result codes = session.query(sql);
    std::string code = codes.first().text(0);
    if (code.empty()) return false;

    session.exec(store::schema::createStagingTable());
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%d-%d-%d", t.year, t.month, t.day);
    // Seconds are fixed at 0 so that a minute has one key. Numbers are not padded (8:05 becomes
    // "8:5:0"); the look-up and the insert must use the same text to match.
    std::snprintf(time, sizeof time, "%d:%d:0", t.hour, t.minute);
    std::snprintf(sql, sizeof sql,
                  "select TEMPHUMI_ID from %s where DEVICE_CODE=? and RECORD_DATE=? and RECORD_TIME=?;",
                  store::kStagingTable);
    store::Result existing = session.queryBound(sql, {code, std::string(date), std::string(time)});
    // A failed look-up also stops here: the insert is a "replace into", and a row already there
    // for this minute must stay as it is.
    if (!existing.ok || !existing.empty()) return false;

    std::string insert = std::string("replace into ") + store::kStagingTable +
                         " (DEVICE_CODE,RECORD_DATE,RECORD_TIME,TEMPERATURE,HUMIDTY,NOTE) values (?,?,?,'" +
                         store::formatTenths(value1) + "','" + store::formatTenths(value2) + "',?);";
    return session
        .execBound(insert,
                   {code, std::string(date), std::string(time), store::truncateChars(deviceName, 100)})
        .has_value();
}

}  // namespace acquisition
