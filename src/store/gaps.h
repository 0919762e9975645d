// The gap list: ranges of minutes per device whose records are missing from
// the device's record table and are still to be fetched from the logger's
// own memory. A gap stays open until its records are stored or the memory
// proved to hold nothing for it; it survives a restart of the station.
#pragma once

#include "session.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace store::gaps {

inline constexpr const char* kGapTable = "ClemvorGapTable";

// NotRecorded: shorter than the logger's record interval, and the logger
// holds nothing for it (it was not due to record in those minutes).
enum class GapState : int { Open = 0, Refilled = 1, Lost = 2, NotRecorded = 3 };

struct Gap {
    int id = 0;
    int lineId = 0;
    int deviceNumber = 0;
    std::time_t from = 0;  // first missing minute
    std::time_t to = 0;    // last missing minute
    std::time_t next = 0;  // first minute not yet fetched
    int received = 0;      // records the logger handed out for it so far
};

std::string createGapTable();

// Enters [from, to] (whole minutes, local time) for the device. An open gap
// of the device that overlaps or touches it is widened instead, so that a
// range is never fetched twice. False when the statement failed (the caller
// must then keep what the gap would replace).
bool openGap(Session& session, int lineId, int deviceNumber, std::time_t from, std::time_t to);

// Open gaps, oldest entry first; empty also when the query failed.
std::vector<Gap> openGaps(Session& session);
// The same, empty optional when the query failed.
std::optional<std::vector<Gap>> readOpenGaps(Session& session);
// How many gaps are open; nullopt when the statement failed.
std::optional<std::size_t> countOpenGaps(Session& session);

// The gap was fetched up to `next` (exclusive) and `received` more records came.
bool advanceGap(Session& session, int id, std::time_t next, int received);

bool closeGap(Session& session, int id, GapState state);

// Statements for a caller that keeps the open gaps in memory and merges
// there: a new open gap, its id (0 when the statement failed).
int insertGap(Session& session, int lineId, int deviceNumber, std::time_t from, std::time_t to);
// Sets an open gap's range and the first minute still to fetch.
bool widenGap(Session& session, int id, std::time_t from, std::time_t to, std::time_t next);
// Gives the device's open gaps its new number (the caller's transaction).
bool moveOpenGaps(Session& session, int lineId, int oldNumber, int newNumber);

}  // namespace store::gaps
