// 1190: search a line's host for loggers and register what it found.
#include "acquisition_thread.h"

#include "messages.h"
#include "text_lists.h"

#include "loggerbus/loggerbus.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/device_rows.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace acquisition {

namespace {

// Status values the host reports while it searches and once it has finished.
constexpr int kSearchRunning = 1;
constexpr int kSearchFinished = 2;
// The polls' statuses add up; past this the search counts as hung (about
// 300 one-second polls of "still searching").
constexpr int kSearchPollLimit = 299;
// GetDeviceList's result for a host without loggers.
constexpr int kNoDevices = 255;

constexpr const char* kSearchTimeoutText = "扫描超时，请检查后再打开软件!";

// A new device row as the search registers it: the host's intervals,
// stamped now.
bool insertFoundDevice(store::Session& db, int lineId, int number, int position, const std::string& name,
                       int normal, int alarm, const std::string& now) {
    return store::insertDeviceRow(db, {position, lineId, name, number, normal, alarm, now, 0});
}

// A row of this device that the search itself just marked erased (or that
// was deleted earlier) is taken back with its identity and settings.
std::optional<bool> reuseErasedDevice(store::Session& db, int lineId, int number, int position) {
    char sql[200];
    std::snprintf(sql, sizeof sql, "select id from %s WHERE LineID = %d and DeviceNumber=%d and DeviceEraseSign=1;",
                  store::kDeviceTable, lineId, number);
    store::Result found = db.query(sql);
    if (!found.ok || found.empty()) return false;
    std::snprintf(sql, sizeof sql,
                  "update %s set deviceid=%d,DeviceEraseSign=0 WHERE LineID = %d and DeviceNumber=%d ;",
                  store::kDeviceTable, position, lineId, number);
    if (!db.exec(sql)) return std::nullopt;
    return true;
}

}  // namespace

void CMyThread::onSearchDevices(const platform::Message& m) {
    const int line = static_cast<int>(m.wParam);
    if (!LineTable::validLine(line)) return;
    setBusy(kBusySearching);
    struct LineInfo {
        int port, hostAddress, lineId;
    };
    const LineInfo l = table_.read([&](const LineTableData& t) {
        const LineSlot& s = t.lines[static_cast<std::size_t>(line)];
        return LineInfo{s.port, s.hostAddress, s.lineId};
    });
    const std::string label = "search line " + std::to_string(line + 1) + " COM" + std::to_string(l.port);

    int status = 0;
    const bool started = bus_.startSearchDevice(l.port, l.hostAddress) != 0;
    if (started) {
        int sum = 0;
        std::chrono::milliseconds pause = pauses_.searchFirst;
        do {
            if (sum > kSearchPollLimit) {
                platform::logLine(label + ": the host is still searching, given up");
                platform::messageBoxes().show(kSearchTimeoutText, platform::kNoticeCaption, platform::BoxIcon::Warning);
                setBusy(kBusyIdle);
                return;
            }
            if (stopping_.load()) {
                setBusy(kBusyIdle);
                return;
            }
            std::this_thread::sleep_for(pause);
            status = bus_.requireSearchStatus(l.port, l.hostAddress);
            sum += status;
            pause = pauses_.searchPoll;
        } while (status == kSearchRunning);
    } else {
        platform::logLine(label + ": the host did not start a search");
    }

    if (status == kSearchFinished) {
        const int normal = bus_.getInterNor(l.port, l.hostAddress);
        const int alarm = bus_.getInterAlarm(l.port, l.hostAddress);
        unsigned char list[LOGGERBUS_DEVICE_LIST_SIZE] = {};
        int count = bus_.getDeviceList(l.port, l.hostAddress, list);
        std::vector<char> nameBuffer(LOGGERBUS_NAME_LIST_SIZE, 0);
        bus_.getAllDeviceName(l.port, l.hostAddress, nameBuffer.data());
        const NameList names = splitNameList(bufferText(nameBuffer.data(), nameBuffer.size()));

        if (count == 0 || count == kNoDevices || normal == 0 || alarm == 0) {
            platform::logLine(label + ": nothing registered (device count " + std::to_string(count) +
                              ", intervals " + std::to_string(normal) + "/" + std::to_string(alarm) + ")");
        } else {
            count = std::min(count, LOGGERBUS_DEVICE_LIST_SIZE);
            store::Session db;
            if (!db.open()) {
                platform::logLine(label + ": the database cannot be reached, nothing registered");
            } else {
                char sql[120];
                std::snprintf(sql, sizeof sql, "update %s set DeviceEraseSign=1 WHERE LineID = %d",
                              store::kDeviceTable, l.lineId);
                db.exec(sql);
                const std::string now = store::formatDateTime(platform::clock().localNow());
                std::string numbers;
                for (int k = 0; k < count; ++k) {
                    const int n = list[k];  // a byte: device 200 is 200, not -56
                    std::optional<bool> reused = reuseErasedDevice(db, l.lineId, n, k);
                    bool ok = reused.value_or(false);
                    if (reused && !*reused) {
                        const std::string& gbk = n <= kNameListEntries ? names[static_cast<std::size_t>(n)]
                                                                       : std::string();
                        ok = insertFoundDevice(db, l.lineId, n, k, platform::fromGbk(gbk), normal, alarm, now);
                    }
                    if (ok) {
                        table_.write([&](LineTableData& t) {
                            DeviceSlot& d = t.lines[static_cast<std::size_t>(line)].devices[static_cast<std::size_t>(k)];
                            d.number = static_cast<std::uint16_t>(n);
                            d.deviceid = k;
                        });
                        numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
                    }
                }
                table_.write([&](LineTableData& t) { t.lines[static_cast<std::size_t>(line)].deviceCount = count; });
                platform::logLine(label + ": " + std::to_string(count) + " loggers registered (" + numbers + ")");
            }
        }
    } else if (status != 0) {
        platform::logLine(label + ": the host reported search status " + std::to_string(status));
    } else if (started) {
        platform::logLine(label + ": the host did not answer the search status");
    }

    setBusy(kBusyIdle);
    state_.lineTableChanged.store(true);
    post(MSG_READ_DEVICE_SETTINGS);
}

}  // namespace acquisition
