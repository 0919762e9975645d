// Process-wide values the acquisition thread shares with the main window,
// the pages and the network threads. Every value is atomic (or behind its
// own lock), so a reader sees a whole value, at worst a stale one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace acquisition {

// busyCode values; the status bar shows busyStateFormat() with growing dots.
inline constexpr int kBusyIdle = 0;
inline constexpr int kBusyCheckingDevices = 101;
inline constexpr int kBusyReadingBattery = 102;
inline constexpr int kBusyReadingDeviceSettings = 103;
inline constexpr int kBusyReadingNewDevices = 104;
inline constexpr int kBusyDownloadingHistory = 105;
inline constexpr int kBusySearching = 106;
inline constexpr int kBusyReadingLineSettings = 107;

// The state text with "%s" where the dots go; nullptr for unknown codes
// (the status bar then keeps its previous text).
const char* busyStateFormat(int code);
// The same with the dots left out, for the log.
std::string busyStateText(int code);

// One reading as the cloud upload sends it: device number, the time as
// year - 1980, month, day, hour, minute, and both channel values in tenths.
struct LatestReading {
    std::int32_t number = 0;  // 0: empty entry
    std::uint8_t year1980 = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::int16_t tenths1 = 0, tenths2 = 0;
    friend bool operator==(const LatestReading&, const LatestReading&) = default;
};

inline constexpr std::size_t kLatestReadingBytes = 13;
// The entry's bytes in field order: number (little-endian, as the station
// keeps ints), the five time bytes, then each value high byte first.
std::array<std::uint8_t, kLatestReadingBytes> latestReadingBytes(const LatestReading& r);

// A stored record's time and values as a latestReadings entry. The values
// are tenths already (the library cuts them to one decimal), so they are
// rounded to the nearest tenth: truncating 21.3f * 10 would give 212.
LatestReading makeLatestReading(int number, int year, int month, int day, int hour, int minute, float value1,
                                float value2);

// latestReadings: 1000 entries indexed by device number, for each line
// slot, so that devices of the same number on two lines each keep theirs.
// The forms without a line are those of line slot 0.
class LatestReadings {
public:
    static constexpr int kEntries = 1000;
    static constexpr int kLines = 20;

    void set(int line, int index, const LatestReading& reading);
    LatestReading get(int line, int index) const;
    // Reads the entry and clears it in one step (the cloud upload's way).
    LatestReading take(int line, int index);
    void set(int index, const LatestReading& reading) { set(0, index, reading); }
    LatestReading get(int index) const { return get(0, index); }
    LatestReading take(int index) { return take(0, index); }
    void clearAll();

private:
    static bool inRange(int line, int index) {
        return line >= 0 && line < kLines && index >= 0 && index < kEntries;
    }
    mutable std::mutex mutex_;
    std::array<std::array<LatestReading, kEntries>, kLines> entries_{};
};

// Entries of historyProgress: the most devices one selection download takes.
inline constexpr int kHistoryProgressEntries = 255;

struct LineDisconnected {
    std::atomic<int> port{0};
    std::atomic<int> disconnected{0};
};

// Figures of the last finished scan pass, for the log and the benchmarks.
struct PassFigures {
    std::atomic<std::int64_t> passUs{0};      // the whole pass
    std::atomic<std::int64_t> databaseUs{0};  // of that, in database sessions and statements
    std::atomic<int> devicesRead{0};          // answering devices
    std::atomic<int> recordsStored{0};
    std::atomic<std::uint64_t> passes{0};              // passes finished since start
    std::atomic<std::uint64_t> recordsStoredTotal{0};  // over every pass since start
};

struct AcquisitionState {
    std::atomic<int> busyCode{kBusyIdle};
    std::array<LineDisconnected, 20> lineDisconnected;
    std::atomic<int> lastUpdatedDevice{0};
    std::atomic<bool> lineTableChanged{false};

    // Configuration the record and alarm steps read at each pass.
    std::atomic<int> stagingEnabled{0};
    std::atomic<unsigned> alarmDelay{0};
    // HostClockSync of ClemvorR.INI: 0 leaves a drifting host clock as it is.
    std::atomic<int> hostClockSync{1};
    // Section Bus of ClemvorR.INI: the pause after each good read and after
    // each stored record, in milliseconds (the line hosts' rhythm).
    std::atomic<int> readPauseMs{100};
    std::atomic<int> recordPauseMs{10};
    // The scan timer's period as the core last set it: a pass spends what is
    // left of it on loggers whose settings were not read yet, and the web
    // view's stale tiles read it off the user-interface thread.
    std::atomic<int> scanPeriodMs{10000};
    // Bumped by the owner (start-up, reload) to have the passes read the
    // settings of loggers not read before, in the background.
    std::atomic<std::uint64_t> settingsReadRequests{0};

    // Shared with the pages that post line commands and poll results.
    std::atomic<int> lineCommandSlot{0};
    std::atomic<int> uploadInterval{1};
    std::atomic<int> clockSetResult{0};
    std::atomic<int> limitSetResult{0};
    std::atomic<int> lineSetResult{0};
    // Phone requests (1194, 1195) handled so far: a page that posted one
    // waits until this passes the count it saw plus one.
    std::atomic<std::uint64_t> phoneRequestsHandled{0};
    // Set by the edit-line dialog when it posts MSG_CLOSE_LINE_PORT; the
    // handler clears it once the port is closed.
    std::atomic<int> portClosing{0};

    // History download (1179, 1198). The starter sets historyRunning to 1
    // before posting; the handler clears it when the download has ended.
    // historyProgress[i] of selection entry i: 0 not started (the page sets
    // it), 1 downloading, 3 done, 4 failed (records not stored).
    // historyStart/historyEnd are the range of a 1198 posted without a
    // request record.
    std::atomic<std::int64_t> historyStart{0};
    std::atomic<std::int64_t> historyEnd{0};
    std::array<std::atomic<int>, kHistoryProgressEntries> historyProgress{};
    std::atomic<int> historyRunning{0};

    // Set by a writer of the gap table outside the acquisition thread (a
    // device renumbered); the thread then reads its open gaps again.
    std::atomic<int> gapListChanged{0};

    // 1 while the display-panel service serves an open monitor port.
    std::atomic<int> panelRunning{0};

    LatestReadings latestReadings;
    PassFigures lastPass;

    // Station time since which the acquisition could not open the database
    // (0 while it can), and since which records could not be stored.
    std::atomic<std::int64_t> databaseDownSince{0};
    std::atomic<std::int64_t> storeFailingSince{0};
};

}  // namespace acquisition
