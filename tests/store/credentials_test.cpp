/*
 * Runs storing an account and dropping the station database against a real database server, with
 * scripted message boxes in place of a user. storeCredentials is judged by its outcome, the boxes
 * shown, the credential file, the account in use and whether the database exists;
 * dropStationDatabase by its outcome, its boxes and what is left afterwards. The suite creates one
 * account of limited rights on the server and removes it at the end. The message box handler and
 * the account in use are process-wide, so each test sets up its own and resets them when done.
 */
#include "support/database.h"
#include "support/environment.h"

#include "store/credential_file.h"
#include "store/credentials.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

using platform::BoxButton;
using platform::BoxButtons;
using platform::BoxIcon;
using test_support::testAccount;
using test_support::wrongAccount;

// An account the server accepts but that may not create databases. Every
// session starts in the system database, so an account needs some right there.
const store::Account kLimitedAccount{"torlax_t_limited_c", "Lim-1ted"};

// A right on this one table is enough to let the account start in the system database, and gives
// it no power to create or drop another. The name goes into the statement as it is, so it must not
// contain a quote.
void allowIntoSystemDatabase(store::Session& s, const std::string& user) {
    ASSERT_TRUE(s.exec("grant select on mysql.time_zone_name to '" + user + "'@'localhost'"))
        << s.lastError();
}

class CredentialsTest : public ::testing::Test {
protected:
    // Runs once before the first test. The drop comes first because a run that was broken off may
    // have left the account behind, and create user would then fail; its own result does not
    // matter.
    static void SetUpTestSuite() {
        store::Session s;
        ASSERT_TRUE(s.connect(testAccount()));
        s.exec("drop user if exists '" + kLimitedAccount.user + "'@'localhost'");
        ASSERT_TRUE(s.exec("create user '" + kLimitedAccount.user + "'@'localhost' identified by '" +
                           kLimitedAccount.password + "'"))
            << s.lastError();
        allowIntoSystemDatabase(s, kLimitedAccount.user);
    }
    // Without a connection there is nothing to clean up with, so a failed connect is passed over
    // and the next run's setup drops the account.
    static void TearDownTestSuite() {
        store::Session s;
        if (s.connect(testAccount()))
            s.exec("drop user if exists '" + kLimitedAccount.user + "'@'localhost'");
    }

    void SetUp() override {
        platform::setMessageBoxes(&boxes_);
        // The macro ends SetUp when the helper fails fatally; an ASSERT inside a helper returns
        // only from that helper.
        ASSERT_NO_FATAL_FAILURE(test_support::beforeFirstStart());
    }
    void TearDown() override {
        // boxes_ is destroyed with the fixture, so the pointer to it must be withdrawn first.
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    platform::ScriptedMessageBoxes boxes_;
};

TEST_F(CredentialsTest, WorkingAccountIsStoredAndTheDatabaseCreated) {
    EXPECT_EQ(store::storeCredentials(testAccount()), store::StoreOutcome::Stored);
    EXPECT_TRUE(boxes_.shown().empty());
    auto stored = store::readCredentialFile();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, testAccount());
    struct stat st {};
    ASSERT_EQ(::stat(store::credentialFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test_support::databaseExists(store::databaseName()));
    EXPECT_EQ(store::installedAccount(), testAccount());
    // Storing again over an existing database is just as good.
    EXPECT_EQ(store::storeCredentials(testAccount()), store::StoreOutcome::Stored);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(CredentialsTest, RefusedAccountKeepsThePreviousFileAndWritesNone) {
    const store::Account older{"older-account", "older-pw"};
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "with a previous data.kfg" : "without one");
        // Both passes share one fixture, so the boxes and the file of the first pass must go, or
        // the count of one box and the check for a missing file would fail in the second.
        boxes_.clear();
        store::deleteCredentialFile();
        if (previous) {
            ASSERT_TRUE(store::writeCredentialFile(older));
        }
        // 99 stands for a callback that never ran. Starting at 0 would let the check below pass
        // without any call.
        std::size_t boxesAtCallback = 99;
        std::string reason;
        auto outcome = store::storeCredentials(
            wrongAccount(), [&] { boxesAtCallback = boxes_.shown().size(); }, store::DatabaseCheck::Advise,
            &reason);
        EXPECT_EQ(outcome, store::StoreOutcome::Rejected);
        EXPECT_NE(reason.find("Access denied"), std::string::npos) << reason;
        if (previous) {
            // The account is tried on the server before the file is touched, so a refusal leaves
            // the older account readable.
            EXPECT_EQ(store::readCredentialFile(), older);
        } else {
            EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
        }
        EXPECT_EQ(boxesAtCallback, 0u) << "the dialog selects the password before the message";
        ASSERT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(boxes_.shown()[0].text, "数据库密码与账号不对");
        EXPECT_EQ(boxes_.shown()[0].caption, "数据库连接错误");
        EXPECT_EQ(boxes_.shown()[0].icon, BoxIcon::Information);
        EXPECT_FALSE(store::installedAccount());
        // A refused login also creates no database and puts no account in use.
        EXPECT_FALSE(test_support::databaseExists(store::databaseName()));
    }
}

TEST_F(CredentialsTest, UnreachableServerIsNotCalledAWrongAccount) {
    const store::Account older{"older-account", "older-pw"};
    ASSERT_TRUE(store::writeCredentialFile(older));
    // The client library takes its default socket from this variable. Pointing it at a path with
    // no server makes the connect itself fail, which is a different case from a refused login. The
    // old value is put back straight after the call, before any check can end the test, because
    // later tests need the server.
    const std::string socket = test_support::env("MYSQL_UNIX_PORT");
    ::setenv("MYSQL_UNIX_PORT", (test_support::workPath("down.sock")).c_str(), 1);
    std::string reason;
    auto outcome = store::storeCredentials(testAccount(), {}, store::DatabaseCheck::Advise, &reason);
    ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    EXPECT_EQ(outcome, store::StoreOutcome::Unreachable);
    EXPECT_EQ(store::readCredentialFile(), older) << "the stored account is kept";
    EXPECT_FALSE(store::installedAccount());
    ASSERT_EQ(boxes_.shown().size(), 1u);
    // The box shows the fixed text followed by the same reason the caller receives.
    EXPECT_EQ(boxes_.shown()[0].text, std::string(store::kServerUnreachableText) + reason);
    EXPECT_NE(reason.find("Can't connect to local server"), std::string::npos) << reason;
}

// The limited account can log in but not create a database. With Require that stops the storing:
// the file stays as it was and no account is put in use. The next test makes the same attempt
// without Require.
TEST_F(CredentialsTest, RequiredDatabaseThatCannotBeCreatedStoresNothing) {
    const store::Account older{"older-account", "older-pw"};
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "with a previous data.kfg" : "without one");
        store::deleteCredentialFile();
        if (previous) {
            ASSERT_TRUE(store::writeCredentialFile(older));
        }
        std::string reason;
        EXPECT_EQ(store::storeCredentials(kLimitedAccount, {}, store::DatabaseCheck::Require, &reason),
                  store::StoreOutcome::DatabaseUnusable);
        EXPECT_NE(reason.find("denied"), std::string::npos) << reason;
        if (previous) {
            EXPECT_EQ(store::readCredentialFile(), older);
        } else {
            EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
        }
        EXPECT_FALSE(store::installedAccount());
    }
}

// Here the failed creation only brings up a message; the outcome is still Stored and the file
// holds the new account.
TEST_F(CredentialsTest, DatabaseThatCannotBeCreatedStillStoresTheAccount) {
    EXPECT_EQ(store::storeCredentials(kLimitedAccount), store::StoreOutcome::Stored);
    ASSERT_EQ(boxes_.texts(), (std::vector<std::string>{"不能建立ClemvorDatabase数据库"}));
    EXPECT_EQ(boxes_.shown()[0].caption, "数据库连接错误");
    EXPECT_EQ(store::readCredentialFile(), kLimitedAccount);
}

TEST_F(CredentialsTest, UnstorableAccountStillWorksForThisRun) {
    // A password with a line break cannot be written to the file.
    store::Session s;
    ASSERT_TRUE(s.connect(testAccount()));
    s.exec("drop user if exists 'torlax_t_crlf'@'localhost'");
    // The doubled backslash leaves \n for the server to turn into a line break, so the password
    // there equals the C++ string "a\nb" used below.
    ASSERT_TRUE(s.exec("create user 'torlax_t_crlf'@'localhost' identified by 'a\\nb'"));
    allowIntoSystemDatabase(s, "torlax_t_crlf");
    store::Account odd{"torlax_t_crlf", "a\nb"};
    // The login works and only the file refuses the account, so it is kept in memory for this run
    // and no file appears.
    EXPECT_EQ(store::storeCredentials(odd), store::StoreOutcome::NotSaved);
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
    EXPECT_EQ(store::installedAccount(), odd);
    s.exec("drop user if exists 'torlax_t_crlf'@'localhost'");
}

TEST_F(CredentialsTest, DropAsksFirstAndDoesNothingUnlessConfirmed) {
    ASSERT_EQ(store::storeCredentials(testAccount()), store::StoreOutcome::Stored);
    boxes_.clear();
    // The answer has to be scripted before the call, because the call asks at once. A cancelled
    // drop ends with the question as its only box.
    boxes_.script({BoxButton::Cancel});
    EXPECT_EQ(store::dropStationDatabase(testAccount()), store::DropOutcome::Cancelled);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    const auto ask = boxes_.shown()[0];
    EXPECT_EQ(ask.text,
              "该操作会删除原数据库中的所有数据，仅作软件更新时使用！\r\n\r\n           "
              "执行该操作之前请做好数据备份！");
    EXPECT_EQ(ask.caption, "警告！");
    EXPECT_EQ(ask.icon, BoxIcon::Warning);
    EXPECT_EQ(ask.buttons, BoxButtons::OkCancel);
    EXPECT_TRUE(test_support::databaseExists(store::databaseName()));
}

// The question comes before the check for name and password, so Ok is scripted even here and the
// complaint is the second box, at index 1.
TEST_F(CredentialsTest, DropNeedsNameAndPassword) {
    const store::Account incomplete[] = {{"", "pw"}, {testAccount().user, ""}};
    for (const auto& account : incomplete) {
        boxes_.clear();
        boxes_.script({BoxButton::Ok});
        EXPECT_EQ(store::dropStationDatabase(account), store::DropOutcome::MissingAccount);
        ASSERT_EQ(boxes_.texts().size(), 2u);
        EXPECT_EQ(boxes_.texts()[1], "请输入数据库用户名和密码");
        EXPECT_EQ(boxes_.shown()[1].caption, "提示");
    }
}

TEST_F(CredentialsTest, DropRemovesTheDatabaseButNotTheFile) {
    ASSERT_EQ(store::storeCredentials(testAccount()), store::StoreOutcome::Stored);
    boxes_.clear();
    boxes_.script({BoxButton::Ok});
    EXPECT_EQ(store::dropStationDatabase(testAccount()), store::DropOutcome::Dropped);
    ASSERT_EQ(boxes_.texts().size(), 2u);
    EXPECT_EQ(boxes_.texts()[1], "成功删除数据库！");
    EXPECT_EQ(boxes_.shown()[1].caption, "提示");
    EXPECT_FALSE(test_support::databaseExists(store::databaseName()));
    EXPECT_TRUE(std::filesystem::exists(store::credentialFilePath()));
    // With no database left, the action creates one first, so it still succeeds.
    boxes_.clear();
    // No new answer is scripted after clear(), so this run relies on the boxes still confirming;
    // the same holds for the limited account in the next test.
    EXPECT_EQ(store::dropStationDatabase(testAccount()), store::DropOutcome::Dropped);
}

// Two failures are told apart: a refused login gives Rejected and runs the callback, while an
// account that logs in without the right to drop gives DropFailed. The last box is checked because
// the question comes before it.
TEST_F(CredentialsTest, DropWithARefusedOrPowerlessAccount) {
    bool called = false;
    boxes_.script({BoxButton::Ok});
    EXPECT_EQ(store::dropStationDatabase(wrongAccount(), [&] { called = true; }),
              store::DropOutcome::Rejected);
    EXPECT_TRUE(called);
    EXPECT_EQ(boxes_.texts().back(), "数据库密码与账号错误");
    EXPECT_EQ(boxes_.shown().back().caption, "数据库连接错误");

    boxes_.clear();
    EXPECT_EQ(store::dropStationDatabase(kLimitedAccount), store::DropOutcome::DropFailed);
    EXPECT_EQ(boxes_.texts().back(), "删除数据库失败！");
}

}  // namespace
