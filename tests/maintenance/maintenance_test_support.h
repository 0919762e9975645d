// Shared by the maintenance tests: files, a fresh database with a few
// tables, and fake tool directories.
#pragma once

#include "store/schema.h"
#include "store/session.h"

#include "support/database.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace maintenance_test {

using test_support::env;
using test_support::testAccount;

// Deletes whatever an earlier call left under the same name, so two directories needed at once
// must have different names.
inline std::string workDir(const std::string& name) {
    std::string dir = test_support::workPath(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the mode changes; even a mode without write permission works for a new file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// The station's database anew with a record table of three readings and a
// configuration table with two rows.
inline void seedDatabase() {
    // A failed ASSERT leaves only this function; a caller that must not go on with a half-built
    // database has to check HasFatalFailure().
    store::Session s;
    ASSERT_TRUE(s.connect(testAccount())) << s.lastError();
    ASSERT_TRUE(s.exec("drop database if exists " + store::databaseName()));
    ASSERT_TRUE(store::schema::createDatabase(s)) << s.lastError();
    // The table statements below name no database, so it must be selected first.
    ASSERT_TRUE(s.exec(store::useDatabaseStatement()));
    ASSERT_TRUE(s.exec(store::schema::createLineTable())) << s.lastError();
    ASSERT_TRUE(
        s.exec("create table Clemvordatatable_1001 (RecordDataTime datetime primary key, CHL1 varchar(16))"));
    ASSERT_TRUE(
        s.exec("insert into Clemvordatatable_1001 values ('2026-12-01 10:00:00','21.5'),"
               "('2026-12-01 10:05:00','21.7'),('2026-12-01 10:10:00','冷库 22.0')"));
}

// Gives the first column of the first row, or -1 when the connection or query fails or no row
// comes back, which keeps a failure distinct from a count of 0.
inline long long count(const std::string& sql) {
    store::Session s;
    if (!s.open(testAccount())) return -1;
    store::Result r = s.query(sql);
    return r.ok && !r.empty() ? r.first().toInt(0) : -1;
}

}  // namespace maintenance_test
