/*
 * Carries out the text conversations with a host: the command text comes from loggerbus::text,
 * goes out through transport::exchange, and the answer is judged before a byte reaches the
 * caller's buffer. History requests pass through askHistory, which checks records and their
 * stamps, while name and phone commands pass through ask, which checks the length alone. A failing
 * call records its reason with setLastFailure and returns 0. The only state kept here is the
 * replaceable clock, which has its own lock.
 */
#include "text_commands.h"

#include "failure.h"
#include "loggerbus.h"
#include "text_frames.h"
#include "transport.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace loggerbus::textcmd {

namespace {

std::mutex g_clockMutex;
std::function<std::time_t()> g_clock;

// The replacement clock runs with the lock held, so it must not call setClockForTesting itself:
// std::mutex does not allow the same thread in twice.
std::time_t now() {
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : std::time(nullptr);
}

// The span borrows the string's bytes. A temporary command still works as an argument, as it lives
// until the exchange call it was built for has returned.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Sends a text command and applies the minimum-length rule. nullopt (reason
// recorded) when nothing or too little arrived.
std::optional<std::vector<std::uint8_t>> ask(int port, const std::string& command,
                                             std::chrono::milliseconds limit, std::size_t minimum,
                                             std::optional<std::size_t> exact = std::nullopt) {
    transport::Answer a = transport::exchange(port, bytesOf(command), limit);
    if (a.failure == Failure::None) {
        // An exact length replaces the minimum: with exact at 15, an answer of 16 bytes fails
        // although it is long enough.
        bool fits = exact ? a.bytes.size() == *exact : a.bytes.size() >= minimum;
        if (!fits) {
            a.failure = Failure::WrongLength;
            // Missing bytes may still be on their way; marking the line makes the next exchange
            // wait for quiet instead of reading them as its own answer.
            transport::lineFault(port);
        }
    }
    if (a.failure != Failure::None) {
        setLastFailure(a.failure);
        return std::nullopt;
    }
    return std::move(a.bytes);
}

// Copies the answer to a caller buffer of `capacity` bytes, with a zero after
// it when there is room. False (AnswerTooLong) when it does not fit.
bool copyOut(const std::vector<std::uint8_t>& answer, char* out, std::size_t capacity) {
    // An answer that fills the buffer exactly is accepted but gets no closing zero, so callers
    // must go by the returned count, not by strlen.
    if (answer.size() > capacity) {
        setLastFailure(Failure::AnswerTooLong);
        return false;
    }
    std::memcpy(out, answer.data(), answer.size());
    if (answer.size() < capacity) out[answer.size()] = '\0';
    return true;
}

// Sends getdata for [start, end] and keeps the whole records of the answer
// when every one of them belongs to that window (text::checkHistory). A cut
// or refused answer leaves the port to wait for quiet before its next request.
std::optional<std::vector<std::uint8_t>> askHistory(int port, int addr, int deviceNumber,
                                                    const std::tm& start, const std::tm& end,
                                                    std::chrono::milliseconds limit, std::size_t& records) {
    records = 0;
    transport::Answer a =
        transport::exchange(port, bytesOf(text::getData(addr, deviceNumber, start, end)), limit);
    if (a.failure != Failure::None) {
        setLastFailure(a.failure);
        return std::nullopt;
    }
    const std::string_view body(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
    const text::HistoryCheck check = text::checkHistory(body, start, end);
    // Tested before the failure, because an accepted answer can be cut short too.
    if (check.mayContinue) transport::lineFault(port);
    if (check.failure != Failure::None) {
        setLastFailure(check.failure);
        return std::nullopt;
    }
    records = check.records;
    // Cuts off what follows the last whole record: three records and "END\r\n" arrive as 89 bytes
    // and leave as 84.
    a.bytes.resize(records * text::kRecordSize);
    return std::move(a.bytes);
}

// Returns the number of records, not bytes; the caller finds 28 bytes in out for each.
int history(int port, int addr, int deviceNumber, std::time_t start, std::time_t end, char* out) {
    std::size_t records = 0;
    auto answer = askHistory(port, addr, deviceNumber, text::localTime(start), text::localTime(end),
                             transport::kHistoryLimit, records);
    if (!answer || !copyOut(*answer, out, LOGGERBUS_HISTORY_SIZE)) return 0;
    return static_cast<int>(records);
}

// Acknowledged commands: accepted on exactly `ack` answer bytes, then purged.
int acknowledged(int port, const std::optional<std::string>& command, std::size_t ack) {
    if (!command) {
        setLastFailure(Failure::BadArgument);
        return 0;
    }
    if (!ask(port, *command, transport::kShortTextLimit, ack, ack)) return 0;
    transport::purge(port);
    return 1;
}

int list(int port, const std::string& command, std::size_t minimum, char* out, std::size_t capacity) {
    auto answer = ask(port, command, transport::kListLimit, minimum);
    if (!answer || !copyOut(*answer, out, capacity)) return 0;
    transport::purge(port);
    return static_cast<int>(answer->size());
}

}  // namespace

void setClockForTesting(std::function<std::time_t()> clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

int getHistory(int port, int addr, int deviceNumber, int start, int hours, char* out) {
    const std::time_t from = start;
    // Widened to time_t before the multiplication: 600000 hours are 2160000000 seconds, more than
    // a 32-bit int holds.
    return history(port, addr, deviceNumber, from, from + static_cast<std::time_t>(hours) * 3600, out);
}

int upLoadDll(int port, int addr, int deviceNumber, const unsigned char* start, int minutes, char* out) {
    auto from = text::uploadStart(start);
    if (!from) {
        setLastFailure(Failure::BadArgument);
        return 0;
    }
    return history(port, addr, deviceNumber, *from, *from + static_cast<std::time_t>(minutes) * 60, out);
}

int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut, float* valuesOut) {
    // The clock is read once, so both ends of the window come from the same moment.
    const text::Window window = text::downloadWindow(now(), minutes);
    std::size_t records = 0;
    auto answer =
        askHistory(port, addr, deviceNumber, window.start, window.end, transport::kShortTextLimit, records);
    if (!answer) {
        transport::purge(port);
        return 0;
    }
    const std::string_view body(reinterpret_cast<const char*>(answer->data()), answer->size());
    const text::Record last = text::lastRecord(body, records);
    transport::purge(port);
    if (!last.complete()) {
        setLastFailure(Failure::BadRecord);
        return 0;
    }
    // Equal is already too long, since the copy below takes the closing zero along with the text.
    if (last.time.size() >= LOGGERBUS_RECORD_TIME_SIZE) {
        setLastFailure(Failure::AnswerTooLong);
        return 0;
    }
    std::memcpy(timeOut, last.time.c_str(), last.time.size() + 1);
    valuesOut[0] = text::truncatedValue(last.value1);
    valuesOut[1] = text::truncatedValue(last.value2);
    return static_cast<int>(records);
}

int getAllDeviceName(int port, int addr, char* out) {
    return list(port, text::getName(addr), text::kMinNameListAnswer, out, LOGGERBUS_NAME_LIST_SIZE);
}

int setDeviceName(int port, int addr, int deviceNumber, const char* name) {
    // Checked here because a string_view cannot be built from a null pointer.
    if (!name) {
        setLastFailure(Failure::BadArgument);
        return 0;
    }
    return acknowledged(port, text::setName(addr, deviceNumber, name), text::kNameAckSize);
}

int getPhoneNum(int port, int addr, char* out) {
    return list(port, text::getPhone(addr), text::kMinPhoneListAnswer, out, LOGGERBUS_PHONE_LIST_SIZE);
}

int setPhoneNum(int port, int addr, int index, const char* number) {
    if (!number) {
        setLastFailure(Failure::BadArgument);
        return 0;
    }
    return acknowledged(port, text::setPhone(addr, index, number), text::kPhoneAckSize);
}

int deletePhoneNum(int port, int addr, int index) {
    // An index below 1 yields no command, which acknowledged reports as BadArgument without
    // sending.
    return acknowledged(port, text::deletePhone(addr, index), text::kPhoneAckSize);
}

}  // namespace loggerbus::textcmd
