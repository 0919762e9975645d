// The in-memory line table: what the station knows of every line, group and
// device while it runs. The configuration load fills it, the acquisition
// thread and the line and device dialogs write it, every page reads it.
//
// Each field still has one writer side at a time, but all access goes through
// one reader-writer lock, held only for in-memory work (never across a bus
// exchange or a database statement), so readers always see whole values.
#pragma once

#include "device_code.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>

namespace acquisition {

inline constexpr int kLineSlots = 20;
inline constexpr int kGroupSlots = 99;
inline constexpr int kDeviceSlots = 999;
// The line of the devices that report to the web service; it has no port.
inline constexpr int kWebServiceLineId = 19;
inline constexpr std::size_t kRecordTimeTextSize = 50;

enum class DeviceStatus : std::uint8_t { Stopped = 0, Normal = 1, Alarm = 2, AlarmCleared = 3, NoAnswer = 4 };

enum class BatteryState : std::uint8_t { External = 0, Low = 1, Medium = 2, Full = 3, Unknown = 4 };

// Minute of the first out-of-limit reading: year - 2000, month, day, hour,
// minute; all zero when there is none.
using PendingMinute = std::array<std::uint8_t, 5>;

struct DeviceSlot {
    int devicePort = 0;        // the line's port; equipment id on the web-service line
    std::uint16_t number = 0;  // device number at its host; 0 in a free slot
    float value1 = 0, value2 = 0;
    float recordValue1 = 0, recordValue2 = 0;
    std::array<char, kRecordTimeTextSize> recordTimeText{};
    PendingMinute alarmPendingSince{};
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    int enable1 = 0, enable2 = 0;
    std::string deviceName;
    std::string viewText;  // kept for the main window and the pages
    int deviceLineId = 0;
    std::string serviceCode;  // web-service devices only
    DeviceStatus status = DeviceStatus::Stopped;
    float batteryVoltage = 0, batteryReference = 0;
    BatteryState batteryState = BatteryState::Unknown;
    int noAnswerCount = 0;
    int reopenRequest = 0;
    int deviceid = 0;  // index of its input-register pair at the host
    int goodReads = 0;
    int settingsRead = 0;
    int groupId = 0;
    int viewKey = 0;
    std::uint8_t alarmGetSign = 0;
    int recordInterval = 0;
    int alarmInterval = 0;
    std::int64_t lastRecordTime = 0;
    std::int64_t nextAlarmRowTime = 0;
    std::uint8_t alarmRaised = 0;
    int probeType = 0;
    // Station time of the last answer with values; 0 before the first one.
    std::int64_t lastReadTime = 0;

    // Whether its settings (limits, intervals) are known: read from the
    // logger, or a web-service device, whose settings no host holds.
    bool settingsKnown() const { return settingsRead != 0 || deviceLineId == kWebServiceLineId; }
};

struct GroupSlot {
    std::string name;
    int lineId = 0;  // the two values the tree view uses
    int viewData = 0;
    int groupId = 0;  // roomid
};

struct LineSlot {
    std::string lineName;
    int lineId = 0;
    int port = 0;
    int deviceCount = 0;
    std::array<GroupSlot, kGroupSlots> groups;
    std::array<DeviceSlot, kDeviceSlots> devices;
    int groupCount = 0;
    int wired = 0;
    std::uint8_t portOpen = 0;
    int hostAddress = 0;
    int recordNormal = 0;
    int recordAlarm = 0;
    int lineSettingsRead = 0;
    // The web-service line: the service's address and port.
    std::string serviceAddress;
    int servicePort = 0;

    bool isWebService() const { return lineId == kWebServiceLineId; }
    // The slots in use: the counts bounded by the arrays.
    int deviceSlotsUsed() const { return std::clamp(deviceCount, 0, kDeviceSlots); }
    int groupSlotsUsed() const { return std::clamp(groupCount, 0, kGroupSlots); }
    DeviceSlot& device(int i) { return devices[static_cast<std::size_t>(i)]; }
    const DeviceSlot& device(int i) const { return devices[static_cast<std::size_t>(i)]; }
    GroupSlot& group(int i) { return groups[static_cast<std::size_t>(i)]; }
    const GroupSlot& group(int i) const { return groups[static_cast<std::size_t>(i)]; }
};

// A device slot by position.
struct SlotRef {
    int line = -1;
    int device = -1;
    bool valid() const { return line >= 0 && device >= 0; }
    friend bool operator==(const SlotRef&, const SlotRef&) = default;
};

struct LineTableData {
    int lineCount = 0;
    std::array<LineSlot, kLineSlots> lines;

    // Kept with the table by the configuration load.
    int totalDeviceCount = 0;
    int databaseUpdateInterval = 3;  // minutes
    bool lostData = false;
    std::int64_t oldestOverdue = 0;  // oldest DownLastTime found overdue

    // Counts configuration loads, so that work begun on one layout of the
    // slots does not write its results into another.
    std::uint64_t generation = 0;

    // The line slots in use: lineCount bounded by the array.
    int lineSlotsUsed() const { return std::clamp(lineCount, 0, kLineSlots); }
    LineSlot& line(int i) { return lines[static_cast<std::size_t>(i)]; }
    const LineSlot& line(int i) const { return lines[static_cast<std::size_t>(i)]; }
    DeviceSlot& device(SlotRef r) { return line(r.line).device(r.device); }
    const DeviceSlot& device(SlotRef r) const { return line(r.line).device(r.device); }

    // The first line slot in use that holds line lineId; -1 when none.
    int findLine(int lineId) const;
    // The slot of device `number` on line lineId (the first line slot with
    // that id decides); an invalid SlotRef when it holds none.
    SlotRef findDevice(int lineId, int number) const;
    // The first device slot in use for which pred(line, device) holds.
    template <class P>
    SlotRef findDeviceIf(P&& pred) const {
        SlotRef found;
        visitDevices(*this, [&](const LineSlot& l, const DeviceSlot& d, SlotRef r) {
            if (!pred(l, d)) return false;
            found = r;
            return true;
        });
        return found;
    }
    // f(line, device) or f(line, device, ref) for every device slot in use
    // (a device number, within deviceCount) of every line slot in use, in
    // slot order.
    template <class F>
    void forEachDevice(F&& f) const {
        visitDevices(*this,
                     [&](const LineSlot& l, const DeviceSlot& d, SlotRef r) { return call(f, l, d, r); });
    }
    template <class F>
    void forEachDevice(F&& f) {
        visitDevices(*this, [&](LineSlot& l, DeviceSlot& d, SlotRef r) { return call(f, l, d, r); });
    }

private:
    template <class F, class L, class D>
    static bool call(F& f, L& l, D& d, SlotRef r) {
        if constexpr (std::is_invocable_v<F&, L&, D&, SlotRef>)
            f(l, d, r);
        else
            f(l, d);
        return false;
    }
    // visit(line, device, ref) until it returns true.
    template <class T, class V>
    static void visitDevices(T& table, V&& visit) {
        for (int i = 0; i < table.lineSlotsUsed(); ++i) {
            auto& l = table.line(i);
            for (int j = 0; j < l.deviceSlotsUsed(); ++j) {
                auto& d = l.device(j);
                if (d.number != 0 && visit(l, d, SlotRef{i, j})) return;
            }
        }
    }
};

class LineTable {
public:
    LineTable();

    // Runs f on the table under the shared (read) lock.
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return f(static_cast<const LineTableData&>(*data_));
    }
    // Runs f on the table under the exclusive (write) lock.
    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(mutex_);
        return f(*data_);
    }

    // Copies of single pieces, for readers that work on a stable value.
    DeviceSlot device(SlotRef ref) const;
    int lineCount() const;
    int lineSlotsUsed() const { return std::clamp(lineCount(), 0, kLineSlots); }
    std::uint64_t generation() const;
    SlotRef findDevice(int lineId, int number) const;
    int findLine(int lineId) const;

    static bool validLine(int line) { return line >= 0 && line < kLineSlots; }
    static bool validDevice(SlotRef r) {
        return validLine(r.line) && r.device >= 0 && r.device < kDeviceSlots;
    }

    // ---- named writes, each under the write lock ----
    // Work that read a slot, then waited (on the bus, the database), writes
    // back only where the slot still holds the same device or line: a
    // configuration reload may have refilled the slots meanwhile.

    // f(device, line) when slot ref still holds device `number` of line id
    // deviceLineId; false otherwise.
    template <class F>
    bool updateDevice(SlotRef ref, int number, int deviceLineId, F&& f) {
        if (!validDevice(ref)) return false;
        return write([&](LineTableData& t) {
            LineSlot& l = t.line(ref.line);
            DeviceSlot& d = l.device(ref.device);
            if (d.number != number || d.deviceLineId != deviceLineId) return false;
            f(d, l);
            return true;
        });
    }
    // f(line) when line slot `line` still holds line lineId; false otherwise.
    template <class F>
    bool updateLine(int line, int lineId, F&& f) {
        if (!validLine(line)) return false;
        return write([&](LineTableData& t) {
            LineSlot& l = t.line(line);
            if (l.lineId != lineId) return false;
            f(l);
            return true;
        });
    }
    void setPortOpen(int line, bool open);
    void setHostAddress(int line, int address);
    // Every line slot with id lineId (0 names none).
    void renameLine(int lineId, const std::string& name);
    // The line's port and monitor port; its serial devices follow the port.
    void setLinePort(int lineId, int port, int wired);
    // A new line slot after the last; its index, -1 when all are taken.
    int appendLine(LineSlot slot);
    // Removes the first line slot on `port`, moving the later ones up, and
    // takes `devices` off the total. A new generation when one went.
    void removeLineOnPort(int port, int devices);
    // A new device slot after the line's last (one more in the total); an
    // invalid SlotRef when the line is full.
    SlotRef appendDevice(int line, DeviceSlot slot);
    // Removes device `number` from line slot `line`, moving the later ones
    // up (a new generation), and one device from the total: its row is gone
    // whether or not a slot held it.
    void removeDevice(int line, int number);
    // A new group after the line's last; false when the line has no room.
    bool appendGroup(int line, GroupSlot group);
    // The first group of each line named oldName.
    void renameGroup(const std::string& oldName, const std::string& name);
    // Removes group roomId from line slot `line`; its devices keep no group.
    void removeGroup(int line, int roomId);

private:
    mutable std::shared_mutex mutex_;
    std::unique_ptr<LineTableData> data_;
};

// The name of the last group in use, over all lines in use, whose id is
// groupId; empty when none.
std::string groupNameOf(const LineTableData& table, int groupId);

}  // namespace acquisition
