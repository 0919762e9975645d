// Names of the station's tables and the positions of their columns. Readers
// take fields of "select *" rows by position, so these positions are the
// layout of the creation statements (schema.cpp) and must never move. The
// server may compare table names with regard to case: every statement spells a
// table as its creation statement does, through these constants.
#pragma once

#include <string>

namespace store {

// These strings go into statement text as they stand, so the spelling is the name: a corrected
// letter or a changed case would address a different table. They are plain C strings; build a
// statement from a std::string, since two of them cannot be joined with +.
inline constexpr const char* kLineTable = "Clemvorlinetable";
inline constexpr const char* kRoomTable = "Clemvorroomtable";  // groups
inline constexpr const char* kDeviceTable = "Clemvordevicetable";
inline constexpr const char* kSystemTable = "Clemvorsystrmtable";
inline constexpr const char* kAlarmDeviceTable = "Clemvoralarmdevicetable";
inline constexpr const char* kPhoneTable = "Clemvorphonenumtable";
inline constexpr const char* kMachineCodeTable = "ClemvorMachinecodetable";
inline constexpr const char* kUserTable = "ClemvorUserTable";
inline constexpr const char* kRightsTable = "Clemvoruserrighttable";
inline constexpr const char* kCloudTable = "ClemvorCloudDataSQL";
inline constexpr const char* kPlaneTable = "ClemvorPlane";
inline constexpr const char* kPlaneDeviceTable = "ClemvorPlaneDev";
inline constexpr const char* kDeviceCodeTable = "XqvDeviceCode";
inline constexpr const char* kStagingTable = "UPLOADTEMPHUMIDITYTEM";
inline constexpr const char* kAlarmTable = "Clemvoralarmtable";
// Not a table by itself: the number is appended, so device record table 7 is "Clemvordatatable_7".
inline constexpr const char* kRecordTablePrefix = "Clemvordatatable_";

// "Clemvordatatable_<n>", n the device's record table number
// (acquisition::recordTableNumber)
std::string recordTableName(int n);

namespace line_col {
// The enumerators count up from 0, so each is its column's position and the closing count is the
// number of columns. They are unscoped and convert to the index that Row and RowView take. The
// namespace around each enum is needed because names such as id, LineID and count recur in other
// tables at other positions.
enum : int {
    id,
    EraseSign,
    lineid,
    lineName,
    ComType,
    TCPIPPort,
    HubIPAddr,
    SerialPortNum,
    scantimerInter,
    scantimerInterUpper,
    wired,
    ModularAddr,
    RecordNormal,
    RecordAlarm,
    GSMEnable,
    GSMInter,
    SqlRecord,
    count
};
}

namespace room_col {
// EraseSign is 3 here but 1 in line_col, and roomid (4) is a different column from id (0).
enum : int { id, RoomName, LineID, EraseSign, roomid, count };
}

namespace device_col {
enum : int {
    id,
    DeviceEraseSign,
    deviceid,
    LineID,
    DeviceName,
    DeviceNumber,
    DeviceProbeType,
    AlarmGetSign,
    // The four channels repeat the same block of six columns, starting at 8, 14, 20 and 26. A
    // field of channel n is therefore its CHL1 position plus 6 * (n - 1): CHL3Lower is 12 + 12 =
    // 24.
    CHL1GetSign,
    CHL1Enable,
    CHL1Type,
    CHL1Unit,
    CHL1Lower,
    CHL1Upper,
    CHL2GetSign,
    CHL2Enable,
    CHL2Type,
    CHL2Unit,
    CHL2Lower,
    CHL2Upper,
    CHL3GetSign,
    CHL3Enable,
    CHL3Type,
    CHL3Unit,
    CHL3Lower,
    CHL3Upper,
    CHL4GetSign,
    CHL4Enable,
    CHL4Type,
    CHL4Unit,
    CHL4Lower,
    CHL4Upper,
    DeviceGetStateSign,
    RecordInterUnit,
    RecordInter,
    SamplingInter,
    LCDOFFDelay,
    AlarmSoundEnable,
    AlarmSoundMonitorInter,
    AlarmSoundDuration,
    SMSEnable,
    SMSRepInter,
    // These blocks are four columns wide, without GetSign and Enable, and start at 42, 46, 50 and
    // 54. The stride of the CHL blocks above does not apply: SMSCHL3Lower is 44 + 2 * 4 = 52.
    SMSCHL1Type,
    SMSCHL1Unit,
    SMSCHL1Lower,
    SMSCHL1Upper,
    SMSCHL2Type,
    SMSCHL2Unit,
    SMSCHL2Lower,
    SMSCHL2Upper,
    SMSCHL3Type,
    SMSCHL3Unit,
    SMSCHL3Lower,
    SMSCHL3Upper,
    SMSCHL4Type,
    SMSCHL4Unit,
    SMSCHL4Lower,
    SMSCHL4Upper,
    SMSPhone1Enable,
    SMSPhone1Number,
    SMSPhone2Enable,
    SMSPhone2Number,
    SMSPhone3Enable,
    SMSPhone3Number,
    DownHour1Enable,
    DownHour1Timer,
    DownHour2Enable,
    DownHour2Timer,
    DownInterEnable,
    DownInterTimer,
    DownStartSign,
    DownLastTime,
    DownTime10M,
    DownTimeHour,
    DownTime3Hour,
    RoomID,
    SqlRecord,
    count
};
// Stops the build when a column is added or removed above. The second check pins two positions
// near the end, which catches an insertion offset by a removal further up; two neighbours swapped
// would pass both.
static_assert(count == 77);
static_assert(DownLastTime == 71 && RoomID == 75);
}  // namespace device_col

namespace system_col {
enum : int { id, SystemName, ServerOpen, ServerIP, ServerPort, CompanyName, URL, count };
}

namespace alarm_device_col {
enum : int { id, COM, Sound, GMS, GMSTime, count };
}

namespace phone_col {
enum : int { id, PhoneNum, PhoneID, LineID, count };
}

namespace machine_code_col {
// No separate id column here: position 0 is Deviceid itself.
enum : int { Deviceid, LineID, Machinecode, count };
}

namespace user_col {
enum : int { id, User_Name, PassWord, User_Right, count };
}

namespace rights_col {
enum : int {
    id,
    User_Right,
    DeviceManagement,
    AlarmSetting,
    AlarmAck,
    DataView,
    UserManage,
    DatabaseManage,
    Setting,
    CompanyInfo,
    count
};
}

namespace cloud_col {
enum : int { id, CloudAddrIP, CloudPort, CloudDevID, SignIP, count };
}

namespace plane_col {
// PlaneID is 0 here and 4 in plane_dev_col, so the namespace decides which field is read.
enum : int { PlaneID, PlaneName, PlanePath, Unknown, count };
}

namespace plane_dev_col {
enum : int { DevID, DevName, x, y, PlaneID, Unknown1, Unknown2, count };
}

namespace device_code_col {
enum : int { id, DeviceID, Device_Code, count };
}

namespace staging_col {
enum : int {
    TEMPHUMI_ID,
    DEVICE_CODE,
    RECORD_DATE,
    RECORD_TIME,
    TEMPERATURE,
    HUMIDTY,
    NOTE,
    UPLOAD_NUMBER,
    UPLOAD_STATE,
    count
};
}

namespace record_col {
// The time takes position 0, which puts channel n at position n: CHL1 is 1 and CHL4 is 4.
enum : int { RecordDataTime, CHL1, CHL2, CHL3, CHL4, AlarmSign, checksign, user_name, checkevent, count };
}

namespace alarm_col {
// Both device identifiers differ in place from device_col: deviceid is 6 here and 2 there,
// DeviceNumber 3 here and 5 there.
enum : int {
    id,
    RecordTime,
    DeviceName,
    DeviceNumber,
    LineName,
    RoomName,
    deviceid,
    lineid,
    Channel,
    Value,
    Event,
    count
};
}

}  // namespace store
