// The login, user management, add-user and own-account dialogs on the
// offscreen platform, with scripted message boxes and the fixture's server.
#include "support/users.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "admin/login.h"
#include "admin/user_accounts.h"
#include "admin/views/CEditUser.h"
#include "admin/views/CRootPassword.h"
#include "admin/views/CUserAdd.h"
#include "admin/views/CUserLogin.h"
#include "admin/views/CUserManage.h"
#include "platform/message_box.h"
#include "store/audit.h"
#include "widgets/busy_mark.h"
#include "widgets/ok_cancel_buttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace test_support;
using platform::BoxButton;
using platform::BoxButtons;
using platform::BoxIcon;

namespace button_ids = widgets::ids;
namespace login_ids = users::ids::CUserLogin;
namespace root_ids = users::ids::CRootPassword;
namespace manage_ids = users::ids::CUserManage;
namespace add_ids = users::ids::CUserAdd;
namespace edit_ids = users::ids::CEditUser;

// QAbstractButton::click() emits its signals before it returns, so whatever the slot does directly
// can be checked on the next line, while background work still needs settled(). It does nothing on
// a disabled button, which is why the tests wait for a page to settle before they click. Push
// buttons, radio buttons and check boxes all go through here.
void click(QWidget* w, int id) { child<QAbstractButton>(w, id)->click(); }
// setText() replaces the whole content and emits textChanged but not textEdited. Tests that depend
// on single keystrokes use QTest::keyClicks instead.
void type(QWidget* w, int id, const QString& text) { child<QLineEdit>(w, id)->setText(text); }

// Base fixture for the dialogs. The message box hook, the store account and the current login are
// shared by the whole process, so SetUp and TearDown have to put them into a known state around
// each test.
class Views : public ::testing::Test {
protected:
    // The application object comes first because no widget can exist without it. The login is
    // cleared so that a session left by an earlier test cannot satisfy a currentLogin() check.
    void SetUp() override {
        test_support::qtApp();
        freshUserDatabase();
        users::clearCurrentLogin();
        platform::setMessageBoxes(&boxes);
    }
    // The hook holds the address of a member that dies with the fixture, so it is reset here. The
    // account is restored because breakAccount() may have left a wrong password that would make
    // the next test's SetUp fail.
    void TearDown() override {
        platform::setMessageBoxes(nullptr);
        store::setAccount(testAccount());
    }
    // Simulates an unreachable database by spoiling only the password of the store account. Code
    // that names testAccount() itself can still connect, and TearDown undoes the change.
    void breakAccount() { store::setAccount({testAccount().user, testAccount().password + "x"}); }
    // The returned callable keeps its own copy of the password, so it may outlive the argument. It
    // yields a password on every call; the second member of InitialRootPassword stays empty.
    users::RootPasswordSource rootPassword(const std::string& p) {
        return [p] { return std::optional<users::InitialRootPassword>(users::InitialRootPassword{p, {}}); };
    }
    // The page's background work (the list, a check) has delivered its result.
    template <class Page>
    static bool settled(const Page& page) {
        // Waits for busy() to become false. It says only that the work has ended, not that it
        // succeeded, so callers check the boxes and the state afterwards.
        return waitFor([&] { return !page.busy(); });
    }
    // The boxes shown so far as "caption|text".
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        // Icons and buttons are left out, so tests that care about them look at boxes.shown()
        // directly. The order is that in which the boxes appeared.
        for (const auto& b : boxes.shown()) out.push_back(b.caption + "|" + b.text);
        return out;
    }

    platform::ScriptedMessageBoxes boxes;
};

// --- login -----------------------------------------------------------------

TEST_F(Views, LoginOnAFreshServerListsOnlyRootPreselected) {
    // Removes the database that SetUp made, so the single name expected below cannot come from a
    // stored user row.
    sql("drop database " + store::databaseName());
    users::CUserLogin login(rootPassword("Init-pw"));
    // Text left from an earlier use must not survive prepare(); the field is checked both right
    // after the call and once the names have arrived.
    login.passwordEdit()->setText("left over");
    login.prepare();
    EXPECT_TRUE(login.passwordEdit()->text().isEmpty());
    // This has to be checked before settled(), while the name list is still being fetched.
    EXPECT_FALSE(child<QPushButton>(&login, button_ids::kOk)->isEnabled()) << "OK waits for the names";
    ASSERT_TRUE(settled(login));
    ASSERT_EQ(login.userList()->count(), 1);
    EXPECT_EQ(login.userList()->currentText(), "root");
    EXPECT_TRUE(login.passwordEdit()->text().isEmpty());
    EXPECT_EQ(login.objectName(), QString::number(login_ids::kDialog));
    EXPECT_EQ(login.windowTitle(), "用户登录");
    EXPECT_EQ(login.passwordEdit()->echoMode(), QLineEdit::Password);

    // This is the password handed out by the source above. Logging in with it on a server without
    // a user database must give the root session at level 2 with all rights.
    type(&login, login_ids::kPassword, "Init-pw");
    click(&login, button_ids::kOk);
    ASSERT_TRUE(settled(login));
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.shown().empty());
    // ASSERT rather than EXPECT, because the following lines dereference the login.
    ASSERT_TRUE(users::currentLogin());
    EXPECT_EQ(users::currentLogin()->name, "root");
    EXPECT_EQ(users::currentLogin()->level, 2);
    EXPECT_EQ(users::currentLogin()->rights, users::Rights::all());
}

TEST_F(Views, LoginListIsSortedAndTheFirstNameSelected) {
    userTables();
    // The rows go in unsorted and in mixed case. A plain byte comparison would put "Bob" before
    // "alice", since 'B' is 66 and 'a' is 97; the expected order ignores case.
    for (const char* name : {"zeta", "root", "Bob", "alice"}) addUserRow(name, "pw", 1);
    users::CUserLogin login;
    login.prepare();
    ASSERT_TRUE(settled(login));
    QStringList names;
    for (int i = 0; i < login.userList()->count(); ++i) names << login.userList()->itemText(i);
    EXPECT_EQ(names, (QStringList{"alice", "Bob", "root", "zeta"}));
    EXPECT_EQ(login.userList()->currentText(), "alice");
}

TEST_F(Views, WrongPasswordIsRefusedAndSelected) {
    users::CUserLogin login(rootPassword("Init-pw"));
    // The dialog has to be shown, because isVisible() is false for a dialog that never was and the
    // check that it stays open would mean nothing.
    login.show();
    login.prepare();
    ASSERT_TRUE(settled(login));
    // Against "Init-pw" these are two differences in case only, one missing last character and an
    // empty entry. All four get the same message, so the comparison is exact and empty input has
    // no message of its own.
    for (const char* wrong : {"init-pw", "INIT-PW", "Init-p", ""}) {
        // Clearing per round lets shown() be compared with exactly one box for each attempt.
        boxes.clear();
        type(&login, login_ids::kPassword, wrong);
        // Drops any selection first, so that the one found afterwards must have been made by the
        // refusal.
        login.passwordEdit()->deselect();
        click(&login, button_ids::kOk);
        ASSERT_TRUE(settled(login));
        EXPECT_EQ(shown(), std::vector<std::string>{"登陆错误|输入密码错误，请重试"}) << wrong;
        EXPECT_EQ(boxes.shown().at(0).icon, BoxIcon::Information);
        EXPECT_EQ(login.passwordEdit()->selectedText(), QString(wrong));
        EXPECT_EQ(login.focusWidget(), login.passwordEdit());
        EXPECT_TRUE(login.isVisible()) << "the dialog stays";
        EXPECT_FALSE(users::currentLogin());
    }
}

TEST_F(Views, LoginWithoutChoiceOrServer) {
    users::CUserLogin empty;  // no root password: the list stays empty
    empty.prepare();
    ASSERT_TRUE(settled(empty));
    EXPECT_EQ(empty.userList()->count(), 0);
    // OK is usable even with an empty list, and the missing choice is reported within the click
    // itself, so no wait is needed before the box is checked.
    click(&empty, button_ids::kOk);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "请选择用户名!");
    EXPECT_EQ(boxes.shown()[0].caption, "提示");
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Warning);

    boxes.clear();
    users::CUserLogin login(rootPassword("Init-pw"));
    login.prepare();
    ASSERT_TRUE(settled(login));
    // The account is spoiled only after the names have loaded, so the failure hits the password
    // check and not the list. LoginListThatCannotBeReadSaysSo covers the other order.
    breakAccount();
    type(&login, login_ids::kPassword, "Init-pw");
    click(&login, button_ids::kOk);
    ASSERT_TRUE(settled(login));
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|数据库打开失败"});
    EXPECT_FALSE(users::currentLogin());

    // Cancel ends the dialog without a login.
    click(&login, button_ids::kCancel);
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

// One dialog object is reused for three rounds of prepare(), choice and OK: guest succeeds, root
// is refused, root succeeds. The audit trail at the end proves what each round did to the session.
TEST_F(Views, ReloginReplacesTheSession) {
    userTables();
    addUserRow("root", "r", 2);
    addUserRow("guest", "g", 0);
    users::CUserLogin login;
    login.prepare();
    ASSERT_TRUE(settled(login));
    login.userList()->setCurrentText("guest");
    type(&login, login_ids::kPassword, "g");
    click(&login, button_ids::kOk);
    ASSERT_TRUE(settled(login));
    ASSERT_EQ(users::currentLogin()->name, "guest");
    EXPECT_EQ(users::currentLogin()->rights, users::Rights::none());
    // A refused second login leaves the first in force.
    login.prepare();
    ASSERT_TRUE(settled(login));
    login.userList()->setCurrentText("root");
    // "g" is guest's password and therefore wrong for root, whose password is "r".
    type(&login, login_ids::kPassword, "g");
    click(&login, button_ids::kOk);
    ASSERT_TRUE(settled(login));
    EXPECT_EQ(users::currentLogin()->name, "guest");
    // A third login: the one before logs out first. The rows are written in
    // the background, each once.
    login.prepare();
    ASSERT_TRUE(settled(login));
    login.userList()->setCurrentText("root");
    type(&login, login_ids::kPassword, "r");
    click(&login, button_ids::kOk);
    ASSERT_TRUE(settled(login));
    EXPECT_EQ(users::currentLogin()->name, "root");
    // The test reads the trail over a session of its own, opened with the explicit test account.
    store::Session s;
    ASSERT_TRUE(s.open(testAccount()));
    std::vector<std::string> trail;
    for (const store::AuditRow& r : store::readAudit(s, 0, 4102444800).rows)
        trail.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.object);
    // Three attempts leave four rows. The refused one is recorded under the name that was tried,
    // root, although guest was still logged in, and the last one writes guest's logout before
    // root's login.
    EXPECT_EQ(trail, (std::vector<std::string>{"guest|登录|用户 guest", "root|登录失败|用户 root",
                                               "guest|注销|用户 guest", "root|登录|用户 root"}));
}

TEST_F(Views, LoginListThatCannotBeReadSaysSo) {
    userTables();
    addUserRow("root", "r", 2);
    // Broken before prepare(), so here it is the reading of the names that fails.
    breakAccount();
    users::CUserLogin login;
    login.show();
    login.prepare();
    ASSERT_TRUE(settled(login));
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|数据库打开失败"});
    EXPECT_EQ(login.userList()->count(), 0);
    EXPECT_TRUE(login.isVisible()) << "Cancel still ends it";
    click(&login, button_ids::kCancel);
    EXPECT_EQ(login.result(), QDialog::Rejected);
    EXPECT_FALSE(users::currentLogin());
}

// --- first-start root password --------------------------------------------

TEST_F(Views, RootPasswordIsTypedTwice) {
    users::CRootPassword dialog;
    dialog.show();
    EXPECT_TRUE(saveShot(dialog, "CRootPassword.png"));
    struct Step {
        const char *password, *repetition, *message;
    };
    // Two empty fields match each other, yet they get the message about an empty password, so
    // emptiness is checked before equality. The second pair differs only in the case of the last
    // letter and is still a mismatch.
    for (const Step& s : {Step{"", "", "密码不能为空！"}, Step{"abc", "abC", "两次密码输入不一致！"}}) {
        boxes.clear();
        type(&dialog, root_ids::kPassword, s.password);
        type(&dialog, root_ids::kRepetition, s.repetition);
        click(&dialog, button_ids::kOk);
        EXPECT_EQ(shown(), std::vector<std::string>{std::string("TORLAX|") + s.message});
        EXPECT_TRUE(dialog.isVisible());
    }
    boxes.clear();
    type(&dialog, root_ids::kPassword, "abc");
    type(&dialog, root_ids::kRepetition, "abc");
    click(&dialog, button_ids::kOk);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.password(), "abc");
}

// --- user management page ---------------------------------------------------

class ManagePage : public Views {
protected:
    // The base SetUp must run first, since it provides the fresh database in which the tables are
    // made. The insertion order matters to the tests below: the page lists the users in this order
    // without root, so row 0 is zed, row 1 guest and row 2 bob.
    void SetUp() override {
        Views::SetUp();
        userTables();
        addUserRow("zed", "z", 1);
        addUserRow("root", "r", 2);
        addUserRow("guest", "g", 0);
        addUserRow("bob", "b", 1);
    }
    // Gives the session one right at most. The page takes its permission from this login and not
    // from the rights table, which lets the tests set the two against each other.
    void loginWithUserManage(bool right) {
        users::Rights r;
        r.set(users::Right::UserManage, right);
        loginAs("zed", "z", 1, 1, r);
    }
    std::vector<std::string> listed(users::CUserManage& page) {
        std::vector<std::string> names;
        for (int i = 0; i < page.userList()->rowCount(); ++i)
            names.push_back(page.userList()->item(i, 0)->text().toStdString());
        return names;
    }
    // The six rights boxes as digits.
    std::string ticks(QWidget& page) {
        std::string out;
        // The digits follow the boxes, not the eight stored columns that rightsFlags() returns.
        // Boxes 1 to 4 match columns 1 to 4, and boxes 5 and 6 match columns 6 and 7; columns 5
        // and 8 have no box. A row "10001101" therefore shows as "100010".
        for (int id :
             {manage_ids::kDeviceManagementBox, manage_ids::kAlarmSettingBox, manage_ids::kAlarmAckBox,
              manage_ids::kDataViewBox, manage_ids::kDatabaseManageBox, manage_ids::kSettingBox})
            out += child<QCheckBox>(&page, id)->isChecked() ? '1' : '0';
        return out;
    }
};

TEST_F(ManagePage, OpeningFillsListBoxesAndCompany) {
    loginWithUserManage(true);
    // The page starts loading from its constructor, so there is no prepare() call as in the login
    // dialog.
    users::CUserManage page({"Acme", "http://acme.example/"});
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.objectName(), QString::number(manage_ids::kDialog));
    // root has a row in the table but is kept out of the list.
    EXPECT_EQ(listed(page), (std::vector<std::string>{"zed", "guest", "bob"}));
    EXPECT_EQ(page.userList()->horizontalHeaderItem(0)->text(), "用户名");
    EXPECT_EQ(rightsFlags(1), "00010000") << "default level-1 row inserted";
    EXPECT_TRUE(child<QRadioButton>(&page, manage_ids::kUserLevel)->isChecked());
    EXPECT_EQ(ticks(page), "000100");
    EXPECT_EQ(child<QLineEdit>(&page, manage_ids::kCompanyName)->text(), "Acme");
    EXPECT_EQ(child<QLineEdit>(&page, manage_ids::kUrl)->text(), "http://acme.example/");
    for (int id : {manage_ids::kAddButton, manage_ids::kDeleteButton, manage_ids::kVisitorLevel,
                   manage_ids::kUserLevel, manage_ids::kDeviceManagementBox, manage_ids::kAlarmSettingBox,
                   manage_ids::kAlarmAckBox, manage_ids::kDataViewBox, manage_ids::kDatabaseManageBox,
                   manage_ids::kSettingBox, manage_ids::kCompanyName, manage_ids::kUrl})
        EXPECT_TRUE(child<QWidget>(&page, id)->isEnabled()) << id;
}

TEST_F(ManagePage, AnUnreadableListSaysSo) {
    loginWithUserManage(true);
    breakAccount();
    users::CUserManage page({"Acme", "u"});
    // Checked before settled() waits, while the load is still outstanding.
    EXPECT_TRUE(page.busyMark().shown());
    EXPECT_FALSE(child<QWidget>(&page, manage_ids::kDeleteButton)->isEnabled()) << "until the names arrive";
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|数据库打开失败"});
    EXPECT_EQ(page.userList()->rowCount(), 0);
    EXPECT_FALSE(page.busyMark().shown());
    // A failed load must end the busy state too: the controls come back even though the list
    // stayed empty.
    EXPECT_TRUE(child<QWidget>(&page, manage_ids::kDeleteButton)->isEnabled());
}

TEST_F(ManagePage, WithoutTheRightEverythingButTheListIsDisabled) {
    // Even a row granting Setting ("用户管理" box) does not enable the page.
    addRightsRow(1, "00000010");
    // The stored row and the session disagree on purpose, and the session decides.
    loginWithUserManage(false);
    users::CUserManage page({"Acme", "u"});
    ASSERT_TRUE(settled(page));
    for (int id : {manage_ids::kAddButton, manage_ids::kDeleteButton, manage_ids::kVisitorLevel,
                   manage_ids::kUserLevel, manage_ids::kDeviceManagementBox, manage_ids::kAlarmSettingBox,
                   manage_ids::kAlarmAckBox, manage_ids::kDataViewBox, manage_ids::kDatabaseManageBox,
                   manage_ids::kSettingBox, manage_ids::kCompanyName, manage_ids::kUrl})
        EXPECT_FALSE(child<QWidget>(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(page.userList()->isEnabled());
    // A disabled page still shows the stored flags of the level: column 7 of "00000010" is the
    // sixth box.
    EXPECT_EQ(ticks(page), "000001");
}

TEST_F(ManagePage, UserManageBoxSetsTheSettingColumnOnly) {
    addRightsRow(1, "00001000");  // UserManage 1, no box shows it
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(ticks(page), "000000");
    click(&page, manage_ids::kSettingBox);
    ASSERT_TRUE(settled(page));
    // One click changes two columns of "00001000": column 7 takes the new state of the box and
    // column 8 is set to 1 with it.
    EXPECT_EQ(rightsFlags(1), "00001011") << "Setting set, UserManage kept, CompanyInfo 1";
    click(&page, manage_ids::kSettingBox);
    ASSERT_TRUE(settled(page));
    // Unticking clears column 7 only; column 8 stays 1 once a change has been stored.
    EXPECT_EQ(rightsFlags(1), "00001001");
    // Clicks in a row are each stored, in order.
    click(&page, manage_ids::kDeviceManagementBox);
    // There is no wait between the two clicks. The row must go from "00001001" through "10001001"
    // to "10001101"; if the second write started from the flags before the first click, column 1
    // would be lost.
    click(&page, manage_ids::kDatabaseManageBox);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(rightsFlags(1), "10001101");
    EXPECT_EQ(ticks(page), "100010");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ManagePage, VisitorRadioInsertsItsRowAndTakesTheClicks) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    ASSERT_TRUE(settled(page));
    // An empty string means that there is no row, as opposed to a row of zeros. Opening the page
    // created the row for level 1 only.
    EXPECT_EQ(rightsFlags(0), "");
    click(&page, manage_ids::kVisitorLevel);
    ASSERT_TRUE(settled(page));
    // The row inserted for level 0 grants nothing, unlike the "00010000" that level 1 gets by
    // default.
    EXPECT_EQ(rightsFlags(0), "00000000");
    EXPECT_EQ(ticks(page), "000000");
    click(&page, manage_ids::kAlarmAckBox);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(rightsFlags(0), "00100001");
    EXPECT_EQ(rightsFlags(1), "00010000") << "level 1 untouched";
    // Back to "用户"; with its row gone every box shows ticked.
    sql(std::string("delete from ") + store::kRightsTable + " where User_Right=1");
    click(&page, manage_ids::kUserLevel);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(ticks(page), "111111");
    // Going back to a level whose row has disappeared does not insert it again, unlike the first
    // click on the visitor radio above.
    EXPECT_EQ(rightsRowCount(1), 0);
}

TEST_F(ManagePage, ClickingAUserShowsTheRowOfItsLevel) {
    addRightsRow(0, "01000000");
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    ASSERT_TRUE(settled(page));
    QTableWidget* list = page.userList();
    auto clickRow = [&](int row) {
        // Item rectangles are in viewport coordinates, and a table receives its mouse events on
        // the viewport, so the click goes there and not to the table itself.
        QRect r = list->visualItemRect(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    // Shown before the first click so that the table is laid out and the rows have real positions.
    page.show();
    clickRow(1);  // guest, level 0
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(child<QRadioButton>(&page, manage_ids::kVisitorLevel)->isChecked());
    EXPECT_EQ(ticks(page), "010000");
    EXPECT_EQ(page.selectedLevel(), 0);
    clickRow(2);  // bob, level 1
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(child<QRadioButton>(&page, manage_ids::kUserLevel)->isChecked());
    // No row was added for level 1 here; this is the default "00010000" inserted when the page
    // opened.
    EXPECT_EQ(ticks(page), "000100");
}

TEST_F(ManagePage, DeleteAsksAndRefills) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    ASSERT_TRUE(settled(page));
    QTableWidget* list = page.userList();
    list->selectRow(2);  // bob
    boxes.script({BoxButton::Cancel});
    click(&page, manage_ids::kDeleteButton);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(shown(), std::vector<std::string>{"注意！|确定删除用户: bob ？"});
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes.shown()[0].buttons, BoxButtons::OkCancel);
    // The count covers the whole table, root included, so it is one more than the three rows
    // listed.
    EXPECT_EQ(userCount(), 4);

    boxes.clear();
    list->clearSelection();
    // With multiple selection selectRow() adds to the selection instead of replacing it. Rows are
    // picked from the bottom up, 2 before 0, so that questions in list order cannot be mistaken
    // for questions in the order of picking.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->selectRow(2);
    list->selectRow(0);
    // Two users need four answers, one for the question and one for the result box of each. The
    // wait below counts the boxes as well as testing busy(), so that the checks run only after the
    // second user is done.
    boxes.script({BoxButton::Ok, BoxButton::Ok, BoxButton::Ok, BoxButton::Ok});
    click(&page, manage_ids::kDeleteButton);
    ASSERT_TRUE(waitFor([&] { return boxes.shown().size() == 4 && !page.busy(); }));
    EXPECT_EQ(shown(), (std::vector<std::string>{"注意！|确定删除用户: zed ？", "提示|删除成功！",
                                                 "注意！|确定删除用户: bob ？", "提示|删除成功！"}))
        << "in list order";
    EXPECT_EQ(listed(page), std::vector<std::string>{"guest"});
    // guest and the unlisted root remain.
    EXPECT_EQ(userCount(), 2);

    boxes.clear();
    list->selectRow(0);
    breakAccount();
    // No answer is scripted for this round, and the question still counts as confirmed: the
    // failure box follows it.
    click(&page, manage_ids::kDeleteButton);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(shown(), (std::vector<std::string>{"注意！|确定删除用户: guest ？", "提示|未删除成功！"}));
}

TEST_F(ManagePage, AddUserDialogAppendsTheName) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    ASSERT_TRUE(settled(page));
    // Has to be registered before the click, because the modal dialog keeps the click from
    // returning until it is closed. When click() comes back, the whole script has run and the
    // results can be checked at once.
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(add_ids::kDialog));
        EXPECT_EQ(d->windowTitle(), "新增用户");
        EXPECT_TRUE(child<QRadioButton>(d, add_ids::kUserLevel)->isChecked());
        type(d, add_ids::kName, "bob");
        type(d, add_ids::kPassword, "pw");
        type(d, add_ids::kConfirmation, "pw");
        click(d, button_ids::kOk);  // exists: the dialog stays
        type(d, add_ids::kName, "carla");
        click(d, add_ids::kVisitorLevel);
        click(d, button_ids::kOk);
    });
    click(&page, manage_ids::kAddButton);
    EXPECT_EQ(shown(), (std::vector<std::string>{"TORLAX|用户名  bob  已经存在！", "TORLAX|用户添加成功！"}));
    // The new name goes to the end of the list, with no sorting.
    EXPECT_EQ(listed(page), (std::vector<std::string>{"zed", "guest", "bob", "carla"}));
    EXPECT_EQ(users::userLevel("carla"), 0);

    // Cancelled: nothing appended; the passwords are not kept.
    boxes.clear();
    whenModal([](QWidget* d) {
        // The name typed last time is still there on reopening, while the password is gone.
        EXPECT_EQ(child<QLineEdit>(d, add_ids::kName)->text(), "carla");
        EXPECT_TRUE(child<QLineEdit>(d, add_ids::kPassword)->text().isEmpty());
        click(d, button_ids::kCancel);
    });
    click(&page, manage_ids::kAddButton);
    EXPECT_EQ(listed(page).size(), 4u);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ManagePage, AddUserWithoutServerStaysSilentAndOpen) {
    // The dialog is used on its own here, without the page and without a login.
    users::CUserAdd dialog;
    dialog.show();
    breakAccount();
    type(&dialog, add_ids::kName, "carla");
    type(&dialog, add_ids::kPassword, "pw");
    type(&dialog, add_ids::kConfirmation, "pw");
    click(&dialog, button_ids::kOk);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ManagePage, CompanyFieldsStoreEveryChange) {
    {
        // The user tables do not include the one for the company data, so it is prepared here. The
        // block closes this session before the page starts its own work.
        store::Session s;
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(store::schema::prepareConfiguration(s));
    }
    loginWithUserManage(true);
    // Declared before the page because the callback refers to it; it must outlive the page that
    // calls it.
    std::vector<users::CompanyInfo> told;
    users::CUserManage page({"Acme", "http://a/"}, [&](const users::CompanyInfo& c) { told.push_back(c); });
    ASSERT_TRUE(settled(page));
    page.show();
    QLineEdit* name = child<QLineEdit>(&page, manage_ids::kCompanyName);
    name->setFocus();
    // Puts the cursor behind "Acme" without selecting, so the keys append instead of overwriting.
    name->end(false);
    // Two keys are two changes, each stored and reported, hence two entries in told. The
    // apostrophe would end a quoted SQL string, so reading back "Acme's" shows that the text is
    // stored literally.
    QTest::keyClicks(name, "'s");
    ASSERT_TRUE(settled(page));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told.back().name, "Acme's");
    EXPECT_EQ(told.back().url, "http://a/");
    store::Result row = query(std::string("select CompanyName,URL from ") + store::kSystemTable);
    EXPECT_EQ(row.first().text(0), "Acme's");
    EXPECT_EQ(row.first().text(1), "http://a/");
    EXPECT_TRUE(boxes.shown().empty());

    breakAccount();
    QTest::keyClicks(child<QLineEdit>(&page, manage_ids::kUrl), "x");
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|权限修改失败！"});
    // The callback follows a successful store only, so the failed keystroke adds nothing to the
    // two earlier calls.
    EXPECT_EQ(told.size(), 2u);
    boxes.clear();
    click(&page, manage_ids::kDeviceManagementBox);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|权限修改失败！"});
}

// --- own account ---------------------------------------------------------

TEST_F(ManagePage, OwnAccountDialogOpensWithTheCurrentName) {
    // Built before anyone is logged in: the name must be read when the dialog is shown, not when
    // it is constructed.
    users::CEditUser dialog;
    loginAs("root", "r", 2, 2, users::Rights::all());
    dialog.show();
    EXPECT_EQ(child<QLineEdit>(&dialog, edit_ids::kName)->text(), "root");
    // root's own name is locked, while bob's below can be edited.
    EXPECT_FALSE(child<QLineEdit>(&dialog, edit_ids::kName)->isEnabled());
    EXPECT_TRUE(saveShot(dialog, "CEditUser.png"));
    dialog.hide();
    // Typed while hidden, so the empty fields found after the next show() prove that showing
    // clears them.
    type(&dialog, edit_ids::kOldPassword, "typed before");
    loginAs("bob", "b", 1, 4);
    dialog.show();
    EXPECT_EQ(child<QLineEdit>(&dialog, edit_ids::kName)->text(), "bob");
    EXPECT_TRUE(child<QLineEdit>(&dialog, edit_ids::kName)->isEnabled());
    for (int id : {edit_ids::kOldPassword, edit_ids::kNewPassword, edit_ids::kRepetition}) {
        EXPECT_TRUE(child<QLineEdit>(&dialog, id)->text().isEmpty()) << id;
        EXPECT_EQ(child<QLineEdit>(&dialog, id)->echoMode(), QLineEdit::Password) << id;
    }
}

TEST_F(ManagePage, OwnAccountDialogPaths) {
    // Uses a real password check instead of loginAs(), so the session holds what the database
    // returned for bob and the rename further down works on his record.
    users::LoginAttempt bob = users::checkLogin("bob", "b");
    ASSERT_EQ(bob.outcome, users::LoginOutcome::LoggedIn);
    users::setCurrentLogin(bob.state);
    users::CEditUser dialog;
    dialog.show();

    // Refused: the message, the focus on the field, the dialog stays.
    type(&dialog, edit_ids::kOldPassword, "wrong");
    type(&dialog, edit_ids::kNewPassword, "new");
    type(&dialog, edit_ids::kRepetition, "new");
    click(&dialog, button_ids::kOk);
    EXPECT_EQ(shown(), std::vector<std::string>{"原密码|原密码错误！"});
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(&dialog, edit_ids::kOldPassword));
    EXPECT_TRUE(dialog.isVisible());

    boxes.clear();
    type(&dialog, edit_ids::kOldPassword, "b");
    type(&dialog, edit_ids::kRepetition, "neu");
    click(&dialog, button_ids::kOk);
    EXPECT_EQ(shown(), std::vector<std::string>{"新密码|两次输入的密码不一致！"});
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(&dialog, edit_ids::kNewPassword));

    // The current password as the new one, name unchanged: closes silently.
    boxes.clear();
    // The repetition is not set to "b", yet no mismatch is reported, so the test for an unchanged
    // account comes before the comparison of the two new entries.
    type(&dialog, edit_ids::kNewPassword, "b");
    click(&dialog, button_ids::kOk);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(dialog.isVisible());
    // OK was pressed, but since nothing changed the result is Rejected; Accepted is kept for a
    // stored change.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.show();
    type(&dialog, edit_ids::kName, "bobby");
    type(&dialog, edit_ids::kOldPassword, "b");
    type(&dialog, edit_ids::kNewPassword, "new");
    type(&dialog, edit_ids::kRepetition, "new");
    click(&dialog, button_ids::kOk);
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|用户名和密码修改成功！"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The running session takes the new name without another login.
    EXPECT_EQ(users::currentLogin()->name, "bobby");
    EXPECT_EQ(users::checkLogin("bobby", "new").outcome, users::LoginOutcome::LoggedIn);
    // bob no longer exists after the rename, and an unknown name gives the same outcome as a wrong
    // password.
    EXPECT_EQ(users::checkLogin("bob", "b").outcome, users::LoginOutcome::WrongPassword);
}

}  // namespace
