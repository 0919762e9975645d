// The scan pass (1175) and the initial read (1176): every device of every
// open line is read; answers go to the alarm check and the record step, a
// device that stops answering gets its line closed and reopened. Each line
// runs on a worker of its own with its own database session: the lines'
// statements touch their own record tables and device rows, and the record
// step needs each statement's outcome before the next (gap, DownLastTime,
// record, AlarmGetSign), which a shared writer thread would only delay.
//
// The line table is locked only around in-memory work. Results are written
// back only when the slot still holds the same device (a configuration
// reload on the window's thread may have refilled the slots meanwhile).
#include "acquisition_thread.h"

#include "alarm_check.h"
#include "messages.h"
#include "record_step.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "store/records.h"
#include "store/session.h"
#include "store/sql_text.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace acquisition {

namespace {

using namespace std::chrono_literals;

// Lines whose first slots a successful reopen clears of reopen requests.
constexpr int kReopenClearSlots = 256;
// Failed reads in a row after which a device counts as not answering.
constexpr int kNoAnswerLimit = 3;

void pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

std::int64_t microsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

// Adds the time of its scope to a counter of microseconds.
class TimeInto {
public:
    explicit TimeInto(std::int64_t& us) : us_(us), t0_(std::chrono::steady_clock::now()) {}
    // Adding in the destructor counts early exits too, and several scopes can sum into one
    // counter. The counter must outlive the object, as it is held by reference.
    ~TimeInto() { us_ += microsSince(t0_); }

private:
    std::int64_t& us_;
    std::chrono::steady_clock::time_point t0_;
};

// Does no bounds check: the caller passes valid indexes. The reference may be used only while the
// table lock is held.
DeviceSlot& slotOf(LineTableData& t, int line, int device) {
    return t.lines[static_cast<std::size_t>(line)].devices[static_cast<std::size_t>(device)];
}

// Runs f(device, table) under the write lock when the slot still holds the
// device (number, line id); false otherwise.
template <class F>
bool updateDevice(LineTable& table, int line, int device, std::uint16_t number, int deviceLineId, F&& f) {
    return table.write([&](LineTableData& t) {
        DeviceSlot& d = slotOf(t, line, device);
        // The indexes alone do not identify a device, because a reload can put another one into
        // the same slot while the bus is being read. Number and line id together decide; on a
        // mismatch f is not run and the slot stays untouched.
        if (d.number != number || d.deviceLineId != deviceLineId) return false;
        f(d, t);
        return true;
    });
}

// Marks a condition as holding since now unless it already held; cleared
// by storing 0.
void holdsSince(std::atomic<std::int64_t>& since, std::time_t now) {
    std::int64_t none = 0;
    since.compare_exchange_strong(none, static_cast<std::int64_t>(now));
}

std::string deviceLabel(int lineId, int number) {
    return "device " + std::to_string(recordTableNumber(lineId, number));
}

}  // namespace

// What the alarm check decided for one device, with everything the database
// steps need, copied out of the table.
struct ScanDecision {
    int line = 0, device = 0;
    AlarmOutcome alarm;
    std::uint16_t number = 0;
    int deviceLineId = 0, deviceid = 0;
    int lineId = 0, port = 0, hostAddress = 0;
    std::string deviceName, lineName, groupName;
    DeviceSlot limits;  // enables and limits for the record's sign
    bool recordDue = false;
    int interval = 0;
    std::int64_t lastRecordTime = 0;  // of the slot before this record step
    bool newestAhead = false;         // lastRecordTime is later than the PC clock
    bool wasAlarm = false;            // status before this reading's check
};

void CMyThread::runOnLines(const std::vector<int>& lines, const std::function<void(std::size_t, int)>& work) {
    if (lines.size() == 1) {
        work(0, lines[0]);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k)
        workers.emplace_back([&work, &lines, k] { work(k, lines[k]); });
    for (std::thread& w : workers) w.join();
}

std::vector<int> CMyThread::busLines() const {
    return table_.read([](const LineTableData& t) {
        std::vector<int> lines;
        for (int i = 0; i < t.lineSlotsUsed(); ++i)
            if (!t.lines[static_cast<std::size_t>(i)].isWebService()) lines.push_back(i);
        return lines;
    });
}

void CMyThread::onScanPass(const platform::Message&) {
    const auto t0 = std::chrono::steady_clock::now();
    notePcClockJump(t0);
    setBusy(kBusyCheckingDevices);
    // One worker per line: a pass takes as long as its longest line.
    const std::vector<int> lines = busLines();
    std::vector<LineWork> work(lines.size());
    runOnLines(lines, [&](std::size_t k, int line) { scanLine(line, work[k]); });

    LineWork total;
    int down = 0, opened = 0;
    for (const LineWork& w : work) {
        total.databaseUs += w.databaseUs;
        total.devicesRead += w.devicesRead;
        total.recordsStored += w.recordsStored;
        down += w.databaseDown ? 1 : 0;
        opened += w.sessionOpened ? 1 : 0;
    }
    if (down > 0) {
        holdsSince(state_.databaseDownSince, platform::clock().now());
        if (opened == 0)
            platform::logLine("scan pass: the database cannot be reached, no device was read");
        else
            platform::logLine("scan pass: the database cannot be reached for " + std::to_string(down) +
                              " of " + std::to_string(down + opened) + " lines; their devices were not read");
    } else if (opened > 0) {
        state_.databaseDownSince.store(0);
    }
    PassFigures& f = state_.lastPass;
    f.passUs.store(microsSince(t0));
    f.databaseUs.store(total.databaseUs);
    f.devicesRead.store(total.devicesRead);
    f.recordsStored.store(total.recordsStored);
    f.recordsStoredTotal.fetch_add(static_cast<std::uint64_t>(total.recordsStored));
    f.passes.fetch_add(1);
    if (down == 0 && !stopping_.load()) readSettingsInBackground(t0);
    setBusy(kBusyIdle);
    // Between this pass and the next one the gap list is refilled.
    refillReadyStale_ = true;
    queueRefill();
}

void CMyThread::scanLine(int line, LineWork& work) {
    const int deviceCount = table_.read(
        [&](const LineTableData& t) { return t.lines[static_cast<std::size_t>(line)].deviceSlotsUsed(); });
    // Nothing to read: no session either.
    if (deviceCount == 0) return;
    store::Session db;
    {
        TimeInto t(work.databaseUs);
        work.sessionOpened = db.open();
    }
    if (!work.sessionOpened) {
        work.databaseDown = true;
        return;
    }
    retryUnopenedPort(line);
    for (int j = 0; j < deviceCount && !stopping_.load(); ++j)
        if (!scanDevice(db, line, j, work)) break;
    TimeInto t(work.databaseUs);
    db.close();
}

bool CMyThread::scanDevice(store::Session& db, int line, int device, LineWork& work) {
    struct Before {
        bool open;
        int port, hostAddress, lineId;
        std::uint16_t number;
        int deviceLineId, deviceid, viewKey, reopenRequest;
    };
    Before b = table_.read([&](const LineTableData& t) {
        const LineSlot& l = t.lines[static_cast<std::size_t>(line)];
        const DeviceSlot& d = l.devices[static_cast<std::size_t>(device)];
        return Before{l.portOpen != 0, l.port,     l.hostAddress, l.lineId,       d.number,
                      d.deviceLineId,  d.deviceid, d.viewKey,     d.reopenRequest};
    });
    if (!b.open) return true;

    LineDisconnected& disconnected = state_.lineDisconnected[static_cast<std::size_t>(line)];
    if (disconnected.disconnected.load() == 1) {
        bus_.closeCom(b.port);
        pause(200ms);
        if (bus_.openCom(b.port)) {
            disconnected.port.store(0);
            disconnected.disconnected.store(0);
            table_.write([&](LineTableData& t) {
                for (int k = 0; k < kReopenClearSlots; ++k) slotOf(t, line, k).reopenRequest = 0;
            });
            platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(b.port) +
                              " reopened");
            reopenFailureLogged_[static_cast<std::size_t>(line)] = false;
            pause(1000ms);
        } else if (!reopenFailureLogged_[static_cast<std::size_t>(line)]) {
            // Tried again at every pass; said once until it opens.
            reopenFailureLogged_[static_cast<std::size_t>(line)] = true;
            platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(b.port) +
                              " could not be reopened; it is tried again at every scan pass");
        }
        return false;
    }
    if (b.reopenRequest == 1) {
        disconnected.port.store(b.port);
        disconnected.disconnected.store(1);
        updateDevice(table_, line, device, b.number, b.deviceLineId,
                     [](DeviceSlot& d, LineTableData&) { d.reopenRequest = 0; });
        platform::logLine("line " + std::to_string(line + 1) + " COM" + std::to_string(b.port) +
                          " disconnected");
        return false;
    }

    updateDevice(table_, line, device, b.number, b.deviceLineId,
                 [](DeviceSlot& d, LineTableData&) { d.recordTimeText.fill(0); });
    float values[2] = {0, 0};
    if (bus_.getCurrentValue(b.port, b.hostAddress, b.deviceid, values) == 0) {
        bool silent = false;
        updateDevice(table_, line, device, b.number, b.deviceLineId, [&](DeviceSlot& d, LineTableData&) {
            if (++d.noAnswerCount > kNoAnswerLimit) {
                d.noAnswerCount = 0;
                d.status = DeviceStatus::NoAnswer;
                d.reopenRequest = 1;
                silent = true;
            }
        });
        if (silent) platform::logLine(deviceLabel(b.lineId, b.number) + " does not answer");
    } else {
        ++work.devicesRead;
        pause(std::chrono::milliseconds(std::max(0, state_.readPauseMs.load())));
        afterGoodRead(db, line, device, b.number, b.deviceLineId, values, work);
    }
    state_.lastUpdatedDevice.store(b.viewKey);
    return true;
}

void CMyThread::afterGoodRead(store::Session& db, int line, int device, std::uint16_t number,
                              int deviceLineId, const float values[2], LineWork& work) {
    std::time_t now = platform::clock().now();
    unsigned delay = state_.alarmDelay.load();
    ScanDecision decision;
    bool same =
        updateDevice(table_, line, device, number, deviceLineId, [&](DeviceSlot& d, LineTableData& t) {
            const LineSlot& l = t.lines[static_cast<std::size_t>(line)];
            d.value1 = values[0];
            d.value2 = values[1];
            d.lastReadTime = now;
            d.goodReads += 1;
            d.batteryState = BatteryState::External;
            d.noAnswerCount = 0;
            d.reopenRequest = 0;
            decision.wasAlarm = d.status == DeviceStatus::Alarm;
            decision.alarm = checkAlarm(d, now, delay);
            if (decision.alarm.confirmed) decision.groupName = groupNameOf(t, d.groupId);
            decision.line = line;
            decision.device = device;
            decision.number = d.number;
            decision.deviceLineId = d.deviceLineId;
            decision.deviceid = d.deviceid;
            decision.lineId = l.lineId;
            decision.port = l.port;
            decision.hostAddress = l.hostAddress;
            decision.deviceName = d.deviceName;
            decision.lineName = l.lineName;
            decision.limits.enable1 = d.enable1;
            decision.limits.enable2 = d.enable2;
            decision.limits.lower1 = d.lower1;
            decision.limits.upper1 = d.upper1;
            decision.limits.lower2 = d.lower2;
            decision.limits.upper2 = d.upper2;
            decision.interval = decision.alarm.confirmed ? l.recordAlarm : l.recordNormal;
            // A newest-record time later than the PC clock (the PC clock was
            // ahead, or went back): waiting until the clock reaches it would store
            // nothing for as long, so a record is due now.
            decision.newestAhead = d.lastRecordTime > now;
            decision.recordDue =
                decision.newestAhead || wholeMinutes(d.lastRecordTime, now) >= decision.interval;
            decision.lastRecordTime = d.lastRecordTime;
        });
    if (!same) return;
    // Due by the intervals in force since the last record: the shorter one
    // across an alarm or settings change the reads saw, so the record that
    // ends an excursion is stored too.
    {
        std::lock_guard share(workersShare_);
        observeSchedule(decision.lineId, decision.number, now, decision.interval, decision.limits);
        if (!decision.recordDue && decision.lastRecordTime > 0 &&
            watchedFrom(decision.lineId, decision.number, decision.lastRecordTime + 60))
            decision.recordDue =
                nextRecordDue(decision.lineId, decision.number, decision.lastRecordTime, now) <= now;
    }

    const AlarmOutcome& a = decision.alarm;
    if (a.confirmed) {
        post(platform::Message(MSG_ALARM_ACTIVE, 0, 0, AlarmActiveRequest{line, device}));
        postToWindow(platform::Message(
            MSG_ALARM_SOUND_PLAY, 0, 0,
            AlarmSoundPlayInfo{now, decision.lineId, decision.lineName, decision.number, decision.deviceName,
                               values[0], values[1], !decision.wasAlarm}));
    }
    if (decision.recordDue) recordStep(db, decision, work);
}

// The alarm rows a stored record raised (recordAlarmRows), with its time and values.
void CMyThread::writeAlarmRows(store::Session& db, const ScanDecision& decision, const AlarmOutcome& a,
                               LineWork& work) {
    for (int r = 0; r < a.rowCount; ++r) {
        store::records::AlarmLogEntry e;
        e.time = platform::toLocalTime(static_cast<std::time_t>(a.rowMinute));
        e.deviceName = decision.deviceName;
        e.deviceNumber = decision.number;
        e.lineName = decision.lineName;
        e.roomName = decision.groupName;
        e.deviceId = decision.deviceid;
        e.lineId = decision.deviceLineId;
        e.channel = a.rows[r].channel;
        e.value = a.rows[r].value;
        e.event = a.rows[r].belowLower ? store::records::AlarmEvent::BelowLower
                                       : store::records::AlarmEvent::AboveUpper;
        bool ok;
        {
            TimeInto t(work.databaseUs);
            ok = store::records::insertAlarmLog(db, e);
        }
        platform::logLine("alarm " + deviceLabel(decision.lineId, decision.number) + " channel " +
                          std::to_string(e.channel) + " value " + store::formatTenths(e.value) + " " +
                          a.rows[r].eventText() + (ok ? "" : " (alarm row not stored)"));
    }
}

void CMyThread::notePcClockJump(std::chrono::steady_clock::time_point steadyNow) {
    const std::time_t now = platform::clock().now();
    if (lastPassClock_ != 0) {
        const auto steadySeconds =
            std::chrono::duration_cast<std::chrono::seconds>(steadyNow - lastPassSteady_).count();
        const long long jump = static_cast<long long>(now - lastPassClock_) - steadySeconds;
        // The gap list follows the loggers' own record times, so a jump moves
        // no gap; it is said because the hosts' clocks are set from this one.
        if (std::llabs(jump) > 60)
            platform::logLine("scan pass: the PC clock jumped " + std::string(jump > 0 ? "forward" : "back") +
                              " by " + std::to_string(std::llabs(jump)) + " s since the last pass (now " +
                              store::formatDateTime(platform::toLocalTime(now)) + ")");
    }
    lastPassClock_ = now;
    lastPassSteady_ = steadyNow;
}

void CMyThread::recordStep(store::Session& db, const ScanDecision& d, LineWork& work) {
    char timeText[kRecordTimeTextSize] = {};
    float recordValues[2] = {0, 0};
    if (bus_.downloadNow(d.port, d.hostAddress, d.number, d.interval, timeText, recordValues) == 0) {
        std::lock_guard share(workersShare_);
        noteRecordMiss(recordTableNumber(d.lineId, d.number), d.interval);
        return;
    }
    timeText[kRecordTimeTextSize - 1] = 0;
    updateDevice(table_, d.line, d.device, d.number, d.deviceLineId, [&](DeviceSlot& s, LineTableData&) {
        std::memcpy(s.recordTimeText.data(), timeText, kRecordTimeTextSize);
        s.recordValue1 = recordValues[0];
        s.recordValue2 = recordValues[1];
    });

    const auto dbStart = std::chrono::steady_clock::now();
    int sign = d.alarm.confirmed ? alarmSignBits(d.limits, recordValues[0], recordValues[1]) : 0;
    int n = recordTableNumber(d.lineId, d.number);
    store::records::createRecordTable(db, n);

    std::optional<platform::LocalTime> time = parseRecordTime(timeText);
    if (!time || !store::records::storableReadingTime(*time)) {
        work.databaseUs += microsSince(dbStart);
        platform::logLine(deviceLabel(d.lineId, d.number) + ": record time \"" + std::string(timeText) +
                          "\" is not a date, nothing stored");
        return;
    }
    time->second = 0;
    const std::time_t minute = platform::fromLocalTime(*time);
    const std::time_t pcNow = platform::clock().now();
    bool sayAhead = false;
    if (d.newestAhead) {
        std::lock_guard share(workersShare_);
        sayAhead = !std::exchange(newestAheadLogged_[n], true);
    }
    if (sayAhead) {
        platform::logLine(
            deviceLabel(d.lineId, d.number) + ": its newest record time " +
            store::formatDateTime(platform::toLocalTime(static_cast<std::time_t>(d.lastRecordTime))) +
            " is later than the PC clock " + store::formatDateTime(platform::toLocalTime(pcNow)) +
            "; records are taken by the PC clock again");
    }
    // A record stamped after the PC clock's minute is not taken as true: it
    // stays out of the record table and DownLastTime stays at the last real
    // minute, so the next real record enters the gap from there.
    if (minute > pcNow - ((pcNow % 60) + 60) % 60) {
        work.databaseUs += microsSince(dbStart);
        platform::logLine("record " + deviceLabel(d.lineId, d.number) + " " + store::formatDateTime(*time) +
                          " is stamped after the PC clock " +
                          store::formatDateTime(platform::toLocalTime(pcNow)) + "; not stored");
        return;
    }

    // Minutes missing between the last stored record and this one (the
    // station was stopped, the database or the line was away, the device
    // did not answer, the pass took longer than the interval) go into the
    // gap list before DownLastTime moves past them.
    bool entered = true;
    {
        std::lock_guard share(workersShare_);
        if (d.lastRecordTime > 0 &&
            nextRecordDue(d.lineId, d.number, d.lastRecordTime, minute - 60) < minute) {
            TimeInto t(work.databaseUs);
            entered = enterGap(db, d.lineId, d.number, static_cast<std::time_t>(d.lastRecordTime) + 60,
                               minute - 60, "missing before a stored record");
        }
    }
    if (!entered) {
        platform::logLine("record " + deviceLabel(d.lineId, d.number) + " " + store::formatDateTime(*time) +
                          " not stored: the gap before it could not be entered");
        return;
    }

    bool stored = false;
    if (updateDownLastTime(db, d.number, d.deviceLineId, *time)) {
        stored = store::records::replaceLiveReading(db, n, *time, recordValues[0], recordValues[1], sign);
        if (stored && d.alarm.confirmed) setAlarmGetSign(db, d.number, d.deviceLineId);
    }
    if (state_.stagingEnabled.load() == 1)
        stageReading(db, d.number, *time, recordValues[0], recordValues[1], d.deviceName);

    work.databaseUs += microsSince(dbStart);
    state_.latestReadings.set(d.line, d.number,
                              makeLatestReading(d.number, time->year, time->month, time->day, time->hour,
                                                time->minute, recordValues[0], recordValues[1]));
    if (stored) {
        state_.storeFailingSince.store(0);
        ++work.recordsStored;
        {
            std::lock_guard share(workersShare_);
            recordMisses_.erase(n);
            newestAheadLogged_.erase(n);
        }
        AlarmOutcome rows;
        updateDevice(table_, d.line, d.device, d.number, d.deviceLineId, [&](DeviceSlot& s, LineTableData&) {
            s.lastRecordTime = minute;
            rows = recordAlarmRows(s, minute, recordValues[0], recordValues[1], d.alarm.confirmed);
        });
        platform::logLine("record " + deviceLabel(d.lineId, d.number) + " " + store::formatDateTime(*time) +
                          " " + store::formatTenths(recordValues[0]) + " " +
                          store::formatTenths(recordValues[1]) + " AlarmSign " + alarmSignText(sign));
        writeAlarmRows(db, d, rows, work);
    } else {
        holdsSince(state_.storeFailingSince, platform::clock().now());
        platform::logLine("record " + deviceLabel(d.lineId, d.number) + " " + store::formatDateTime(*time) +
                          " could not be stored");
    }
    pause(std::chrono::milliseconds(std::max(0, state_.recordPauseMs.load())));
}

void CMyThread::noteRecordMiss(int tableNumber, int interval) {
    const std::time_t now = platform::clock().now();
    RecordMiss& m = recordMisses_[tableNumber];
    if (m.since == 0) m.since = now;
    if (m.logged || now - m.since < 3 * static_cast<std::time_t>(std::max(1, interval)) * 60) return;
    m.logged = true;
    platform::logLine(
        "device " + std::to_string(tableNumber) +
        " answers but its host has given no record for three record intervals: the host clock may be "
        "behind the PC, or the logger is not recording");
}

void CMyThread::onInitialRead(const platform::Message&) {
    setBusy(kBusyCheckingDevices);
    store::Session db;
    if (!db.open()) {
        holdsSince(state_.databaseDownSince, platform::clock().now());
        platform::logLine("initial read: the database cannot be reached, no device was read");
    } else {
        state_.databaseDownSince.store(0);
        // Every line at once, as in a pass: the values show after the
        // longest line, not after all of them.
        runOnLines(busLines(), [&](std::size_t, int i) {
            struct LineInfo {
                bool readable;
                int port, hostAddress, deviceCount;
            };
            LineInfo l = table_.read([&](const LineTableData& t) {
                const LineSlot& s = t.lines[static_cast<std::size_t>(i)];
                return LineInfo{s.portOpen != 0, s.port, s.hostAddress, s.deviceSlotsUsed()};
            });
            if (!l.readable) return;
            for (int j = 0; j < l.deviceCount && !stopping_.load(); ++j) {
                DeviceSlot d = table_.device({i, j});
                updateDevice(table_, i, j, d.number, d.deviceLineId,
                             [](DeviceSlot& s, LineTableData&) { s.recordTimeText.fill(0); });
                float values[2] = {0, 0};
                if (bus_.getCurrentValue(l.port, l.hostAddress, d.deviceid, values) == 0) continue;
                updateDevice(table_, i, j, d.number, d.deviceLineId, [&](DeviceSlot& s, LineTableData&) {
                    s.value1 = values[0];
                    s.value2 = values[1];
                    s.batteryVoltage = s.batteryReference = 5.0f;
                    s.batteryState = BatteryState::External;
                    s.goodReads = 0;
                    s.lastReadTime = platform::clock().now();
                    // A reload re-reads every device: one still in alarm
                    // stays so until its readings say otherwise.
                    if (s.status != DeviceStatus::Alarm)
                        s.status = s.alarmGetSign ? DeviceStatus::AlarmCleared : DeviceStatus::Normal;
                });
                state_.lastUpdatedDevice.store(d.viewKey);
            }
        });
    }
    db.close();
    setBusy(kBusyIdle);
}

}  // namespace acquisition
