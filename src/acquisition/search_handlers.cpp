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
#include <optional>
#include <thread>
#include <vector>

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
    std::snprintf(sql, sizeof sql,
                  "select id from %s WHERE LineID = %d and DeviceNumber=%d and DeviceEraseSign=1;",
                  store::kDeviceTable, lineId, number);
    store::Result found = db.query(sql);
    if (!found.ok) return std::nullopt;
    if (found.empty()) return false;
    std::snprintf(sql, sizeof sql,
                  "update %s set deviceid=%d,DeviceEraseSign=0 WHERE LineID = %d and DeviceNumber=%d ;",
                  store::kDeviceTable, position, lineId, number);
    if (!db.exec(sql)) return std::nullopt;
    return true;
}

// Marks every device row of the line erased and registers the listed ones
// (list position k, device number list[k]) in one transaction: either all
// of them are registered, or the rows stay as they were. The numbers
// registered, or empty with the failure's text.
std::optional<std::vector<int>> registerFoundDevices(int lineId, const std::vector<unsigned char>& list,
                                                     const NameList& names, int normal, int alarm,
                                                     std::string& failure) {
    store::Session db;
    if (!db.open()) {
        failure = "the database cannot be reached: " + db.lastError();
        return std::nullopt;
    }
    auto fail = [&](const std::string& what) -> std::optional<std::vector<int>> {
        failure = what + ": " + db.lastError();
        db.exec("rollback");
        return std::nullopt;
    };
    if (!db.exec("start transaction")) return fail("no transaction");
    char sql[120];
    std::snprintf(sql, sizeof sql, "update %s set DeviceEraseSign=1 WHERE LineID = %d", store::kDeviceTable,
                  lineId);
    if (!db.exec(sql)) return fail("the old rows cannot be marked");
    const std::string now = store::formatDateTime(platform::clock().localNow());
    std::vector<int> numbers;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int n = list[k];  // a byte: device 200 is 200, not -56
        const int position = static_cast<int>(k);
        std::optional<bool> reused = reuseErasedDevice(db, lineId, n, position);
        if (!reused) return fail("device " + std::to_string(n) + " cannot be taken back");
        if (!*reused) {
            const std::string& gbk =
                n <= kNameListEntries ? names[static_cast<std::size_t>(n)] : std::string();
            if (!insertFoundDevice(db, lineId, n, position, platform::fromGbk(gbk), normal, alarm, now))
                return fail("device " + std::to_string(n) + " cannot be inserted");
        }
        numbers.push_back(n);
    }
    if (!db.exec("commit")) return fail("the registration cannot be committed");
    return numbers;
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
        const LineSlot& s = t.line(line);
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
                platform::messageBoxes().show(kSearchTimeoutText, platform::kNoticeCaption,
                                              platform::BoxIcon::Warning);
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
            std::string failure;
            std::optional<std::vector<int>> numbers =
                registerFoundDevices(l.lineId, {list, list + count}, names, normal, alarm, failure);
            if (!numbers) {
                platform::logLine(label +
                                  ": nothing registered, the line's devices stay as they were: " + failure);
            } else {
                // The slots follow the rows only once they are committed.
                table_.write([&](LineTableData& t) {
                    LineSlot& s = t.line(line);
                    for (int k = 0; k < count; ++k) {
                        s.device(k).number = static_cast<std::uint16_t>((*numbers)[k]);
                        s.device(k).deviceid = k;
                    }
                    s.deviceCount = count;
                });
                std::string listed;
                for (int n : *numbers) listed += (listed.empty() ? "" : ",") + std::to_string(n);
                platform::logLine(label + ": " + std::to_string(numbers->size()) + " loggers registered (" +
                                  listed + ")");
            }
        }
    } else if (status != 0) {
        platform::logLine(label + ": the host reported search status " + std::to_string(status));
    } else if (started) {
        platform::logLine(label + ": the host did not answer the search status");
    }

    setBusy(kBusyIdle);
    state_.lineTableChanged.store(true);
    // The new loggers' settings are read in the time the passes leave, as
    // at a start: read in one message they would stop every line's scan
    // for about 2 s a logger.
    state_.settingsReadRequests.fetch_add(1);
}

}  // namespace acquisition
