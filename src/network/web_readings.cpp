/*
 * Turns one fetched device detail into live slot state, an alarm notice and a database record. The
 * reading's age is judged first, then the slot is found and updated inside one table write, which
 * copies out what the later steps need. Notice and record follow only for a fresh reading whose
 * record interval has passed.
 */
#include "web_readings.h"

#include "platform/clock.h"
#include "store/records.h"
#include "store/session.h"

namespace network {

// An enable of 0 switches the check off. With limits 10 and 30, a value of 10 or 30 already counts
// as out.
bool outOfLimits(int enable, float value, float lower, float upper) {
    return enable != 0 && (value <= lower || value >= upper);
}

StoredDetail WebReadings::store(long equipmentId, const DetailAnswer& detail, acquisition::LineTable& table,
                                acquisition::AcquisitionState& state, std::time_t now, const Poster& window) {
    StoredDetail out;
    const ChannelRecord& c0 = detail[0];
    std::time_t readAt = static_cast<std::time_t>(-1);
    if (c0.present) {
        readAt = platform::fromLocalTime({c0.year, c0.month, c0.day, c0.hour, c0.minute, c0.second});
        if (readAt != static_cast<std::time_t>(-1)) {
            out.dated = true;
            // Division truncates toward zero: a reading 90 seconds ahead gives -1, and the test
            // below still lets it through.
            out.ageMinutes = static_cast<int>((now - readAt) / 60);
            out.ahead = readAt - now > kMaxAheadSeconds;
            out.fresh = !out.ahead && out.ageMinutes <= freshness_;
        }
    }
    struct Found {
        acquisition::SlotRef ref;
        int recordNormal = 0;
        int viewKey = 0;
        WebAlarmNotice notice;
    };
    std::optional<Found> found = table.write([&](acquisition::LineTableData& t) -> std::optional<Found> {
        const acquisition::SlotRef at =
            t.findDeviceIf([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& s) {
                return l.isWebService() && s.devicePort == equipmentId;
            });
        if (!at.valid()) return std::nullopt;
        const acquisition::LineSlot& l = t.line(at.line);
        acquisition::DeviceSlot& s = t.device(at);
        s.status = out.fresh ? acquisition::DeviceStatus::Normal : acquisition::DeviceStatus::Stopped;
        // A failed poll brings no values: the last ones stay.
        if (detail[0].present) s.value1 = static_cast<float>(detail[0].value);
        if (detail[1].present) s.value2 = static_cast<float>(detail[1].value);
        if (out.fresh) s.lastReadTime = readAt;
        // A channel missing from this detail is judged by the value the slot already holds.
        if (out.fresh && (outOfLimits(s.enable1, s.value1, s.lower1, s.upper1) ||
                          outOfLimits(s.enable2, s.value2, s.lower2, s.upper2))) {
            out.alarm = true;
            s.status = acquisition::DeviceStatus::Alarm;
        }
        return Found{at, l.recordNormal, s.viewKey, {at.line, at.device, s.number, s.value1, s.value2}};
    });
    if (!found) return out;
    out.found = true;
    out.deviceNumber = found->notice.deviceNumber;
    // Takes effect from the next call, whichever device that is for: an interval of 10 minutes
    // admits readings up to 20 minutes old.
    freshness_ = 2 * found->recordNormal;
    state.lastUpdatedDevice.store(found->viewKey);
    if (!out.fresh) return out;

    // The interval is counted between reading times, so the same reading
    // fetched twice is stored once and an older one never after a newer.
    platform::LocalTime minute = platform::toLocalTime(readAt);
    minute.second = 0;
    const std::time_t readMinute = platform::fromLocalTime(minute);
    auto last = lastStored_.find(equipmentId);
    // With an interval of 5 and a last record at 10:00, a reading of 10:04:50 counts as 10:04 and
    // is skipped. The notice is then held back too, though the slot already shows the alarm.
    if (last != lastStored_.end() && (readMinute - last->second) / 60 < found->recordNormal) return out;
    if (out.alarm && window) {
        window(platform::Message(MSG_ALARM_NOTICE, out.deviceNumber, 0, found->notice));
        out.noticed = true;
    }
    store::Session db;
    if (!db.open()) return out;
    const int n = acquisition::recordTableNumber(acquisition::kWebServiceLineId, out.deviceNumber);
    if (store::records::createRecordTable(db, n) &&
        store::records::replaceWebReading(db, n, minute, found->notice.value1, found->notice.value2)) {
        // Noted only once the row is written, so a failed write leaves the interval open for the
        // next call.
        lastStored_[equipmentId] = readMinute;
        out.stored = true;
    }
    return out;
}

}  // namespace network
