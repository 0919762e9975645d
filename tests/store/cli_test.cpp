// TORLAX --store-credentials run as its own process.
#include "support/database.h"
#include "support/environment.h"
#include "support/small_tmpfs.h"
#include "support/torlax_process.h"

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/audit.h"
#include "store/credential_file.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::env;
using test_support::runTorlax;
using test_support::testAccount;

// Runs the program as a child process and judges it by exit code, output and the files it leaves.
// One group feeds an account to --store-credentials, by pipe-like input or through a
// pseudo-terminal, and looks at the credential file afterwards. The other seeds an audit table and
// exports spans of it to CSV. Both fixtures share the station's credential file and database with
// the child, so each SetUp puts them into a known state first and the tests cannot run in parallel
// against the same station.
class StoreCredentialsCommand : public ::testing::Test {
protected:
    // With the file and the database both gone, finding them after a run proves that the command
    // itself made them.
    void SetUp() override {
        store::deleteCredentialFile();
        store::Session s;
        ASSERT_TRUE(s.connect(testAccount()));
        ASSERT_TRUE(s.exec("drop database if exists " + store::databaseName()));
    }
};

// The input is the account name on one line and the password on the next. SetUp dropped the
// database, so its existence afterwards shows that the command creates it as well as logging in.
TEST_F(StoreCredentialsCommand, WorkingAccountExitsZeroWithTheFileWritten) {
    auto run = runTorlax({"--store-credentials"}, testAccount().user + "\n" + testAccount().password + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(store::readCredentialFile(), testAccount());
    EXPECT_TRUE(test_support::databaseExists(store::databaseName()));
}

// A carriage return left on the name would make it a different account and the login would fail,
// so exit code 0 already shows that it was stripped.
TEST_F(StoreCredentialsCommand, LinesMayEndInCrLfAndTheLastNeedsNoEnd) {
    auto run = runTorlax({"--store-credentials"}, testAccount().user + "\r\n" + testAccount().password);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(store::readCredentialFile(), testAccount());
}

TEST_F(StoreCredentialsCommand, RefusedAccountExitsThreeAndKeepsThePreviousFile) {
    ASSERT_TRUE(store::writeCredentialFile(testAccount()));
    // The raw bytes are kept for comparison, which also catches a rewrite that would still decode
    // to the same account.
    std::string before;
    ASSERT_TRUE(platform::readWholeFile(store::credentialFilePath(), before));
    auto run = runTorlax({"--store-credentials"}, testAccount().user + "\nnot-the-password\n");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::string after;
    ASSERT_TRUE(platform::readWholeFile(store::credentialFilePath(), after)) << "the working account is kept";
    EXPECT_EQ(after, before);
    EXPECT_NE(run.output.find("数据库密码与账号不对"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Access denied"), std::string::npos) << "the server's reason: " << run.output;
    EXPECT_EQ(run.output.find("not-the-password"), std::string::npos) << "the password must not be echoed";

    // The same refusal again, this time with no earlier file: a failed login must not leave the
    // refused account behind.
    store::deleteCredentialFile();
    run = runTorlax({"--store-credentials"}, testAccount().user + "\nnot-the-password\n");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath())) << "none is created";
}

// This account can log in but has no right to create the station's database, so the failure comes
// one step after the login. That separates it from a wrong password, though both exit with 3.
TEST_F(StoreCredentialsCommand, AccountThatCannotCreateTheDatabaseExitsThreeWithoutAFile) {
    const store::Account limited{"torlax_t_limited_cli", "Lim-1ted-cli"};
    store::Session s;
    ASSERT_TRUE(s.connect(testAccount()));
    // Clears a user left by an interrupted run, since creating an existing user would fail. The
    // result is not checked because the next statement would show a problem.
    s.exec("drop user if exists '" + limited.user + "'@'localhost'");
    ASSERT_TRUE(
        s.exec("create user '" + limited.user + "'@'localhost' identified by '" + limited.password + "'"));
    ASSERT_TRUE(s.exec("grant select on mysql.time_zone_name to '" + limited.user + "'@'localhost'"));
    auto run = runTorlax({"--store-credentials"}, limited.user + "\n" + limited.password + "\n");
    // Dropped before the checks, as the user is needed only while the child runs.
    s.exec("drop user if exists '" + limited.user + "'@'localhost'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
    EXPECT_NE(run.output.find("cannot create or use the database"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("denied"), std::string::npos) << "the server's reason: " << run.output;
}

TEST_F(StoreCredentialsCommand, UnreachableServerExitsThreeAndKeepsThePreviousFile) {
    ASSERT_TRUE(store::writeCredentialFile(testAccount()));
    // The child takes the socket path from its environment, so the variable is changed in this
    // process and put back right after the run. Later tests connect from this same process and
    // would otherwise look for a socket that does not exist.
    const std::string socket = env("MYSQL_UNIX_PORT");
    ::setenv("MYSQL_UNIX_PORT", (env("TORLAX_TEST_WORK") + "/down.sock").c_str(), 1);
    auto run = runTorlax({"--store-credentials"}, testAccount().user + "\n" + testAccount().password + "\n");
    ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(store::readCredentialFile(), testAccount());
    EXPECT_NE(run.output.find("cannot be reached"), std::string::npos) << run.output;
}

// Missing input exits with 1, unlike the 3 for an account that was tried and failed.
TEST_F(StoreCredentialsCommand, NoInputIsAnError) {
    auto run = runTorlax({"--store-credentials"}, "");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
}

TEST_F(StoreCredentialsCommand, OneLineAloneIsNoInputAndNothingIsTried) {
    // The name is given with and without its line end. Neither form may be taken as a name
    // followed by an empty password.
    for (const std::string& input : {testAccount().user + "\n", testAccount().user}) {
        auto run = runTorlax({"--store-credentials"}, input);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("no input"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << "no empty password tried: " << run.output;
        EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
    }
}

// Reads the pseudo-terminal's master side until `wanted` has appeared (or
// the child closed it); true when it did.
bool readUntil(int master, std::string& transcript, const std::string& wanted) {
    // One deadline covers the whole wait, however many reads it takes, and the steady clock keeps
    // it free of changes to the wall time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The whole transcript is searched each time, so text split between two reads is still found.
    // Text from an earlier call counts too: a caller that waits for the same words twice returns
    // at once.
    while (transcript.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time decides
        // whether to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return transcript.find(wanted) != std::string::npos;  // EIO: the child is gone
        transcript.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

TEST_F(StoreCredentialsCommand, OnATerminalItAsksAndThePasswordIsNotEchoed) {
    const std::string program = env("TORLAX_BIN_DIR") + "/TORLAX";
    int master = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, so it behaves as
    // it would for a person typing. The parent holds the master side, where it types and reads
    // what the screen would show.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "--store-credentials", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string transcript;
    ASSERT_TRUE(readUntil(master, transcript, "Database account: ")) << transcript;
    const std::string user = testAccount().user + "\n";
    ASSERT_EQ(::write(master, user.data(), user.size()), static_cast<ssize_t>(user.size()));
    // The password is typed only once its prompt is visible. Sent earlier, it could reach the
    // terminal while echo is still on and appear in the transcript.
    ASSERT_TRUE(readUntil(master, transcript, "Password: ")) << transcript;
    const std::string password = testAccount().password + "\n";
    ASSERT_EQ(::write(master, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    // This text is not expected, so the call reads on until the child closes the terminal, and its
    // result is ignored. Draining before waitpid also keeps the child from blocking on a full
    // terminal buffer.
    readUntil(master, transcript, "\x04never");  // to the end of the child's output
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << transcript;
    // Seeing the name proves that echo was working, which gives the missing password below its
    // meaning.
    EXPECT_NE(transcript.find(testAccount().user), std::string::npos) << "the name is echoed as typed";
    EXPECT_EQ(transcript.find(testAccount().password), std::string::npos)
        << "the password never shows: " << transcript;
    EXPECT_EQ(store::readCredentialFile(), testAccount());
}

TEST(TorlaxCommandLine, HelpVersionAndUnknownOptions) {
    auto help = runTorlax({"--help"}, "");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--store-credentials"), std::string::npos);
    EXPECT_NE(help.output.find("--export audit --from T --to T --out FILE"), std::string::npos);
    auto version = runTorlax({"--version"}, "");
    EXPECT_EQ(version.exitCode, 0);
    // rfind from position 0 matches only at the start, so the output must begin with the program's
    // name.
    EXPECT_EQ(version.output.rfind("TORLAX ", 0), 0u) << version.output;
    EXPECT_EQ(runTorlax({"--no-such-option"}, "").exitCode, 1);
    // Two commands at once are refused, even though each is valid alone.
    EXPECT_EQ(runTorlax({"--help", "--version"}, "").exitCode, 1);
}

// Seeds three rows at fixed times by plain SQL, so the expected CSV can be written out literally.
// Two fall on the first of March and one on the second, which lets a one-day span show that the
// later row is left out.
class AuditExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store::writeCredentialFile(testAccount()));
        test_support::freshDatabase(s_);
        ASSERT_TRUE(s_.exec(store::createAuditTableStatement()));
        for (const char* sql :
             {"insert into ClemvorAuditLog (AuditTime,UserName,Action,Object,OldValue,NewValue) values "
              "('2026-03-01 08:00:00','root','添加线路','线路 1 一号线','','COM3')",
              "insert into ClemvorAuditLog (AuditTime,UserName,Action,Object,OldValue,NewValue) values "
              "('2026-03-01 09:30:00','张三','报警设置','设备 1:5 冷库','0.0,50.0','2.0,8.0')",
              "insert into ClemvorAuditLog (AuditTime,UserName,Action,Object,OldValue,NewValue) values "
              "('2026-03-02 09:30:00','root','删除线路','线路 1 一号线','COM3','')"})
            ASSERT_TRUE(s_.exec(sql)) << s_.lastError();
        out_ = platform::stationDirectory() + "/audit.csv";
        // An export left by an earlier test would defeat the checks that a failed run creates no
        // file.
        std::filesystem::remove(out_);
    }
    void TearDown() override { store::deleteCredentialFile(); }
    // Binary mode keeps the CR LF pairs and the GBK bytes as written. A file that cannot be opened
    // yields an empty string.
    std::string file() {
        std::ifstream f(out_, std::ios::binary);
        std::ostringstream b;
        b << f.rdbuf();
        return b.str();
    }
    store::Session s_;
    std::string out_;
};

TEST_F(AuditExportCommand, WritesTheSpanAsGbkCsv) {
    auto run = runTorlax(
        {"--export", "audit", "--from", "2026-03-01 00:00:00", "--to", "2026-03-01 23:59:59", "--out", out_},
        "");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Limits such as 0.0,50.0 contain a comma and are therefore quoted, while the empty old value
    // of the first row stays as nothing between two commas.
    EXPECT_EQ(platform::fromGbk(file()),
              "时间,用户,操作,对象,原值,新值\r\n"
              "2026-03-01 08:00:00,root,添加线路,线路 1 一号线,,COM3\r\n"
              "2026-03-01 09:30:00,张三,报警设置,设备 1:5 冷库,\"0.0,50.0\",\"2.0,8.0\"\r\n");
    EXPECT_NE(file().find(platform::toGbk("张三")), std::string::npos) << "GBK bytes, not UTF-8";
}

TEST_F(AuditExportCommand, FailuresLeaveNoFileAndSayWhy) {
    // Exit 2 is for arguments that cannot be used: a date without a time, a missing --to, a span
    // that ends before it starts. Exit 1 is for a well-formed request that fails: no rows in 2027,
    // or a target directory that does not exist. The last span does hold rows, so the path alone
    // makes it fail.
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"--export", "audit", "--from", "2026-03-01", "--to", "2026-03-02 00:00:00", "--out", out_}, 2},
        {{"--export", "audit", "--from", "2026-03-01 00:00:00", "--out", out_}, 2},
        {{"--export", "audit", "--from", "2026-03-05 00:00:00", "--to", "2026-03-01 00:00:00", "--out", out_},
         2},
        {{"--export", "audit", "--from", "2027-01-01 00:00:00", "--to", "2027-01-02 00:00:00", "--out", out_},
         1},
        {{"--export", "audit", "--from", "2026-03-01 00:00:00", "--to", "2026-03-02 00:00:00", "--out",
          "/nonexistent/dir/a.csv"},
         1},
    };
    for (const Case& c : cases) {
        auto run = runTorlax(c.args, "");
        EXPECT_EQ(run.exitCode, c.exit) << run.output;
        EXPECT_FALSE(run.output.empty());
        EXPECT_FALSE(std::filesystem::exists(out_));
    }
    // Removed after the loop, because the cases above need a working account to get as far as
    // their own errors.
    store::deleteCredentialFile();
    auto none = runTorlax(
        {"--export", "audit", "--from", "2026-03-01 00:00:00", "--to", "2026-03-02 00:00:00", "--out", out_},
        "");
    EXPECT_EQ(none.exitCode, 2) << "a missing data.kfg is a bad setup, as for --backup: " << none.output;
    EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(AuditExportCommand, AFailedExportKeepsWhatWasThere) {
    const std::string span[] = {
        "--export", "audit", "--from", "2026-03-01 00:00:00", "--to", "2026-03-02 00:00:00", "--out"};
    // Each run uses the same valid span, which holds two rows, so the target is the sole reason
    // for a failure.
    auto run = [&](const std::string& out) {
        std::vector<std::string> args(std::begin(span), std::end(span));
        args.push_back(out);
        return runTorlax(args, "");
    };
    // A write-protected old export is refused, not replaced.
    { std::ofstream(out_, std::ios::binary) << "old audit"; }
    ::chmod(out_.c_str(), 0444);
    auto r = run(out_);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("no permission"), std::string::npos) << r.output;
    EXPECT_EQ(file(), "old audit");
    // The path must be free before a directory can be made under the same name.
    std::filesystem::remove(out_);
    // A directory stays a directory.
    std::filesystem::create_directories(out_ + "/inside");
    r = run(out_);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("is a directory"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::is_directory(out_ + "/inside"));
    std::filesystem::remove_all(out_);
    // A full disk leaves the old file byte for byte and nothing beside it.
    test_support::SmallTmpfs disk(env("TORLAX_TEST_WORK"));
    // The checks above have already run by this point; without the small file system just the
    // full-disk part is skipped.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string target = disk.path() + "/audit.csv";
    const std::string old(3000, 'a');
    { std::ofstream(target, std::ios::binary) << old; }
    // Filled after the old export is written, so that file is complete and no room is left for a
    // new one.
    ASSERT_TRUE(disk.fill());
    r = run(target);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("the disk is full"), std::string::npos) << r.output;
    std::ifstream f(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), old);
    // The directory listing shows that no partial or temporary file stays behind; filler is the
    // file that used up the space.
    EXPECT_EQ(disk.names(), (std::vector<std::string>{"audit.csv", "filler"}));
}

}  // namespace
