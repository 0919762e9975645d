// The users and rights functions against the fixture's server.
#include "support/users.h"

#include "admin/company_info.h"
#include "admin/initial_root_password.h"
#include "admin/login.h"
#include "admin/rights.h"
#include "admin/user_accounts.h"
#include "admin/user_levels.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace test_support;
using users::LoginOutcome;
using users::Right;

// Makes a password source with a fixed answer and no source file, so there is no file to retire
// afterwards. With a counter, a test can tell whether the source was asked at all; the counter
// must outlive the returned function, which keeps only the pointer.
users::RootPasswordSource givenPassword(const std::string& password, int* calls = nullptr) {
    // Captures by value, because the function is called after the password argument may be gone.
    return [=]() -> std::optional<users::InitialRootPassword> {
        if (calls) ++*calls;
        return users::InitialRootPassword{password, {}};
    };
}

// Each test starts with an empty database, nobody logged in and no configured root password,
// whether from the variable or from the file.
class UsersDb : public ::testing::Test {
protected:
    void SetUp() override {
        freshUserDatabase();
        users::clearCurrentLogin();
        ::unsetenv(users::kRootPasswordVariable);
        // A file left behind would be picked up by the next test that reads the configured
        // password. The result of remove is ignored, as the file is usually absent.
        std::remove(users::rootPasswordFilePath().c_str());
    }
    // Undoes what a test may have changed outside the database, even if an ASSERT ended it early:
    // the store account, the variable and the password file.
    void TearDown() override {
        store::setAccount(testAccount());
        ::unsetenv(users::kRootPasswordVariable);
        std::remove(users::rootPasswordFilePath().c_str());
    }
};

TEST_F(UsersDb, FirstLoginListCreatesDatabaseTableAndRootWithAHash) {
    // Goes one step further back than the fixture: with the database itself gone, the call has to
    // create it, then the table, then root.
    sql("drop database " + store::databaseName());
    int calls = 0;
    users::LoginList list = users::prepareLoginList(givenPassword("Init-pw 1", &calls));
    EXPECT_TRUE(list.connected);
    EXPECT_TRUE(list.rootCreated);
    EXPECT_FALSE(list.rootMissing);
    EXPECT_EQ(list.names, std::vector<std::string>{"root"});
    // Asking may mean a dialog for the user, so the source is called once and not again for a
    // retry.
    EXPECT_EQ(calls, 1);

    store::Result rows = query(std::string("select * from ") + store::kUserTable);
    ASSERT_EQ(rows.rowCount(), 1u);
    const store::Row& root = rows.first();
    EXPECT_EQ(root.text(store::user_col::User_Name), "root");
    EXPECT_EQ(root.toInt(store::user_col::User_Right), 2);
    const std::string& hash = root.text(store::user_col::PassWord);
    EXPECT_TRUE(users::isPasswordHash(hash)) << hash;
    // Catches a stored text that has the right form but carries the clear password along.
    EXPECT_EQ(hash.find("Init-pw"), std::string::npos);
    EXPECT_TRUE(users::verifyPassword("Init-pw 1", hash));

    // The next opening lists the account without asking again.
    list = users::prepareLoginList(givenPassword("other", &calls));
    EXPECT_EQ(list.names, std::vector<std::string>{"root"});
    EXPECT_FALSE(list.rootCreated);
    // The second source offers "other", but root exists by now. The counter still at 1 shows that
    // this source wasn't asked.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(userCount(), 1);
}

// Three ways of having no password: no function at all, a function that returns nothing, and one
// that returns an empty text. An empty password counts as none, so no root without a password is
// created. The rounds share one database, and a row written in one would show in the next.
TEST_F(UsersDb, NoInitialPasswordLeavesTheTableEmpty) {
    for (const users::RootPasswordSource& source :
         {users::RootPasswordSource{},
          users::RootPasswordSource{[] { return std::optional<users::InitialRootPassword>{}; }},
          givenPassword("")}) {
        users::LoginList list = users::prepareLoginList(source);
        EXPECT_TRUE(list.connected);
        EXPECT_TRUE(list.rootMissing);
        EXPECT_TRUE(list.names.empty());
        EXPECT_EQ(userCount(), 0);
    }
}

TEST_F(UsersDb, LoginListWithoutServerIsEmpty) {
    store::setAccount({testAccount().user, testAccount().password + "x"});
    int calls = 0;
    users::LoginList list = users::prepareLoginList(givenPassword("pw", &calls));
    EXPECT_FALSE(list.connected);
    EXPECT_TRUE(list.names.empty());
    // Without a connection there is nowhere to store an account, so the user isn't asked for a
    // password in vain.
    EXPECT_EQ(calls, 0);
}

// Walks through the sources in order of precedence: nothing set, the file alone, an empty variable
// beside the file, a filled variable beside the file, and last a file whose first line is empty.
TEST_F(UsersDb, InitialPasswordSettingVariableThenFile) {
    EXPECT_FALSE(users::configuredRootPassword());
    {
        // The inner block closes the stream, which puts the text on disk before the file is read.
        std::ofstream f(users::rootPasswordFilePath());
        f << "from-file\r\nsecond line\n";
    }
    auto configured = users::configuredRootPassword();
    ASSERT_TRUE(configured);
    // Only the first line counts, and its ending is removed completely, including the carriage
    // return of "\r\n".
    EXPECT_EQ(configured->password, "from-file");
    // The path travels with the password, so that whoever creates root knows which file to remove.
    // From the variable it stays empty, as checked below.
    EXPECT_EQ(configured->sourceFile, platform::stationDirectory() + "/root_password");

    ::setenv(users::kRootPasswordVariable, "", 1);  // empty: not set
    EXPECT_EQ(users::configuredRootPassword()->password, "from-file");
    ::setenv(users::kRootPasswordVariable, "from-env", 1);
    configured = users::configuredRootPassword();
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->password, "from-env");
    EXPECT_TRUE(configured->sourceFile.empty());

    {
        std::ofstream f(users::rootPasswordFilePath());
        f << "\nnot the first line\n";
    }
    ::unsetenv(users::kRootPasswordVariable);
    EXPECT_FALSE(users::configuredRootPassword()) << "an empty first line sets nothing";
}

// Joins the real source with the login list: the password is read from the file, stored as a hash,
// and the file is then removed.
TEST_F(UsersDb, RootFromTheFileRetiresTheFile) {
    {
        std::ofstream f(users::rootPasswordFilePath());
        f << "file-pw\n";
    }
    users::LoginList list = users::prepareLoginList(users::configuredRootPassword);
    EXPECT_TRUE(list.rootCreated);
    EXPECT_TRUE(users::verifyPassword("file-pw", storedHash("root")));
    // Opening for reading doesn't create a file, so a stream that isn't good means the file is
    // gone.
    std::ifstream gone(users::rootPasswordFilePath());
    EXPECT_FALSE(gone.good()) << "the clear password must not stay on disk";
}

TEST_F(UsersDb, LoginListIsSortedWhateverTheRowOrder) {
    userTables();
    for (const char* name : {"zeta", "张三", "root", "Alpha", "王五", "bob", "李四", "Bob"})
        addUserRow(name, "pw", 1);
    // An empty source will do, because root is among the rows and no password is needed.
    users::LoginList list = users::prepareLoginList({});
    // ASCII without regard to case (exact bytes break ties), then Chinese in
    // the GBK order, which is by pinyin: li, wang, zhang.
    EXPECT_EQ(list.names,
              (std::vector<std::string>{"Alpha", "Bob", "bob", "root", "zeta", "李四", "王五", "张三"}));
}

// Each attempt runs against the same two accounts, root and alice, and the outcomes show that name
// and password must both match to the letter.
TEST_F(UsersDb, LoginChecksTheHashAndTheExactName) {
    users::prepareLoginList(givenPassword("Init-pw"));
    addUserRow("alice", "Alice-pw", 1);
    struct Case {
        const char* name;
        const char* password;
        LoginOutcome expected;
    };
    // An unknown name gives the same outcome as a wrong password, so the answer doesn't reveal
    // which names exist. The last case would match rows if its quotes became part of the SQL;
    // bound as a value, it is just another unknown name.
    const Case cases[] = {
        {"root", "Init-pw", LoginOutcome::LoggedIn},
        {"root", "init-pw", LoginOutcome::WrongPassword},  // letter case only
        {"root", "INIT-PW", LoginOutcome::WrongPassword},
        {"root", "", LoginOutcome::WrongPassword},
        {"root", "Init-pw ", LoginOutcome::WrongPassword},
        {"ROOT", "Init-pw", LoginOutcome::WrongPassword},  // the server alone would find root's row
        {"alice", "Alice-pw", LoginOutcome::LoggedIn},
        {"alice", "Init-pw", LoginOutcome::WrongPassword},
        {"nobody", "Init-pw", LoginOutcome::WrongPassword},
        {"' or '1'='1", "' or '1'='1", LoginOutcome::WrongPassword},
    };
    for (const Case& c : cases) {
        users::LoginAttempt a = users::checkLogin(c.name, c.password);
        EXPECT_EQ(a.outcome, c.expected) << c.name << " / " << c.password;
        // The state is looked at only after a success. It must carry the name, the stored hash and
        // the row id, which later changes to the own account rely on.
        if (a.outcome == LoginOutcome::LoggedIn) {
            EXPECT_EQ(a.state.name, c.name);
            EXPECT_EQ(a.state.passwordHash, storedHash(c.name));
            EXPECT_GT(a.state.rowId, 0);
        }
    }
    EXPECT_FALSE(users::currentLogin()) << "checking does not log in";
}

// The name and password are right, so only the failed connection can decide the outcome. It must
// not be reported as a wrong password.
TEST_F(UsersDb, LoginWithoutServerIsNoDatabase) {
    users::prepareLoginList(givenPassword("Init-pw"));
    store::setAccount({testAccount().user, testAccount().password + "x"});
    EXPECT_EQ(users::checkLogin("root", "Init-pw").outcome, LoginOutcome::NoDatabase);
}

// Two rows may share a name, since a user can rename himself to another's name. The levels differ
// so that the result shows which row was taken: "second" gives level 0, "first" gives level 1.
TEST_F(UsersDb, DuplicateNamesLogInWithTheRowWhosePasswordMatches) {
    userTables();
    addUserRow("bob", "first", 1);
    addUserRow("bob", "second", 0);
    users::LoginAttempt a = users::checkLogin("bob", "second");
    ASSERT_EQ(a.outcome, LoginOutcome::LoggedIn);
    EXPECT_EQ(a.state.level, 0);
    EXPECT_EQ(users::checkLogin("bob", "first").state.level, 1);
}

TEST_F(UsersDb, RightsAtLogin) {
    userTables();
    sql(std::string("insert into ") + store::kUserTable +
            " (User_Name,PassWord,User_Right) values('root',?,2)",
        {cheapHash("r")});
    addUserRow("user1", "u", 1);
    addUserRow("guest", "g", 0);
    // A level outside the known three, to see that it gets no rights merely for being higher.
    addUserRow("odd", "o", 5);
    // The lambda keeps the session local, so it is closed again before the logins are checked.
    ASSERT_TRUE([] {
        store::Session s;
        return s.open() && store::schema::insertDefaultRights(s, 1);
    }());
    // Rows that say nothing is allowed do not bind root.
    addRightsRow(2, "00000000");
    addRightsRow(5, "00000011");  // Setting and CompanyInfo guard nothing

    // The rights that the default level-1 row grants, built by hand: DataView and nothing else.
    users::Rights dataViewOnly;
    dataViewOnly.set(Right::DataView, true);
    struct Case {
        const char* name;
        const char* password;
        users::Rights expected;
    };
    // root gets all rights although its level has a row of zeros, whereas "odd" gets none although
    // its row has two flags set.
    const Case cases[] = {
        {"root", "r", users::Rights::all()},
        {"user1", "u", dataViewOnly},           // the default level-1 row
        {"guest", "g", users::Rights::none()},  // level 0 has no row
        {"odd", "o", users::Rights::none()},
    };
    for (const Case& c : cases) {
        users::LoginAttempt a = users::checkLogin(c.name, c.password);
        ASSERT_EQ(a.outcome, LoginOutcome::LoggedIn) << c.name;
        EXPECT_EQ(a.state.rights, c.expected) << c.name;
    }

    // Switches DataView off and three others on, so that a flag read from a neighbouring column
    // would show up. The rights are read during the login check, which is why the user is checked
    // again afterwards.
    sql(std::string("update ") + store::kRightsTable +
        " set DeviceManagement=1,AlarmAck=1,UserManage=1,DataView=0 "
        "where User_Right=1");
    users::Rights r = users::checkLogin("user1", "u").state.rights;
    EXPECT_TRUE(r.has(Right::DeviceManagement));
    EXPECT_FALSE(r.has(Right::AlarmSetting));
    EXPECT_TRUE(r.has(Right::AlarmAck));
    EXPECT_FALSE(r.has(Right::DataView));
    EXPECT_TRUE(r.has(Right::UserManage));
    EXPECT_FALSE(r.has(Right::DatabaseManage));
}

// Only AlarmAck is granted. The refusal of DataView then shows that the login's own rights are
// consulted, and not just whether somebody is logged in.
TEST_F(UsersDb, HasRightFollowsTheCurrentLogin) {
    EXPECT_FALSE(users::hasRight(Right::DataView)) << "nobody logged in";
    EXPECT_FALSE(users::loggedInOnce());
    users::Rights r;
    r.set(Right::AlarmAck, true);
    loginAs("alice", "pw", 1, 7, r);
    EXPECT_TRUE(users::loggedInOnce());
    EXPECT_TRUE(users::hasRight(Right::AlarmAck));
    EXPECT_FALSE(users::hasRight(Right::DataView));
}

// The cases run one after another on the same table, so a user added by one is there for the next.
TEST_F(UsersDb, AddUserChecksInOrderAndStoresAHash) {
    userTables();
    addUserRow("root", "r", 2);
    addUserRow("alice", "a", 1);
    const std::string seventeen = "abcdefghijklmnopq";
    struct Case {
        users::NewUser user;
        users::AddOutcome outcome;
        std::string message;
        std::string storedName;
    };
    // The order of the checks is name, password, repetition, existing name. The first case breaks
    // several rules at once, and the name is reported. A name of spaces counts as empty, and
    // "ALICE" collides with "alice" in spite of its case. The 17 letters of the long name are
    // stored as the first 16, while "dora's" keeps its quote.
    const Case cases[] = {
        {{"", "", "x", 1}, users::AddOutcome::EmptyName, "用户名不能为空！", ""},
        {{"   ", "pw", "pw", 1}, users::AddOutcome::EmptyName, "用户名不能为空！", ""},
        {{"carl", "", "", 1}, users::AddOutcome::EmptyPassword, "密码不能为空！", ""},
        {{"carl", "pw", "pW", 1}, users::AddOutcome::Mismatch, "两次密码输入不一致！", ""},
        {{"alice", "pw", "pw", 1}, users::AddOutcome::Exists, "用户名  alice  已经存在！", ""},
        {{"ALICE", "pw", "pw", 1}, users::AddOutcome::Exists, "用户名  ALICE  已经存在！", ""},
        {{"Root", "pw", "pw", 1}, users::AddOutcome::Exists, "用户名  Root  已经存在！", ""},
        {{"carl", "pw1", "pw1", 1}, users::AddOutcome::Added, "用户添加成功！", "carl"},
        {{"dora's", "pw2", "pw2", 0}, users::AddOutcome::Added, "用户添加成功！", "dora's"},
        {{seventeen, "pw3", "pw3", 1}, users::AddOutcome::Added, "用户添加成功！", seventeen.substr(0, 16)},
        {{"王小明", "pw4", "pw4", 1}, users::AddOutcome::Added, "用户添加成功！", "王小明"},
    };
    // A running total that grows only with an accepted user: 2 rows at the start plus 4 additions
    // make 6. A refused case that wrote a row anyway would spoil the last comparison.
    int rows = userCount();
    for (const Case& c : cases) {
        users::AddResult r = users::addUser(c.user);
        EXPECT_EQ(r.outcome, c.outcome) << c.user.name;
        EXPECT_EQ(r.message, c.message) << c.user.name;
        if (c.outcome != users::AddOutcome::Added) continue;
        ++rows;
        // The result reports the name as stored, which differs from the typed one when it was cut.
        // The lookups below use it for the same reason.
        EXPECT_EQ(r.name, c.storedName);
        const std::string hash = storedHash(c.storedName);
        EXPECT_TRUE(users::verifyPassword(c.user.password, hash)) << hash;
        EXPECT_EQ(*users::userLevel(c.storedName), c.user.level);
    }
    EXPECT_EQ(userCount(), rows);
}

// The form is valid, so the connection is the only thing that can fail. The empty message leaves
// the caller without a text to show.
TEST_F(UsersDb, AddUserWithoutServerSaysNothing) {
    store::setAccount({testAccount().user, testAccount().password + "x"});
    users::AddResult r = users::addUser({"carl", "pw", "pw", 1});
    EXPECT_EQ(r.outcome, users::AddOutcome::NoDatabase);
    EXPECT_TRUE(r.message.empty());
}

// "Amy" and "amy" are two users here. Lookup and deletion must tell them apart, although the
// server's own comparison ignores case.
TEST_F(UsersDb, ListLevelAndDeleteUseTheExactName) {
    userTables();
    addUserRow("zed", "z", 0);
    addUserRow("root", "r", 2);
    addUserRow("Amy", "a", 1);
    addUserRow("amy", "b", 0);
    EXPECT_EQ(users::managedUserNames(), (std::vector<std::string>{"zed", "Amy", "amy"}))
        << "table order, no root";
    EXPECT_EQ(users::userLevel("Amy"), 1);
    EXPECT_EQ(users::userLevel("amy"), 0);
    EXPECT_FALSE(users::userLevel("AMY"));

    // Only this exact spelling is refused. "ROOT" below passes that check, so the deletion itself
    // must compare exactly, or it would take root's row with it.
    EXPECT_EQ(users::deleteUser("root"), users::DeleteOutcome::RootRefused);
    EXPECT_EQ(users::deleteUser("amy"), users::DeleteOutcome::Deleted);
    EXPECT_EQ(users::managedUserNames(), (std::vector<std::string>{"zed", "Amy"}));
    EXPECT_EQ(users::deleteUser("ROOT"), users::DeleteOutcome::Deleted);  // no such row: nothing happens
    EXPECT_FALSE(storedHash("root").empty()) << "root's row survives";

    store::setAccount({testAccount().user, testAccount().password + "x"});
    EXPECT_EQ(users::deleteUser("zed"), users::DeleteOutcome::NoDatabase);
    EXPECT_TRUE(users::managedUserNames().empty());
    EXPECT_FALSE(users::readManagedUserNames()) << "a failed read is not an empty list";
    store::setAccount(testAccount());
    // Read again with the working account: "zed" is still there, so the deletion that reported
    // NoDatabase removed nothing.
    EXPECT_EQ(users::readManagedUserNames(), (std::vector<std::string>{"zed", "Amy"}));
}

// Follows the rights page from its first opening to storing a changed row. The steps build on each
// other, so their order can't be changed freely.
TEST_F(UsersDb, RightsPageRows) {
    userTables();
    sql("drop table " + std::string(store::kRightsTable));
    // Opening creates the table and the default level-1 row, once.
    EXPECT_EQ(users::openingRightsRow(), users::defaultRightsRow(1));
    EXPECT_EQ(rightsFlags(1), "00010000");
    // A second opening finds the row and adds no other; a duplicate would leave it open which one
    // applies.
    users::openingRightsRow();
    EXPECT_EQ(rightsRowCount(1), 1);

    // "访客" inserts the level-0 row when missing; "用户" never inserts.
    EXPECT_EQ(rightsFlags(0), "");
    // For level 0 the missing row is shown as all zeros and also stored, which the flags on the
    // next line confirm.
    EXPECT_EQ(users::shownRightsRow(0), users::RightsRow{});
    EXPECT_EQ(rightsFlags(0), "00000000");
    users::shownRightsRow(0);
    EXPECT_EQ(rightsRowCount(0), 1);
    sql("delete from " + std::string(store::kRightsTable) + " where User_Right=1");
    // For level 1 a missing row is shown with all boxes set, but nothing is written. What the page
    // shows and what is stored can therefore differ until the user saves.
    EXPECT_EQ(users::shownRightsRow(1), users::RightsRow::allSet());
    EXPECT_EQ(rightsRowCount(1), 0);
    // The flags stand in column order: the first, third and sixth are set, and they come back as
    // deviceManagement, alarmAck and databaseManage.
    addRightsRow(1, "10100100");
    users::RightsRow one = users::shownRightsRow(1);
    EXPECT_EQ(one.deviceManagement, 1);
    EXPECT_EQ(one.alarmAck, 1);
    EXPECT_EQ(one.databaseManage, 1);
    EXPECT_EQ(one.userManage, 0);

    // The "用户管理" box sets Setting; UserManage keeps its value; CompanyInfo
    // is always stored as 1.
    one.setting = 1;
    EXPECT_TRUE(users::storeRightsRow(1, one));
    // From 10100100 to 10100111: the seventh flag is the Setting just changed, the eighth is the
    // CompanyInfo that storing adds by itself.
    EXPECT_EQ(rightsFlags(1), "10100111");
    EXPECT_EQ(rightsFlags(0), "00000000") << "only the level's row";

    store::setAccount({testAccount().user, testAccount().password + "x"});
    EXPECT_FALSE(users::storeRightsRow(1, one));
    // Without a server the page still opens, showing the default row, whereas storing reports its
    // failure.
    EXPECT_EQ(users::openingRightsRow(), users::defaultRightsRow(1));
}

TEST_F(UsersDb, CompanyInfoGoesToTheSystemRowAsBoundText) {
    {
        // Prepares the configuration tables first, since the company data goes into a row of the
        // system table. The block closes this session before the function under test runs.
        store::Session s;
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(store::schema::prepareConfiguration(s));
    }
    // Quotes, a backslash and Chinese text would break or alter a statement put together as a
    // string. They come back unchanged only if both values are bound.
    const std::string name = "O'Brien \"温湿度\" \\ Co", url = "http://example.com/?a=1&b='2'";
    EXPECT_TRUE(users::storeCompanyInfo(name, url));
    store::Result r = query(std::string("select * from ") + store::kSystemTable);
    // One row means that storing updated the existing system row instead of adding a second.
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.first().text(store::system_col::CompanyName), name);
    EXPECT_EQ(r.first().text(store::system_col::URL), url);

    store::setAccount({testAccount().user, testAccount().password + "x"});
    EXPECT_FALSE(users::storeCompanyInfo("x", "y"));
}

// These functions work on plain values, so the test needs neither the fixture nor a server.
TEST(UserLevels, LabelsAndStoredNames) {
    EXPECT_EQ(users::levelLabel(0), "[访客]");
    EXPECT_EQ(users::levelLabel(1), "[用户]");
    EXPECT_EQ(users::levelLabel(2), "[系统管理员]");
    // Levels outside 0 to 2, negative ones included, get the "unknown" label and must not index
    // past the known ones.
    EXPECT_EQ(users::levelLabel(3), "[未知]");
    EXPECT_EQ(users::levelLabel(-1), "[未知]");
    EXPECT_EQ(users::currentUserText("root", 2), "当前用户:root[系统管理员]");
    // The limit of 16 counts characters and not bytes: 17 Chinese characters lose just the last,
    // although 16 of them take far more than 16 bytes.
    EXPECT_EQ(users::storedUserName("一二三四五六七八九十一二三四五六七"),
              "一二三四五六七八九十一二三四五六");
    EXPECT_EQ(users::storedUserName("bob  "), "bob");
    // The whole name has to match, in any mix of case. The part "roo" and the longer "roots"
    // therefore remain free for ordinary users.
    for (const char* name : {"root", "ROOT", "Root", "rOoT"}) EXPECT_TRUE(users::takesRootName(name)) << name;
    for (const char* name : {"roo", "roots", "r00t", ""}) EXPECT_FALSE(users::takesRootName(name)) << name;
}

}  // namespace
