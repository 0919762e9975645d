// The device commands: marking a newly added device (1180), the host clocks
// (1181, 1201) and a logger's limits from the alarm page (1182) and the
// station link (1200).
#include "acquisition_thread.h"

#include "handler_support.h"
#include "requests.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/audit.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>
#include <thread>

namespace acquisition {

namespace {

bool setClockNow(Bus& bus, const LineView& l, const platform::LocalTime& now) {
    return bus.setClock(l.port, l.hostAddress, now.year, now.month, now.day, now.hour, now.minute,
                        now.second) != 0;
}

// One channel's enable and limits as the audit trail shows them.
std::string limitsText(int enable, double lower, double upper) {
    return std::string(enable ? "开 " : "关 ") + store::formatTenths(lower) + ".." +
           store::formatTenths(upper);
}

// Looser at the edge than outOfLimits: a value equal to a limit is inside here. Any nonzero enable
// counts, whereas channelChecked wants exactly 1.
bool outsideLimits(int enable, float value, float lower, float upper) {
    return enable != 0 && (value < lower || value > upper);
}

}  // namespace

void CMyThread::onDeviceAdded(const platform::Message& m) {
    const auto* r = requestOf<DeviceAddedRequest>(m, "MSG_DEVICE_ADDED");
    if (!r || !LineTable::validDevice({r->line, r->device})) return;
    setBusy(kBusyReadingNewDevices);
    int viewKey = -1;
    table_.write([&](LineTableData& t) {
        LineSlot& l = t.line(r->line);
        if (l.wired == 0 || l.portOpen == 0) return;
        DeviceSlot& d = l.device(r->device);
        d.status = DeviceStatus::Normal;
        d.batteryVoltage = d.batteryReference = 5.0f;
        d.batteryState = BatteryState::External;
        d.goodReads = 0;
        viewKey = d.viewKey;
    });
    if (viewKey >= 0)
        state_.lastUpdatedDevice.store(viewKey);
    else
        platform::logLine(lineLabel(r->line) + " is not open: the new device is shown as answering later");
    setBusy(kBusyIdle);
}

void CMyThread::onSetHostClock(const platform::Message& m) {
    const auto* r = requestOf<ClockRequest>(m, "MSG_SET_HOST_CLOCK");
    if (!r) return;
    const LineView l = lineView(table_, r->line);
    int result = kClockResultPortClosed;
    if (l.portOpen) {
        // The web-service line has no host clock to set.
        result = !l.webService() && setClockNow(bus_, l, platform::clock().localNow()) ? kResultDone
                                                                                       : kResultRefused;
    }
    platform::logLine(lineLabel(r->line) + " host clock set: result " + std::to_string(result));
    state_.clockSetResult.store(result);
}

void CMyThread::onSyncHostClocks(const platform::Message&) {
    const platform::LocalTime now = platform::clock().localNow();
    int set = 0, tried = 0;
    const int lines = table_.lineSlotsUsed();
    for (int i = 0; i < lines; ++i) {
        const LineView l = lineView(table_, i);
        if (!l.portOpen || l.webService()) continue;
        ++tried;
        if (setClockNow(bus_, l, now)) ++set;
    }
    platform::logLine("host clocks set to " + store::formatDateTime(now) + ": " + std::to_string(set) +
                      " of " + std::to_string(tried) + " lines");
}

void CMyThread::onSetChannelSettings(const platform::Message& m) {
    const auto* r = requestOf<LimitsRequest>(m, "MSG_SET_CHANNEL_SETTINGS");
    if (!r) return;
    const SlotRef ref{r->line, r->device};
    const LineView l = lineView(table_, r->line);
    if (!LineTable::validDevice(ref) || !l.portOpen) {
        state_.limitSetResult.store(kLimitResultPortClosed);
        return;
    }
    const DeviceSlot d = table_.device(ref);
    if (!l.webService() &&
        bus_.setAlarm(l.port, l.hostAddress, d.number, r->enable1, r->upper1Tenths, r->lower1Tenths,
                      r->enable2, r->upper2Tenths, r->lower2Tenths) == 0) {
        platform::logLine(lineLabel(r->line) + " device " + std::to_string(d.number) +
                          ": limits refused by the host");
        state_.limitSetResult.store(kResultRefused);
        return;
    }
    updateDeviceSlot(table_, ref, d.number, d.deviceLineId, [&](DeviceSlot& s, LineSlot&) {
        s.enable1 = r->enable1;
        s.enable2 = r->enable2;
        s.lower1 = r->lower1;
        s.upper1 = r->upper1;
        s.lower2 = r->lower2;
        s.upper2 = r->upper2;
        // An alarm that the new limits still see stays visible as cleared.
        bool outside = outsideLimits(s.enable1, s.value1, s.lower1, s.upper1) ||
                       outsideLimits(s.enable2, s.value2, s.lower2, s.upper2);
        if (outside && (s.status == DeviceStatus::Alarm || s.status == DeviceStatus::AlarmCleared))
            s.status = DeviceStatus::AlarmCleared;
    });
    char sql[400];
    std::snprintf(sql, sizeof sql,
                  "update %s set CHL1Enable=%d,CHL1Type=?,CHL1Unit=?,CHL1Lower=?,CHL1Upper=?,CHL2Enable=%d,"
                  "CHL2Type=?,CHL2Unit=?,CHL2Lower=?,CHL2Upper=?,AlarmSoundEnable=0,AlarmSoundMonitorInter=0 "
                  "WHERE DeviceNumber=%d and LineID=%d;",
                  store::kDeviceTable, r->enable1, r->enable2, d.number, r->lineId);
    // The type and unit columns hold 16 characters; a longer text would fail the whole row.
    auto text16 = [](const std::string& t) { return store::truncateChars(t, 16); };
    store::Session db;
    const bool stored =
        db.open() && db.execBound(sql, {text16(r->type1), text16(r->unit1), static_cast<double>(r->lower1),
                                        static_cast<double>(r->upper1), text16(r->type2), text16(r->unit2),
                                        static_cast<double>(r->lower2), static_cast<double>(r->upper2)});
    // The host holds the new limits, but the next load would bring back the old ones.
    if (!stored)
        platform::logLine("device " + std::to_string(d.number) + ": limits not stored: " + db.lastError());
    else
        store::appendAudit(
            db,
            {r->user, store::audit::kLimits,
             "设备 " + std::to_string(r->lineId) + ":" + std::to_string(d.number) + " " + d.deviceName,
             limitsText(d.enable1, d.lower1, d.upper1) + " / " + limitsText(d.enable2, d.lower2, d.upper2),
             limitsText(r->enable1, r->lower1, r->upper1) + " / " +
                 limitsText(r->enable2, r->lower2, r->upper2)});
    state_.limitSetResult.store(stored ? kResultDone : kResultFailed);
}

void CMyThread::onSetLimits(const platform::Message& m) {
    const auto* r = m.payloadAs<RemoteLimitsRequest>();
    if (!r) return;
    // The registers hold two's complement tenths.
    const int upper1 = static_cast<std::int16_t>(r->upper1), lower1 = static_cast<std::int16_t>(r->lower1);
    const int upper2 = static_cast<std::int16_t>(r->upper2), lower2 = static_cast<std::int16_t>(r->lower2);
    if (bus_.setAlarm(r->port, r->hostAddress, r->deviceNumber, r->enable1, upper1, lower1, r->enable2,
                      upper2, lower2) == 0) {
        platform::logLine("station link: limits of device " + std::to_string(r->deviceNumber) +
                          " refused by the host");
        return;
    }
    const SlotRef ref{r->line, r->device};
    const DeviceSlot d = LineTable::validDevice(ref) ? table_.device(ref) : DeviceSlot{};
    if (!LineTable::validDevice(ref) || d.number != r->deviceNumber) {
        // The slots were reloaded meanwhile: the row to update is not known.
        platform::logLine("station link: limits of device " + std::to_string(r->deviceNumber) +
                          " written, but its slot moved; not stored");
        return;
    }
    updateDeviceSlot(table_, ref, d.number, d.deviceLineId, [&](DeviceSlot& s, LineSlot&) {
        s.enable1 = r->enable1;
        s.enable2 = r->enable2;
        s.upper1 = static_cast<float>(upper1 / 10.0);
        s.lower1 = static_cast<float>(lower1 / 10.0);
        s.upper2 = static_cast<float>(upper2 / 10.0);
        s.lower2 = static_cast<float>(lower2 / 10.0);
    });
    char sql[400];
    std::snprintf(
        sql, sizeof sql,
        "update %s set CHL1Enable=%d,CHL1Lower=%s,CHL1Upper=%s,CHL2Enable=%d,CHL2Lower=%s,CHL2Upper=%s "
        "WHERE deviceid = %d and LineID=%d and DeviceEraseSign=0;",
        store::kDeviceTable, r->enable1, store::formatTenths(lower1 / 10.0).c_str(),
        store::formatTenths(upper1 / 10.0).c_str(), r->enable2, store::formatTenths(lower2 / 10.0).c_str(),
        store::formatTenths(upper2 / 10.0).c_str(), d.deviceid, d.deviceLineId);
    store::Session db;
    if (!db.open() || !db.exec(sql)) {
        platform::logLine("station link: limits of device " + std::to_string(d.number) +
                          ": not stored in the database: " + db.lastError());
        return;
    }
    store::appendAudit(
        db, {r->actor, store::audit::kLimits,
             "设备 " + std::to_string(d.deviceLineId) + ":" + std::to_string(d.number) + " " + d.deviceName,
             limitsText(d.enable1, d.lower1, d.upper1) + " / " + limitsText(d.enable2, d.lower2, d.upper2),
             limitsText(r->enable1, lower1 / 10.0, upper1 / 10.0) + " / " +
                 limitsText(r->enable2, lower2 / 10.0, upper2 / 10.0)});
    platform::logLine("station link: limits of device " + std::to_string(d.number) + " written and stored");
}

}  // namespace acquisition
