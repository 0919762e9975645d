/*
 * Turns a server's query into answer records, either in pieces (DataQueryAnswer) or all at once
 * (runDataQuery). Both first resolve the query to record tables inside table.read and run their
 * SQL only after that has returned. In the pieced path the constructor fixes the tables, begin()
 * counts their rows, and nextFrame() takes records from buffer_, which readPiece() refills. table_
 * and after_ mark the place reached in the database, while sent_ against total_ decides which
 * frame is the last. begin() has to come first, because nextFrame() gives nothing while total_ is
 * zero.
 */
#include "data_query.h"

#include "store/session.h"

#include <algorithm>
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <map>

namespace network {

namespace {

// Zero padding makes the text sort in time order, which the comparisons in the SQL rely on.
// year1980 counts from 1980, so year 44, month 3, day 5, 7:09 gives "2024-03-05 07:09".
std::string minuteText(const TimeField& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", 1980 + t.year1980, t.month, t.day, t.hour,
                  t.minute);
    return buf;
}

// The device number goes into the answer records; the table number only names the SQL table to
// read.
struct Target {
    int number = 0;
    int tableNumber = 0;
};

std::vector<Target> targets(const QueryCommand& q, const acquisition::LineTableData& t) {
    std::vector<Target> out;
    // One device: the first open line that has it.
    t.forEachDevice([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& s) {
        // A closed line is passed over before the device number is compared, so a single-device
        // query can still find its device on a later open line.
        if (!l.portOpen) return;
        // The out.empty() test applies to single-device queries only. For all devices, equal
        // numbers on several lines are all returned here, and the callers settle which one counts.
        if (q.device != kAllDevices && (s.number != q.device || !out.empty())) return;
        out.push_back({s.number, acquisition::recordTableNumber(l.lineId, s.number)});
    });
    return out;
}

}  // namespace

DataQueryAnswer::DataQueryAnswer(const QueryCommand& query, const acquisition::LineTable& table)
    : query_(query) {
    // One table per device number, a later line's replacing an earlier one,
    // in ascending number.
    std::map<int, int> byNumber;
    for (const Target& t : table.read([&](const acquisition::LineTableData& d) { return targets(query, d); }))
        byNumber[t.number] = t.tableNumber;
    for (const auto& [number, tableNumber] : byNumber) tables_.push_back({number, tableNumber});
}

// Call this once per answer: total_ is added to, not reset.
bool DataQueryAnswer::begin() {
    if (tables_.empty() || !db_.open()) return false;
    std::vector<Table> counted;
    for (const Table& t : tables_) {
        store::Result r = db_.query("select count(*) from " + store::recordTableName(t.tableNumber) +
                                    " where RecordDataTime>='" + minuteText(query_.start) +
                                    "' and RecordDataTime<='" + minuteText(query_.end) + "';");
        // A table that fails is missing from the answer.
        if (!r.ok || r.empty()) continue;
        const auto n = static_cast<std::size_t>(r.first().toInt(0));
        if (n == 0) continue;
        total_ += n;
        counted.push_back(t);
    }
    // From here on table_ indexes only tables that contributed to total_, so readPiece() spends no
    // statement on empty or failing ones.
    tables_ = std::move(counted);
    return total_ > 0;
}

// Pages by time rather than by row offset: each statement starts where after_ left off. True means
// the caller should look at buffer_ and may call again; false means the tables are used up or a
// statement failed, which failed_ tells apart.
bool DataQueryAnswer::readPiece() {
    if (failed_) return false;
    while (table_ < tables_.size()) {
        const Table& t = tables_[table_];
        // The first piece of a table includes the start minute; later ones use a strict comparison
        // so the last row read does not come back. The ordering is needed because after_ is taken
        // from the last row of the piece.
        std::string sql = "Select * from " + store::recordTableName(t.tableNumber) + " where RecordDataTime" +
                          (after_.empty() ? ">='" + minuteText(query_.start) : ">'" + after_) +
                          "' and RecordDataTime<='" + minuteText(query_.end) +
                          "' order by RecordDataTime limit " + std::to_string(kPieceRows) + ";";
        store::Result r = db_.query(sql);
        if (!r.ok) {
            failed_ = true;
            return false;
        }
        for (const store::Row& row : r.rows) {
            // Set before the time is parsed, so a row with an unreadable time is left out of the
            // answer but still moves the position on.
            after_ = row.text(store::record_col::RecordDataTime);
            auto time = store::scanDateTime(after_);
            if (!time) continue;
            buffer_.push_back({t.number, timeField(*time),
                               readingValue(row.toDouble(store::record_col::CHL1)),
                               readingValue(row.toDouble(store::record_col::CHL2))});
        }
        // A full piece may have more behind it, so the table stays current. With exactly 720 rows,
        // two full pieces are read and a third statement returns nothing, which ends the table.
        if (r.rows.size() == kPieceRows) return true;
        ++table_;  // used up
        after_.clear();
        // With nothing buffered the loop goes straight on to the next table instead of returning
        // empty-handed.
        if (!buffer_.empty()) return true;
    }
    return false;
}

std::optional<Bytes> DataQueryAnswer::nextFrame(const StationId& id) {
    if (done_ || sent_ >= total_) return std::nullopt;
    // One record beyond the frame tells whether this frame is the last.
    while (buffer_.size() <= kMaxAnswerRecords && readPiece()) {
    }
    // Reached when fewer rows could be read than were counted, for instance because the database
    // failed.
    if (buffer_.empty()) {
        done_ = true;
        return std::nullopt;
    }
    // The third bound keeps out rows stored since the count: with 100 counted and 90 sent, at most
    // 10 more go out.
    const std::size_t n = std::min({kMaxAnswerRecords, buffer_.size(), total_ - sent_});
    std::vector<AnswerRecord> records(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    sent_ += n;
    // A database that failed midway ends the answer with what was read.
    const bool last = sent_ >= total_ || (buffer_.empty() && (failed_ || table_ >= tables_.size()));
    if (last) done_ = true;
    return answerFrame(id, records, last);
}

// There is no ordering or limit here, unlike the statement in readPiece(); rows come as the
// database returns them.
std::string dataQueryStatement(int tableNumber, const TimeField& from, const TimeField& to) {
    return "Select * from " + store::recordTableName(tableNumber) + " where RecordDataTime>='" +
           minuteText(from) + "' and RecordDataTime<='" + minuteText(to) + "';";
}

std::vector<AnswerRecord> runDataQuery(const QueryCommand& query, const acquisition::LineTable& table) {
    const std::vector<Target> devices =
        table.read([&](const acquisition::LineTableData& t) { return targets(query, t); });
    std::vector<AnswerRecord> records;
    if (devices.empty()) return records;
    store::Session db;
    if (!db.open()) return records;
    std::map<int, std::vector<store::Row>> kept;
    for (const Target& d : devices) {
        store::Result r = db.query(dataQueryStatement(d.tableNumber, query.start, query.end));
        // Only a successful statement replaces rows already kept under the number. If device 5 is
        // on two open lines and the later line's statement fails, the earlier line's rows stay in
        // the answer.
        if (r.ok) kept[d.number] = std::move(r.rows);
    }
    for (const auto& [number, rows] : kept) {
        for (const store::Row& row : rows) {
            auto time = store::scanDateTime(row.text(store::record_col::RecordDataTime));
            if (!time) continue;
            records.push_back({number, timeField(*time), readingValue(row.toDouble(store::record_col::CHL1)),
                               readingValue(row.toDouble(store::record_col::CHL2))});
        }
    }
    return records;
}

}  // namespace network
