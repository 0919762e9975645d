// The data query of the station link: the stored readings of one device or
// of every device of the open lines over a time range, as answer records.
#pragma once

#include "link_frames.h"

#include "acquisition/line_table.h"
#include "store/session.h"

#include <deque>
#include <optional>
#include <string>

namespace network {

// The statement for one record table: from and to as "%Y-%m-%d %H:%M".
std::string dataQueryStatement(int tableNumber, const TimeField& from, const TimeField& to);

// Walks the open lines and all their device slots; results are kept per
// full device number (a later line's device of the same number replaces an
// earlier one), in ascending device number, rows in the order returned. A
// single-device query stops at the first line that has the device. Devices
// whose statement fails are missing; no database gives no records.
std::vector<AnswerRecord> runDataQuery(const QueryCommand& query, const acquisition::LineTable& table);

// The same answer read from the database in pieces, so that a query over
// years holds at most one piece in memory and the upload thread can send
// uploads between its frames. The rows are counted first: the frame that
// brings the count home (or the last row, should rows have gone meanwhile)
// carries "%OK\n"; rows stored after the count are not sent.
//
//   DataQueryAnswer a(query, table);
//   if (a.begin()) while (auto f = a.nextFrame(id)) send(*f);
class DataQueryAnswer {
public:
    static constexpr std::size_t kPieceRows = 360;

    DataQueryAnswer(const QueryCommand& query, const acquisition::LineTable& table);
    // Opens the database and counts; false when there is nothing to send
    // (no rows, no devices, no database).
    bool begin();
    std::size_t total() const { return total_; }
    std::size_t sent() const { return sent_; }
    // Empty once the answer is complete, or when the database failed
    // midway (then failed() is true).
    std::optional<Bytes> nextFrame(const StationId& id);
    bool failed() const { return failed_; }

private:
    struct Table {
        int number = 0;
        int tableNumber = 0;
    };
    // Reads the next piece of the current table into buffer_; false when
    // the tables are used up.
    bool readPiece();

    QueryCommand query_;
    std::vector<Table> tables_;
    store::Session db_;
    std::size_t table_ = 0;
    std::string after_;  // the last RecordDataTime read from the current table
    std::deque<AnswerRecord> buffer_;
    std::size_t total_ = 0, sent_ = 0;
    bool done_ = false, failed_ = false;
};

}  // namespace network
