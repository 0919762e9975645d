// Backup and restore with the server's real tools against the fixture's
// server; fake tool directories for the cases the real tools cannot show
// (an empty dump, a tool that cannot start, the command lines they get).
#include "maintenance_test_support.h"

#include "maintenance/backup_file.h"
#include "maintenance/backup_restore.h"
#include "maintenance/server_tool.h"
#include "store/audit.h"
#include "store/tables.h"

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using namespace maintenance;
using namespace maintenance_test;

// Runs backups and restores against a freshly seeded database. SetUp asks the server for its tool
// directory through a short session, and the tests pass either that directory or one filled with
// fake scripts to the job. The backup and restore helpers collect what the tool reports in output_
// and count the starts in started_.
class BackupRestore : public ::testing::Test {
protected:
    void SetUp() override {
        seedDatabase();
        dir_ = workDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        tools_ = toolDirectory(s);
    }
    // The file name is taken relative to the test's directory. The last field is the user name
    // that the audit row carries.
    BackupJob job(const std::string& file, const std::string& tools) const {
        return {testAccount(), tools, dir_ + "/" + file, "tester"};
    }
    // The tool's output may come in several pieces, so the callback appends. output_ is cleared on
    // each call, but started_ is not and keeps counting over a whole test.
    ToolOutcome backup(const BackupJob& j) {
        output_.clear();
        return backupDatabase(j, [this](std::string_view t) { output_ += t; }, [this] { ++started_; });
    }
    ToolOutcome restore(const BackupJob& j) {
        output_.clear();
        return restoreDatabase(j, [this](std::string_view t) { output_ += t; }, [this] { ++started_; });
    }
    // A tool directory with `script` as both tools.
    std::string fakeTools(const std::string& script) {
        // The slash at the end is needed because the tool names are appended to the directory
        // directly.
        std::string d = dir_ + "/fakebin/";
        std::filesystem::create_directories(d);
        // Both names get the same script, and mode 0755 lets it be executed.
        for (const char* name : {"mariadb-dump", "mariadb"}) writeFile(d + name, script, 0755);
        return d;
    }

    std::string dir_, tools_, output_;
    int started_ = 0;
};

TEST_F(BackupRestore, ToolDirectoryIsTheServersBinFolder) {
    ASSERT_FALSE(tools_.empty());
    EXPECT_EQ(tools_.substr(tools_.size() - 5), "/bin/");
    EXPECT_FALSE(findTool(tools_, {"mariadb-dump"}).empty()) << tools_;
    // A base that already ends in a slash must not give a double one. An empty base stays empty
    // rather than turning into /bin/.
    EXPECT_EQ(detail::toolDirectoryFromBase("/usr/"), "/usr/bin/");
    EXPECT_EQ(detail::toolDirectoryFromBase(""), "");
}

TEST_F(BackupRestore, BackupIsTheScrambledDump) {
    ToolOutcome r = backup(job("a.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail << output_;
    EXPECT_EQ(started_, 1);
    EXPECT_TRUE(r.fileScrambled);
    std::string stored = readFile(dir_ + "/a.morva");
    // The checks below take the last byte and the last five bytes, so the size is secured first.
    // More than five also means that there is a dump in front of the trailer.
    ASSERT_GT(stored.size(), 5u);
    EXPECT_EQ(static_cast<unsigned char>(stored.back()), kBackupKey);
    EXPECT_EQ(stored.substr(stored.size() - 5), backupTrailer());
    std::optional<std::string> dump = unscrambleBackup(stored);
    ASSERT_TRUE(dump);
    // The dump spells the table name in lower case, while the queries in these tests use mixed
    // case.
    EXPECT_NE(dump->find("CREATE TABLE `clemvordatatable_1001`"), std::string::npos) << dump->substr(0, 400);
    // Text in Chinese has to survive the dump and the scrambling byte for byte.
    EXPECT_NE(dump->find("冷库 22.0"), std::string::npos);
    // The tool's progress went to the output, not into the file.
    EXPECT_NE(output_.find("Retrieving table structure"), std::string::npos) << output_;
    EXPECT_EQ(dump->find("Retrieving table structure"), std::string::npos);
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where Action='备份数据库' and UserName='tester'"), 1);
}

TEST_F(BackupRestore, RoundTripBringsBackTablesAndRowsAndKeepsTheFile) {
    ASSERT_EQ(backup(job("b.morva", tools_)).status, ToolStatus::Succeeded) << output_;
    const std::string before = readFile(dir_ + "/b.morva");
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        // Two kinds of damage are done: a whole table is lost, and a single row is missing from a
        // table that stays.
        ASSERT_TRUE(s.exec("drop table " + std::string(store::kLineTable)));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001 where RecordDataTime='2026-12-01 10:05:00'"));
    }
    ToolOutcome r = restore(job("b.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail << output_;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001 where CHL1='21.7'"), 1);
    // Any number of rows will do here, zero included; what matters is that the dropped table can
    // be queried again.
    EXPECT_GE(count(std::string("select count(*) from ") + store::kLineTable), 0);
    EXPECT_EQ(readFile(dir_ + "/b.morva"), before);
    // The restore's audit row lands in the restored database.
    EXPECT_EQ(count("select count(*) from ClemvorAuditLog where Action='恢复数据库'"), 1);
}

TEST_F(BackupRestore, PlainDumpIsRestoredAndThenScrambled) {
    ASSERT_EQ(backup(job("c.morva", tools_)).status, ToolStatus::Succeeded);
    // A plain dump from the real tool is obtained by unscrambling a backup, which gives the
    // restore valid SQL without a trailer.
    const std::string plain = *unscrambleBackup(readFile(dir_ + "/c.morva"));
    writeFile(dir_ + "/plain.morva", plain);
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("delete from Clemvordatatable_1001"));
    }
    ToolOutcome r = restore(job("plain.morva", tools_));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << output_;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    // The restore leaves the file scrambled even though it was plain when handed in.
    EXPECT_EQ(readFile(dir_ + "/plain.morva"), scrambleBackup(plain));
}

TEST_F(BackupRestore, EmptyDumpGivesFiveBytes) {
    // A tool that prints nothing and exits with 0 counts as a success, so the file holds the
    // trailer and no more.
    ToolOutcome r = backup(job("empty.morva", fakeTools("#!/bin/sh\nexit 0\n")));
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << r.detail;
    EXPECT_EQ(readFile(dir_ + "/empty.morva"), backupTrailer());
}

TEST_F(BackupRestore, FailingToolIsReportedAndTheFileStillScrambled) {
    // The script writes one line to standard output, which belongs in the file, and one to
    // standard error, which goes to the output callback. Its exit code 2 must come through
    // unchanged.
    ToolOutcome r = backup(job("fail.morva", fakeTools("#!/bin/sh\necho partial\necho 'no access' >&2\nexit 2\n")));
    EXPECT_EQ(r.status, ToolStatus::Failed);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(output_, "no access\n");
    // The part written before the failure is kept and scrambled like a full dump, so the file
    // alone does not show that the backup failed.
    EXPECT_EQ(readFile(dir_ + "/fail.morva"), scrambleBackup("partial\n"));
}

TEST_F(BackupRestore, NonAsciiPathIsRefusedWithNoFileWritten) {
    // The directory is created first, so the refusal can only come from the characters in the path
    // and not from a missing folder.
    std::filesystem::create_directories(dir_ + "/备份");
    BackupJob j = job("备份/TORLAX.morva", tools_);
    EXPECT_EQ(backup(j).status, ToolStatus::NotAscii);
    EXPECT_FALSE(std::filesystem::exists(j.path));
    writeFile(j.path, "select 1;\n");
    EXPECT_EQ(restore(j).status, ToolStatus::NotAscii);
    // The file would have been scrambled by a restore that went ahead; unchanged bytes show that
    // the path is checked before the file is touched.
    EXPECT_EQ(readFile(j.path), "select 1;\n");
    EXPECT_EQ(started_, 0);
}

TEST_F(BackupRestore, ToolThatCannotStart) {
    // An interpreter that does not exist: the start itself fails.
    std::string broken = fakeTools("#!/nonexistent/interpreter\n");
    ::setenv("PATH", "/nonexistent", 1);
    // PATH points to a directory that does not exist, so no tool can be found there in place of
    // the broken one.
    ToolOutcome r = backup(job("x.morva", broken));
    EXPECT_EQ(r.status, ToolStatus::NotStarted);
    EXPECT_FALSE(r.detail.empty());
    // The start callback belongs to a tool that really runs; a failed start must not trigger it.
    EXPECT_EQ(started_, 0);

    // No tool anywhere: a scrambled backup stays as it is, a plain dump is
    // scrambled.
    writeFile(dir_ + "/s.morva", scrambleBackup("select 1;\n"));
    // This input already ends in a trailer. Scrambling it a second time would leave a file that
    // one unscrambling no longer turns into SQL.
    r = restore(job("s.morva", dir_ + "/nothing/"));
    EXPECT_EQ(r.status, ToolStatus::NotStarted);
    EXPECT_EQ(readFile(dir_ + "/s.morva"), scrambleBackup("select 1;\n"));
    writeFile(dir_ + "/p.morva", "select 1;\n");
    r = restore(job("p.morva", dir_ + "/nothing/"));
    EXPECT_EQ(r.status, ToolStatus::NotStarted);
    EXPECT_EQ(readFile(dir_ + "/p.morva"), scrambleBackup("select 1;\n"));
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
}

TEST_F(BackupRestore, PasswordNeverOnACommandLine) {
    // A recording wrapper in front of the real tools: it writes its own
    // command line (from /proc) and the option file's mode, then runs the
    // real tool with the same arguments.
    const std::string record = dir_ + "/cmdlines";
    // The arguments in /proc are separated by NUL bytes, which tr turns into spaces. The prefix is
    // stripped from $1, so the option file has to be the first argument. Its mode and path are
    // recorded while it still exists. exec then replaces the shell with the real tool of the same
    // base name, which keeps the streams and the exit code.
    std::string script = "#!/bin/sh\n"
                         "tr '\\0' ' ' </proc/$$/cmdline >>'" + record + "'\n"
                         "echo >>'" + record + "'\n"
                         "opt=${1#--defaults-file=}\n"
                         "stat -c 'mode %a' \"$opt\" >>'" + record + "'\n"
                         "echo \"$opt\" >>'" + record + ".files'\n"
                         "exec " + tools_ + "$(basename \"$0\") \"$@\"\n";
    std::string wrapped = fakeTools(script);
    ASSERT_EQ(backup(job("w.morva", wrapped)).status, ToolStatus::Succeeded) << output_;
    ASSERT_EQ(restore(job("w.morva", wrapped)).status, ToolStatus::Succeeded) << output_;
    const std::string lines = readFile(record);
    EXPECT_NE(lines.find("mariadb-dump --defaults-file="), std::string::npos) << lines;
    // The slash before the name and the space after it keep this from matching the line of
    // mariadb-dump.
    EXPECT_NE(lines.find("/mariadb --defaults-file="), std::string::npos) << lines;
    EXPECT_EQ(lines.find(testAccount().password), std::string::npos) << lines;
    // Not even the option may appear, whatever value it might carry.
    EXPECT_EQ(lines.find("--password"), std::string::npos) << lines;
    // Both option files were private to the operator.
    int modes = 0, private600 = 0;
    // Searching again from at + 1 moves past the current match; from at it would find the same one
    // forever.
    for (std::size_t at = lines.find("mode "); at != std::string::npos; at = lines.find("mode ", at + 1)) {
        ++modes;
        // The nine characters compared include the newline, so a longer mode that starts with 600
        // does not count.
        if (lines.compare(at, 9, "mode 600\n") == 0) ++private600;
    }
    EXPECT_EQ(modes, 2) << lines;
    EXPECT_EQ(private600, 2) << lines;
    // The option files are gone afterwards.
    std::istringstream files(readFile(record + ".files"));
    int n = 0;
    for (std::string f; std::getline(files, f); ++n) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    // An empty list would pass the loop without checking anything, so the count proves that one
    // file was seen for the backup and one for the restore.
    EXPECT_EQ(n, 2);
}

TEST_F(BackupRestore, RoundTripWhileReadingsAreWritten) {
    // The acquisition's side of the database: a writer adding readings all
    // through the backup and the restore.
    std::atomic<bool> stop{false};
    // Shared between the writer and the test thread, hence atomic. It counts the inserts that went
    // through.
    std::atomic<int> written{0};
    std::thread writer([&] {
        store::Session s;
        if (!s.open(testAccount())) return;
        for (int i = 0; !stop; ++i) {
            // Turns the counter into a new second for each pass. For i = 3725 the hour is 10 + 1 =
            // 11, the minute 62 % 60 = 2 and the second 5, giving 11:2:5 without leading zeros.
            // The times repeat after 36000 passes.
            std::string t = "2026-12-02 " + std::to_string(10 + i / 3600 % 10) + ":" + std::to_string(i / 60 % 60) +
                            ":" + std::to_string(i % 60);
            // An insert may fail while the restore replaces the table. It is then just not
            // counted, and the loop goes on.
            if (s.execBound("insert ignore into Clemvordatatable_1001 values (?, '20.0')", {t})) ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (written < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ToolOutcome b = backup(job("live.morva", tools_));
    // Taken right after the backup, so that the later comparison shows the writer getting through
    // after this point.
    const int atBackup = written;
    ToolOutcome r = restore(job("live.morva", tools_));
    // The writer pauses 2 ms per pass, so this leaves it time for more inserts once the restore
    // has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    // The join has to come before the first ASSERT. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(b.status, ToolStatus::Succeeded) << output_;
    ASSERT_EQ(r.status, ToolStatus::Succeeded) << output_;
    EXPECT_GT(written.load(), atBackup);
    // At least the readings the backup saw are back, plus the seeded three.
    EXPECT_GE(count("select count(*) from Clemvordatatable_1001"), 3 + 20);
}

}  // namespace
