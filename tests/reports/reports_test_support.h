// Shared by the report tests: a fresh station database of the program's own
// (TORLAX_DB_NAME) with one device row and readings inserted as rows.
#pragma once

#include "support/database.h"
#include "support/environment.h"

#include "store/records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace reports_test {

using test_support::env;
using test_support::testAccount;
using test_support::workDir;

// A fresh station database with its configuration tables; the account is
// installed for the sessions the reports open themselves.
inline void freshDatabase(store::Session& s) {
    store::setAccount(testAccount());
    test_support::freshDatabase(s);
    ASSERT_TRUE(store::schema::prepareConfiguration(s)) << s.lastError();
}

struct Device {
    int lineId = 2, number = 7, probeType = 0;
    std::string name = "冷库一号";
    int enable1 = 1, enable2 = 1;
    double lower1 = 2.0, upper1 = 30.5, lower2 = 20.0, upper2 = 80.0;
};

inline void insertDevice(store::Session& s, const Device& d) {
    auto r = s.execBound(
        "insert into Clemvordevicetable "
        "(DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,DeviceProbeType,"
        "CHL1Enable,CHL1Lower,CHL1Upper,CHL2Enable,CHL2Lower,CHL2Upper) values (0,1,?,?,?,?,?,?,?,?,?,?)",
        {d.lineId, d.name, d.number, d.probeType, d.enable1, d.lower1, d.upper1, d.enable2, d.lower2,
         d.upper2});
    ASSERT_TRUE(r.has_value()) << s.lastError();
}

// A record row as the writers leave it; values as text so that 1000.0 and
// the signs go in exactly.
inline void insertRow(store::Session& s, int n, const std::string& time, const std::string& v1,
                      const std::string& v2, const std::string& sign = "0", int checksign = 0,
                      const std::string& user = "", const std::string& note = "") {
    ASSERT_TRUE(store::records::createRecordTable(s, n)) << s.lastError();
    auto r = s.execBound("insert into Clemvordatatable_" + std::to_string(n) + " values(?,?,?,0,0,?,?,?,?)",
                         {time, v1, v2, sign, checksign, user, note});
    ASSERT_TRUE(r.has_value()) << s.lastError();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace reports_test
