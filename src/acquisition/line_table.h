// The in-memory line table: what the station knows of every line, group and
// device while it runs. The configuration load fills it, the acquisition
// thread and the line and device dialogs write it, every page reads it.
//
// Each field still has one writer side at a time, but all access goes through
// one reader-writer lock, held only for in-memory work (never across a bus
// exchange or a database statement), so readers always see whole values.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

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
    int devicePort = 0;          // the line's port; equipment id on the web-service line
    std::uint16_t number = 0;    // device number at its host; 0 in a free slot
    float value1 = 0, value2 = 0;
    float recordValue1 = 0, recordValue2 = 0;
    std::array<char, kRecordTimeTextSize> recordTimeText{};
    PendingMinute alarmPendingSince{};
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    int enable1 = 0, enable2 = 0;
    std::string deviceName;
    std::string viewText;        // kept for the main window and the pages
    int deviceLineId = 0;
    std::string serviceCode;     // web-service devices only
    DeviceStatus status = DeviceStatus::Stopped;
    float batteryVoltage = 0, batteryReference = 0;
    BatteryState batteryState = BatteryState::Unknown;
    int noAnswerCount = 0;
    int reopenRequest = 0;
    int deviceid = 0;            // index of its input-register pair at the host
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
};

struct GroupSlot {
    std::string name;
    int lineId = 0;    // the two values the tree view uses
    int viewData = 0;
    int groupId = 0;   // roomid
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
};

struct LineTableData {
    int lineCount = 0;
    std::array<LineSlot, kLineSlots> lines;

    // Kept with the table by the configuration load.
    int totalDeviceCount = 0;
    int databaseUpdateInterval = 3;   // minutes
    bool lostData = false;
    std::int64_t oldestOverdue = 0;   // oldest DownLastTime found overdue

    // Counts configuration loads, so that work begun on one layout of the
    // slots does not write its results into another.
    std::uint64_t generation = 0;
};

// A device slot by position.
struct SlotRef {
    int line = -1;
    int device = -1;
    friend bool operator==(const SlotRef&, const SlotRef&) = default;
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
    std::uint64_t generation() const;

    static bool validLine(int line) { return line >= 0 && line < kLineSlots; }
    static bool validDevice(SlotRef r) {
        return validLine(r.line) && r.device >= 0 && r.device < kDeviceSlots;
    }

private:
    mutable std::shared_mutex mutex_;
    std::unique_ptr<LineTableData> data_;
};

// The name of the last group in use, over all lines in use, whose id is
// groupId; empty when none.
std::string groupNameOf(const LineTableData& table, int groupId);

// Record table number of a device: line id x 1000 + device number.
inline int recordTableNumber(int lineId, int deviceNumber) { return lineId * 1000 + deviceNumber; }

}  // namespace acquisition
