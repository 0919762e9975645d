/*
 * Gathers the latest readings that have not been collected yet and packs them into upload frames.
 * collect walks every line and entry, compares each reading with the number and time remembered in
 * sent_, and takes the new ones. Probe types come from a map built once per call, which decides
 * how uploadFrame sends channel 2.
 */
#include "reading_upload.h"

#include <algorithm>
#include <map>

namespace network {

namespace {

TimeField timeOf(const acquisition::LatestReading& r) {
    return {r.year1980, r.month, r.day, r.hour, r.minute};
}

// (line slot, number) -> probe type of the line's first slot with the
// number, built once per upload.
std::map<std::pair<int, int>, int> probeTypes(const acquisition::LineTableData& t) {
    std::map<std::pair<int, int>, int> types;
    t.forEachDevice(
        [&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& s, acquisition::SlotRef at) {
            // try_emplace keeps the first slot when a number occurs twice on a line; slots of a
            // line with id 0 are left out.
            if (l.lineId != 0) types.try_emplace({at.line, s.number}, s.probeType);
        });
    return types;
}

}  // namespace

int probeTypeOf(const acquisition::LineTableData& table, int line, int number) {
    auto types = probeTypes(table);
    auto it = types.find({line, number});
    return it == types.end() ? -1 : it->second;
}

int probeTypeOf(const acquisition::LineTableData& table, int number) {
    for (const auto& [key, type] : probeTypes(table))
        if (key.second == number) return type;  // the map is in line order
    return -1;
}

std::vector<Bytes> ReadingUpload::collect(acquisition::LatestReadings& readings,
                                          const acquisition::LineTable& table, const StationId& id) {
    const auto types = table.read([](const acquisition::LineTableData& t) { return probeTypes(t); });
    std::vector<Bytes> frames;
    std::vector<UploadItem> items;
    TimeField first;
    lastItems_ = 0;
    auto flush = [&] {
        if (items.empty()) return;
        frames.push_back(uploadFrame(id, first, items));
        lastItems_ += items.size();
        items.clear();
    };
    for (int line = 0; line < acquisition::LatestReadings::kLines; ++line) {
        for (int i = 0; i < kEntries; ++i) {
            Sent& sent = sent_[static_cast<std::size_t>(line)][static_cast<std::size_t>(i)];
            acquisition::LatestReading e = readings.get(line, i);
            // A reading counts as new by number and time to the minute, so a changed value within
            // the same minute is not sent again.
            if (e.number == 0 || (e.number == sent.number && timeOf(e) == sent.time)) continue;
            e = readings.take(line, i);  // the newest value, should the thread have written since
            if (e.number == 0) continue;
            // A frame carries one time, that of its first item; after a flush the next item sets
            // it anew.
            if (items.empty()) first = timeOf(e);
            auto type = types.find({line, e.number});
            items.push_back({e.number, type == types.end() ? -1 : type->second, e.tenths1, e.tenths2});
            // Remembered as soon as the item is packed, not when a frame is delivered, so a later
            // call does not return the same reading again.
            sent = {e.number, timeOf(e)};
            if (items.size() == kMaxUploadItems) flush();
        }
    }
    // Sends the partly filled rest: 1200 new readings give frames of 509, 509 and 182.
    flush();
    return frames;
}

}  // namespace network
