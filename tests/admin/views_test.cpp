// The login, user management, add-user and own-account dialogs on the
// offscreen platform, with scripted message boxes and the fixture's server.
#include "admin_test_support.h"
#include "qt_test_app.h"

#include "admin/views/CEditUser.h"
#include "admin/views/CRootPassword.h"
#include "admin/views/CUserAdd.h"
#include "admin/views/CUserLogin.h"
#include "admin/views/CUserManage.h"
#include "admin/login.h"
#include "admin/user_accounts.h"
#include "platform/message_box.h"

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

using namespace admin_test;
using platform::BoxButton;
using platform::BoxButtons;
using platform::BoxIcon;

template <typename T>
T* child(QWidget* w, const char* id) {
    T* c = w->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(c, nullptr) << "no control " << id;
    return c;
}

void click(QWidget* w, const char* id) { child<QAbstractButton>(w, id)->click(); }
void type(QWidget* w, const char* id, const QString& text) { child<QLineEdit>(w, id)->setText(text); }

// Runs `step` on the dialog once it is the active modal window.
void whenModal(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        step(modal);
    });
}

class Views : public ::testing::Test {
protected:
    void SetUp() override {
        freshDatabase();
        users::clearCurrentLogin();
        platform::setMessageBoxes(&boxes);
    }
    void TearDown() override {
        platform::setMessageBoxes(nullptr);
        store::setAccount(testAccount());
    }
    void breakAccount() { store::setAccount({testAccount().user, testAccount().password + "x"}); }
    users::RootPasswordSource rootPassword(const std::string& p) {
        return [p] { return std::optional<users::InitialRootPassword>(users::InitialRootPassword{p, {}}); };
    }
    // The boxes shown so far as "caption|text".
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& b : boxes.shown()) out.push_back(b.caption + "|" + b.text);
        return out;
    }

    platform::ScriptedMessageBoxes boxes;
};

// --- login -----------------------------------------------------------------

TEST_F(Views, LoginOnAFreshServerListsOnlyRootPreselected) {
    sql("drop database " + store::databaseName());
    users::CUserLogin login(rootPassword("Init-pw"));
    login.passwordEdit()->setText("left over");
    login.prepare();
    ASSERT_EQ(login.userList()->count(), 1);
    EXPECT_EQ(login.userList()->currentText(), "root");
    EXPECT_TRUE(login.passwordEdit()->text().isEmpty());
    EXPECT_EQ(login.objectName(), "133");
    EXPECT_EQ(login.windowTitle(), "用户登录");
    EXPECT_EQ(login.passwordEdit()->echoMode(), QLineEdit::Password);

    type(&login, "1004", "Init-pw");
    click(&login, "1");
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.shown().empty());
    ASSERT_TRUE(users::currentLogin());
    EXPECT_EQ(users::currentLogin()->name, "root");
    EXPECT_EQ(users::currentLogin()->level, 2);
    EXPECT_EQ(users::currentLogin()->rights, users::Rights::all());
}

TEST_F(Views, LoginListIsSortedAndTheFirstNameSelected) {
    userTables();
    for (const char* name : {"zeta", "root", "Bob", "alice"}) addUserRow(name, "pw", 1);
    users::CUserLogin login;
    login.prepare();
    QStringList names;
    for (int i = 0; i < login.userList()->count(); ++i) names << login.userList()->itemText(i);
    EXPECT_EQ(names, (QStringList{"alice", "Bob", "root", "zeta"}));
    EXPECT_EQ(login.userList()->currentText(), "alice");
}

TEST_F(Views, WrongPasswordIsRefusedAndSelected) {
    users::CUserLogin login(rootPassword("Init-pw"));
    login.show();
    login.prepare();
    for (const char* wrong : {"init-pw", "INIT-PW", "Init-p", ""}) {
        boxes.clear();
        type(&login, "1004", wrong);
        login.passwordEdit()->deselect();
        click(&login, "1");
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
    EXPECT_EQ(empty.userList()->count(), 0);
    click(&empty, "1");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "请选择用户名!");
    EXPECT_EQ(boxes.shown()[0].caption, "提示");
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Warning);

    boxes.clear();
    users::CUserLogin login(rootPassword("Init-pw"));
    login.prepare();
    breakAccount();
    type(&login, "1004", "Init-pw");
    click(&login, "1");
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|数据库打开失败"});
    EXPECT_FALSE(users::currentLogin());

    // Cancel ends the dialog without a login.
    click(&login, "2");
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST_F(Views, ReloginReplacesTheSession) {
    userTables();
    addUserRow("root", "r", 2);
    addUserRow("guest", "g", 0);
    users::CUserLogin login;
    login.prepare();
    login.userList()->setCurrentText("guest");
    type(&login, "1004", "g");
    click(&login, "1");
    ASSERT_EQ(users::currentLogin()->name, "guest");
    EXPECT_EQ(users::currentLogin()->rights, users::Rights::none());
    // A refused second login leaves the first in force.
    login.prepare();
    login.userList()->setCurrentText("root");
    type(&login, "1004", "g");
    click(&login, "1");
    EXPECT_EQ(users::currentLogin()->name, "guest");
}

// --- first-start root password --------------------------------------------

TEST_F(Views, RootPasswordIsTypedTwice) {
    users::CRootPassword dialog;
    dialog.show();
    struct Step {
        const char *password, *repetition, *message;
    };
    for (const Step& s : {Step{"", "", "密码不能为空！"}, Step{"abc", "abC", "两次密码输入不一致！"}}) {
        boxes.clear();
        type(&dialog, "1004", s.password);
        type(&dialog, "1005", s.repetition);
        click(&dialog, "1");
        EXPECT_EQ(shown(), std::vector<std::string>{std::string("TORLAX|") + s.message});
        EXPECT_TRUE(dialog.isVisible());
    }
    boxes.clear();
    type(&dialog, "1004", "abc");
    type(&dialog, "1005", "abc");
    click(&dialog, "1");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.password(), "abc");
}

// --- user management page ---------------------------------------------------

class ManagePage : public Views {
protected:
    void SetUp() override {
        Views::SetUp();
        userTables();
        addUserRow("zed", "z", 1);
        addUserRow("root", "r", 2);
        addUserRow("guest", "g", 0);
        addUserRow("bob", "b", 1);
    }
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
    // The six boxes 1007, 1008, 1009, 1010, 1012, 1013 as digits.
    std::string ticks(QWidget& page) {
        std::string out;
        for (const char* id : {"1007", "1008", "1009", "1010", "1012", "1013"})
            out += child<QCheckBox>(&page, id)->isChecked() ? '1' : '0';
        return out;
    }
};

TEST_F(ManagePage, OpeningFillsListBoxesAndCompany) {
    loginWithUserManage(true);
    users::CUserManage page({"Acme", "http://acme.example/"});
    EXPECT_EQ(page.objectName(), "134");
    EXPECT_EQ(listed(page), (std::vector<std::string>{"zed", "guest", "bob"}));
    EXPECT_EQ(page.userList()->horizontalHeaderItem(0)->text(), "用户名");
    EXPECT_EQ(rightsFlags(1), "00010000") << "default level-1 row inserted";
    EXPECT_TRUE(child<QRadioButton>(&page, "1033")->isChecked());
    EXPECT_EQ(ticks(page), "000100");
    EXPECT_EQ(child<QLineEdit>(&page, "1003")->text(), "Acme");
    EXPECT_EQ(child<QLineEdit>(&page, "1006")->text(), "http://acme.example/");
    for (const char* id : {"1001", "1002", "1031", "1033", "1007", "1008", "1009", "1010", "1012", "1013", "1003", "1006"})
        EXPECT_TRUE(child<QWidget>(&page, id)->isEnabled()) << id;
}

TEST_F(ManagePage, WithoutTheRightEverythingButTheListIsDisabled) {
    // Even a row granting Setting ("用户管理" box) does not enable the page.
    addRightsRow(1, "00000010");
    loginWithUserManage(false);
    users::CUserManage page({"Acme", "u"});
    for (const char* id : {"1001", "1002", "1031", "1033", "1007", "1008", "1009", "1010", "1012", "1013", "1003", "1006"})
        EXPECT_FALSE(child<QWidget>(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(page.userList()->isEnabled());
    EXPECT_EQ(ticks(page), "000001");
}

TEST_F(ManagePage, UserManageBoxSetsTheSettingColumnOnly) {
    addRightsRow(1, "00001000");  // UserManage 1, no box shows it
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    EXPECT_EQ(ticks(page), "000000");
    click(&page, "1013");
    EXPECT_EQ(rightsFlags(1), "00001011") << "Setting set, UserManage kept, CompanyInfo 1";
    click(&page, "1013");
    EXPECT_EQ(rightsFlags(1), "00001001");
    click(&page, "1007");
    click(&page, "1012");
    EXPECT_EQ(rightsFlags(1), "10001101");
    EXPECT_EQ(ticks(page), "100010");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ManagePage, VisitorRadioInsertsItsRowAndTakesTheClicks) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    EXPECT_EQ(rightsFlags(0), "");
    click(&page, "1031");
    EXPECT_EQ(rightsFlags(0), "00000000");
    EXPECT_EQ(ticks(page), "000000");
    click(&page, "1009");
    EXPECT_EQ(rightsFlags(0), "00100001");
    EXPECT_EQ(rightsFlags(1), "00010000") << "level 1 untouched";
    // Back to "用户"; with its row gone every box shows ticked.
    sql(std::string("delete from ") + store::kRightsTable + " where User_Right=1");
    click(&page, "1033");
    EXPECT_EQ(ticks(page), "111111");
    EXPECT_EQ(rightsRowCount(1), 0);
}

TEST_F(ManagePage, ClickingAUserShowsTheRowOfItsLevel) {
    addRightsRow(0, "01000000");
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    QTableWidget* list = page.userList();
    auto clickRow = [&](int row) {
        QRect r = list->visualItemRect(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    page.show();
    clickRow(1);  // guest, level 0
    EXPECT_TRUE(child<QRadioButton>(&page, "1031")->isChecked());
    EXPECT_EQ(ticks(page), "010000");
    EXPECT_EQ(page.selectedLevel(), 0);
    clickRow(2);  // bob, level 1
    EXPECT_TRUE(child<QRadioButton>(&page, "1033")->isChecked());
    EXPECT_EQ(ticks(page), "000100");
}

TEST_F(ManagePage, DeleteAsksAndRefills) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    QTableWidget* list = page.userList();
    list->selectRow(2);  // bob
    boxes.script({BoxButton::Cancel});
    click(&page, "1002");
    EXPECT_EQ(shown(), std::vector<std::string>{"注意！|确定删除用户: bob ？"});
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes.shown()[0].buttons, BoxButtons::OkCancel);
    EXPECT_EQ(userCount(), 4);

    boxes.clear();
    list->clearSelection();
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->selectRow(2);
    list->selectRow(0);
    boxes.script({BoxButton::Ok, BoxButton::Ok, BoxButton::Ok, BoxButton::Ok});
    click(&page, "1002");
    EXPECT_EQ(shown(), (std::vector<std::string>{"注意！|确定删除用户: zed ？", "提示|删除成功！",
                                                 "注意！|确定删除用户: bob ？", "提示|删除成功！"}))
        << "in list order";
    EXPECT_EQ(listed(page), std::vector<std::string>{"guest"});
    EXPECT_EQ(userCount(), 2);

    boxes.clear();
    list->selectRow(0);
    breakAccount();
    click(&page, "1002");
    EXPECT_EQ(shown(), (std::vector<std::string>{"注意！|确定删除用户: guest ？", "提示|未删除成功！"}));
}

TEST_F(ManagePage, AddUserDialogAppendsTheName) {
    loginWithUserManage(true);
    users::CUserManage page({"", ""});
    whenModal([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "148");
        EXPECT_EQ(d->windowTitle(), "新增用户");
        EXPECT_TRUE(child<QRadioButton>(d, "1033")->isChecked());
        type(d, "1003", "bob");
        type(d, "1004", "pw");
        type(d, "1005", "pw");
        click(d, "1");  // exists: the dialog stays
        type(d, "1003", "carla");
        click(d, "1031");
        click(d, "1");
    });
    click(&page, "1001");
    EXPECT_EQ(shown(), (std::vector<std::string>{"TORLAX|用户名  bob  已经存在！", "TORLAX|用户添加成功！"}));
    EXPECT_EQ(listed(page), (std::vector<std::string>{"zed", "guest", "bob", "carla"}));
    EXPECT_EQ(users::userLevel("carla"), 0);

    // Cancelled: nothing appended; the passwords are not kept.
    boxes.clear();
    whenModal([](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, "1003")->text(), "carla");
        EXPECT_TRUE(child<QLineEdit>(d, "1004")->text().isEmpty());
        click(d, "2");
    });
    click(&page, "1001");
    EXPECT_EQ(listed(page).size(), 4u);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ManagePage, AddUserWithoutServerStaysSilentAndOpen) {
    users::CUserAdd dialog;
    dialog.show();
    breakAccount();
    type(&dialog, "1003", "carla");
    type(&dialog, "1004", "pw");
    type(&dialog, "1005", "pw");
    click(&dialog, "1");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ManagePage, CompanyFieldsStoreEveryChange) {
    {
        store::Session s;
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(store::schema::prepareConfiguration(s));
    }
    loginWithUserManage(true);
    std::vector<users::CompanyInfo> told;
    users::CUserManage page({"Acme", "http://a/"}, [&](const users::CompanyInfo& c) { told.push_back(c); });
    page.show();
    QLineEdit* name = child<QLineEdit>(&page, "1003");
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, "'s");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told.back().name, "Acme's");
    EXPECT_EQ(told.back().url, "http://a/");
    store::Result row = query(std::string("select CompanyName,URL from ") + store::kSystemTable);
    EXPECT_EQ(row.first().text(0), "Acme's");
    EXPECT_EQ(row.first().text(1), "http://a/");
    EXPECT_TRUE(boxes.shown().empty());

    breakAccount();
    QTest::keyClicks(child<QLineEdit>(&page, "1006"), "x");
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|权限修改失败！"});
    EXPECT_EQ(told.size(), 2u);
    boxes.clear();
    click(&page, "1007");
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|权限修改失败！"});
}

// --- own account ---------------------------------------------------------

TEST_F(ManagePage, OwnAccountDialogOpensWithTheCurrentName) {
    users::CEditUser dialog;
    loginAs("root", "r", 2, 2, users::Rights::all());
    dialog.show();
    EXPECT_EQ(child<QLineEdit>(&dialog, "1005")->text(), "root");
    EXPECT_FALSE(child<QLineEdit>(&dialog, "1005")->isEnabled());
    dialog.hide();
    type(&dialog, "1004", "typed before");
    loginAs("bob", "b", 1, 4);
    dialog.show();
    EXPECT_EQ(child<QLineEdit>(&dialog, "1005")->text(), "bob");
    EXPECT_TRUE(child<QLineEdit>(&dialog, "1005")->isEnabled());
    for (const char* id : {"1004", "1015", "1016"}) {
        EXPECT_TRUE(child<QLineEdit>(&dialog, id)->text().isEmpty()) << id;
        EXPECT_EQ(child<QLineEdit>(&dialog, id)->echoMode(), QLineEdit::Password) << id;
    }
}

TEST_F(ManagePage, OwnAccountDialogPaths) {
    users::LoginAttempt bob = users::checkLogin("bob", "b");
    ASSERT_EQ(bob.outcome, users::LoginOutcome::LoggedIn);
    users::setCurrentLogin(bob.state);
    users::CEditUser dialog;
    dialog.show();

    // Refused: the message, the focus on the field, the dialog stays.
    type(&dialog, "1004", "wrong");
    type(&dialog, "1015", "new");
    type(&dialog, "1016", "new");
    click(&dialog, "1");
    EXPECT_EQ(shown(), std::vector<std::string>{"原密码|原密码错误！"});
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(&dialog, "1004"));
    EXPECT_TRUE(dialog.isVisible());

    boxes.clear();
    type(&dialog, "1004", "b");
    type(&dialog, "1016", "neu");
    click(&dialog, "1");
    EXPECT_EQ(shown(), std::vector<std::string>{"新密码|两次输入的密码不一致！"});
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(&dialog, "1015"));

    // The current password as the new one, name unchanged: closes silently.
    boxes.clear();
    type(&dialog, "1015", "b");
    click(&dialog, "1");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.show();
    type(&dialog, "1005", "bobby");
    type(&dialog, "1004", "b");
    type(&dialog, "1015", "new");
    type(&dialog, "1016", "new");
    click(&dialog, "1");
    EXPECT_EQ(shown(), std::vector<std::string>{"提示|用户名和密码修改成功！"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(users::currentLogin()->name, "bobby");
    EXPECT_EQ(users::checkLogin("bobby", "new").outcome, users::LoginOutcome::LoggedIn);
    EXPECT_EQ(users::checkLogin("bob", "b").outcome, users::LoginOutcome::WrongPassword);
}

}  // namespace
