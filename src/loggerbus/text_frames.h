// The host's ASCII command language: command texts, the DownloadNow time
// window and the history-record reader. Pure functions; no port here.
#pragma once

#include "failure.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace loggerbus::text {

inline constexpr std::size_t kRecordSize = 28;
inline constexpr std::size_t kMinHistoryAnswer = 28;
inline constexpr std::size_t kMinDownloadAnswer = 20;
inline constexpr std::size_t kMinNameListAnswer = 200;
inline constexpr std::size_t kMinPhoneListAnswer = 80;
inline constexpr std::size_t kNameAckSize = 15;
inline constexpr std::size_t kPhoneAckSize = 16;
inline constexpr int kMaxPhoneSlot = 10;

// "getdata:addr,device,%Y-%m-%d,%H:%M,%H:%M\r\n" (the end as time of day).
std::string getData(int addr, int deviceNumber, const std::tm& start, const std::tm& end);
std::string getName(int addr);
std::string getPhone(int addr);

// nullopt when the caller's text holds CR or LF: it would end the command
// early and let the rest be taken as a further command.
std::optional<std::string> setName(int addr, int deviceNumber, std::string_view name);
std::optional<std::string> setPhone(int addr, int slot, std::string_view number);

// "setphone:" addr "," slot "," then eleven zero bytes and CR LF: the host's
// form of an empty number. The slot field is one digit for slots 1..9 and
// "10" for 10 and above; nullopt for slots below 1.
std::optional<std::string> deletePhone(int addr, int slot);

// Local time of t (the PC's zone).
std::tm localTime(std::time_t t);

// DownloadNow's window: [now - minutes, now], moved to start at today 00:00
// when that start falls on another calendar day.
struct Window {
    std::tm start;
    std::tm end;
};
Window downloadWindow(std::time_t now, int minutes);

// UpLoadDll's start bytes (year-2000, month, day, hour, minute, second) as
// local time; nullopt when they name no time mktime can place.
std::optional<std::time_t> uploadStart(const unsigned char start[6]);

// The three fields of the last of `records` records, read the way the host's
// lines are laid out: time up to ",", value 1 up to ",", value 2 up to CR LF.
// A missing separator leaves that field and the rest of the record empty.
// text ends at its first zero byte.
struct Record {
    std::string time;
    std::string value1;
    std::string value2;
    bool complete() const { return !time.empty() && !value1.empty() && !value2.empty(); }
};
Record lastRecord(std::string_view text, std::size_t records);

// A history answer judged against the window it was asked for: the whole
// 28-byte records must each be a well-formed line, stamped within
// [start's minute, end's minute] (an end on a later day or before the start
// reaches to the end of the start's day, as far as the host can tell) and in
// rising order. One record that is not, and the answer is refused: it is
// not, or not only, the answer to this request (BadRecord for a garbled
// record, ForeignRecord for one outside the window or out of order).
struct HistoryCheck {
    std::size_t records = 0;  // whole records accepted; 0 when refused
    Failure failure = Failure::None;
    // The answer may have been cut (a partial record at its end, a refusal,
    // or a last record before the window's end): its rest may still arrive.
    bool mayContinue = false;
};
HistoryCheck checkHistory(std::string_view answer, const std::tm& start, const std::tm& end);

// A record value truncated toward zero to one decimal, from its decimal text
// (so 25.36 -> 25.3 and -0.05 -> 0.0, without binary rounding surprises).
// Leading text that is not a number reads as 0; the tenths saturate at the
// signed 16-bit range the hosts use.
float truncatedValue(std::string_view text);

}  // namespace loggerbus::text
