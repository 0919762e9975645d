/*
 * Keeps spans of time still to be fetched from a device as rows of one table, open while GapState
 * is 0. openGap records a span, joining it to an open row that it overlaps or touches. A reader
 * lists the open rows, moves RefillFrom on with advanceGap as data arrives and ends with closeGap,
 * after which the row is no longer listed. insertGap and widenGap write what they are given,
 * without looking for neighbours.
 */
#include "gaps.h"

#include "sql_text.h"

#include <algorithm>
#include <cstdio>

namespace store::gaps {

namespace {

// Drops the seconds, so 10:07:45 is stored as 10:07:00. Times written or compared here pass
// through this, which keeps the table on whole minutes.
std::string timeText(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    lt.second = 0;
    return formatDateTime(lt);
}

// A value that cannot be read as a time becomes 0, the epoch.
std::time_t timeOf(const Row& row, std::size_t column) {
    auto t = row.toTime(column);
    return t ? platform::fromLocalTime(*t) : 0;
}

constexpr std::time_t kMinute = 60;

}  // namespace

// The key starts with GapState, so it serves both the queries by state alone and openGap's search
// by state, line and device.
std::string createGapTable() {
    return std::string("Create Table if not exists ") + kGapTable +
           " (GapID int auto_increment not null primary key, LineID int not null, DeviceNumber int not null,"
           " GapFrom datetime not null, GapTo datetime not null, RefillFrom datetime not null,"
           " GapState int not null default 0, Received int not null default 0,"
           " key GapOpen (GapState, LineID, DeviceNumber))";
}

bool openGap(Session& session, int lineId, int deviceNumber, std::time_t from, std::time_t to) {
    // An empty span counts as success and writes nothing; equal ends are still recorded.
    if (to < from) return true;
    char sql[300];
    std::snprintf(sql, sizeof sql,
                  "select GapID,GapFrom,GapTo,RefillFrom from %s where GapState=0 and LineID=%d and "
                  "DeviceNumber=%d and GapFrom<=? and GapTo>=? order by GapID;",
                  kGapTable, lineId, deviceNumber);
    // The minute on either side also joins spans that merely touch. With a row 10:00 to 10:10, a
    // new span from 10:11 searches for GapTo >= 10:10 and finds it; one from 10:12 searches for
    // 10:11 and gets a row of its own.
    Result near = session.queryBound(sql, {timeText(to + kMinute), timeText(from - kMinute)});
    if (!near.ok) return false;
    if (near.empty()) {
        std::snprintf(sql, sizeof sql,
                      "insert into %s (LineID,DeviceNumber,GapFrom,GapTo,RefillFrom,GapState,Received) "
                      "values(%d,%d,?,?,?,0,0);",
                      kGapTable, lineId, deviceNumber);
        return session.execBound(sql, {timeText(from), timeText(to), timeText(from)}).has_value();
    }
    // Widen the first one; fetching starts again where the new part begins
    // when that lies before what was fetched already.
    const Row& g = near.rows.front();
    std::time_t newFrom = std::min(from, timeOf(g, 1));
    std::time_t newTo = std::max(to, timeOf(g, 2));
    // With RefillFrom at 10:08, a span from 10:11 leaves it there, while one from 10:05 moves it
    // back to 10:05, so those minutes are fetched again.
    std::time_t next = std::min(timeOf(g, 3), from);
    std::snprintf(sql, sizeof sql, "update %s set GapFrom=?,GapTo=?,RefillFrom=? where GapID=%d;", kGapTable,
                  g.toInt(0));
    // The max keeps RefillFrom from lying before the start of the gap, for instance when the
    // stored value was unreadable and came back as 0.
    return session.execBound(sql, {timeText(newFrom), timeText(newTo), timeText(std::max(next, newFrom))})
        .has_value();
}

// A failed query looks like an empty list here; use readOpenGaps where the difference matters.
std::vector<Gap> openGaps(Session& session) { return readOpenGaps(session).value_or(std::vector<Gap>{}); }

std::optional<std::vector<Gap>> readOpenGaps(Session& session) {
    Result r = session.query(
        std::string("select GapID,LineID,DeviceNumber,GapFrom,GapTo,RefillFrom,Received from ") + kGapTable +
        " where GapState=0 order by GapID;");
    if (!r.ok) return std::nullopt;
    std::vector<Gap> out;
    out.reserve(r.rows.size());
    // The indexes follow the select list above, and the values follow the field order of Gap, so
    // all three change together.
    for (const Row& row : r.rows)
        out.push_back({row.toInt(0), row.toInt(1), row.toInt(2), timeOf(row, 3), timeOf(row, 4),
                       timeOf(row, 5), row.toInt(6)});
    return out;
}

// Zero means that no gap is open; a failed query gives no value instead.
std::optional<std::size_t> countOpenGaps(Session& session) {
    Result r = session.query(std::string("select count(*) from ") + kGapTable + " where GapState=0;");
    if (!r.ok || r.empty()) return std::nullopt;
    return static_cast<std::size_t>(r.first().toDouble(0));
}

// received is the number for this step, not a total, as the statement adds it to the stored count.
// RefillFrom is overwritten with next, and the gap stays open even when next has passed GapTo,
// until closeGap is called.
bool advanceGap(Session& session, int id, std::time_t next, int received) {
    char sql[160];
    std::snprintf(sql, sizeof sql, "update %s set RefillFrom=?,Received=Received+%d where GapID=%d;",
                  kGapTable, received, id);
    return session.execBound(sql, {timeText(next)}).has_value();
}

// The row is kept with its times and count; only its state changes.
bool closeGap(Session& session, int id, GapState state) {
    char sql[120];
    std::snprintf(sql, sizeof sql, "update %s set GapState=%d where GapID=%d;", kGapTable,
                  static_cast<int>(state), id);
    return session.exec(sql);
}

// Returns the new GapID, or 0 when the insert failed. Fetching starts at the beginning of the
// span.
int insertGap(Session& session, int lineId, int deviceNumber, std::time_t from, std::time_t to) {
    char sql[200];
    std::snprintf(sql, sizeof sql,
                  "insert into %s (LineID,DeviceNumber,GapFrom,GapTo,RefillFrom,GapState,Received) "
                  "values(%d,%d,?,?,?,0,0);",
                  kGapTable, lineId, deviceNumber);
    if (!session.execBound(sql, {timeText(from), timeText(to), timeText(from)})) return 0;
    // Has to be read before the session runs another insert, which would replace the id.
    return static_cast<int>(session.lastInsertId());
}

// Unlike openGap it takes no minimum or maximum with the stored row, so the caller must pass the
// complete new bounds and a RefillFrom that fits them.
bool widenGap(Session& session, int id, std::time_t from, std::time_t to, std::time_t next) {
    char sql[120];
    std::snprintf(sql, sizeof sql, "update %s set GapFrom=?,GapTo=?,RefillFrom=? where GapID=%d;", kGapTable,
                  id);
    return session.execBound(sql, {timeText(from), timeText(to), timeText(next)}).has_value();
}

// Only open gaps follow the device to its new number; closed ones keep the number they were
// recorded under.
bool moveOpenGaps(Session& session, int lineId, int oldNumber, int newNumber) {
    char sql[160];
    std::snprintf(sql, sizeof sql,
                  "update %s set DeviceNumber=%d where GapState=0 and LineID=%d and DeviceNumber=%d;",
                  kGapTable, newNumber, lineId, oldNumber);
    return session.exec(sql);
}

}  // namespace store::gaps
