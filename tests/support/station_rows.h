// A fresh station over the private server, and configuration rows: lines,
// groups and devices as the dialogs and the bus search would have written
// them.
#pragma once

#include "support/database.h"

#include "platform/message_box.h"
#include "store/schema.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The start of a test over the private database: a fresh database with the
// configuration tables, the test account for the station's sessions and the
// scripted boxes.
inline void freshStation(store::Session& db, platform::ScriptedMessageBoxes& boxes) {
    // The order matters: the tables go into the database just made, and the account and the boxes
    // are set only once they exist. A failed ASSERT ends this helper alone, so the calling test
    // runs on unless it checks HasFatalFailure().
    freshDatabase(db);
    ASSERT_TRUE(store::schema::runAll(db, store::schema::configurationLoadStatements()));
    store::setAccount(testAccount());
    // Registers the address of the caller's object, so it has to stay alive until another is set
    // or nullptr is passed, as PageStation::TearDown does.
    platform::setMessageBoxes(&boxes);
}

// One line as insertLine stores it. The defaults make a complete row, so a test sets only the
// fields it is about.
struct LineRow {
    int lineId = 1;
    std::string name = "一号线";
    int port = 3;
    int hostAddress = 1;
    int recordNormal = 5;
    int recordAlarm = 2;
    int updateInterval = 3;
    int wired = 1;
    int sqlRecord = 1;
};

// The bound values follow the order of the question marks, not that of the struct: updateInterval
// fills scantimerInter and hostAddress fills ModularAddr, after wired.
inline void insertLine(store::Session& s, const LineRow& l) {
    auto r = s.execBound(
        "insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,"
        "scantimerInter,scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,GSMInter,"
        "SqlRecord)"
        " values (0,?,?,1,50000,'192.168.1.100',?,?,60,?,?,?,?,0,0,?)",
        {l.lineId, l.name, l.port, l.updateInterval, l.wired, l.hostAddress, l.recordNormal, l.recordAlarm,
         l.sqlRecord});
    ASSERT_TRUE(r.has_value()) << s.lastError();
}

// A nonzero `erased` stores the group with its EraseSign set, for tests of rows that are marked
// instead of deleted.
inline void insertGroup(store::Session& s, int lineId, int roomId, const std::string& name, int erased = 0) {
    auto r = s.execBound("insert into Clemvorroomtable (RoomName,LineID,EraseSign,roomid) values (?,?,?,?)",
                         {name, lineId, erased, roomId});
    ASSERT_TRUE(r.has_value()) << s.lastError();
}

// By default channel 1 is enabled with limits 0 to 50, while channel 2 is disabled but still has
// limits 0 to 100.
struct DeviceRow {
    int lineId = 1;
    int number = 5;
    int deviceid = 0;
    std::string name = "冷库一";
    int probeType = 4;
    int alarmGetSign = 0;
    int enable1 = 1, enable2 = 0;
    double lower1 = 0, upper1 = 50, lower2 = 0, upper2 = 100;
    int recordInter = 1;
    int alarmDuration = 1;
    std::string downLastTime = "2014-09-17 10:00:00";
    std::string downTime3Hour = "2014-09-17 10:00:00";
    int roomId = 0;
    int sqlRecord = 1;
    int erased = 0;
    int phone3Enable = 0;
    std::string phone3Number = "";
};

// The 21 columns, question marks and values must stay in step; a field added to DeviceRow reaches
// the table only when all three lists get it.
inline void insertDevice(store::Session& s, const DeviceRow& d) {
    auto r = s.execBound(
        "insert into Clemvordevicetable "
        "(DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType,"
        "AlarmGetSign,CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,CHL2Lower,CHL2Upper,RecordInter,"
        "AlarmSoundDuration,"
        "SMSPhone3Enable,SMSPhone3Number,DownLastTime,DownTime3Hour,RoomID,SqlRecord)"
        " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {d.erased,        d.deviceid,    d.lineId,        d.name,         d.number,       d.probeType,
         d.alarmGetSign,  d.enable1,     d.lower1,        d.upper1,       d.enable2,      d.lower2,
         d.upper2,        d.recordInter, d.alarmDuration, d.phone3Enable, d.phone3Number, d.downLastTime,
         d.downTime3Hour, d.roomId,      d.sqlRecord});
    ASSERT_TRUE(r.has_value()) << s.lastError();
}

}  // namespace test_support
