// TORLAX --backup / --restore run as their own process with the stored
// account: exit codes, messages on standard error, the round trip.
#include "maintenance_test_support.h"
#include "store/torlax_process.h"

#include "maintenance/backup_file.h"
#include "store/credential_file.h"

#include <vector>

namespace {

using namespace maintenance_test;

using CommandRun = store_test::Run;

CommandRun runTorlax(const std::vector<std::string>& args) { return store_test::runTorlax(args, ""); }

class BackupCommand : public ::testing::Test {
protected:
    void SetUp() override {
        seedDatabase();
        dir_ = workDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(store::writeCredentialFile(testAccount()));
    }
    void TearDown() override { store::deleteCredentialFile(); }
    std::string dir_;
};

TEST_F(BackupCommand, RoundTrip) {
    const std::string file = dir_ + "/cli.morva";
    CommandRun b = runTorlax({"--backup", file});
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // One line per step and "done"; the tool's log stays out.
    EXPECT_EQ(b.output, "--backup: database " + testAccount().user + " reached\n--backup: writing " + file +
                            " with the server's dump tool\n--backup: " + file + " scrambled\n--backup: done\n");
    const std::string stored = readFile(file);
    ASSERT_TRUE(maintenance::unscrambleBackup(stored)) << stored.size();
    {
        store::Session s;
        ASSERT_TRUE(s.open(testAccount()));
        ASSERT_TRUE(s.exec("drop table Clemvordatatable_1001"));
    }
    CommandRun r = runTorlax({"--restore", file, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.rfind("--restore: database ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("--restore: loading " + file + " with the server's client\n"), std::string::npos);
    EXPECT_TRUE(r.output.ends_with("--restore: done\n")) << r.output;
    EXPECT_EQ(count("select count(*) from Clemvordatatable_1001"), 3);
    EXPECT_EQ(readFile(file), stored);
}

TEST_F(BackupCommand, FailuresHaveTheirExitCodes) {
    // The client rejects a file that is no SQL: the tool's failure is 1.
    writeFile(dir_ + "/junk.morva", "this is not sql;\n");
    CommandRun junk = runTorlax({"--restore", dir_ + "/junk.morva"});
    EXPECT_EQ(junk.exitCode, 1) << junk.output;
    EXPECT_EQ(readFile(dir_ + "/junk.morva"), maintenance::scrambleBackup("this is not sql;\n"));

    CommandRun chinese = runTorlax({"--backup", dir_ + "/备份.morva"});
    EXPECT_EQ(chinese.exitCode, 2);
    EXPECT_NE(chinese.output.find("备份数据失败，请选择英文目录"), std::string::npos) << chinese.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/备份.morva"));

    EXPECT_EQ(runTorlax({"--backup"}).exitCode, 2);

    // A directory that does not exist: the dump cannot be written.
    CommandRun missingDir = runTorlax({"--backup", dir_ + "/no/such/dir.morva"});
    EXPECT_EQ(missingDir.exitCode, 1) << missingDir.output;
    EXPECT_NE(missingDir.output.find("未成功备份数据库！请重试"), std::string::npos) << missingDir.output;

    store::deleteCredentialFile();
    CommandRun noAccount = runTorlax({"--backup", dir_ + "/n.morva"});
    EXPECT_EQ(noAccount.exitCode, 2) << noAccount.output;

    ASSERT_TRUE(store::writeCredentialFile({testAccount().user, testAccount().password + "x"}));
    CommandRun refused = runTorlax({"--backup", dir_ + "/n.morva"});
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/n.morva"));
}

}  // namespace
