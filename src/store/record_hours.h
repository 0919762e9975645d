// Per-hour extremes of the record tables, kept beside the rows so that a
// chart over a year reads 8,760 hour rows instead of half a million
// readings. Every writer of store/records.h refreshes the hour of the row it
// wrote in the same transaction; a reader trusts a table's hours only while
// the state row written when they were last built from the whole table
// still describes that table (the same table, not one dropped and made
// again, renamed in by a restore or loaded by hand), and builds them again
// otherwise.
//
//   if (record_hours::ready(session, n))   // the hours of table n may be used
//       ... select ... from Clemvorhourtable where TableNo=n ...
#pragma once

#include "session.h"

#include "platform/clock.h"

#include <functional>
#include <optional>
#include <string>

namespace store::record_hours {

// One row per record table and hour that held rows: TableNo, HourTime
// ("YYYY-MM-DD HH:00:00"), FirstTime, LastTime, RowCount, and Min1, Max1,
// Min2, Max2 over the channel values that are not the missing reading
// (NULL when the hour has none). An hour whose rows are gone keeps a row
// with RowCount 0.
inline constexpr const char* kHourTable = "Clemvorhourtable";
// One row per record table whose hours were built from all its rows:
// TableNo, TableCreated (the record table's creation time then) and
// BuiltAt (when the build started), both as the server's unix time.
inline constexpr const char* kHourStateTable = "Clemvorhourstatetable";

std::string createHourTable();
std::string createHourStateTable();

// The hour that holds t, as its HourTime text.
std::string hourText(const platform::LocalTime& t);

// Recomputes the hour of table n that holds t from its rows. True also when
// no hour table exists yet (nothing to keep: a build makes it).
bool refreshHour(Session& session, int n, const platform::LocalTime& t);

// Runs write (nullopt: failed; false: nothing changed; true: the row at t
// changed) and, when it changed something, the refresh of t's hour, in one
// transaction (a savepoint of the caller's when one is open): both or
// neither are stored. The write's answer, nullopt when anything failed.
std::optional<bool> writeWithHour(Session& session, int n, const platform::LocalTime& t,
                                  const std::function<std::optional<bool>()>& write);

// Whether the hours of table n describe its rows now; builds them when not.
// False when the table does not exist, cannot be seen in the server's
// catalogue, or the hours cannot be built (a read-only account).
bool ready(Session& session, int n);

// Builds the hours of table n from all its rows.
bool rebuild(Session& session, int n);

// Forgets the hours of table n (its table is dropped).
bool forget(Session& session, int n);

}  // namespace store::record_hours
