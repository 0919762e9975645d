// 1179 and 1198: history download of chosen devices, or of every device of
// every open serial line, into their record tables.
#include "acquisition_thread.h"

#include "handler_support.h"
#include "history_download.h"
#include "requests.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <thread>

namespace acquisition {

namespace {

// What one device's download needs, copied out of the table.
struct DeviceToLoad {
    // False for a default-constructed copy too, so an invalid reference and an empty slot are
    // turned away by the same test in the callers.
    bool inUse = false;
    bool portOpen = false;
    bool webService = false;
    int lineId = 0, port = 0, hostAddress = 0;
    std::uint16_t number = 0;
};

// Copies the fields in one read, so port, address and logger number belong to the same moment, and
// no table access is held during the slow bus transfers that follow.
DeviceToLoad deviceToLoad(const LineTable& table, SlotRef ref) {
    if (!LineTable::validDevice(ref)) return {};
    return table.read([&](const LineTableData& t) {
        const LineSlot& l = t.line(ref.line);
        const DeviceSlot& d = t.device(ref);
        // A slot past the used counts may still hold an old number, so the number alone does not
        // prove the slot is in use. All three conditions are needed.
        bool inUse = ref.line < t.lineSlotsUsed() && ref.device < l.deviceSlotsUsed() && d.number != 0;
        return DeviceToLoad{inUse,  l.portOpen != 0, l.isWebService(), l.lineId,
                            l.port, l.hostAddress,   d.number};
    });
}

std::string rangeText(std::time_t start, std::time_t end) {
    return store::formatDateTime(platform::toLocalTime(start)) + " to " +
           store::formatDateTime(platform::toLocalTime(end));
}

}  // namespace

// Cuts the range twice, first around the open gaps and then at midnight, and downloads the pieces
// in time order. The result is false when an insert failed or a stop was requested. A device that
// sent no records at all still gives true.
bool CMyThread::downloadDevice(int line, int device, std::time_t start, std::time_t end) {
    // This one copy serves the whole download, so the address asked and the record table written
    // stay paired even if the slots are refilled meanwhile.
    const DeviceToLoad d = deviceToLoad(table_, {line, device});
    const int n = recordTableNumber(d.lineId, d.number);
    PieceResult total;
    // Minutes in the device's open gaps are the refill's to fetch.
    for (const TimeRange& range : outsideOpenGaps(d.lineId, d.number, start, end)) {
        // A range from 22:00 to 01:00 the next day becomes 22:00 to 23:59 and 00:00 to 01:00,
        // which downloadPiece fetches as 119 and 60 minutes.
        for (const TimeRange& piece : daySplit(range.start, range.end)) {
            // Leaves the inner loop only. Later ranges stop here at their first piece, so nothing
            // more is fetched and the summary below is still logged.
            if (stopping_.load()) break;
            total += downloadPiece(bus_, d.port, d.hostAddress, d.number, n, piece, stopping_);
        }
    }
    // Rows already there are what remains of the received records: with 120 received, 100 stored
    // and 5 failed, the line reports 15.
    platform::logLine("history device " + std::to_string(n) + ": " + std::to_string(total.stored) +
                      " records stored, " + std::to_string(total.received - total.stored - total.failed) +
                      " already there, " + std::to_string(total.skipped) + " implausible skipped" +
                      (total.failed ? ", " + std::to_string(total.failed) + " could not be stored" : "") +
                      " (" + std::to_string(total.fetches) + " fetches)");
    return total.failed == 0 && !stopping_.load();
}

// Entry i of the selection reports through historyProgress[i]. Entries that are skipped keep their
// index and leave their progress value untouched, so positions never shift.
void CMyThread::onDownloadSelected(const platform::Message& m) {
    const auto* r = requestOf<DownloadSelectedRequest>(m, "MSG_DOWNLOAD_SELECTED");
    if (r) {
        // The limit is applied while the size is still unsigned and before the cast to int. It
        // also bounds the index into historyProgress below.
        const int entries =
            static_cast<int>(std::min<std::size_t>(r->selection.size(), kHistoryProgressEntries));
        if (r->selection.size() > static_cast<std::size_t>(entries))
            platform::logLine("history download: only the first " + std::to_string(entries) + " of " +
                              std::to_string(r->selection.size()) + " devices are taken");
        platform::logLine("history download of " + std::to_string(entries) + " devices from " +
                          rangeText(r->start, r->end) + " started");
        store::Session db;
        db.open();
        for (int i = 0; i < entries && !stopping_.load(); ++i) {
            const SlotRef ref = r->selection[static_cast<std::size_t>(i)];
            // Read afresh for each entry, because the downloads before it can take long enough for
            // a reload to change the slot.
            const DeviceToLoad d = deviceToLoad(table_, ref);
            // Web-service devices keep no memory to download.
            if (!d.inUse || d.webService) continue;
            // Comes before the port check, so a device on a closed line still gets its record
            // table even though nothing is downloaded for it.
            const bool table = store::records::createRecordTable(db, recordTableNumber(d.lineId, d.number));
            if (!d.portOpen) continue;
            std::atomic<int>& progress = state_.historyProgress[static_cast<std::size_t>(i)];
            progress.store(kHistoryDownloading);
            // Done only when every record received is in its table.
            const bool stored = table && downloadDevice(ref.line, ref.device, r->start, r->end);
            // When the table could not be created, the && above skips the download and the entry
            // ends as failed.
            progress.store(stored ? kHistoryDone : kHistoryFailed);
            if (!table)
                platform::logLine("history device " + std::to_string(recordTableNumber(d.lineId, d.number)) +
                                  ": its record table cannot be created: " + db.lastError());
        }
        db.close();
    }
    std::this_thread::sleep_for(pauses_.afterDownload);
    // Reached without a request record as well. Returning early instead would leave the running
    // flag set with no download going on.
    state_.historyRunning.store(0);
    platform::logLine(stopping_.load() ? "history download ended early: the station is stopping"
                                       : "history download ended");
}

// Takes the range from the request record when there is one, otherwise from the start and end kept
// in the shared state. Unlike the selected download it reports no progress per device.
void CMyThread::onDownloadAll(const platform::Message& m) {
    TimeRange range{static_cast<std::time_t>(state_.historyStart.load()),
                    static_cast<std::time_t>(state_.historyEnd.load())};
    if (const auto* r = m.payloadAs<DownloadAllRequest>()) range = {r->start, r->end};
    platform::logLine("history download of all devices from " + rangeText(range.start, range.end) +
                      " started");
    store::Session db;
    db.open();
    // The line count is taken once, while each line and device is read again on its turn, so a
    // port closed in the meantime is noticed.
    const int lines = table_.lineSlotsUsed();
    for (int i = 0; i < lines && !stopping_.load(); ++i) {
        const LineView l = lineView(table_, i);
        if (!l.portOpen || l.webService()) continue;
        for (int j = 0; j < l.deviceCount && !stopping_.load(); ++j) {
            // deviceCount may be out of date by now. The inUse test catches slots emptied since
            // the line was read.
            const DeviceToLoad d = deviceToLoad(table_, {i, j});
            if (!d.inUse) continue;
            store::records::createRecordTable(db, recordTableNumber(d.lineId, d.number));
            downloadDevice(i, j, range.start, range.end);
        }
    }
    db.close();
    std::this_thread::sleep_for(pauses_.afterDownload);
    state_.historyRunning.store(0);
    platform::logLine(stopping_.load() ? "history download ended early: the station is stopping"
                                       : "history download ended");
}

}  // namespace acquisition
