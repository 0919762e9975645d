/*
 * Adds one device row with a single insert, its value list joined from a head, the channel values
 * and a tail. Integers are printed into the text, while the name and the times from the caller are
 * bound. Values meet their columns by position alone, so a column added, dropped or moved in the
 * list needs the same change in these pieces.
 */
#include "device_rows.h"

#include "sql_text.h"
#include "tables.h"

#include <cstdio>

namespace store {

namespace {

constexpr std::size_t kDeviceNameChars = 120;

}  // namespace

bool insertDeviceRow(Session& db, const NewDeviceRow& d) {
    // Four channels of six values each, in the order GetSign, Enable, Type, Unit, Lower, Upper: 24
    // in all.
    const std::string channels =
        "0,0,'温度','℃',0,0, 0,0,'湿度','%',0,0, 0,0,'温度','℃',0,0, 0,0,'湿度','%',0,0";
    // Four groups again, but of four values: Type, Unit, Lower, Upper. The unit is a number here,
    // not text.
    const std::string smsChannels = "'温度',67,0,0, '温度',67,0,0, '温度',67,0,0, '温度',67,0,0";
    // snprintf cuts what does not fit without failing, and a cut piece would spoil the statement;
    // enlarge these when the fixed text grows.
    char head[160], tail[420];
    std::snprintf(head, sizeof head, "0,%d,%d,?,%d,4,0, ", d.deviceid, d.lineId, d.number);
    std::snprintf(tail, sizeof tail,
                  ", 1,1,1,%d,45, 0,1,%d,0,30, %s, 0,'',0,'',0,'', 0,59,0,59, 0,1,0, "
                  "?,'1999-12-12 12:12:12','1999-12-12 12:12:12',?, %d,0",
                  d.samplingInter, d.alarmInterval, smsChannels.c_str(), d.roomId);
    std::string sql =
        std::string("insert into ") + kDeviceTable +
        " (DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType,AlarmGetSign,"
        "CHL1GetSign,CHL1Enable,CHL1Type,CHL1Unit,CHL1Lower,CHL1Upper,"
        "CHL2GetSign,CHL2Enable,CHL2Type,CHL2Unit,CHL2Lower,CHL2Upper,"
        "CHL3GetSign,CHL3Enable,CHL3Type,CHL3Unit,CHL3Lower,CHL3Upper,"
        "CHL4GetSign,CHL4Enable,CHL4Type,CHL4Unit,CHL4Lower,CHL4Upper,"
        "DeviceGetStateSign,RecordInterUnit,RecordInter,SamplingInter,LCDOFFDelay,"
        "AlarmSoundEnable,AlarmSoundMonitorInter,AlarmSoundDuration,SMSEnable,SMSRepInter,"
        "SMSCHL1Type,SMSCHL1Unit,SMSCHL1Lower,SMSCHL1Upper,SMSCHL2Type,SMSCHL2Unit,SMSCHL2Lower,"
        "SMSCHL2Upper,SMSCHL3Type,SMSCHL3Unit,SMSCHL3Lower,SMSCHL3Upper,SMSCHL4Type,SMSCHL4Unit,"
        "SMSCHL4Lower,SMSCHL4Upper,"
        "SMSPhone1Enable,SMSPhone1Number,SMSPhone2Enable,SMSPhone2Number,SMSPhone3Enable,"
        "SMSPhone3Number,DownHour1Enable,DownHour1Timer,DownHour2Enable,DownHour2Timer,"
        "DownInterEnable,DownInterTimer,DownStartSign,"
        "DownLastTime,DownTime10M,DownTimeHour,DownTime3Hour,RoomID,SqlRecord) values (" +
        head + channels + tail + ");";
    // Bound in the order of the question marks: DeviceName in the head, then DownLastTime and
    // DownTime3Hour in the tail, which is why one time is passed twice.
    return db.execBound(sql, {truncateChars(d.name, kDeviceNameChars), d.downLastTime, d.downLastTime})
        .has_value();
}

}  // namespace store
