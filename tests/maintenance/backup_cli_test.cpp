// TORLAX --backup / --restore run as their own process with the stored
// account: exit codes, messages by cause on standard error, the round trip,
// a real full disk, files that are not whole backups.
#include "maintenance_test_support.h"

#include "support/environment.h"
#include "support/small_tmpfs.h"
#include "support/torlax_process.h"

#include "maintenance/backup_file.h"
#include "maintenance/backup_restore.h"
#include "store/credential_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

using namespace maintenance_test;

using CommandRun = test_support::Run;

// The second argument is the same empty string for every run here, so tests pass only the command
// line. The result carries the exit code and the output text that the tests compare.
CommandRun runTorlax(const std::vector<std::string>& args) { return test_support::runTorlax(args, ""); }

// Each test starts with a seeded database, a folder of its own and a credential file holding the
// test account. No command line here names an account, so the child process depends on that file.
// A test may replace or delete it, because SetUp writes it again for the next one.
class BackupCommand : public ::testing::Test {
protected:
    void SetUp() override {
        seedDatabase();
        dir_ = workDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no command runs without
        // the stored account.
        ASSERT_TRUE(store::writeCredentialFile(testAccount()));
    }
    // Runs after a failed assertion too, so a wrong or narrow account written by a test does not
    // stay behind.
    void TearDown() override { store::deleteCredentialFile(); }
    std::string dir_;
};

TEST_F(BackupCommand, RoundTrip) {
    const std::string file = dir_ + "/cli.morva";
    CommandRun b = runTorlax({"--backup", file});
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // One line per step and "done"; the tool's log stays out.
    EXPECT_EQ(b.output, "--backup: database " + testAccount().user + " reached\n--backup: writing " + file +
                            " with the server's dump tool\n--backup: " + file +
                            " scrambled\n--backup: done\n");
    const std::string stored = readFile(file);
    // The mismatch message gives just the size, since the stored bytes are binary. The copy in
    // stored is also the reference for the byte comparison after the restore.
    ASSERT_TRUE(maintenance::unscrambleBackup(stored)) << stored.size();
    {
        // Dropping the table is the damage to undo: the three rows counted later can come from
        // nowhere but the backup file. The inner block closes this session before the restore
        // starts.
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("drop table Clemvordatatable_1001"));
    }
    CommandRun r = runTorlax({"--restore", file, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // rfind with position 0 matches at the very start alone. This verbose run is checked by its
    // beginning, one step line and its end, not as a whole text like the backup above.
    EXPECT_EQ(r.output.rfind("--restore: database ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("--restore: loading " + file + " with the server's client\n"), std::string::npos);
    EXPECT_TRUE(r.output.ends_with("--restore: done\n")) << r.output;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(readFile(file), stored);
    // Both audit rows name the operating-system account that ran them.
    const passwd* pw = ::getpwuid(::geteuid());
    // getpwuid returns null for a user id without an account entry, so this must stop the test
    // before pw_name is read.
    ASSERT_NE(pw, nullptr);
    const std::string user = std::string("os:") + pw->pw_name;
    EXPECT_EQ(
        count("select count(*) from ClemvorAuditLog where Action='恢复数据库' and UserName='" + user + "'"),
        1);
    // The audit trail came after the dump (the backup's own row made it), so
    // it stays through the restore; a new backup adds a second row.
    ASSERT_EQ(runTorlax({"--backup", file}).exitCode, 0);
    EXPECT_EQ(
        count("select count(*) from ClemvorAuditLog where Action='备份数据库' and UserName='" + user + "'"),
        2);
    // Counts rows of any action, so an audit row written without a user name fails the test
    // whichever command wrote it.
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where UserName=''"), 0);
}

TEST_F(BackupCommand, BackupOnAFullDiskKeepsThePreviousFile) {
    // A real 16 KiB file system, too small for the dump of a few thousand readings.
    test_support::SmallTmpfs disk(dir_);
    // Where the small file system cannot be mounted the test is skipped with the reason, not
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string mnt = disk.path();
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // Builds one insert with 3000 distinct times, a minute apart, from 2025-01-01 00:00 to
        // 2025-01-03 01:59. The comma goes before each row but the first.
        std::string sql = "insert into Clemvordatatable_1001 values ";
        for (int i = 0; i < 3000; ++i)
            sql += std::string(i ? "," : "") + "('2025-01-01 00:00:00' + interval " + std::to_string(i) +
                   " minute,'20.5')";
        ASSERT_TRUE(s.exec(sql)) << s.lastError();
    }
    std::string previous(3529, '\0');
    // The values step by 31 modulo 256: 7, 38, 69 and so on, with index 9 wrapping to 30. A
    // shortened or partly overwritten file therefore cannot pass as the old one.
    for (std::size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<char>(i * 31 + 7);
    writeFile(mnt + "/TORLAX.morva", previous, 0600);
    CommandRun full = runTorlax({"--backup", mnt + "/TORLAX.morva"});
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("备份失败：磁盘空间已满，原有文件未改动"), std::string::npos) << full.output;
    EXPECT_EQ(readFile(mnt + "/TORLAX.morva"), previous);
    // The listing must hold the old name alone, so a partial dump left beside it also fails the
    // test.
    EXPECT_EQ(disk.names(), std::vector<std::string>{"TORLAX.morva"});
}

TEST_F(BackupCommand, RestoreRefusesWhatIsNotAWholeBackupAndReadsOnly) {
    const std::string file = dir_ + "/whole.morva";
    ASSERT_EQ(runTorlax({"--backup", file}).exitCode, 0);
    const std::string stored = readFile(file);
    {
        // Takes the seeded three rows down to two. From here a count of 2 means the database was
        // not touched, and 3 means a restore went through.
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001 where CHL1='21.5'"));
    }
    // A backup cut short: refused before anything is touched, the file as it was.
    writeFile(dir_ + "/cut.morva", stored.substr(0, stored.size() - 100), 0444);
    // The cut takes 100 bytes: the five of the trailer and the last 95 of the dump, so neither end
    // mark is left.
    CommandRun cut = runTorlax({"--restore", dir_ + "/cut.morva"});
    EXPECT_EQ(cut.exitCode, 1) << cut.output;
    EXPECT_NE(cut.output.find("还原失败：不是完整的备份文件，数据库未改动"), std::string::npos) << cut.output;
    // The message for a restore in progress must be absent, which shows that the refusal comes
    // before that stage.
    EXPECT_EQ(cut.output.find("数据库还原正在进行中"), std::string::npos) << cut.output;
    EXPECT_EQ(readFile(dir_ + "/cut.morva"), stored.substr(0, stored.size() - 100));
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 2);

    CommandRun none = runTorlax({"--restore", dir_ + "/none.morva"});
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_NE(none.output.find("还原失败：文件不存在"), std::string::npos) << none.output;

    // A write-protected whole backup restores and stays byte for byte.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    CommandRun r = runTorlax({"--restore", file});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(readFile(file), stored);
}

// Exit codes pinned here: 1 when the work itself fails, 2 when the command cannot start (missing
// or non-English path, no stored account), 3 when the stored account is refused.
TEST_F(BackupCommand, FailuresHaveTheirExitCodes) {
    // A file that is no dump is refused: 1, and the file stays as it is.
    writeFile(dir_ + "/junk.morva", "this is not sql;\n");
    CommandRun junk = runTorlax({"--restore", dir_ + "/junk.morva"});
    EXPECT_EQ(junk.exitCode, 1) << junk.output;
    EXPECT_EQ(readFile(dir_ + "/junk.morva"), "this is not sql;\n");

    // TMPDIR naming a missing folder: the previous backup stays.
    writeFile(dir_ + "/old.morva", "the previous backup");
    const char* tmp = std::getenv("TMPDIR");
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    const std::string savedTmp = tmp ? tmp : "";
    ::setenv("TMPDIR", (dir_ + "/missing-tmp").c_str(), 1);
    CommandRun noTmp = runTorlax({"--backup", dir_ + "/old.morva"});
    // The variable is put back before the checks, so later runs do not inherit the missing folder.
    // An empty saved value counts as unset.
    if (savedTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    EXPECT_EQ(noTmp.exitCode, 1) << noTmp.output;
    EXPECT_NE(noTmp.output.find("备份失败：无法写入临时账户文件，原有文件未改动"), std::string::npos)
        << noTmp.output;
    EXPECT_NE(noTmp.output.find("missing-tmp: No such file or directory"), std::string::npos) << noTmp.output;
    EXPECT_EQ(readFile(dir_ + "/old.morva"), "the previous backup");

    CommandRun chinese = runTorlax({"--backup", dir_ + "/备份.morva"});
    EXPECT_EQ(chinese.exitCode, 2);
    EXPECT_NE(chinese.output.find("备份数据失败，请选择英文目录"), std::string::npos) << chinese.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/备份.morva"));

    EXPECT_EQ(runTorlax({"--backup"}).exitCode, 2);

    // A directory that does not exist: the dump cannot be written.
    CommandRun missingDir = runTorlax({"--backup", dir_ + "/no/such/dir.morva"});
    EXPECT_EQ(missingDir.exitCode, 1) << missingDir.output;
    EXPECT_NE(missingDir.output.find("备份失败：文件夹不存在"), std::string::npos) << missingDir.output;
    // Checks the topmost missing folder, so creating even part of the path would fail.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));

    store::deleteCredentialFile();
    CommandRun noAccount = runTorlax({"--backup", dir_ + "/n.morva"});
    EXPECT_EQ(noAccount.exitCode, 2) << noAccount.output;

    // The file is present and readable but the password is wrong, which separates exit code 3 from
    // the 2 for a missing account.
    ASSERT_TRUE(store::writeCredentialFile({testAccount().user, testAccount().password + "x"}));
    CommandRun refused = runTorlax({"--backup", dir_ + "/n.morva"});
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/n.morva"));
}

TEST_F(BackupCommand, RestoreKilledHalfWayLeavesTheFileAndTheDatabase) {
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec(
            "create table Clemvordatatable_1009 (RecordDataTime datetime primary key, CHL1 varchar(16))"));
        // Twenty blocks of 5000 make 100000 rows. block * 5000 + i never repeats, so the primary
        // key holds: block 1 starts at minute 5000, and the last row is 2024-03-10 10:39.
        for (int block = 0; block < 20; ++block) {
            std::string sql = "insert into Clemvordatatable_1009 values ";
            for (int i = 0; i < 5000; ++i)
                sql += std::string(i ? "," : "") + "('2024-01-01 00:00:00' + interval " +
                       std::to_string(block * 5000 + i) + " minute,'20.5')";
            ASSERT_TRUE(s.exec(sql)) << s.lastError();
        }
    }
    const std::string file = dir_ + "/big.morva";
    ASSERT_EQ(runTorlax({"--backup", file}).exitCode, 0);
    const std::string stored = readFile(file);
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // January has 31 * 1440 = 44640 minutes, so 55360 rows stay. That number differs from the
        // backup's 100000, so live data and restored data can be told apart.
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1009 where RecordDataTime < '2024-02-01'"));
    }
    const long long rows = count("select count(*) from Clemvordatatable_1009");

    // The restore is killed once its client loads into the staging database.
    const std::string program = test_support::env("TORLAX_BIN_DIR") + "/TORLAX";
    // Forked by hand because the test needs the process id while the restore is still running;
    // runTorlax returns once there is an exit code.
    pid_t pid = ::fork();
    // The child discards its output and becomes the program. If execl fails, _exit leaves at once
    // without running the test program's own exit handlers.
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), "--restore", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string staging = maintenance::restoreStagingDatabase();
    bool loading = false;
    // Polls up to 2000 times with a 2 ms pause, so at least four seconds pass before giving up.
    for (int i = 0; i < 2000 && !loading; ++i) {
        // Waits for a first table, not just for the schema, so the kill lands after loading has
        // begun.
        loading =
            count("select count(*) from information_schema.TABLES where TABLE_SCHEMA='" + staging + "'") > 0;
        if (!loading) ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Checked after the kill and the wait, so a failure here leaves no running child or zombie.
    ASSERT_TRUE(loading) << "the client never started loading";
    EXPECT_EQ(readFile(file), stored);
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1009"), rows);

    // The next restore clears what was left and brings the backup back.
    CommandRun again = runTorlax({"--restore", file});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1009"), 100000);
    // The staging schema itself must be gone after a completed restore, not merely empty.
    EXPECT_EQ(count("select count(*) from information_schema.SCHEMATA where SCHEMA_NAME='" + staging + "'"),
              0);
    EXPECT_EQ(readFile(file), stored);
}

TEST_F(BackupCommand, AnAccountWithoutRightsOnTheStagingDatabaseIsRefusedBeforeAnythingChanges) {
    const std::string file = dir_ + "/rights.morva";
    ASSERT_EQ(runTorlax({"--backup", file}).exitCode, 0);
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001 where CHL1='21.5'"));
        // The result is ignored on purpose of cleanup: a user left by an interrupted run would
        // make the create below fail.
        s.exec("drop user if exists 'torlax_narrow'@'localhost'");
        ASSERT_TRUE(s.exec("create user 'torlax_narrow'@'localhost' identified by 'Narrow-pw-1'"));
        // The grants of the guide before it named the staging database.
        ASSERT_TRUE(s.exec("grant all privileges on `" + store::databaseName() +
                           "`.* to 'torlax_narrow'@'localhost'"));
        ASSERT_TRUE(s.exec("grant select on mysql.time_zone_name to 'torlax_narrow'@'localhost'"));
    }
    // From here the command runs as the narrow account, while count and the sessions below do not
    // read this file and keep using the test account.
    ASSERT_TRUE(store::writeCredentialFile({"torlax_narrow", "Narrow-pw-1"}));
    CommandRun r = runTorlax({"--restore", file});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("还原失败：无法准备还原用的数据库，数据库未改动"), std::string::npos) << r.output;
    // Looks for the tail of a quoted database pattern ending in a wildcard, as a grant statement
    // would write it.
    EXPECT_NE(r.output.find("%`.*"), std::string::npos) << "names the grant it needs: " << r.output;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 2);
    store::Session s;
    ASSERT_TRUE(s.open(testAccount()));
    EXPECT_TRUE(s.exec("drop user 'torlax_narrow'@'localhost'"));
}

}  // namespace
