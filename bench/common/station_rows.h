// Configuration rows of a large station for the benchmarks: whole device rows
// (all 77 columns, as the add-device commands write them) inserted many per
// statement, lines without a port, groups.
#pragma once

#include "store/session.h"
#include "store/tables.h"

#include <cstdio>
#include <string>

namespace bench_rows {

// A line row; port 0 and no port file means the line never opens.
inline bool insertLine(store::Session& s, int lineId, int port, int hostAddress = 1, int recordNormal = 5) {
    char sql[600];
    std::snprintf(
        sql, sizeof sql,
        "insert into %s (EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,"
        "scantimerInter,scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,GSMInter,"
        "SqlRecord) values (0,%d,'线路%d',1,50000,'192.168.1.100',%d,3,60,0,%d,%d,2,0,0,1);",
        store::kLineTable, lineId, lineId, port, hostAddress, recordNormal);
    return s.exec(sql);
}

inline bool insertGroups(store::Session& s, int lineId, int groups) {
    std::string sql =
        std::string("insert into ") + store::kRoomTable + " (RoomName,LineID,EraseSign,roomid) values ";
    for (int g = 1; g <= groups; ++g) {
        if (g > 1) sql += ',';
        sql += "('库房" + std::to_string(g) + "'," + std::to_string(lineId) + ",0," +
               std::to_string(lineId * 100 + g) + ")";
    }
    return s.exec(sql);
}

// The values of one whole device row after its id, as the bus search writes
// them but with its settings read (SqlRecord 1).
inline std::string deviceValues(int lineId, int number, int deviceid, int roomId, const std::string& lastTime,
                                int recordInter = 5) {
    char v[900];
    std::snprintf(
        v, sizeof v,
        "(NULL,0,%d,%d,'冷库%d-%d',%d,4,0, 0,1,'温度','℃',-40,80, 0,0,'湿度','%%',0,0, "
        "0,0,'温度','℃',0,0, 0,0,'湿度','%%',0,0, 1,1,%d,10,45, 0,1,8,0,30, "
        "'温度',67,0,0, '温度',67,0,0, '温度',67,0,0, '温度',67,0,0, 0,'',0,'',0,'', 0,59,0,59, 0,1,0, "
        "'%s','1999-12-12 12:12:12','1999-12-12 12:12:12','%s',%d,1)",
        deviceid, lineId, lineId, number, number, recordInter, lastTime.c_str(), lastTime.c_str(), roomId);
    return v;
}

// Devices first..last of a line at list positions from 0, spread over
// `groups` groups of the line (0: none), 500 rows per statement.
inline bool insertDevices(store::Session& s, int lineId, int first, int last, const std::string& lastTime,
                          int groups = 0, int recordInter = 5) {
    std::string sql;
    for (int n = first; n <= last; ++n) {
        if (sql.empty())
            sql = std::string("insert into ") + store::kDeviceTable + " values ";
        else
            sql += ',';
        int room = groups ? lineId * 100 + 1 + (n - first) % groups : 0;
        sql += deviceValues(lineId, n, n - first, room, lastTime, recordInter);
        if ((n - first) % 500 == 499 || n == last) {
            if (!s.exec(sql)) {
                std::fprintf(stderr, "device rows: %s\n", s.lastError().c_str());
                return false;
            }
            sql.clear();
        }
    }
    return true;
}

}  // namespace bench_rows
