#include "record_hours.h"

#include "records.h"
#include "sql_text.h"
#include "tables.h"

#include <cstdio>
#include <mutex>

namespace store::record_hours {

namespace {

// The aggregate columns of an hour over the record rows the condition keeps,
// in the hour table's column order after TableNo and HourTime.
constexpr const char* kHourFigures =
    "min(RecordDataTime),max(RecordDataTime),count(*),min(nullif(CHL1,1000)),max(nullif(CHL1,1000)),"
    "min(nullif(CHL2,1000)),max(nullif(CHL2,1000))";
constexpr const char* kHourColumns = "(TableNo,HourTime,FirstTime,LastTime,RowCount,Min1,Max1,Min2,Max2)";
constexpr const char* kHourUpdate =
    " on duplicate key update "
    "FirstTime=values(FirstTime),LastTime=values(LastTime),RowCount=values(RowCount),"
    "Min1=values(Min1),Max1=values(Max1),Min2=values(Min2),Max2=values(Max2)";

// The server keeps table names in lower case (it compares them without regard to case).
std::string catalogueName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Creation time of a table of the current database as unix time; empty when
// the catalogue has no such table or the statement failed.
std::optional<long long> createdAt(Session& session, const std::string& table) {
    Result r = session.query(
        "select unix_timestamp(CREATE_TIME) from information_schema.TABLES where TABLE_SCHEMA=database() and "
        "TABLE_NAME='" +
        catalogueName(table) + "'");
    if (!r.ok || r.empty() || r.first().isNull(0)) return std::nullopt;
    return std::atoll(r.first().text(0).c_str());
}

// One build at a time per process: two charts opened together would do the
// same work twice.
std::mutex& buildMutex() {
    static std::mutex m;
    return m;
}

bool valid(Session& session, int n) {
    Result state = session.query(std::string("select TableCreated,BuiltAt from ") + kHourStateTable +
                                 " where TableNo=" + std::to_string(n));
    if (!state.ok || state.empty()) return false;
    const long long tableCreated = std::atoll(state.first().text(0).c_str());
    const long long builtAt = std::atoll(state.first().text(1).c_str());
    const std::optional<long long> table = createdAt(session, recordTableName(n));
    const std::optional<long long> hours = createdAt(session, kHourTable);
    // The same record table as at the build (one made again within the
    // second of a build would look the same: such a build does not count),
    // and the hour table not replaced since.
    return table && hours && *table == tableCreated && builtAt > tableCreated && builtAt >= *hours;
}

}  // namespace

std::string createHourTable() {
    return std::string("Create Table if not exists ") + kHourTable +
           " (TableNo int not null, HourTime datetime not null, FirstTime datetime, LastTime datetime, "
           "RowCount int not null, Min1 float, Max1 float, Min2 float, Max2 float, primary key "
           "(TableNo,HourTime))";
}

std::string createHourStateTable() {
    return std::string("Create Table if not exists ") + kHourStateTable +
           " (TableNo int not null primary key, TableCreated bigint not null, BuiltAt bigint not null)";
}

std::string hourText(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00:00", t.year, t.month, t.day, t.hour);
    return text;
}

bool refreshHour(Session& session, int n, const platform::LocalTime& t) {
    const std::string hour = hourText(t);
    const bool ok = session.exec(std::string("insert into ") + kHourTable + kHourColumns + " select " +
                                 std::to_string(n) + ",'" + hour + "'," + kHourFigures + " from " +
                                 recordTableName(n) + " where RecordDataTime>='" + hour +
                                 "' and RecordDataTime<'" + hour + "'+interval 1 hour" + kHourUpdate);
    return ok || isMissingDatabaseOrTable(session.lastErrorNumber());
}

std::optional<bool> writeWithHour(Session& session, int n, const platform::LocalTime& t,
                                  const std::function<std::optional<bool>()>& write) {
    // Within a caller's transaction, a savepoint of it: starting one would
    // commit the caller's.
    const bool nested = session.inTransaction();
    if (!session.exec(nested ? "savepoint record_hour" : "start transaction")) return std::nullopt;
    std::optional<bool> changed = write();
    if (!changed || (*changed && !refreshHour(session, n, t)) ||
        !session.exec(nested ? "release savepoint record_hour" : "commit")) {
        session.exec(nested ? "rollback to savepoint record_hour" : "rollback");
        return std::nullopt;
    }
    return changed;
}

bool rebuild(Session& session, int n) {
    if (!session.exec(createHourStateTable()) || !session.exec(createHourTable())) return false;
    const std::string no = std::to_string(n);
    const std::string table = recordTableName(n);
    // The table's creation time and the start, both before the rows are read:
    // a row written meanwhile is in the build or refreshes its hour itself.
    Result now = session.query("select unix_timestamp()");
    const std::optional<long long> created = createdAt(session, table);
    if (!now.ok || now.empty() || !created) return false;
    const std::string builtAt = now.first().text(0);
    return session.exec(std::string("delete from ") + kHourStateTable + " where TableNo=" + no) &&
           session.exec(std::string("delete from ") + kHourTable + " where TableNo=" + no) &&
           session.exec(std::string("insert into ") + kHourTable + kHourColumns + " select " + no +
                        ",date_format(RecordDataTime,'%Y-%m-%d %H:00:00')," + kHourFigures + " from " +
                        table + " group by 2" + kHourUpdate) &&
           session.exec(std::string("insert into ") + kHourStateTable + " values(" + no + "," +
                        std::to_string(*created) + "," + builtAt + ")");
}

bool ready(Session& session, int n) {
    if (valid(session, n)) return true;
    std::lock_guard lock(buildMutex());
    // Another request may have built them meanwhile.
    if (valid(session, n)) return true;
    return rebuild(session, n) && valid(session, n);
}

bool forget(Session& session, int n) {
    const std::string no = std::to_string(n);
    for (const char* table : {kHourStateTable, kHourTable})
        if (!session.exec(std::string("delete from ") + table + " where TableNo=" + no) &&
            !isMissingDatabaseOrTable(session.lastErrorNumber()))
            return false;
    return true;
}

}  // namespace store::record_hours
