/*
 * Turns busy codes into status text and keeps one reading per line and index in a table behind a
 * single mutex. makeLatestReading narrows a record to the entry's field widths, set overwrites the
 * slot with it, and get or take hands back a copy that latestReadingBytes can lay out as bytes.
 * The three check their indexes before locking, so a bad pair touches no entry.
 */
#include "shared_state.h"

#include <cmath>

namespace acquisition {

const char* busyStateFormat(int code) {
    switch (code) {
        case kBusyIdle: return "空闲";
        case kBusyCheckingDevices: return "检测设备中%s ";
        case kBusyReadingBattery: return "获取设备电量%s ";
        case kBusyReadingDeviceSettings: return "获取设备设置参数%s";
        case kBusyReadingNewDevices: return "读取新设备测量值%s ";
        case kBusyDownloadingHistory: return "获取历史记录中%s ";
        case kBusySearching: return "正在扫描设备%s ";
        case kBusyReadingLineSettings: return "正在获取线路设置信息%s ";
        default: return nullptr;
    }
}

std::string busyStateText(int code) {
    const char* format = busyStateFormat(code);
    // An unknown code still gives readable text, for example 999 becomes "busy 999".
    if (!format) return "busy " + std::to_string(code);
    std::string text = format;
    if (auto at = text.find("%s"); at != std::string::npos) text.erase(at, 2);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::array<std::uint8_t, kLatestReadingBytes> latestReadingBytes(const LatestReading& r) {
    auto n = static_cast<std::uint32_t>(r.number);
    auto t1 = static_cast<std::uint16_t>(r.tenths1);
    // Going through unsigned keeps the two's complement bits for the shifts below: -5 tenths
    // becomes 0xFFFB and is sent as FF, FB.
    auto t2 = static_cast<std::uint16_t>(r.tenths2);
    return {static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24),
            r.year1980,
            r.month,
            r.day,
            r.hour,
            r.minute,
            static_cast<std::uint8_t>(t1 >> 8),
            static_cast<std::uint8_t>(t1),
            static_cast<std::uint8_t>(t2 >> 8),
            static_cast<std::uint8_t>(t2)};
}

namespace {
std::int16_t tenthsOf(float value) {
    // Wraps like the 16-bit store it feeds.
    long t = std::lround(static_cast<double>(value) * 10.0);
    // Only the low 16 bits survive: 3300.0 gives 33000 tenths, stored as -32536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(t)));
}
}  // namespace

LatestReading makeLatestReading(int number, int year, int month, int day, int hour, int minute, float value1,
                                float value2) {
    LatestReading r;
    r.number = number;
    // One byte holds 1980 to 2235, so 2024 is stored as 44; a year outside that range wraps.
    r.year1980 = static_cast<std::uint8_t>(year - 1980);
    r.month = static_cast<std::uint8_t>(month);
    r.day = static_cast<std::uint8_t>(day);
    r.hour = static_cast<std::uint8_t>(hour);
    r.minute = static_cast<std::uint8_t>(minute);
    r.tenths1 = tenthsOf(value1);
    r.tenths2 = tenthsOf(value2);
    return r;
}

void LatestReadings::set(int line, int index, const LatestReading& reading) {
    // An index outside the table drops the reading silently, as there is no result to tell the
    // caller.
    if (!inRange(line, index)) return;
    std::lock_guard lock(mutex_);
    entries_[static_cast<std::size_t>(line)][static_cast<std::size_t>(index)] = reading;
}

LatestReading LatestReadings::get(int line, int index) const {
    if (!inRange(line, index)) return {};
    std::lock_guard lock(mutex_);
    return entries_[static_cast<std::size_t>(line)][static_cast<std::size_t>(index)];
}

LatestReading LatestReadings::take(int line, int index) {
    if (!inRange(line, index)) return {};
    std::lock_guard lock(mutex_);
    LatestReading& e = entries_[static_cast<std::size_t>(line)][static_cast<std::size_t>(index)];
    LatestReading r = e;
    // Cleared under the same lock as the copy, so a reading set by another thread in between
    // cannot be wiped unread.
    e = {};
    return r;
}

void LatestReadings::clearAll() {
    std::lock_guard lock(mutex_);
    for (auto& line : entries_) line.fill({});
}

}  // namespace acquisition
