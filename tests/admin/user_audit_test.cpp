// The audit rows of user and rights changes.
#include "support/users.h"

#include "admin/own_account.h"
#include "admin/rights.h"
#include "admin/user_accounts.h"
#include "store/audit.h"

namespace {

using namespace test_support;

// Flattens each audit row to "user|action|object|old|new", so that a test can compare a row with a
// single string. An empty value leaves two bars together or one at the end.
std::vector<std::string> auditRows() {
    store::Session s;
    EXPECT_TRUE(s.open(testAccount()));
    std::vector<std::string> out;
    for (const store::AuditRow& r : store::readAudit(s, 0, 4102444800).rows)
        out.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.object + "|" + r.entry.oldValue +
                      "|" + r.entry.newValue);
    return out;
}

TEST(UserAudit, AddDeleteRenamePasswordAndRightsLeaveRowsWithoutPasswords) {
    freshUserDatabase();
    userTables();
    addUserRow("root", "rootpw", 2);
    addRightsRow(1, "00010000");
    store::Result root =
        query(std::string("select id from ") + store::kUserTable + " where User_Name='root'");
    // The audit rows name the current login as the one who acted, so root has to be logged in
    // before the first change.
    loginAs("root", "rootpw", 2, root.first().toInt(0), users::Rights::all());

    ASSERT_EQ(users::addUser({"alice", "secret-1", "secret-1", 0}).outcome, users::AddOutcome::Added);
    // A refused addition leaves no row, which the count below confirms.
    ASSERT_EQ(users::addUser({"alice", "x", "x", 1}).outcome, users::AddOutcome::Exists);
    ASSERT_TRUE(users::storeRightsRow(1, {1, 0, 0, 1, 0, 0, 0, 1}));
    ASSERT_TRUE(users::storeRightsRow(1, {1, 0, 0, 1, 0, 0, 0, 1}));  // unchanged: no row
    ASSERT_EQ(users::deleteUser("alice"), users::DeleteOutcome::Deleted);

    addUserRow("bob", "bobpw", 1);
    store::Result bob = query(std::string("select id from ") + store::kUserTable + " where User_Name='bob'");
    loginAs("bob", "bobpw", 1, bob.first().toInt(0));
    // Changing both at once gives two rows. The rename comes first, under "bob"; the password row
    // already names "boss" as user and object.
    users::OwnAccountForm form{"boss", "bobpw", "new-pw-2", "new-pw-2"};
    users::OwnAccountResult changed = users::changeOwnAccount(form);
    ASSERT_EQ(changed.kind, users::OwnAccountResult::Kind::Changed) << changed.text;

    std::vector<std::string> rows = auditRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "root|新增用户|用户 alice||[访客]");
    // The row was seeded as 00010000, yet the old value ends in 1: the last flag, CompanyInfo, is
    // shown as set on both sides, and only the first flag appears as changed.
    EXPECT_EQ(rows[1], "root|权限修改|权限 [用户]|00010001|10010001");
    EXPECT_EQ(rows[2], "root|删除用户|用户 alice|[访客]|");
    EXPECT_EQ(rows[3], "bob|修改用户名|用户 bob|bob|boss");
    // Both value fields stay empty: the row says that the password changed, not from what or to
    // what.
    EXPECT_EQ(rows[4], "boss|修改密码|用户 boss||");
    for (const std::string& r : rows) {
        EXPECT_EQ(r.find("secret"), std::string::npos) << r;
        EXPECT_EQ(r.find("new-pw"), std::string::npos) << r;
    }
}

}  // namespace
