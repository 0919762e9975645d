// Users and rights for the tests that sign in: a clean database of the test
// program's own (TORLAX_DB_NAME), users and rights rows inserted directly,
// a login without the dialog.
#pragma once

#include "support/database.h"

#include "admin/login_state.h"
#include "admin/password_hash.h"
#include "store/account.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

// Passwords of the fixtures are hashed at the lowest cost to keep tests quick;
// verification reads the cost from the stored text.
inline std::string cheapHash(const std::string& password) { return users::hashPassword(password, 1); }

// The test's database dropped and recreated (empty), its account installed
// for the sessions the station opens itself.
inline void freshUserDatabase() {
    store::setAccount(testAccount());
    store::Session s;
    ASSERT_TRUE(s.connect(testAccount())) << s.lastError();
    ASSERT_TRUE(s.exec("drop database if exists " + store::databaseName())) << s.lastError();
    ASSERT_TRUE(store::schema::createDatabase(s)) << s.lastError();
}

// Runs statements in the test's database; fails the test on an error.
inline void sql(const std::string& statement, const std::vector<store::Param>& params = {}) {
    store::Session s;
    ASSERT_TRUE(s.open(testAccount())) << s.lastError();
    bool ok = params.empty() ? s.exec(statement) : s.execBound(statement, params).has_value();
    ASSERT_TRUE(ok) << statement << ": " << s.lastError();
}

inline store::Result query(const std::string& statement, const std::vector<store::Param>& params = {}) {
    store::Session s;
    EXPECT_TRUE(s.open(testAccount())) << s.lastError();
    return params.empty() ? s.query(statement) : s.queryBound(statement, params);
}

// Creates the user and rights tables.
inline void userTables() {
    sql(store::schema::createUserTable());
    sql(store::schema::createRightsTable());
}

inline void addUserRow(const std::string& name, const std::string& password, int level) {
    sql(std::string("insert into ") + store::kUserTable + " (User_Name,PassWord,User_Right) values(?,?,?)",
        {name, cheapHash(password), level});
}

inline void addRightsRow(int level, const std::string& eightFlags) {
    std::string values;
    for (char c : eightFlags) values += std::string(",") + c;
    sql(std::string("insert into ") + store::kRightsTable +
        " (User_Right,DeviceManagement,AlarmSetting,AlarmAck,DataView,UserManage,DatabaseManage,Setting,"
        "CompanyInfo) values(" +
        std::to_string(level) + values + ")");
}

// The row of a level as "DeviceManagement..CompanyInfo" digits, "" for none.
inline std::string rightsFlags(int level) {
    store::Result r = query(std::string("select * from ") + store::kRightsTable +
                            " where User_Right=" + std::to_string(level));
    if (r.empty()) return "";
    std::string flags;
    for (int c = store::rights_col::DeviceManagement; c <= store::rights_col::CompanyInfo; ++c)
        flags += r.first().text(static_cast<std::size_t>(c));
    return flags;
}

inline int rightsRowCount(int level) {
    return static_cast<int>(query(std::string("select id from ") + store::kRightsTable +
                                  " where User_Right=" + std::to_string(level))
                                .rowCount());
}

// The stored password text of a user, "" when there is no such row.
inline std::string storedHash(const std::string& name) {
    store::Result r =
        query(std::string("select PassWord from ") + store::kUserTable + " where BINARY User_Name=?", {name});
    return r.empty() ? "" : r.first().text(0);
}

inline int userCount() {
    return static_cast<int>(query(std::string("select id from ") + store::kUserTable).rowCount());
}

// Logs in directly (no dialog), as a successful login leaves the state.
inline users::LoginState loginAs(const std::string& name, const std::string& password, int level, int rowId,
                                 users::Rights rights = {}) {
    users::LoginState s{name, level, rowId, cheapHash(password), rights};
    users::setCurrentLogin(s);
    return s;
}

}  // namespace test_support
