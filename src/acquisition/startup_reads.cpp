// The start-up reads: 1177 reads the limits and intervals of loggers whose
// rows were never read (SqlRecord 0), 1196 and 1193 the record intervals,
// SMS settings and phone list of hosts whose line row was never read. Each
// sets the row's SqlRecord to 1, so a later start reads only new rows.
#include "acquisition_thread.h"

#include "handler_support.h"
#include "text_lists.h"

#include "loggerbus/loggerbus.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace acquisition {

namespace {

// GetGMSInter's result for an interval of 0.
constexpr int kSmsIntervalZero = 255;
// On/off reads report 2 for on.
constexpr int kReadOn = 2;
// Used only when a single line is read on request. The read of all lines tries each line once and
// goes on.
constexpr int kLineSettingsAttempts = 4;  // 1193
// Longer numbers are cut to this many characters before they go into the phone table.
constexpr int kPhoneNumberChars = 11;

// Dividing by 10.0 keeps the tenth: 255 becomes 25.5, where an integer division would give 25.
std::string tenthsText(int tenths) { return store::formatTenths(tenths / 10.0); }

}  // namespace

// Reads one logger in steps and returns false at the first that fails. The slot takes over what
// each step brought, but settingsRead becomes 1 only after the row is stored, so a logger that
// failed halfway still counts as unread. With keepStatus the state of the device changes only if
// it was Stopped or NoAnswer.
bool CMyThread::readDeviceSettings(int line, int device, bool keepStatus) {
    const LineView l = lineView(table_, line);
    if (!l.portOpen || l.webService()) return false;
    const DeviceSlot d = table_.device({line, device});
    const SlotRef ref{line, device};
    float values[2] = {0, 0};
    // The values themselves are not used. The call shows whether the logger answers before its
    // settings are asked for.
    if (bus_.getCurrentValue(l.port, l.hostAddress, d.deviceid, values) == 0) return false;
    const int recordInterval = bus_.getInterNor(l.port, l.hostAddress);
    const int alarmInterval = bus_.getInterAlarm(l.port, l.hostAddress);
    updateDeviceSlot(table_, ref, d.number, d.deviceLineId, [&](DeviceSlot& s, LineSlot&) {
        // The passes keep the state of a device they have read; the read
        // before them starts it as answering.
        if (!keepStatus || s.status == DeviceStatus::Stopped || s.status == DeviceStatus::NoAnswer)
            s.status = DeviceStatus::Normal;
        s.batteryVoltage = s.batteryReference = 5.0f;
        s.batteryState = BatteryState::External;
        s.recordInterval = recordInterval;
        s.alarmInterval = alarmInterval;
    });

    // enables[0] belongs to the first pair of limits, enables[1] to the second.
    unsigned char enables[LOGGERBUS_ALARM_ENABLE_COUNT] = {};
    int limits[LOGGERBUS_ALARM_LIMIT_COUNT] = {};  // upper 1, lower 1, upper 2, lower 2
    if (bus_.getAlarm(l.port, l.hostAddress, d.number, enables, limits) == 0) return false;
    updateDeviceSlot(table_, ref, d.number, d.deviceLineId, [&](DeviceSlot& s, LineSlot&) {
        // Limits arrive as whole tenths, so 255 is stored as 25.5. The order is upper before
        // lower, while the update statement further down names lower before upper.
        s.upper1 = static_cast<float>(limits[0] / 10.0);
        s.lower1 = static_cast<float>(limits[1] / 10.0);
        s.upper2 = static_cast<float>(limits[2] / 10.0);
        s.lower2 = static_cast<float>(limits[3] / 10.0);
        s.enable1 = enables[0];
        s.enable2 = enables[1];
    });

    // The session is opened only after all bus reads went through, so a silent logger costs no
    // database connection.
    store::Session db;
    if (!db.open()) return false;
    char sql[400];
    // Only the row in use: an erased row may carry the same deviceid.
    std::snprintf(sql, sizeof sql,
                  "Update  %s set CHL1Enable=%d,CHL1Lower=%s,CHL1Upper=%s, CHL2Enable=%d,CHL2Lower=%s,"
                  "CHL2Upper=%s,AlarmSoundDuration=%d,RecordInter=%d,SqlRecord=1 WHERE deviceid = %d and "
                  "LineID=%d and DeviceEraseSign=0;",
                  store::kDeviceTable, enables[0], tenthsText(limits[1]).c_str(),
                  tenthsText(limits[0]).c_str(), enables[1], tenthsText(limits[3]).c_str(),
                  tenthsText(limits[2]).c_str(), alarmInterval, recordInterval, d.deviceid, d.deviceLineId);
    if (!db.exec(sql)) return false;
    // Comes after the update so that slot and row agree: settingsRead is 1 only where SqlRecord=1
    // was written. Set earlier, a failed update would keep the logger from being tried again in
    // this run.
    updateDeviceSlot(table_, ref, d.number, d.deviceLineId,
                     [](DeviceSlot& s, LineSlot&) { s.settingsRead = 1; });
    // The tile drops its "settings not read" mark.
    state_.lastUpdatedDevice.store(d.viewKey);
    return true;
}

// Tries every unread logger of the open lines once. A logger that fails keeps settingsRead at 0
// and is picked up by the next request.
void CMyThread::onReadDeviceSettings(const platform::Message&) {
    setBusy(kBusyReadingDeviceSettings);
    // Each line on its own worker; within a line one logger after another.
    const std::vector<int> lines = busLines();
    // Indexed by the position k in lines, not by the line slot i. Each worker writes only its own
    // element, so the counts need no lock.
    std::vector<std::pair<int, int>> counts(lines.size());  // tried, read
    runOnLines(lines, [&](std::size_t k, int i) {
        const LineView l = lineView(table_, i);
        // The web-service line has no host to read from.
        if (!l.portOpen || l.webService()) return;
        // The stop flag is looked at before each logger, so a stop waits for no more than the
        // logger a line is busy with.
        for (int j = 0; j < l.deviceCount && !stopping_.load(); ++j) {
            if (table_.device({i, j}).settingsRead != 0) continue;
            ++counts[k].first;
            if (readDeviceSettings(i, j, false)) ++counts[k].second;
        }
    });
    int tried = 0, read = 0;
    // The workers hold references to lines and counts, so the sums rely on runOnLines returning
    // only after all of them are done.
    for (const auto& [t, r] : counts) tried += t, read += r;
    platform::logLine("logger settings read: " + std::to_string(read) + " of " + std::to_string(tried) +
                      " loggers not read before");
    setBusy(kBusyIdle);
}

// Rebuilds the queue of every line slot from the table. Number and line id are kept beside the
// slot index because the table may change before the entry's turn comes; readSettingsInBackground
// compares them and drops an entry that no longer fits.
void CMyThread::queueUnreadSettings() {
    table_.read([&](const LineTableData& t) {
        for (int i = 0; i < kLineSlots; ++i) {
            std::vector<UnreadDevice>& queue = settingsQueue_[static_cast<std::size_t>(i)];
            // Clearing comes before the range check, so slots beyond lineCount also lose the
            // entries of an earlier round.
            queue.clear();
            if (i >= t.lineCount) continue;
            const LineSlot& l = t.lines[static_cast<std::size_t>(i)];
            if (l.isWebService()) continue;
            for (int j = 0; j < l.deviceSlotsUsed(); ++j) {
                const DeviceSlot& d = l.devices[static_cast<std::size_t>(j)];
                if (d.number != 0 && d.settingsRead == 0) queue.push_back({j, d.number, d.deviceLineId});
            }
        }
    });
}

// Works off the queues a little per pass, in the time the pass leaves over. What does not fit
// stays queued for the next call.
void CMyThread::readSettingsInBackground(std::chrono::steady_clock::time_point passStart) {
    using namespace std::chrono_literals;
    const std::uint64_t requests = state_.settingsReadRequests.load();
    // Only a change of the number matters, so several requests between two passes lead to one
    // rebuild.
    if (requests != settingsRound_) {
        settingsRound_ = requests;
        queueUnreadSettings();
    }
    std::vector<int> lines;
    std::size_t waiting = 0;
    for (int i = 0; i < kLineSlots; ++i) {
        const std::size_t n = settingsQueue_[static_cast<std::size_t>(i)].size();
        // Counted before the port is checked: loggers of a closed line are part of the logged
        // total, and their queue waits until the port is open.
        waiting += n;
        if (n > 0 && lineView(table_, i).portOpen) lines.push_back(i);
    }
    // Leaves before the busy state is touched, so a pass with nothing to read does not show as
    // reading.
    if (lines.empty()) return;
    setBusy(kBusyReadingDeviceSettings);
    // A logger's settings take about 1.8 s (GetAlarm waits 1.5 s for its
    // host): a line starts another one only while it ends before 80 % of
    // the period is over, so the next pass starts on time; one per line
    // and pass is always read, so that every line gets through.
    constexpr auto kOneLogger = 2500ms;
    // Example: a period of 60 s gives a limit 48 s after the pass start, so a further logger may
    // start up to 45.5 s. With the smallest period of 1 s the limit is 0.8 s, less than one logger
    // needs, and a line takes one entry per pass.
    const auto period = std::chrono::milliseconds(std::max(1000, state_.scanPeriodMs.load()));
    const auto until = passStart + period * 8 / 10;
    std::vector<std::pair<int, int>> counts(lines.size());  // tried, read
    runOnLines(lines, [&](std::size_t k, int i) {
        std::vector<UnreadDevice>& queue = settingsQueue_[static_cast<std::size_t>(i)];
        std::size_t taken = 0;
        while (taken < queue.size() && !stopping_.load() &&
               (taken == 0 || std::chrono::steady_clock::now() + kOneLogger <= until)) {
            // The entry counts as taken whether the read succeeds or not. A logger that fails is
            // therefore not retried in the next pass but only after a new request fills the queues
            // again.
            const UnreadDevice u = queue[taken++];
            const DeviceSlot d = table_.device({i, u.device});
            // Moved by a reload, or read meanwhile (1177).
            if (d.number != u.number || d.deviceLineId != u.deviceLineId || d.settingsRead != 0) continue;
            ++counts[k].first;
            if (readDeviceSettings(i, u.device, true)) ++counts[k].second;
        }
        // Removes the handled entries in one go after the loop. The queue belongs to this line's
        // worker alone while it runs.
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    });
    int tried = 0, read = 0;
    std::size_t left = 0;
    for (const auto& [t, r] : counts) tried += t, read += r;
    for (const auto& q : settingsQueue_) left += q.size();
    // A pass that met only outdated entries has tried nothing and logs nothing.
    if (tried > 0)
        platform::logLine("logger settings read: " + std::to_string(read) + " of " + std::to_string(tried) +
                          " loggers not read before (in the background, " + std::to_string(left) + " of " +
                          std::to_string(waiting) + " still to try)");
}

// Reads everything from the host first and then stores it in one transaction. A result of 0 from a
// bus call means failure and ends the read. The callers have to rule out the web-service line,
// which has no host.
bool CMyThread::readLineSettings(int line) {
    const LineView l = lineView(table_, line);
    const int normal = bus_.getInterNor(l.port, l.hostAddress);
    if (normal == 0) return false;
    // Each interval goes into the slot at once and stays there even if a later call fails; the
    // database gets nothing until all answers are in.
    updateLineSlot(table_, line, l.lineId, [&](LineSlot& s) { s.recordNormal = normal; });
    const int alarm = bus_.getInterAlarm(l.port, l.hostAddress);
    if (alarm == 0) return false;
    updateLineSlot(table_, line, l.lineId, [&](LineSlot& s) { s.recordAlarm = alarm; });

    const int sms = bus_.getGMSEnable(l.port, l.hostAddress);
    if (sms == 0) return false;
    // 0 has been ruled out above, so 2 is on and any other answer is off.
    const int smsEnabled = sms == kReadOn ? 1 : 0;
    int smsInterval = bus_.getGMSInter(l.port, l.hostAddress);
    if (smsInterval == 0) return false;
    // Must follow the test for 0: the host's interval of 0 arrives as 255 because 0 already stands
    // for a failed call.
    if (smsInterval == kSmsIntervalZero) smsInterval = 0;

    std::this_thread::sleep_for(pauses_.beforePhoneList);
    char phoneBuffer[LOGGERBUS_PHONE_LIST_SIZE] = {};
    if (bus_.getPhoneNum(l.port, l.hostAddress, phoneBuffer) == 0) return false;
    // The text after the colon is kept, so a second line "2:555" gives "555" in entry 1.
    const PhoneList phones = splitPhoneList(bufferText(phoneBuffer, sizeof phoneBuffer));

    store::Session db;
    if (!db.open()) return false;
    char sql[300];
    std::snprintf(
        sql, sizeof sql,
        "update  %s set RecordNormal='%d',RecordAlarm='%d',GSMEnable='%d',GSMInter='%d',SqlRecord='1'"
        "where lineid='%d';",
        store::kLineTable, normal, alarm, smsEnabled, smsInterval, l.lineId);
    // The host's list replaces the rows the line had: a line read again
    // (added anew, or read on request) keeps one row per slot.
    if (!db.exec("start transaction")) return false;
    // From here on stored carries the result: after the first failure the remaining statements are
    // skipped and the rollback below undoes the earlier ones.
    bool stored = db.exec(sql);
    std::snprintf(sql, sizeof sql, "delete from %s where LineID=%d;", store::kPhoneTable, l.lineId);
    stored = stored && db.exec(sql);
    std::snprintf(sql, sizeof sql, "insert into %s (PhoneNum,PhoneID,LineID) values (?,?,?);",
                  store::kPhoneTable);
    // Writes all ten rows, empty entries included. PhoneID counts from 1, so entry 0 becomes
    // PhoneID 1 and entry 9 PhoneID 10.
    for (int i = 0; i < kPhoneListEntries && stored; ++i) {
        // Converted before it is cut, so that the limit counts characters of the converted text
        // and not bytes of the host's code page.
        const std::string number = platform::fromGbk(phones[static_cast<std::size_t>(i)]);
        stored =
            db.execBound(sql, {store::truncateChars(number, kPhoneNumberChars), i + 1, l.lineId}).has_value();
    }
    // A failed commit is treated like a failed statement. The error text is fetched before the
    // rollback, which is a statement of its own and could replace it.
    if (!stored || !db.exec("commit")) {
        platform::logLine("line " + std::to_string(line + 1) +
                          " settings read but not stored: " + db.lastError());
        db.exec("rollback");
        return false;
    }
    // Set after the commit only, so a line whose settings were not stored is read again.
    updateLineSlot(table_, line, l.lineId, [](LineSlot& s) { s.lineSettingsRead = 1; });
    platform::logLine("line " + std::to_string(line + 1) + " settings read: intervals " +
                      std::to_string(normal) + "/" + std::to_string(alarm) + " min, SMS " +
                      (smsEnabled ? "on" : "off") + " every " + std::to_string(smsInterval) + " min");
    return true;
}

// Reads the lines one after another on the calling thread, each once. A line that fails keeps its
// mark at 0 and is tried again at the next request.
void CMyThread::onReadAllLineSettings(const platform::Message&) {
    setBusy(kBusyReadingLineSettings);
    int tried = 0, read = 0;
    const int lines = table_.lineSlotsUsed();
    for (int i = 0; i < lines && !stopping_.load(); ++i) {
        const LineView l = lineView(table_, i);
        if (!l.portOpen || l.webService() || l.lineSettingsRead != 0) continue;
        ++tried;
        if (readLineSettings(i)) ++read;
    }
    platform::logLine("line settings read: " + std::to_string(read) + " of " + std::to_string(tried) +
                      " lines not read before");
    setBusy(kBusyIdle);
}

// The line comes from the shared state, not from the message, so lineCommandSlot has to be set
// before the message is posted.
void CMyThread::onReadLineSettings(const platform::Message&) {
    const int line = state_.lineCommandSlot.load();
    if (!LineTable::validLine(line) || lineView(table_, line).webService()) return;
    setBusy(kBusyReadingLineSettings);
    // A line already read skips the loop and the failure message. Otherwise each attempt starts
    // over from the first interval.
    bool read = lineView(table_, line).lineSettingsRead == 1;
    for (int attempt = 0; attempt < kLineSettingsAttempts && !read && !stopping_.load(); ++attempt)
        read = readLineSettings(line);
    if (!read) platform::logLine("line " + std::to_string(line + 1) + " settings could not be read");
    setBusy(kBusyIdle);
}

}  // namespace acquisition
