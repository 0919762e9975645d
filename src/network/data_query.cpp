/*
 * Answers a data query from the stored records: the line table gives the record tables to search,
 * each is queried for the time range, and the rows become answer records. A closed line, a failed
 * query or an unreadable time just leaves records out, so an empty result is not reported as an
 * error.
 */
#include "data_query.h"

#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <map>

namespace network {

namespace {

// Years count from 1980, so year1980 = 45 gives 2025. The zero padding makes text order equal time
// order, which the comparison in the statement relies on.
std::string minuteText(const TimeField& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", 1980 + t.year1980, t.month, t.day, t.hour, t.minute);
    return buf;
}

struct Target {
    int number = 0;
    int tableNumber = 0;
};

std::vector<Target> targets(const QueryCommand& q, const acquisition::LineTableData& t) {
    std::vector<Target> out;
    for (int i = 0; i < std::min(t.lineCount, acquisition::kLineSlots); ++i) {
        const acquisition::LineSlot& l = t.lines[static_cast<std::size_t>(i)];
        if (!l.portOpen) continue;
        bool found = false;
        for (int d = 0; d < std::min(l.deviceCount, acquisition::kDeviceSlots); ++d) {
            const acquisition::DeviceSlot& s = l.devices[static_cast<std::size_t>(d)];
            if (s.number == 0) continue;
            if (q.device != kAllDevices && s.number != q.device) continue;
            out.push_back({s.number, acquisition::recordTableNumber(l.lineId, s.number)});
            found = true;
        }
        // A single device is looked for up to the first open line that has it; a query for all
        // devices goes through every open line.
        if (found && q.device != kAllDevices) break;
    }
    return out;
}

}  // namespace

std::string dataQueryStatement(int tableNumber, const TimeField& from, const TimeField& to) {
    return "Select * from " + store::recordTableName(tableNumber) + " where RecordDataTime>='" + minuteText(from) +
           "' and RecordDataTime<='" + minuteText(to) + "';";
}

std::vector<AnswerRecord> runDataQuery(const QueryCommand& query, const acquisition::LineTable& table) {
    // Only numbers are copied out of the line table, so the database work starts after read() has
    // returned.
    const std::vector<Target> devices = table.read([&](const acquisition::LineTableData& t) { return targets(query, t); });
    std::vector<AnswerRecord> records;
    if (devices.empty()) return records;
    store::Session db;
    if (!db.open()) return records;
    // The map orders the answer by ascending device number, whatever the order of the lines.
    std::map<int, std::vector<store::Row>> kept;
    for (const Target& d : devices) {
        store::Result r = db.query(dataQueryStatement(d.tableNumber, query.start, query.end));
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
