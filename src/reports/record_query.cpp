/*
 * Turns a device number and a time range into SQL, runs it through a store session and converts
 * the rows. Readings pass one at a time through forEachReading, on which fetchReadings builds its
 * progress reports and cancellation; alarm records come as one complete result. From both fetch
 * functions an empty optional means failure or cancellation, while an empty vector means that no
 * row was kept.
 */
#include "record_query.h"

#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <algorithm>

namespace reports {

namespace {

// Both bounds are inclusive, so a reading stamped exactly at either end belongs to the range.
std::string rangeCondition(const TimeRange& r) {
    return " where RecordDataTime>='" + timeText(r.from) + "' and RecordDataTime<='" + timeText(r.to) + "'";
}

}  // namespace

std::string readingsStatement(int n, const TimeRange& range) {
    return "Select * from " + store::recordTableName(n) + rangeCondition(range) +
           " order by RecordDataTime DESC;";
}

std::string alarmsStatement(int n, const TimeRange& range) {
    return store::records::alarmsInRangeStatement(n, range.from, range.to);
}

bool forEachReading(store::Session& session, int n, const TimeRange& range,
                    const std::function<bool(const Reading&)>& each) {
    return session.queryWhile(readingsStatement(n, range), [&](const store::RowView& f) {
        auto r = readingFromRow(f);
        // A row that does not convert is skipped by returning true; only the caller's own false is
        // passed on.
        return !r || each(*r);
    });
}

std::optional<RecordSet> fetchReadings(store::Session& session, int n, const TimeRange& range,
                                       const Progress& progress, const std::atomic<bool>* cancel,
                                       std::uint64_t step, std::int64_t oldest) {
    const std::int64_t to = civilSeconds(range.to);
    const std::int64_t from = std::max(civilSeconds(range.from), oldest);
    // At least 1, so that the division below is defined when both ends fall on the same second or
    // the range is reversed.
    const double span = static_cast<double>(std::max<std::int64_t>(to - from, 1));
    if (progress) progress(0, 0.0);
    RecordSet rows;
    bool ok = forEachReading(session, n, range, [&](const Reading& r) {
        rows.push_back(r);
        if (rows.size() % step == 0) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return false;
            // With a span of 1000 seconds, a row 250 seconds older than the end gives 0.25.
            if (progress)
                progress(rows.size(), std::clamp(static_cast<double>(to - r.time) / span, 0.0, 1.0));
        }
        return true;
    });
    // Looking at cancel again catches a request made after the last multiple of step, which the
    // callback did not see.
    if (!ok || (cancel && cancel->load())) return std::nullopt;
    if (progress) progress(rows.size(), 1.0);
    rows.shrink_to_fit();
    return rows;
}

std::optional<std::vector<AlarmRecord>> fetchAlarmRecords(store::Session& session, int n,
                                                          const TimeRange& range) {
    namespace col = store::record_col;
    store::Result r = session.query(alarmsStatement(n, range));
    if (!r.ok) return std::nullopt;
    std::vector<AlarmRecord> out;
    out.reserve(r.rows.size());
    for (const store::Row& row : r.rows) {
        AlarmRecord a;
        a.time = row.text(col::RecordDataTime);
        a.channel1 = row.toDouble(col::CHL1);
        a.channel2 = row.toDouble(col::CHL2);
        a.alarmBits = row.toInt(col::AlarmSign);
        a.refilled = store::records::isRefilledSign(row.text(col::AlarmSign));
        a.acknowledged = row.toInt(col::checksign) != 0;
        a.userName = row.text(col::user_name);
        a.note = row.text(col::checkevent);
        out.push_back(std::move(a));
    }
    return out;
}

std::string alarmEventText(int bits) {
    namespace rec = store::records;
    std::string text;
    // The low bit wins when both are set, so a channel adds at most one phrase.
    if (bits & rec::kChannel1Low)
        text += "通道一下限超标  ";
    else if (bits & rec::kChannel1High)
        text += "通道一上限超标  ";
    if (bits & rec::kChannel2Low)
        text += "通道二下限超标  ";
    else if (bits & rec::kChannel2High)
        text += "通道二上限超标  ";
    return text;
}

std::string alarmEventText(int bits, bool refilled) {
    std::string text = alarmEventText(bits);
    // Without limit bits the text stays empty, even for a refilled record.
    if (refilled && !text.empty()) text += store::records::kRefilledNote;
    return text;
}

}  // namespace reports
