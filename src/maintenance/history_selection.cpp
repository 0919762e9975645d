/*
 * Turns stored devices and ticked rows into the slots and batches of a history download, and words
 * its progress. The device list carries the line id and number by which selectSlots finds a ticked
 * row in the line table. Batches are plain index ranges, so they stay right only while the
 * selection keeps its order and size. Nothing is kept between calls; the caller owns the dots.
 */
#include "history_selection.h"

#include "store/session.h"
#include "store/tables.h"

#include <algorithm>

namespace maintenance {

std::vector<DataPageDevice> readDataPageDevices(store::Session& session) {
    std::vector<DataPageDevice> out;
    store::Result devices =
        session.query(std::string("select *  from ") + store::kDeviceTable + " where DeviceEraseSign=0;");
    // A failed query gives the same empty list as a station without devices.
    if (!devices.ok) return out;
    for (const store::Row& row : devices.rows) {
        namespace d = store::device_col;
        DataPageDevice dev;
        dev.lineId = row.toInt(d::LineID);
        if (dev.lineId == acquisition::kWebServiceLineId) continue;
        dev.name = row.text(d::DeviceName);
        dev.number = row.toInt(d::DeviceNumber);
        dev.deviceid = row.toInt(d::deviceid);
        dev.lineName = kUnknownLineText;
        // An erased or missing line, like a failed query, leaves the device listed with the
        // unknown text and address 0.
        store::Result line = session.queryBound(
            std::string("select *  from ") + store::kLineTable + " where EraseSign=0 and lineid=?;",
            {dev.lineId});
        if (line.ok && !line.empty()) {
            dev.lineName = line.first().text(store::line_col::lineName);
            dev.modularAddr = line.first().toInt(store::line_col::ModularAddr);
        }
        out.push_back(std::move(dev));
    }
    return out;
}

std::optional<std::string> rangeRefusal(std::time_t start, std::time_t end, bool weekLimit) {
    if (start >= end) return std::string(kStartAfterEndText);
    // The division drops the part day: 691199 seconds count as 7 days and pass, 691200 count as 8
    // and are refused.
    if (weekLimit && (end - start) / 86400 > kMaxDownloadDays) return std::string(kOverAWeekText);
    return std::nullopt;
}

Selection selectSlots(const acquisition::LineTableData& table, const std::vector<TickedRow>& ticked) {
    Selection s;
    for (const TickedRow& t : ticked) {
        const acquisition::SlotRef ref = table.findDevice(t.lineId, t.number);
        if (ref.valid()) {
            // Both lists grow together, so refs[i] always belongs to list row rows[i].
            s.refs.push_back(ref);
            s.rows.push_back(t.row);
        } else {
            s.notLoaded.push_back(t.row);
        }
    }
    return s;
}

std::vector<Batch> batchesOf(std::size_t entries) {
    std::vector<Batch> out;
    const auto size = static_cast<std::size_t>(acquisition::kHistoryProgressEntries);
    // Were the limit 100, 250 entries would give {0,100}, {100,100}, {200,50}; no entries give no
    // batch.
    for (std::size_t first = 0; first < entries; first += size)
        out.push_back({first, std::min(size, entries - first)});
    return out;
}

std::string statusText(int progress, const std::string& dots) {
    switch (progress) {
        case acquisition::kHistoryDownloading: return kDownloadingText + dots;
        case acquisition::kHistoryDone: return kDownloadDoneText;
        case acquisition::kHistoryFailed: return kDownloadFailedText;
        default: return {};
    }
}

void advanceDots(std::string& dots) {
    // Six dots are shown for one step before the clear, so the cycle has seven steps.
    if (dots.size() >= 6)
        dots.clear();
    else
        dots += '.';
}

}  // namespace maintenance
