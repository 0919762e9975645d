// Backup and restore with the server's real tools against the fixture's
// server; fake tool directories for the cases the real tools cannot show
// (an empty dump, a tool that cannot start, the command lines they get).
#include "maintenance_test_support.h"

#include "maintenance/backup_file.h"
#include "maintenance/backup_restore.h"
#include "maintenance/server_tool.h"
#include "platform/clock.h"
#include "store/audit.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace maintenance;
using namespace maintenance_test;

// Each test gets a seeded database and a folder named after the test. backup() and restore() share
// output_ and started_, and several tests compare a whole folder listing, so a helper that writes
// into dir_ changes what those listings must contain.
class BackupRestore : public ::testing::Test {
protected:
    // The tool folder is found through an open session on the server. A failed ASSERT here keeps
    // the test body from running, so the tests can count on tools_ having been set.
    void SetUp() override {
        seedDatabase();
        dir_ = workDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        tools_ = toolDirectory(s);
    }
    // The file name is simply joined to the test's folder, so it may carry subfolders, as in
    // "no/such/x.morva". The last field is the user name under which the backup's audit row is
    // looked up later.
    BackupJob job(const std::string& file, const std::string& tools) const {
        return {testAccount(), tools, dir_ + "/" + file, "tester"};
    }
    // The text callback appends, because the tool's words can come in several pieces. output_ is
    // cleared here but started_ is not: it adds up over calls, and a test that needs the starts of
    // one call sets it to 0 first.
    ToolOutcome backup(const BackupJob& j) {
        output_.clear();
        return backupDatabase(
            j, [this](std::string_view t) { output_ += t; }, [this] { ++started_; });
    }
    // Since output_ is cleared here too, a failure message after a backup and a restore shows the
    // restore's words alone.
    ToolOutcome restore(const BackupJob& j) {
        output_.clear();
        return restoreDatabase(
            j, [this](std::string_view t) { output_ += t; }, [this] { ++started_; });
    }
    // A tool directory with `script` as both tools.
    std::string fakeTools(const std::string& script) {
        // The closing slash is needed, because the tool names are appended directly below.
        std::string d = dir_ + "/fakebin/";
        std::filesystem::create_directories(d);
        // Both tools get the same text, so a script that must tell them apart has to look at its
        // own name in $0. Mode 0755 makes them executable.
        for (const char* name : {"mariadb-dump", "mariadb"}) writeFile(d + name, script, 0755);
        return d;
    }

    // dir_ has no slash at its end, while tools_ ends in one.
    std::string dir_, tools_, output_;
    int started_ = 0;
};

// The smallest whole dump the reader takes.
const std::string kWholeDump = "-- MariaDB dump 10.19\nselect 1;\n-- Dump completed\n";

// The order of a directory_iterator is unspecified, so the names are sorted before they are
// compared with a fixed list. Subfolders appear as one name and are not entered.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every table of the station's database with its rows' checksum, but the
// audit trail (a restore adds its row there whatever the outcome).
std::string databaseState() {
    store::Session s;
    // A failed open gives a text that no table listing can equal, so a lost database shows up as a
    // difference from the state taken before.
    if (!s.open(testAccount())) return "no database";
    std::string out;
    store::Result tables = s.queryBound(
        "select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA=? order by TABLE_NAME;",
        {store::databaseName()});
    for (const store::Row& t : tables.rows) {
        // The comparison is in lower case because this server stores table names that way: the
        // queries write ClemvorAuditLog, and the dump says `clemvorauditlog`.
        if (t.text(0) == "clemvorauditlog") continue;
        store::Result c = s.query("checksum table `" + t.text(0) + "`;");
        // CHECKSUM TABLE answers with the table name in column 0 and the checksum in column 1. The
        // "?" keeps a line for a table that gave no row.
        out += t.text(0) + " " + (c.empty() ? "?" : c.first().text(1)) + "\n";
    }
    return out;
}

TEST_F(BackupRestore, ToolDirectoryIsTheServersBinFolder) {
    ASSERT_FALSE(tools_.empty());
    EXPECT_EQ(tools_.substr(tools_.size() - 5), "/bin/");
    EXPECT_FALSE(findTool(tools_, {"mariadb-dump"}).empty()) << tools_;
    // A base folder that already ends in a slash must not give "/usr//bin/".
    EXPECT_EQ(detail::toolDirectoryFromBase("/usr/"), "/usr/bin/");
    // An unknown base stays empty. With "/bin/" appended it would point at the system's own folder
    // and look like a real answer.
    EXPECT_EQ(detail::toolDirectoryFromBase(""), "");
}

TEST_F(BackupRestore, BackupIsTheScrambledDump) {
    ToolOutcome r = backup(job("a.morva", tools_));
    // ASSERT, because the checks below read the file this backup should have written.
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail << output_;
    EXPECT_EQ(started_, 1);
    std::string stored = readFile(dir_ + "/a.morva");
    // Without this guard, size() - 5 would wrap round for a shorter file and substr would throw.
    ASSERT_GT(stored.size(), 5u);
    // char may be signed, so a byte above 0x7f would compare as a negative number without the
    // cast.
    EXPECT_EQ(static_cast<unsigned char>(stored.back()), kBackupKey);
    EXPECT_EQ(stored.substr(stored.size() - 5), backupTrailer());
    // unscrambleBackup gives an empty optional for content it refuses, so the result is checked
    // before it is dereferenced.
    std::optional<std::string> dump = unscrambleBackup(stored);
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("CREATE TABLE `clemvordatatable_1001`"), std::string::npos) << dump->substr(0, 400);
    // The seeded Chinese text has to be in the dump byte for byte. A dump written in another
    // character set would hold other bytes here.
    EXPECT_NE(dump->find("冷库 22.0"), std::string::npos);
    // The tool's progress went to the output, not into the file.
    EXPECT_NE(output_.find("Retrieving table structure"), std::string::npos) << output_;
    EXPECT_EQ(dump->find("Retrieving table structure"), std::string::npos);
    // The user name is the one job() puts into every job of this fixture.
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where Action='备份数据库' and UserName='tester'"),
              1);
}

TEST_F(BackupRestore, RoundTripBringsBackTablesAndRowsAndKeepsTheFile) {
    ASSERT_EQ(backup(job("b.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    const std::string before = readFile(dir_ + "/b.morva");
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // One whole table and one single row are taken away, so the restore has to create a table
        // again as well as bring back rows in a table that still exists.
        ASSERT_TRUE(s.exec("drop table " + std::string(store::kLineTable)));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001 where RecordDataTime='2026-12-01 10:05:00'"));
    }
    ToolOutcome r = restore(job("b.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail << output_;
    // The deleted 10:05 reading is back: two rows were left of the seeded three.
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001 where CHL1='21.7'"), 1);
    EXPECT_GE(count(std::string("select count(*) from ") + store::kLineTable), 0);
    // The restore has to unscramble the content for the client, and it must do so without
    // rewriting the operator's file.
    EXPECT_EQ(readFile(dir_ + "/b.morva"), before);
    // The restore's audit row lands in the restored database.
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where Action='恢复数据库'"), 1);
}

// The trail is evidence: the rows written after the backup stay through a
// restore of it, each once, in their order, and the restore adds its own.
TEST_F(BackupRestore, TheAuditTrailKeepsEveryRowThroughARestore) {
    // This session stays open through both restores below and is used again after them.
    store::Session s;
    ASSERT_TRUE(s.open(testAccount()));
    // This row is in the dump and in the live trail at the same time, so a restore that merged the
    // two carelessly would show it twice.
    ASSERT_TRUE(store::appendAudit(s, {"王五", store::audit::kRenameLine, "线路 1", "旧", "新"}));
    ASSERT_EQ(backup(job("trail.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    // This row and the next exist in the live trail only. A restore that just took over the dumped
    // table would lose them.
    ASSERT_TRUE(store::appendAudit(
        s, {"张三", store::audit::kLimits, "设备 1:1 冷库", "开 2.0..8.0", "关 2.0..8.0"}));
    ASSERT_TRUE(store::appendAudit(s, {"cloud:10.0.0.9", store::audit::kIntervals, "线路 1", "5/2", "1/1"}));
    // The rows are read through a new session at each call. Sorting by id after AuditTime fixes
    // the order of rows that carry the same time.
    auto trail = [&] {
        store::Session t;
        std::vector<std::string> rows;
        if (!t.open(testAccount())) return rows;
        for (const store::Row& r :
             t.query("select UserName, Action, NewValue from ClemvorAuditLog order by AuditTime, id").rows)
            rows.push_back(r.text(0) + "|" + r.text(1) + "|" + r.text(2));
        return rows;
    };
    const std::vector<std::string> before = trail();
    ASSERT_EQ(restore(job("trail.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    std::vector<std::string> after = trail();
    // This has to be an ASSERT: std::equal below takes no end for the second range and would read
    // past a shorter list.
    ASSERT_EQ(after.size(), before.size() + 1) << "every row once, and the restore's own";
    // The comparison is by position, so it catches a changed order as well as a lost or altered
    // row.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_NE(after.back().find(store::audit::kRestore), std::string::npos) << after.back();

    // A backup made before the station had a trail (its own row comes after
    // the dump) keeps the live one too.
    ASSERT_TRUE(s.exec("drop table ClemvorAuditLog"));
    ASSERT_EQ(backup(job("no-trail.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    const std::optional<std::string> dump = unscrambleBackup(readFile(dir_ + "/no-trail.morva"));
    ASSERT_TRUE(dump);
    // Confirms the premise of this half: the dump really holds no trail table, so whatever is
    // there after the restore comes from the live database.
    ASSERT_EQ(dump->find("CREATE TABLE `clemvorauditlog`"), std::string::npos);
    ASSERT_TRUE(store::appendAudit(s, {"李四", store::audit::kRenameLine, "线路 1", "新", "更新"}));
    // Counted after the append, so that the restore's own row is the one addition left to expect.
    const std::size_t liveRows = trail().size();
    ASSERT_EQ(restore(job("no-trail.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    EXPECT_EQ(trail().size(), liveRows + 1);
}

TEST_F(BackupRestore, FailedBackupLeavesThePreviousFileByteForByte) {
    ASSERT_EQ(backup(job("prev.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    const std::string previous = readFile(dir_ + "/prev.morva");
    const char* tmpdir = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedTmp = tmpdir ? tmpdir : "";
    struct Case {
        const char* what;
        // Each case breaks something outside the backup itself and puts it back, so that the cases
        // do not affect one another.
        std::function<void()> arrange, undo;
        ToolFailure failure;
        const char* says;
    } cases[] = {
        {"TMPDIR names a missing folder", [&] { ::setenv("TMPDIR", (dir_ + "/no-tmp").c_str(), 1); },
         [&] {
             if (savedTmp.empty())
                 ::unsetenv("TMPDIR");
             else
                 ::setenv("TMPDIR", savedTmp.c_str(), 1);
         },
         ToolFailure::OptionFile, "无法写入临时账户文件"},
        {"the dump fails part-way (a view over a dropped table)",
         [] {
             store::Session s;
             ASSERT_TRUE(s.open(testAccount()));
             // The server refuses a view over a table that does not exist, so the table is created
             // first and dropped once the view stands on it.
             ASSERT_TRUE(s.exec("create table zz_gone (a int)"));
             ASSERT_TRUE(s.exec("create view zz_view as select a from zz_gone"));
             ASSERT_TRUE(s.exec("drop table zz_gone"));
         },
         [] {
             store::Session s;
             ASSERT_TRUE(s.open(testAccount()));
             ASSERT_TRUE(s.exec("drop view zz_view"));
         },
         ToolFailure::ToolFailed, "zz_view"},
    };
    for (const Case& c : cases) {
        c.arrange();
        ToolOutcome r = backup(job("prev.morva", tools_));
        // Undone before the checks, so the next case starts from a working environment whatever
        // they find.
        c.undo();
        EXPECT_EQ(r.status, ToolStatus::Failed) << c.what;
        EXPECT_EQ(r.failure, c.failure) << c.what << ": " << failureText(true, r);
        EXPECT_NE(failureText(true, r).find(c.says), std::string::npos)
            << c.what << ": " << failureText(true, r);
        EXPECT_EQ(readFile(dir_ + "/prev.morva"), previous) << c.what;
        // The listing also shows that no half-written file was left beside the target.
        EXPECT_EQ(filesIn(dir_), std::vector<std::string>{"prev.morva"}) << c.what;
    }

    // A folder that is missing and a directory in the target's place.
    ToolOutcome missing = backup(job("no/such/x.morva", tools_));
    EXPECT_EQ(missing.failure, ToolFailure::FolderMissing);
    EXPECT_NE(failureText(true, missing).find("文件夹不存在"), std::string::npos)
        << failureText(true, missing);
    std::filesystem::create_directories(dir_ + "/d.morva");
    // The file inside makes the folder non-empty and shows afterwards that the folder was neither
    // replaced nor cleared.
    writeFile(dir_ + "/d.morva/inside", "kept");
    ToolOutcome folder = backup(job("d.morva", tools_));
    EXPECT_EQ(folder.failure, ToolFailure::NotWritable);
    EXPECT_EQ(readFile(dir_ + "/d.morva/inside"), "kept");
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"d.morva", "prev.morva"}));
    EXPECT_EQ(filesIn(dir_ + "/d.morva"), std::vector<std::string>{"inside"});
}

TEST_F(BackupRestore, RestoreThatFailsOrIsRefusedLeavesTheDatabaseAsItWas) {
    ASSERT_EQ(backup(job("good.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    const std::string stored = readFile(dir_ + "/good.morva");
    const std::string dump = *unscrambleBackup(stored);
    // The database moves on after the backup, so that a restore would change it.
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // One row is added and another deleted. Counting rows might miss a restore here, since the
        // number can come out the same; the checksums in databaseState() differ.
        ASSERT_TRUE(s.exec("insert into Clemvordatatable_1001 values ('2026-12-01 10:15:00','22.4')"));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001 where RecordDataTime='2026-12-01 10:00:00'"));
    }
    const std::string before = databaseState();
    // The first INSERT overwritten with bytes the client cannot parse: the
    // tables before it are loaded already when the client fails.
    std::string garbled = dump;
    const std::size_t insert = garbled.find("INSERT INTO `clemvordatatable_1001`");
    ASSERT_NE(insert, std::string::npos) << dump;
    // "INSERT INTO " is 12 characters long and is replaced by 12 bytes, so the dump keeps its
    // length, its head and its last line. It still passes as a whole dump and fails only in the
    // client.
    garbled.replace(insert, 12, std::string(12, '\xff'));
    struct Case {
        const char* what;
        // A std::string built with a length, because the random case has a zero byte at index 11
        // of its 18 bytes and a C string would end there.
        std::string bytes;  // empty: no file at all
        ToolFailure failure;
        // False where the file is refused on reading, before a client is started; true where the
        // client itself runs into the error.
        bool clientStarted;
    } cases[] = {
        {"a backup cut after half its bytes", stored.substr(0, stored.size() / 2), ToolFailure::NotADump,
         false},
        {"a plain dump cut half-way", dump.substr(0, dump.size() / 2), ToolFailure::NotADump, false},
        {"a backup that lost its last byte", stored.substr(0, stored.size() - 1), ToolFailure::NotADump,
         false},
        {"random bytes", std::string("\x13\x8f random \xff\x00 bytes", 18), ToolFailure::NotADump, false},
        {"no such file", "", ToolFailure::FileMissing, false},
        {"a whole backup whose first INSERT is garbled", scrambleBackup(garbled), ToolFailure::ToolFailed,
         true},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + "/case.morva";
        // The file of the previous case is read-only, so it is removed rather than written over.
        // The case without bytes needs it gone as well.
        std::filesystem::remove(path);
        if (!c.bytes.empty()) writeFile(path, c.bytes, 0444);
        // The backup at the top has already counted one start.
        started_ = 0;
        ToolOutcome r = restore(job("case.morva", tools_));
        EXPECT_EQ(r.status, ToolStatus::Failed) << c.what;
        EXPECT_EQ(r.failure, c.failure) << c.what << ": " << failureText(false, r) << output_;
        EXPECT_EQ(started_ > 0, c.clientStarted) << c.what;
        EXPECT_NE(failureText(false, r).find("数据库未改动"), std::string::npos) << failureText(false, r);
        EXPECT_EQ(databaseState(), before) << c.what;
        if (!c.bytes.empty()) {
            EXPECT_EQ(readFile(path), c.bytes) << c.what;
        }
        // A restore works with two helper databases, one for loading and one for what it replaces.
        // Neither may remain, whichever step failed.
        EXPECT_EQ(count("select count(*) from information_schema.SCHEMATA where SCHEMA_NAME in ('" +
                        restoreStagingDatabase() + "','" + restoreReplacedDatabase() + "')"),
                  0)
            << c.what;
    }
    // The client's own words on the garbled file.
    EXPECT_NE(failureText(false, restore(job("case.morva", tools_))).find("：ERROR 1064"), std::string::npos)
        << output_;
    // Seven failures are entered: the six cases, including the missing file, and the extra restore
    // just above, which reads the garbled file left by the last case.
    EXPECT_EQ(
        count("select count(*) from ClemvorAuditLog where Action='恢复数据库' and NewValue like '失败%'"), 7);
}

TEST_F(BackupRestore, RestoreKeepsLaterTablesAndEntersTheRolledBackMinutesAsGaps) {
    // Integer division cuts the time down to a whole minute: 1000 seconds become 16 minutes, that
    // is 960. The gap table is compared by such minutes.
    const std::time_t now = std::time(nullptr) / 60 * 60;
    auto minute = [](std::time_t t) { return store::formatDateTime(platform::toLocalTime(t)); };
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec(store::schema::createDeviceTable()));
        ASSERT_TRUE(
            s.exec(std::string("insert into ") + store::kDeviceTable +
                   " (LineID, DeviceNumber, DeviceEraseSign) values (1,1,0),(1,2,0),(1,3,1),(19,1,0)"));
        ASSERT_TRUE(s.exec(
            "create table Clemvordatatable_1002 (RecordDataTime datetime primary key, CHL1 varchar(16))"));
        // The last reading in the backup is 30 minutes old for device 1:1 and, below, 40 minutes
        // old for 1:2, so the two gaps must start at different times.
        ASSERT_TRUE(
            s.execBound("insert into Clemvordatatable_1001 values (?, '20.0')", {minute(now - 30 * 60)}));
        ASSERT_TRUE(
            s.execBound("insert into Clemvordatatable_1002 values (?, '20.0')", {minute(now - 40 * 60)}));
    }
    ASSERT_EQ(backup(job("gaps.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    {
        // After the backup: more readings, and a table of a new device.
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // 29 readings follow, at 29 down to 1 minutes ago. The restore rolls them back, and the
        // gap has to cover them.
        for (int m = 29; m >= 1; --m)
            ASSERT_TRUE(
                s.execBound("insert into Clemvordatatable_1001 values (?, '21.0')", {minute(now - m * 60)}));
        ASSERT_TRUE(s.exec(
            "create table Clemvordatatable_1004 (RecordDataTime datetime primary key, CHL1 varchar(16))"));
        ASSERT_TRUE(s.exec("insert into Clemvordatatable_1004 values ('2026-12-24 08:00:00','5.0')"));
    }
    ToolOutcome r = restore(job("gaps.morva", tools_));
    // The minute may change while the restore runs, so its end is taken too and either minute is
    // accepted as the end of a gap.
    const std::time_t after = std::time(nullptr) / 60 * 60;
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << failureText(false, r) << output_;
    // The three seeded rows and the one from 30 minutes ago; the 29 later ones are gone.
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 4);
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1004"), 1)
        << "a table made after the backup stays";
    // Devices 1:1 and 1:2 (1:3 is deleted, line 19 is the web-service line).
    EXPECT_EQ(r.gapsEntered, 2);
    store::Session s;
    ASSERT_TRUE(s.open(testAccount()));
    store::Result gaps = s.query(
        "select LineID, DeviceNumber, GapFrom, GapTo, GapState from ClemvorGapTable order by DeviceNumber");
    // ASSERT, because the rows are indexed next.
    ASSERT_EQ(gaps.rows.size(), 2u);
    // A gap starts one minute after the last reading that was restored: 30 minutes ago gives 29,
    // and 40 gives 39 on the next line.
    EXPECT_EQ(gaps.rows[0].text(2), minute(now - 29 * 60));
    EXPECT_EQ(gaps.rows[1].text(2), minute(now - 39 * 60));
    for (const store::Row& g : gaps.rows) {
        EXPECT_EQ(g.toInt(0), 1);
        EXPECT_TRUE(g.text(3) == minute(now) || g.text(3) == minute(after)) << g.text(3);
        EXPECT_EQ(g.toInt(4), 0);
    }
}

TEST_F(BackupRestore, ViewsOfTheBackupAreMadeAgainOverTheRestoredTables) {
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("create view zz_readings as select RecordDataTime from Clemvordatatable_1001"));
    }
    ASSERT_EQ(backup(job("view.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // Both the view and the rows beneath it are removed, so neither can be left over from
        // before the restore.
        ASSERT_TRUE(s.exec("drop view zz_readings"));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001"));
    }
    ToolOutcome r = restore(job("view.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << failureText(false, r) << output_;
    // The count goes through the view, so it needs the view itself and the three seeded rows
    // behind it.
    EXPECT_EQ(count("select count(*) from zz_readings"), 3);
}

TEST_F(BackupRestore, OneRestoreAtATime) {
    ASSERT_EQ(backup(job("one.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    store::Session other;
    ASSERT_TRUE(other.connect(testAccount()));
    // GET_LOCK is a named lock for the whole server, held by the connection that took it. Holding
    // it under the staging database's name plays the part of a second restore; the timeout of 0
    // makes the call return at once.
    ASSERT_EQ(other.queryBound("select get_lock(?, 0)", {restoreStagingDatabase()}).first().toInt(0), 1);
    started_ = 0;
    ToolOutcome r = restore(job("one.morva", tools_));
    EXPECT_EQ(r.failure, ToolFailure::Busy) << failureText(false, r);
    // The refusal comes before a client is started.
    EXPECT_EQ(started_, 0);
    // Closing the connection releases the lock, which lets the next restore go through.
    other.close();
    EXPECT_EQ(restore(job("one.morva", tools_)).status, ToolStatus::Succeeded) << output_;
}

TEST_F(BackupRestore, PlainDumpIsRestoredAndLeftAsItIs) {
    ASSERT_EQ(backup(job("c.morva", tools_)).status, ToolStatus::Succeeded);
    // The same dump without its scrambling: the restore has to take both forms.
    const std::string plain = *unscrambleBackup(readFile(dir_ + "/c.morva"));
    // Read-only, as on a write-protected medium.
    writeFile(dir_ + "/plain.morva", plain, 0444);
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001"));
    }
    ToolOutcome r = restore(job("plain.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << failureText(false, r) << output_;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(readFile(dir_ + "/plain.morva"), plain);
}

TEST_F(BackupRestore, EmptyDumpGivesFiveBytes) {
    // The tool succeeds without printing anything, so nothing comes before the trailer in the
    // file.
    ToolOutcome r = backup(job("empty.morva", fakeTools("#!/bin/sh\nexit 0\n")));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail;
    EXPECT_EQ(readFile(dir_ + "/empty.morva"), backupTrailer());
}

TEST_F(BackupRestore, FailingToolIsReportedWithItsWordsAndThePreviousFileStays) {
    writeFile(dir_ + "/fail.morva", "the previous backup");
    // The script prints to both streams before it fails: "partial" belongs to the dump and must
    // not reach the old file, while "no access" is what the operator gets to read.
    ToolOutcome r =
        backup(job("fail.morva", fakeTools("#!/bin/sh\necho partial\necho 'no access' >&2\nexit 2\n")));
    EXPECT_EQ(r.status, ToolStatus::Failed);
    EXPECT_EQ(r.failure, ToolFailure::ToolFailed);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(output_, "no access\n");
    // The message is the tool's text without its line end, ready to be put into a sentence.
    EXPECT_EQ(r.message, "no access");
    EXPECT_EQ(failureText(true, r), "备份失败：mariadb-dump 出错 (退出码 2)，原有文件未改动：no access");
    EXPECT_EQ(readFile(dir_ + "/fail.morva"), "the previous backup");
    // "fakebin" is the folder made by fakeTools(); a leftover of the partial dump would be a third
    // name.
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"fail.morva", "fakebin"}));
}

TEST_F(BackupRestore, NonAsciiPathIsRefusedWithNoFileWritten) {
    std::filesystem::create_directories(dir_ + "/备份");
    // The Chinese part is in the folder, not in the file name: the whole path is checked.
    BackupJob j = job("备份/TORLAX.morva", tools_);
    EXPECT_EQ(backup(j).status, ToolStatus::NotAscii);
    EXPECT_FALSE(std::filesystem::exists(j.path));
    // The file is created so that the restore cannot fail merely because it is missing.
    writeFile(j.path, "select 1;\n");
    EXPECT_EQ(restore(j).status, ToolStatus::NotAscii);
    EXPECT_EQ(readFile(j.path), "select 1;\n");
    EXPECT_EQ(started_, 0);
}

TEST_F(BackupRestore, ToolThatCannotStart) {
    // An interpreter that does not exist: the start itself fails.
    std::string broken = fakeTools("#!/nonexistent/interpreter\n");
    ::setenv("PATH", "/nonexistent", 1);
    // PATH names no real folder while this runs, so an installed mariadb-dump cannot take the
    // place of the broken one.
    ToolOutcome r = backup(job("x.morva", broken));
    EXPECT_EQ(r.status, ToolStatus::NotStarted);
    EXPECT_FALSE(r.detail.empty());
    EXPECT_EQ(started_, 0);

    // No tool anywhere: the file stays as it is.
    writeFile(dir_ + "/s.morva", scrambleBackup(kWholeDump));
    // The file is a whole backup, so the missing tool is the one thing left to fail on.
    r = restore(job("s.morva", dir_ + "/nothing/"));
    EXPECT_EQ(r.status, ToolStatus::NotStarted);
    EXPECT_EQ(readFile(dir_ + "/s.morva"), scrambleBackup(kWholeDump));
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
}

TEST_F(BackupRestore, PasswordNeverOnACommandLine) {
    // A recording wrapper in front of the real tools: it writes its own
    // command line (from /proc) and the option file's mode, then runs the
    // real tool with the same arguments.
    const std::string record = dir_ + "/cmdlines";
    // /proc separates the arguments by zero bytes, which tr turns into blanks. The script takes
    // the option file from $1, so that option has to come first. basename "$0" picks the real tool
    // to run, and exec hands its exit code straight back.
    std::string script =
        "#!/bin/sh\n"
        "tr '\\0' ' ' </proc/$$/cmdline >>'" +
        record +
        "'\n"
        "echo >>'" +
        record +
        "'\n"
        "opt=${1#--defaults-file=}\n"
        "stat -c 'mode %a' \"$opt\" >>'" +
        record +
        "'\n"
        "echo \"$opt\" >>'" +
        record +
        ".files'\n"
        "exec " +
        tools_ + "$(basename \"$0\") \"$@\"\n";
    std::string wrapped = fakeTools(script);
    ASSERT_EQ(backup(job("w.morva", wrapped)).status, ToolStatus::Succeeded) << output_;
    ASSERT_EQ(restore(job("w.morva", wrapped)).status, ToolStatus::Succeeded) << output_;
    const std::string lines = readFile(record);
    EXPECT_NE(lines.find("mariadb-dump --defaults-file="), std::string::npos) << lines;
    // The slash in front and the blank behind keep this from matching mariadb-dump, whose name
    // begins the same way.
    EXPECT_NE(lines.find("/mariadb --defaults-file="), std::string::npos) << lines;
    // find() of an empty text returns 0, so this check needs an account that has a password.
    EXPECT_EQ(lines.find(testAccount().password), std::string::npos) << lines;
    EXPECT_EQ(lines.find("--password"), std::string::npos) << lines;
    // Both option files were private to the operator.
    int modes = 0, private600 = 0;
    for (std::size_t at = lines.find("mode "); at != std::string::npos; at = lines.find("mode ", at + 1)) {
        ++modes;
        // "mode 600\n" is nine characters. With the line end included, a longer mode that merely
        // begins with 600 does not count.
        if (lines.compare(at, 9, "mode 600\n") == 0) ++private600;
    }
    // One run of the dump and one of the client, so the restore starts its client a single time.
    EXPECT_EQ(modes, 2) << lines;
    EXPECT_EQ(private600, 2) << lines;
    // The option files are gone afterwards.
    std::istringstream files(readFile(record + ".files"));
    int n = 0;
    // The wrapper noted each option file's path while the tool was starting; by now both must be
    // deleted.
    for (std::string f; std::getline(files, f); ++n) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(n, 2);
}

TEST_F(BackupRestore, RoundTripWhileReadingsAreWritten) {
    // The acquisition's side of the database: a writer adding readings all
    // through the backup and the restore.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer opens its own session, as it works at the same time as the backup and the
    // restore.
    std::thread writer([&] {
        store::Session s;
        if (!s.open(testAccount())) return;
        for (int i = 0; !stop; ++i) {
            // i counts seconds from 10:00:00: 3661 gives 11:1:1. The hour stays between 10 and 19,
            // and the day differs from that of the seeded rows, so none of them is touched.
            std::string t = "2026-12-02 " + std::to_string(10 + i / 3600 % 10) + ":" +
                            std::to_string(i / 60 % 60) + ":" + std::to_string(i % 60);
            // An insert may fail while the tables are being exchanged, so only the successful ones
            // are counted and the loop goes on.
            if (s.execBound("insert ignore into Clemvordatatable_1001 values (?, '20.0')", {t})) ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (written < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ToolOutcome b = backup(job("live.morva", tools_));
    const int atBackup = written;
    ToolOutcome r = restore(job("live.morva", tools_));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The writer is joined before the ASSERTs: a failing one returns at once, and destroying a
    // thread that is still joinable ends the whole program.
    stop = true;
    writer.join();
    ASSERT_EQ(b.status, ToolStatus::Succeeded) << output_;
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << output_;
    // The writer got through again after the backup, so the work did not shut the acquisition out
    // for good.
    EXPECT_GT(written.load(), atBackup);
    // At least the readings the backup saw are back, plus the seeded three.
    EXPECT_GE(count("select count(*) from Clemvordatatable_1001"), 3 + 20);
}

}  // namespace
