// The private server's account and a clean database of the test program's
// own (TORLAX_DB_NAME).
#pragma once

#include "support/environment.h"

#include "store/account.h"
#include "store/credential_file.h"
#include "store/schema.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

inline store::Account testAccount() { return {env("TORLAX_TEST_DB_USER"), env("TORLAX_TEST_DB_PASSWORD")}; }

inline store::Account wrongAccount() {
    return {env("TORLAX_TEST_DB_USER"), env("TORLAX_TEST_DB_PASSWORD") + "x"};
}

// Drops and recreates the station's database; the session is left in it.
inline void freshDatabase(store::Session& s) {
    ASSERT_TRUE(s.connect(testAccount())) << s.lastError();
    ASSERT_TRUE(s.exec("drop database if exists " + store::databaseName())) << s.lastError();
    ASSERT_TRUE(store::schema::createDatabase(s)) << s.lastError();
    ASSERT_TRUE(s.exec(store::useDatabaseStatement())) << s.lastError();
}

// A station before its first start: no account set or stored, and no
// database of its own on the server.
inline void beforeFirstStart() {
    store::clearAccount();
    store::deleteCredentialFile();
    store::Session s;
    ASSERT_TRUE(s.connect(testAccount()));
    ASSERT_TRUE(s.exec("drop database if exists " + store::databaseName()));
}

inline bool databaseExists(const std::string& name) {
    store::Session s;
    if (!s.connect(testAccount())) return false;
    return !s.queryBound("select schema_name from information_schema.schemata where schema_name=?", {name})
                .empty();
}

}  // namespace test_support
