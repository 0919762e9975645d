/*
 * Clicks through the login dialog against a live database server, with scripted answers standing
 * in for the message boxes. Each test starts without the station's database, a credential file or
 * an installed account. It types an account where it needs one, presses buttons and then checks
 * the dialog, the credential file, the server or the boxes that were raised. An answer to a box
 * has to be scripted before the press that raises it, because the checks follow the click
 * directly.
 */
#include "support/database.h"
#include "support/widgets.h"

#include "store/credential_file.h"
#include "store/views/sql_login_dialog.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

namespace {

namespace login_ids = store::ids::CSqlLogin;
using platform::BoxButton;
using test_support::testAccount;

class SqlLoginDialog : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setMessageBoxes(&boxes_);
        // A failed ASSERT inside the helper only returns from the helper; the wrapper ends SetUp
        // too, so no dialog is shown over a server that was not reset.
        ASSERT_NO_FATAL_FAILURE(test_support::beforeFirstStart());
        dialog_.show();
        // Lets the events of the first show run, so that sizes and visibility are settled before a
        // test reads them.
        QApplication::processEvents();
    }
    void TearDown() override {
        dialog_.hide();
        // SetUp handed out a pointer to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        platform::setMessageBoxes(nullptr);
        // The installed account belongs to the process, not to the dialog; without this a
        // successful login would carry over into later tests.
        store::clearAccount();
    }

    template <class T>
    T* control(int id) {
        return test_support::child<T>(&dialog_, id);
    }
    void type(const store::Account& account) {
        control<QLineEdit>(login_ids::kUser)->setText(QString::fromStdString(account.user));
        control<QLineEdit>(login_ids::kPassword)->setText(QString::fromStdString(account.password));
    }
    void press(int id) { control<QPushButton>(id)->click(); }

    QApplication& app_ = test_support::qtApp();  // before the dialog
    platform::ScriptedMessageBoxes boxes_;
    store::CSqlLogin dialog_;
};

TEST_F(SqlLoginDialog, ControlsCarryTheirNumbers) {
    EXPECT_EQ(dialog_.windowTitle(), "数据库登录");
    EXPECT_EQ(control<QLineEdit>(login_ids::kPassword)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QPushButton>(login_ids::kOkButton)->text(), "确定");
    EXPECT_EQ(control<QPushButton>(login_ids::kCancelButton)->text(), "取消");
    EXPECT_EQ(control<QPushButton>(login_ids::kExpandButton)->text(), "……");
    EXPECT_EQ(control<QPushButton>(login_ids::kDropButton)->text(), "删除\n旧数据库");
}

TEST_F(SqlLoginDialog, ExpandButtonAlternatesTheWidth) {
    EXPECT_EQ(dialog_.size(), QSize(210, 145));
    auto* drop = control<QPushButton>(login_ids::kDropButton);
    EXPECT_FALSE(drop->isVisible());
    // The collapsed window is 210 wide at opening and 220 after a toggle, so a left edge of 220 or
    // more lies beyond both.
    EXPECT_GE(drop->geometry().left(), 220) << "outside the collapsed window";
    // Collapsing does not lead back to the opening size: 210x145 grows to 310x149 and then shrinks
    // to 220x149. Two rounds show that the alternation holds.
    const QSize sequence[] = {{310, 149}, {220, 149}, {310, 149}, {220, 149}};
    for (const auto& size : sequence) {
        press(login_ids::kExpandButton);
        EXPECT_EQ(dialog_.size(), size);
        EXPECT_EQ(drop->isVisible(), size.width() == 310);
        if (size.width() == 310) {
            EXPECT_LE(drop->geometry().right(), 310);
        }
    }
    // The four presses above end collapsed, so this fifth one expands the dialog; hiding it in
    // that state is what makes the next check meaningful.
    press(login_ids::kExpandButton);
    dialog_.hide();
    dialog_.show();
    EXPECT_EQ(dialog_.size(), QSize(210, 145)) << "every opening starts collapsed";
    // Expanding on the first press shows that reopening reset the toggle as well as the size.
    press(login_ids::kExpandButton);
    EXPECT_EQ(dialog_.size(), QSize(310, 149));
}

TEST_F(SqlLoginDialog, OkWithAWorkingAccountStoresItAndEnds) {
    type(testAccount());
    press(login_ids::kOkButton);
    EXPECT_EQ(dialog_.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(store::readCredentialFile(), testAccount());
    EXPECT_EQ(store::installedAccount(), testAccount());
    // SetUp dropped the database, so finding it now means that the OK button created it.
    EXPECT_TRUE(test_support::databaseExists(store::databaseName()));
}

TEST_F(SqlLoginDialog, OkWithAWrongAccountStaysOpenWithThePasswordSelected) {
    type(test_support::wrongAccount());
    press(login_ids::kOkButton);
    // A QDialog that was never finished also has the result Rejected (0), so the visibility check
    // below is the one that tells this case from a cancel.
    EXPECT_NE(dialog_.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"数据库密码与账号不对"}));
    auto* password = control<QLineEdit>(login_ids::kPassword);
    // The wrong password ends in an added "x" and so is never empty; equal texts therefore mean a
    // real selection, which the next keystroke replaces.
    EXPECT_EQ(password->selectedText(), password->text());
    // The dialog's own focusWidget() is asked because hasFocus() would also need the window to be
    // active.
    EXPECT_EQ(dialog_.focusWidget(), password);
}

TEST_F(SqlLoginDialog, CancelEndsWithCancel) {
    // A working account is typed first, so the missing file below is due to the cancel and not to
    // a refused login.
    type(testAccount());
    press(login_ids::kCancelButton);
    EXPECT_EQ(dialog_.result(), QDialog::Rejected);
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath()));
}

TEST_F(SqlLoginDialog, DropActionConfirmsAndStaysOpen) {
    type(testAccount());
    press(login_ids::kExpandButton);
    {
        // The database is made here because SetUp removed it; the block ends this session before
        // the dialog is asked to drop anything.
        store::Session s;
        ASSERT_TRUE(s.connect(testAccount()));
        ASSERT_TRUE(store::schema::createDatabase(s));
    }
    boxes_.script({BoxButton::Cancel});
    press(login_ids::kDropButton);
    EXPECT_TRUE(test_support::databaseExists(store::databaseName()));
    EXPECT_EQ(boxes_.shown().size(), 1u);

    // Forgets the cancelled confirmation, so the texts below count from this press: 0 is the new
    // confirmation, 1 the success notice.
    boxes_.clear();
    boxes_.script({BoxButton::Ok});
    press(login_ids::kDropButton);
    EXPECT_FALSE(test_support::databaseExists(store::databaseName()));
    ASSERT_EQ(boxes_.texts().size(), 2u);
    EXPECT_EQ(boxes_.texts()[1], "成功删除数据库！");
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_FALSE(std::filesystem::exists(store::credentialFilePath())) << "the drop action writes no file";
}

TEST_F(SqlLoginDialog, DropActionWithAWrongAccountSelectsThePassword) {
    type(test_support::wrongAccount());
    press(login_ids::kExpandButton);
    boxes_.script({BoxButton::Ok});
    press(login_ids::kDropButton);
    // The last text is taken because the confirmation comes before it.
    EXPECT_EQ(boxes_.texts().back(), "数据库密码与账号错误");
    auto* password = control<QLineEdit>(login_ids::kPassword);
    EXPECT_EQ(password->selectedText(), password->text());
    EXPECT_EQ(dialog_.focusWidget(), password);
}

TEST_F(SqlLoginDialog, DropActionWithAnEmptyPasswordAsksForIt) {
    // The user name is filled in, so the empty password alone is enough to bring up this message.
    type({testAccount().user, ""});
    press(login_ids::kExpandButton);
    boxes_.script({BoxButton::Ok});
    press(login_ids::kDropButton);
    EXPECT_EQ(boxes_.texts().back(), "请输入数据库用户名和密码");
}

}  // namespace
