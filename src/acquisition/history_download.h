// Downloading a logger's own record memory into its record table: the range
// is cut into pieces that never cross midnight (the host's getdata names the
// end by its time of day only), each piece into fetches of at most two hours
// (at most 120 one-minute records, which fit one answer), and the records of
// each answer are checked and inserted without overwriting a stored row.
#pragma once

#include "bus.h"

#include "store/session.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace acquisition {

inline constexpr int kFetchMinutes = 120;

struct TimeRange {
    std::time_t start = 0;
    std::time_t end = 0;
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// The day split of [start, end] (local time): one piece when both lie on one
// day; otherwise start to 23:59 of its day, every day between from 00:00 to
// 23:59, and the end's day from 00:00 to end. Empty when start > end.
std::vector<TimeRange> daySplit(std::time_t start, std::time_t end);

struct Fetch {
    std::time_t from = 0;
    int minutes = 0;
    friend bool operator==(const Fetch&, const Fetch&) = default;
};

// The fetches of one piece: two hours each while more than two hours are
// left, then the whole minutes that remain.
std::vector<Fetch> pieceFetches(std::time_t start, std::time_t end);

// The six start bytes of UpLoadDll: year - 2000, month, day, hour, minute,
// second of `from`.
void uploadStartBytes(std::time_t from, unsigned char out[6]);

// One record of an answer, checked: the time as the statement writes it
// ("2014-09-17 10:25:00") and both values in tenths.
struct HistoryRecord {
    std::string time;
    int tenths1 = 0;
    int tenths2 = 0;
    friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

struct ParsedAnswer {
    std::vector<HistoryRecord> records;
    int skipped = 0;  // records with an implausible date or time
};

// Reads records "time,value1,value2\r\n" from the start of the answer until
// one lacks a separator within its line. A record is skipped unless its time
// has all five fields and reads as year 2013..2099, month 1..12, day 1..31,
// hour 0..23, minute 0..59, and both values are numbers.
ParsedAnswer parseHistoryAnswer(std::string_view answer);

// A record value as tenths: the decimal text truncated toward zero to one
// decimal, kept within the signed 16-bit range; 0 for a text that is not a
// number.
int valueTenths(std::string_view text);

struct PieceResult {
    int fetches = 0;
    int received = 0;      // plausible records in the answers
    int stored = 0;        // new rows
    int skipped = 0;       // implausible records
    int failed = 0;        // inserts that did not run
    int continued = 0;     // fetches again after an answer that ended before its range
    std::time_t last = 0;  // time of the latest record received, 0 when none
    PieceResult& operator+=(const PieceResult& o);
};

// The AlarmSign text a fetched record is stored with ("0" when it is none).
using RecordSign = std::function<std::string(std::time_t minute, double channel1, double channel2)>;

// Fetches [from, from + minutes] (both ends included) of device `number`
// and inserts its records into record table n through `db`. An answer whose
// last record lies before the end (cut short on the line, or held to the
// host's record limit) is continued from the minute after that record until
// an answer is empty or reaches the end. Without `sign` records carry "0".
PieceResult fetchRange(Bus& bus, store::Session& db, int port, int hostAddress, int number, int n,
                       std::time_t from, int minutes, const std::atomic<bool>& stop,
                       const RecordSign& sign = {});

// Fetches one piece of device `number` at its host and inserts the records
// into record table n (which must exist), in a database session of its own.
// Ends early, between fetches, once `stop` is set.
PieceResult downloadPiece(Bus& bus, int port, int hostAddress, int number, int n, const TimeRange& piece,
                          const std::atomic<bool>& stop);

}  // namespace acquisition
