// The alarm list of one device and its acknowledgement, without widgets:
// what CAlarmAck shows and what its "确认报警" does. The statements run in
// sessions of their own; operator text reaches them only as bound
// parameters.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace alarms {

class AlarmController;

inline constexpr const char* kAlarmListCaption = "报警信息";
inline constexpr const char* kAcknowledgedText = "已确认报警信息";
inline constexpr const char* kAcknowledgeFailedText = "报警确认未能写入数据库，报警仍未确认，请稍后再试";
inline constexpr const char* kAlarmListReadFailedText = "报警记录未能从数据库读取，请稍后再试";
// checkevent holds this many characters.
inline constexpr int kNoteChars = 120;

// The event column of a record's AlarmSign (its leading digits as a
// number): "通道一下限超标  " etc., channel 1 first; empty for no digits.
std::string alarmEventText(std::string_view alarmSign);

// The line slot and device slot the list shows.
struct AlarmTarget {
    int line = -1, device = -1;
    int lineId = 0, number = 0;
    std::string lineName, deviceName;
    bool found() const { return line >= 0 && device >= 0; }
};
// Among the line slots and device slots in use; not found() when either is missing.
AlarmTarget findAlarmTarget(const acquisition::LineTable& table, int lineId, int number);

// "报警信息 设备名:%s  所在线路:%s", or "报警信息" for a target not found.
std::string alarmListCaption(const AlarmTarget& target);

struct AlarmListRow {
    int position = 0;  // from 1, newest first
    std::string time;
    std::string channel1, channel2;  // "%0.1f"
    std::string event;
};
// The unacknowledged alarm records of the target; empty when it is not
// found or the database cannot be reached.
std::vector<AlarmListRow> readAlarmList(const AlarmTarget& target);
// The same, telling an empty list from one that could not be read (no
// database, or the statement failed): `read` false then.
struct AlarmListRead {
    bool read = false;
    std::vector<AlarmListRow> rows;
};
AlarmListRead readAlarmListOf(const AlarmTarget& target);

enum class AckOutcome { Acknowledged, NoDevice, NotStored };
struct AckResult {
    AckOutcome outcome = AckOutcome::NotStored;
    std::uint64_t records = 0;  // rows acknowledged
};

// The device row's AlarmGetSign back to 0 and every unacknowledged alarm
// record of the device acknowledged by userName with note, in one
// transaction: both or neither.
// `origin` goes before the audit row's object when the acknowledgement comes
// from elsewhere than the desk (the web view's "网页视图 ").
AckResult storeAcknowledgement(const AlarmTarget& target, const std::string& userName,
                               const std::string& note, const std::string& origin = {});

// The device slot of a stored acknowledgement back to Normal with its alarm
// state cleared (unless the slots were reloaded for another device meanwhile).
void markAcknowledged(acquisition::LineTable& table, const AlarmTarget& target);

// What an acknowledgement does besides the statements.
struct AckServices {
    acquisition::LineTable& table;
    acquisition::AcquisitionState& state;
    // Posts a message without parameters to the acquisition thread.
    std::function<bool(int message)> postToThread;
    AlarmController& controller;
};

// Switches off the alarm output of the line with this id (1185 through
// lineCommandSlot); false when no line slot has the id.
bool switchOffAlarmOutput(AckServices& services, int lineId);

// The whole acknowledgement once the note is given. Stored: "已确认报警信息",
// the line's alarm output off, the device slot back to Normal with its
// alarm state cleared, the sound stopped. Not stored: the failure is shown,
// the sound stopped, everything else stays unacknowledged.
AckResult acknowledge(AckServices& services, int lineId, int number, const std::string& userName,
                      const std::string& note);
// Its part after storeAcknowledgement answered `stored`, on the UI thread:
// what acknowledge() does besides the statements.
AckResult finishAcknowledgement(AckServices& services, const AlarmTarget& target, const AckResult& stored,
                                const std::string& userName);

}  // namespace alarms
