/*
 * Turns each host operation into register exchanges and maps the outcome to the integer codes
 * callers expect. A command encodes its arguments, lets regio do one exchange at a time and
 * decodes what comes back; except in the restart command, a failed exchange ends the command at
 * once, with its reason already recorded by regio. As 0 tells callers of a failure, several
 * readings that can be zero are moved to another code. Alarm and recording settings go through one
 * register window: a logger is selected, a command written, and after a wait the command register
 * must show the done status.
 */
#include "register_commands.h"

#include "failure.h"
#include "frames.h"
#include "loggerbus.h"
#include "register_io.h"
#include "register_map.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace loggerbus::cmd {

namespace {

// Going through unsigned reduces a negative int modulo 2^32, so -1 gives 0xFF; 256 gives 0, which
// the on/off commands send as off.
std::uint8_t lowByte(int v) { return static_cast<std::uint8_t>(static_cast<unsigned>(v) & 0xFFu); }
// Negative limits keep their two's complement form: -55 tenths becomes 0xFFC9, which getAlarm
// turns back into -55.
std::uint16_t word(int v) { return static_cast<std::uint16_t>(static_cast<unsigned>(v) & 0xFFFFu); }

// Writes the low byte of value (high byte 0).
bool writeLow(int port, int addr, int reg, int value) {
    return regio::writeSingleRegister(port, addr, reg, std::uint8_t{0}, lowByte(value));
}

// One-register read into the eight-byte room. Positions 3 and 4 are read
// whatever the answer's length: only length and CRC judge an answer, and a
// short one with a valid CRC (a Modbus exception, say) leaves its CRC or the
// room's zero bytes there.
std::mutex g_pauseMutex;
std::function<void(std::chrono::milliseconds)> g_pause;

void pause(std::chrono::milliseconds d) {
    std::function<void(std::chrono::milliseconds)> f;
    {
        std::lock_guard lock(g_pauseMutex);
        // The copy lets the wait run without the mutex held, so pauses on different threads can
        // overlap and f may itself call setPauseForTesting without deadlock.
        f = g_pause;
    }
    if (f)
        f(d);
    else
        std::this_thread::sleep_for(d);
}

// On failure value stays as it was, so callers must test the result first. A full answer takes 5 +
// 2 = 7 bytes and fits the room of eight.
bool readOne(int port, int addr, int reg, std::uint16_t& value) {
    std::array<std::uint8_t, kOneRegisterRoom> room{};
    if (regio::readHoldingRegisters(port, addr, reg, 1, room) == 0) return false;
    value = frames::registerAt(room, 0);
    return true;
}

// Only the low byte decides: 0x0100 reads as off. Failure has to be passed in as ok, because a
// reading of zero means off, not failed.
int onOff(bool ok, std::uint16_t value) {
    if (!ok) return 0;
    return (value & 0xFFu) != 0 ? kOn : kOff;
}

}  // namespace

void setPauseForTesting(std::function<void(std::chrono::milliseconds)> f) {
    std::lock_guard lock(g_pauseMutex);
    g_pause = std::move(f);
}

int setHostAddr(int port, int addr, int newAddress) {
    return writeLow(port, addr, reg::kHostAddress, newAddress) ? 1 : 0;
}

int getEdition(int port, int addr, unsigned char* out) {
    std::array<std::uint8_t, kEditionRoom> room{};
    if (regio::readHoldingRegisters(port, addr, reg::kEdition, 2, room) == 0) return 0;
    // The first three bytes of a Modbus read answer are address, function and byte count, so the
    // two registers start at offset 3 and are copied raw, in wire order.
    std::memcpy(out, room.data() + 3, LOGGERBUS_EDITION_SIZE);
    return 1;
}

int restartDevice(int port, int addr) {
    // The host restarts instead of answering; whatever came back is ignored.
    regio::writeSingleRegister(port, addr, reg::kRestart, reg::kRestartValue);
    return 1;
}

int startSearchDevice(int port, int addr) {
    return regio::writeSingleRegister(port, addr, reg::kSearch, reg::kSearchStart) ? 1 : 0;
}

int requireSearchStatus(int port, int addr) {
    std::uint16_t value = 0;
    if (!readOne(port, addr, reg::kSearch, value)) return 0;
    int status = value & 0xFF;
    // A raw 0 is reported as finished, since 0 must stay free to mean that the read failed.
    return status == 0 ? reg::kSearchFinished : status;
}

int stopSearchDevice(int port, int addr) {
    if (!regio::writeSingleRegister(port, addr, reg::kSearch, reg::kSearchStop)) return 0;
    int status = requireSearchStatus(port, addr);
    // A 0 here is a failed read whose reason is already recorded; another unfinished status needs
    // BadStatus set below.
    if (status == 0) return 0;
    if (status != reg::kSearchFinished) {
        setLastFailure(Failure::BadStatus);
        return 0;
    }
    return 1;
}

int setEnableAutoSearch(int port, int addr, int on) {
    return writeLow(port, addr, reg::kAutoSearch, on) ? 1 : 0;
}

int getEnableAutoSearch(int port, int addr) {
    std::uint16_t value = 0;
    bool ok = readOne(port, addr, reg::kAutoSearch, value);
    return onOff(ok, value);
}

int getDeviceNum(int port, int addr) {
    std::uint16_t value = 0;
    if (!readOne(port, addr, reg::kDeviceCount, value)) return 0;
    int count = value & 0xFF;
    return count == 0 ? kNoDevices : count;
}

int getDeviceList(int port, int addr, unsigned char* out) {
    // The count must come first because it sets the length of the list read; on failure or an
    // empty list its code is passed on and out is untouched.
    int count = getDeviceNum(port, addr);
    if (count == 0 || count == kNoDevices) return count;
    pause(kDeviceListPause);
    std::array<std::uint8_t, kDeviceListRoom> room{};
    // With three loggers the full answer is 5 + 2 * 3 = 11 bytes: three of header, six of data,
    // two of CRC.
    int length = regio::readHoldingRegisters(port, addr, reg::kDeviceList, count, room);
    if (length == 0) return 0;
    // Unlike the one-register reads, a list shorter than the count would
    // register loggers numbered 0: the answer must hold every entry.
    if (static_cast<std::size_t>(length) < 5 + 2 * static_cast<std::size_t>(count)) {
        setLastFailure(Failure::WrongLength);
        return 0;
    }
    if (count > LOGGERBUS_DEVICE_LIST_SIZE) {
        setLastFailure(Failure::AnswerTooLong);
        return 0;
    }
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(frames::registerAt(room, static_cast<std::size_t>(i)) & 0xFF);
    return count;
}

int getDeviceAddr(int port, int addr, int index) {
    std::uint16_t value = 0;
    if (!readOne(port, addr, reg::kDeviceList + index, value)) return kDeviceAddrFailed;
    return value & 0xFF;
}

int getCurrentValue(int port, int addr, int index, float* out) {
    // Reading into a local pair keeps out unchanged on failure; r is the answer's byte length,
    // which the caller gets as the success code.
    float values[2] = {0.0f, 0.0f};
    int r = regio::readInputPair(port, addr, index, values);
    if (r == 0) return 0;
    out[0] = values[0];
    out[1] = values[1];
    return r;
}

int setAlarm(int port, int addr, int deviceNumber, int ch1Enable, int ch1Upper, int ch1Lower, int ch2Enable,
             int ch2Upper, int ch2Lower) {
    // A non-zero low byte is reduced to 1. Channel 1 travels in the high byte and channel 2 in the
    // low one, the layout getAlarm splits again.
    const std::uint8_t enables[2] = {static_cast<std::uint8_t>(lowByte(ch1Enable) != 0 ? 1 : 0),
                                     static_cast<std::uint8_t>(lowByte(ch2Enable) != 0 ? 1 : 0)};
    if (!regio::writeSingleRegister(port, addr, reg::kDeviceSelector, word(deviceNumber))) return 0;
    if (!regio::writeSingleRegister(port, addr, reg::kAlarmEnables, enables[0], enables[1])) return 0;
    const std::pair<int, int> limits[] = {{reg::kCh1Upper, ch1Upper},
                                          {reg::kCh1Lower, ch1Lower},
                                          {reg::kCh2Upper, ch2Upper},
                                          {reg::kCh2Lower, ch2Lower}};
    for (auto [r, v] : limits)
        if (!regio::writeSingleRegister(port, addr, r, word(v))) return 0;
    // The apply command goes last, once the selector, enables and all four limits are in the
    // window; a failed write before it returns without the command being sent.
    if (!regio::writeSingleRegister(port, addr, reg::kWindowCommand, reg::kWindowApply)) return 0;
    pause(kApplyPause);
    std::uint16_t status = 0;
    if (!readOne(port, addr, reg::kWindowCommand, status)) return 0;
    if ((status & 0xFF) != reg::kWindowApplied) {
        setLastFailure(Failure::BadStatus);
        return 0;
    }
    return 1;
}

int getAlarm(int port, int addr, int deviceNumber, unsigned char* enablesOut, int* limitsOut) {
    if (!regio::writeSingleRegister(port, addr, reg::kDeviceSelector, word(deviceNumber))) return 0;
    if (!regio::writeSingleRegister(port, addr, reg::kWindowCommand, reg::kWindowLoad)) return 0;
    pause(kLoadPause);
    std::uint16_t status = 0;
    if (!readOne(port, addr, reg::kWindowCommand, status)) return 0;
    if ((status & 0xFF) != reg::kWindowLoaded) {
        setLastFailure(Failure::BadStatus);
        return 0;
    }
    std::array<std::uint8_t, kAlarmWindowRoom> room{};
    // Five registers in one read, enables then four limits: 5 + 2 * 5 = 15 bytes, exactly the
    // room's size. Reading more needs a larger room, or regio refuses the answer.
    if (regio::readHoldingRegisters(port, addr, reg::kAlarmEnables, 5, room) == 0) return 0;
    const std::uint16_t enables = frames::registerAt(room, 0);
    enablesOut[0] = static_cast<unsigned char>(enables >> 8);
    enablesOut[1] = static_cast<unsigned char>(enables & 0xFF);
    // The signed cast restores limits below zero; without it 0xFFC9 would come out as 65481
    // instead of -55.
    for (std::size_t k = 0; k < LOGGERBUS_ALARM_LIMIT_COUNT; ++k)
        limitsOut[k] = static_cast<std::int16_t>(frames::registerAt(room, 1 + k));
    return 5;
}

namespace {

// Command to the parameter window of deviceNumber, then its status after the
// host's pause: true when it reads `done`.
bool windowCommand(int port, int addr, int deviceNumber, std::uint16_t command, std::uint8_t done,
                   std::chrono::milliseconds pause) {
    if (!regio::writeSingleRegister(port, addr, reg::kDeviceSelector, word(deviceNumber))) return false;
    if (!regio::writeSingleRegister(port, addr, reg::kWindowCommand, command)) return false;
    std::this_thread::sleep_for(pause);
    std::uint16_t status = 0;
    if (!readOne(port, addr, reg::kWindowCommand, status)) return false;
    if ((status & 0xFF) != done) {
        setLastFailure(Failure::BadStatus);
        return false;
    }
    return true;
}

}  // namespace

int setRecordState(int port, int addr, int deviceNumber, int on) {
    // The switch goes first: the write command takes the register as it is.
    if (!regio::writeSingleRegister(port, addr, reg::kRecordState, lowByte(on) != 0 ? 1 : 0)) return 0;
    return windowCommand(port, addr, deviceNumber, reg::kWindowWriteRecording, reg::kWindowRecordingWritten,
                         kLoadPause)
               ? 1
               : 0;
}

int getRecordState(int port, int addr, int deviceNumber, int* stateOut) {
    if (!windowCommand(port, addr, deviceNumber, reg::kWindowLoadState, reg::kWindowStateLoaded, kLoadPause))
        return 0;
    std::array<std::uint8_t, kAlarmWindowRoom> room{};
    if (regio::readHoldingRegisters(port, addr, reg::kRecordState, 3, room) == 0) return 0;
    // One register holds two values: 0x0301 gives recording on (2) from the low byte and battery
    // state 3 from the high byte.
    const std::uint16_t state = frames::registerAt(room, 0);
    stateOut[0] = (state & 0xFF) != 0 ? kOn : kOff;
    stateOut[1] = state >> 8;
    stateOut[2] = frames::registerAt(room, 1);
    stateOut[3] = frames::registerAt(room, 2);
    return LOGGERBUS_RECORD_STATE_COUNT;
}

int setInterNor(int port, int addr, int minutes) {
    return writeLow(port, addr, reg::kNormalInterval, minutes) ? 1 : 0;
}

int getInterNor(int port, int addr) {
    std::uint16_t value = 0;
    return readOne(port, addr, reg::kNormalInterval, value) ? (value & 0xFF) : 0;
}

int setInterAlarm(int port, int addr, int minutes) {
    return writeLow(port, addr, reg::kAlarmInterval, minutes) ? 1 : 0;
}

int getInterAlarm(int port, int addr) {
    std::uint16_t value = 0;
    return readOne(port, addr, reg::kAlarmInterval, value) ? (value & 0xFF) : 0;
}

int getClock(int port, int addr, char* out) {
    std::array<std::uint8_t, kClockRoom> room{};
    if (regio::readHoldingRegisters(port, addr, reg::kClockYear, 6, room) == 0) return 0;
    auto field = [&](std::size_t i) { return static_cast<int>(frames::registerAt(room, i) & 0xFF); };
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d",
                          static_cast<int>(frames::registerAt(room, 0)), field(1), field(2), field(3),
                          field(4), field(5));
    // snprintf returns the length without the zero: with two-digit fields, a four-digit year gives
    // 19 and fits in 20 bytes, while a five-digit year gives 20 and is refused.
    if (n < 0 || n >= LOGGERBUS_CLOCK_TEXT_SIZE) {
        setLastFailure(Failure::AnswerTooLong);
        return 0;
    }
    std::memcpy(out, text, static_cast<std::size_t>(n) + 1);
    return 1;
}

int setClock(int port, int addr, int year, int month, int day, int hour, int minute, int second) {
    // The year needs both bytes (2014 is 0x07DE), so it bypasses writeLow. Each field is its own
    // write: a failure midway leaves the earlier fields already changed.
    if (!regio::writeSingleRegister(port, addr, reg::kClockYear, word(year))) return 0;
    const int fields[] = {month, day, hour, minute, second};
    for (int i = 0; i < 5; ++i)
        if (!writeLow(port, addr, reg::kClockYear + 1 + i, fields[i])) return 0;
    return 1;
}

int setRelay(int port, int addr, int on) { return writeLow(port, addr, reg::kRelay, on) ? 1 : 0; }

int getRelay(int port, int addr) {
    std::uint16_t value = 0;
    bool ok = readOne(port, addr, reg::kRelay, value);
    return onOff(ok, value);
}

int setAlarmring(int port, int addr, int on) {
    return regio::writeSingleCoil(port, addr, lowByte(on) != 0) ? 1 : 0;
}

int setGmsEnable(int port, int addr, int on) { return writeLow(port, addr, reg::kSmsEnabled, on) ? 1 : 0; }

int getGmsEnable(int port, int addr) {
    std::uint16_t value = 0;
    bool ok = readOne(port, addr, reg::kSmsEnabled, value);
    return onOff(ok, value);
}

int setGmsInter(int port, int addr, int interval) {
    return regio::writeSingleRegister(port, addr, reg::kSmsInterval, word(interval)) ? 1 : 0;
}

int getGmsInter(int port, int addr) {
    std::uint16_t value = 0;
    if (!readOne(port, addr, reg::kSmsInterval, value)) return 0;
    // The whole 16-bit value is returned, so 300 stays 300; only a zero is replaced, because 0
    // means failure.
    return value == 0 ? kZeroInterval : value;
}

}  // namespace loggerbus::cmd
