// The rules and statements of the alarm settings page (CSystemAlarm), without
// widgets: the record interval choices and how a stored interval is shown,
// the progress texts of a write to a host, the phone number rule and the
// statements on the line, phone and alarm-device rows. Each statement runs
// in a session of its own; typed text reaches it only as a bound parameter.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace alarms {

struct IntervalChoice {
    const char* text;
    int minutes;
};
inline constexpr std::array<IntervalChoice, 10> kIntervalChoices{{{"1分钟", 1},
                                                                  {"2分钟", 2},
                                                                  {"5分钟", 5},
                                                                  {"10分钟", 10},
                                                                  {"15分钟", 15},
                                                                  {"30分钟", 30},
                                                                  {"1小时", 60},
                                                                  {"2小时", 120},
                                                                  {"3小时", 180},
                                                                  {"4小时", 240}}};
// Sent when a list has no selection.
inline constexpr int kNoChoiceMinutes = 10;

// The choice a stored interval selects: the first whose text begins with
// "%d分钟" (under an hour) or "%d小时" (whole hours, rounded down); -1 when
// none does (3, 45, 0, 300 ...).
int intervalChoiceIndex(int minutes);
// The minutes of a choice; kNoChoiceMinutes for -1.
int minutesOfChoice(int index);

// The button text of a write in progress, step 0..4.
const char* progressText(int step);
inline constexpr const char* kProgressDoneText = "设置完成";
inline constexpr const char* kProgressRetryText = "再次修改";
inline constexpr const char* kSetFailedText = "设置失败";

// Page messages.
inline constexpr const char* kNotANumberText = "请输入一个整数。";
inline constexpr const char* kPhoneLengthText = "电话号码必须为11位";
inline constexpr const char* kPhoneLengthCaption = "电话号码位数有误";
inline constexpr const char* kPhoneExistsText = "电话号码已经存在";
inline constexpr const char* kPhoneListFullText = "10个号码已经存满，请删除号码后再加入新的号码";
inline constexpr const char* kDeleteQuestionFormat = "确定删除号码: %s ？";
inline constexpr const char* kDeleteCaption = "注意！";
inline constexpr const char* kDeleteNoDatabaseText = "未删除成功！";
inline constexpr const char* kDeletedText = "删除成功！";
inline constexpr const char* kRenameFailedText = "线路名修改失败";
inline constexpr const char* kRenamedText = "线路修改成功！";
inline constexpr const char* kDatabaseWriteFailedText = "数据库写入失败";
inline constexpr const char* kWebServiceLineName = "GPRS";
inline constexpr int kPhonePositions = 10;

// A phone number is exactly 11 bytes (GBK), whatever its characters.
bool validPhoneNumber(const std::string& number);
// The first position 1..10 whose row (position p is row p) has no number; a
// position beyond the rows counts as free. 0 when all ten are taken.
int firstFreePhonePosition(const std::vector<std::string>& numbers);

// The line row's SMS switch and interval; empty without a row or a database.
struct LineSmsSettings {
    int enabled = 0;
    int interval = 0;
};
std::optional<LineSmsSettings> readLineSmsSettings(int lineId);
// The line's phone rows in stored order (PhoneNum, "" for a free one);
// empty without a database.
std::optional<std::vector<std::string>> readPhoneList(int lineId);

// What the page shows of a line, read in one session: its SMS settings and,
// when the line has a row, its phone list. `reached` is false when the
// database could not be opened or a statement failed.
struct LineAlarmSettings {
    bool reached = false;
    std::optional<LineSmsSettings> sms;
    std::optional<std::vector<std::string>> phones;
};
LineAlarmSettings readLineAlarmSettings(int lineId);
inline constexpr const char* kLineSettingsReadFailedText = "线路的报警设置未能从数据库读取，请稍后再试";

// Phone rows. Empty: no database.
std::optional<bool> phoneStored(int lineId, const std::string& number);
bool storePhone(int lineId, int position, const std::string& number);
// false: no database; true with ok false: the statement failed.
struct ClearResult {
    bool opened = false;
    bool ok = false;
};
ClearResult clearPhone(int lineId, const std::string& number);

// The line's name (creates the line table when it is missing).
bool renameLine(int lineId, const std::string& name);

// The alarm-device row's GMS / GMSTime.
bool writeSmsSwitch(int enabled);
bool writeSmsInterval(int minutes);

}  // namespace alarms
