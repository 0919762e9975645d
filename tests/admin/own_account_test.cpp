// The own-account dialog's decisions and what they store.
#include "support/users.h"

#include "admin/login.h"
#include "admin/own_account.h"

#include <cctype>
#include <tuple>

namespace {

using namespace test_support;
using Kind = users::OwnAccountResult::Kind;
using Field = users::OwnAccountField;

// One table row: who logs in, what the dialog's form holds, the result the call must return, and
// what the database row and the login state must hold afterwards. A refused case repeats the
// starting name and password as its after-values, which proves that a refusal wrote nothing.
struct Case {
    const char* what;
    std::string login;  // who is logged in ("alice" / "old-pw" or "root" / "root-pw")
    // Filled in the order name, old password, new password, repetition. So {"alicia", "old-pw",
    // "new-pw", "new-pW"} is a rename combined with a password change whose repetition differs in
    // its last letter.
    users::OwnAccountForm form;
    Kind kind;
    // Both are compared exactly, including the double spaces around a quoted name. They are empty
    // for the Unchanged case, where there is nothing to tell the user.
    std::string text, caption;
    // The input that gets the focus after a refusal; None when the change went through or there
    // was nothing to change.
    Field focus;
    // The password is clear text here and is checked against the stored hash, since a salted hash
    // can't be written down in advance.
    std::string nameAfter, passwordAfter;  // the row (and login state) afterwards
};

class OwnAccount : public ::testing::TestWithParam<Case> {
protected:
    // The insertion order matters: in a fresh table root, alice and bob get the ids 1, 2 and 3,
    // and the check of the other rows has those ids written in. The current login is held outside
    // the fixture, so it is cleared to keep one case's login out of the next.
    void SetUp() override {
        freshUserDatabase();
        userTables();
        addUserRow("root", "root-pw", 2);
        addUserRow("alice", "old-pw", 1);
        addUserRow("bob", "bob-pw", 1);
        users::clearCurrentLogin();
    }
};

// Runs one table row from a real login through the change, then checks three things: the returned
// result, the user's own row together with the login state, and the rows of the other users.
TEST_P(OwnAccount, Decides) {
    const Case& c = GetParam();
    // The table names only the login, so the password is derived here. A login other than root is
    // taken to be alice, and a third user in the table would need a branch of its own.
    const std::string password = c.login == "root" ? "root-pw" : "old-pw";
    users::LoginAttempt login = users::checkLogin(c.login, password);
    // An ASSERT, because going on after a failed login would install a state without a valid row
    // id and make each later check fail for the wrong reason.
    ASSERT_EQ(login.outcome, users::LoginOutcome::LoggedIn);
    users::setCurrentLogin(login.state);

    // The form doesn't say whose account is meant; the call works on the login set just above.
    users::OwnAccountResult r = users::changeOwnAccount(c.form);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.caption, c.caption);
    EXPECT_EQ(r.focus, c.focus);

    // Rows by id: a rename to another user's name leaves two rows of that name.
    auto row = [](int id) {
        // The column order of this select fixes the indexes used below: text(0) is the name and
        // text(1) the password hash.
        return query(std::string("select User_Name,PassWord from ") + store::kUserTable +
                     " where id=" + std::to_string(id))
            .first();
    };
    // Looked up by the id from the login, because the name is one of the things that may have
    // changed.
    store::Row own = row(login.state.rowId);
    EXPECT_EQ(own.text(0), c.nameAfter);
    EXPECT_TRUE(users::verifyPassword(c.passwordAfter, own.text(1))) << "row of " << c.nameAfter;
    auto state = users::currentLogin();
    ASSERT_TRUE(state);
    // The login state has to follow the row. After a rename it carries the new name, after a
    // refusal the old one, and the id stays the same in both.
    EXPECT_EQ(state->name, c.nameAfter);
    EXPECT_EQ(state->rowId, login.state.rowId);
    // Compares the hash texts themselves. Hashing the new password a second time for the login
    // state would give another salt, so the state must hold the very text that went into the row.
    EXPECT_EQ(state->passwordHash, own.text(1));
    // The change has to update the row in place. Still three rows means that nothing was inserted
    // or deleted, even when alice becomes a second "bob".
    EXPECT_EQ(userCount(), 3);
    // Only the first element spells out std::tuple: the list's element type is deduced from it,
    // and the other braces are converted to that type.
    for (const auto& [id, name, password] :
         {std::tuple{1, "root", "root-pw"}, {2, "alice", "old-pw"}, {3, "bob", "bob-pw"}}) {
        // The user's own row was checked above against the case's after-values and may rightly
        // differ from the starting values here.
        if (id == login.state.rowId) continue;
        store::Row other = row(id);
        EXPECT_EQ(other.text(0), name) << "other rows untouched";
        EXPECT_TRUE(users::verifyPassword(password, other.text(1))) << name;
    }
}

// The caption of each successful change in the table. A refusal is captioned with the name of the
// field it concerns instead.
const std::string kInfo = "提示";

// The groups follow what differs from the current login. With a new name and an empty or current
// new password, only the name changes and the repetition is ignored, hence "junk" and "x" pass.
// With the same name and the current password as the new one, nothing changes and the old password
// isn't even asked for. Renaming to "bob" is accepted although bob exists, while "Root" is refused
// in spite of its capital. The 19 letters of "abcdefghijklmnopqrs" are cut to the first 16, ending
// in "p".
INSTANTIATE_TEST_SUITE_P(Paths, OwnAccount,
                         ::testing::Values(
                             // Name and password.
                             Case{"both",
                                  "alice",
                                  {"alicia", "old-pw", "new-pw", "new-pw"},
                                  Kind::Changed,
                                  "用户名和密码修改成功！",
                                  kInfo,
                                  Field::None,
                                  "alicia",
                                  "new-pw"},
                             Case{"both, name empty",
                                  "alice",
                                  {"", "old-pw", "new-pw", "new-pw"},
                                  Kind::Refused,
                                  "用户名不能为空！",
                                  "用户名",
                                  Field::Name,
                                  "alice",
                                  "old-pw"},
                             Case{"both, old empty",
                                  "alice",
                                  {"alicia", "", "new-pw", "new-pw"},
                                  Kind::Refused,
                                  "原密码不能为空！",
                                  "原密码",
                                  Field::OldPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"both, old wrong",
                                  "alice",
                                  {"alicia", "Old-pw", "new-pw", "new-pw"},
                                  Kind::Refused,
                                  "原密码错误！",
                                  "原密码",
                                  Field::OldPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"both, repetition differs",
                                  "alice",
                                  {"alicia", "old-pw", "new-pw", "new-pW"},
                                  Kind::Refused,
                                  "两次输入的密码不一致！",
                                  "新密码",
                                  Field::NewPassword,
                                  "alice",
                                  "old-pw"},
                             // Name only: the new password is empty or the current one.
                             Case{"name, new empty",
                                  "alice",
                                  {"alicia", "old-pw", "", "junk"},
                                  Kind::Changed,
                                  "用户名修改成功！",
                                  kInfo,
                                  Field::None,
                                  "alicia",
                                  "old-pw"},
                             Case{"name, new is current",
                                  "alice",
                                  {"alicia", "old-pw", "old-pw", "x"},
                                  Kind::Changed,
                                  "用户名修改成功！",
                                  kInfo,
                                  Field::None,
                                  "alicia",
                                  "old-pw"},
                             Case{"name, old wrong",
                                  "alice",
                                  {"alicia", "bob-pw", "", ""},
                                  Kind::Refused,
                                  "原密码错误！",
                                  "原密码",
                                  Field::OldPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"name, another user's name",
                                  "alice",
                                  {"bob", "old-pw", "", ""},
                                  Kind::Changed,
                                  "用户名修改成功！",
                                  kInfo,
                                  Field::None,
                                  "bob",
                                  "old-pw"},
                             Case{"name, long name cut",
                                  "alice",
                                  {"abcdefghijklmnopqrs", "old-pw", "", ""},
                                  Kind::Changed,
                                  "用户名修改成功！",
                                  kInfo,
                                  Field::None,
                                  "abcdefghijklmnop",
                                  "old-pw"},
                             Case{"name, root's name refused",
                                  "alice",
                                  {"Root", "old-pw", "", ""},
                                  Kind::Refused,
                                  "用户名  Root  已经存在！",
                                  "用户名",
                                  Field::Name,
                                  "alice",
                                  "old-pw"},
                             // Password only.
                             Case{"unchanged",
                                  "alice",
                                  {"alice", "", "old-pw", ""},
                                  Kind::Unchanged,
                                  "",
                                  "",
                                  Field::None,
                                  "alice",
                                  "old-pw"},
                             Case{"password",
                                  "alice",
                                  {"alice", "old-pw", "newer", "newer"},
                                  Kind::Changed,
                                  "密码修改成功！",
                                  kInfo,
                                  Field::None,
                                  "alice",
                                  "newer"},
                             Case{"password, old empty",
                                  "alice",
                                  {"alice", "", "newer", "newer"},
                                  Kind::Refused,
                                  "原密码不能为空！",
                                  "原密码",
                                  Field::OldPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"password, old wrong",
                                  "alice",
                                  {"alice", "OLD-PW", "newer", "newer"},
                                  Kind::Refused,
                                  "原密码错误！",
                                  "原密码",
                                  Field::OldPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"password, new empty",
                                  "alice",
                                  {"alice", "old-pw", "", ""},
                                  Kind::Refused,
                                  "新密码不能为空！",
                                  "新密码",
                                  Field::NewPassword,
                                  "alice",
                                  "old-pw"},
                             Case{"password, repetition differs",
                                  "alice",
                                  {"alice", "old-pw", "newer", "newer "},
                                  Kind::Refused,
                                  "两次输入的密码不一致！",
                                  "新密码",
                                  Field::NewPassword,
                                  "alice",
                                  "old-pw"},
                             // root keeps its name whatever the field says.
                             Case{"root password",
                                  "root",
                                  {"admin", "root-pw", "root-new", "root-new"},
                                  Kind::Changed,
                                  "密码修改成功！",
                                  kInfo,
                                  Field::None,
                                  "root",
                                  "root-new"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the other characters are replaced: "both, name
                             // empty" becomes "both__name_empty". The names must be unique, so two
                             // descriptions may not differ in punctuation alone.
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have.
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The cases in which a well-filled form still can't be stored. One user is enough, as no other
// rows are compared.
class OwnAccountFailures : public ::testing::Test {
protected:
    void SetUp() override {
        freshUserDatabase();
        userTables();
        addUserRow("alice", "old-pw", 1);
        users::clearCurrentLogin();
    }
    // Some tests switch to an account that can't connect. Restoring it here also covers a test
    // that an ASSERT ends early, which would otherwise leave the following tests without a
    // database.
    void TearDown() override { store::setAccount(testAccount()); }
};

// Covers both ways to get NoDatabase: no current login, and a login whose server has become
// unreachable.
TEST_F(OwnAccountFailures, NobodyLoggedInOrNoServerClosesWithoutAChange) {
    EXPECT_EQ(users::changeOwnAccount({"x", "y", "z", "z"}).kind, Kind::NoDatabase);
    users::LoginAttempt login = users::checkLogin("alice", "old-pw");
    ASSERT_EQ(login.outcome, users::LoginOutcome::LoggedIn);
    users::setCurrentLogin(login.state);
    // One extra letter makes the password wrong, so opening a connection fails while the server
    // itself keeps running.
    store::setAccount({testAccount().user, testAccount().password + "x"});
    users::OwnAccountResult r = users::changeOwnAccount({"alice", "old-pw", "newer", "newer"});
    EXPECT_EQ(r.kind, Kind::NoDatabase);
    EXPECT_TRUE(r.text.empty());
    // The working account returns before the row is read back, so that the stored hash is compared
    // under normal conditions.
    store::setAccount(testAccount());
    EXPECT_TRUE(users::verifyPassword("old-pw", storedHash("alice")));
    // The login state must not run ahead of the database: it keeps the old hash when the new one
    // could not be stored.
    EXPECT_EQ(users::currentLogin()->passwordHash, login.state.passwordHash);
}

TEST_F(OwnAccountFailures, DeletedRowFailsAndKeepsTheLogin) {
    users::LoginAttempt login = users::checkLogin("alice", "old-pw");
    ASSERT_EQ(login.outcome, users::LoginOutcome::LoggedIn);
    users::setCurrentLogin(login.state);
    // The table is emptied behind the back of a user who is still logged in, so an update by id
    // finds no row. That has to count as a failure and not as a success that changed nothing.
    sql(std::string("delete from ") + store::kUserTable);
    users::OwnAccountResult r = users::changeOwnAccount({"alice", "old-pw", "newer", "newer"});
    EXPECT_EQ(r.kind, Kind::Failed);
    EXPECT_EQ(r.text, "密码修改失败！");
    EXPECT_EQ(r.caption, "提示");
    // The failure text names what was attempted. The three forms are password only, name only and
    // both, and each has its own wording. They can run in a row because a failure leaves the login
    // in place.
    r = users::changeOwnAccount({"alicia", "old-pw", "", ""});
    EXPECT_EQ(r.text, "用户名修改失败！");
    r = users::changeOwnAccount({"alicia", "old-pw", "n", "n"});
    EXPECT_EQ(r.text, "用户名和密码修改失败！");
    EXPECT_EQ(users::currentLogin()->name, "alice");
    EXPECT_EQ(users::currentLogin()->passwordHash, login.state.passwordHash);
}

}  // namespace
