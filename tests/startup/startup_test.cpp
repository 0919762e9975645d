// The desktop start-up sequence with scripted message boxes and dialogs
// standing in for the operator, against the fixture's server.
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/users.h"
#include "support/widgets.h"

#include "admin/initial_root_password.h"
#include "admin/login.h"
#include "admin/views/CUserLogin.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "station/startup.h"
#include "store/credential_file.h"
#include "store/credentials.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <cstdio>
#include <fstream>

namespace {

using namespace test_support;
using platform::BoxIcon;

// Any stat failure counts as absent, and a directory counts as present just like a file.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string home() { return platform::stationDirectory(); }
std::string credentialPath() { return home() + "/data.kfg"; }
std::string iniPath() { return home() + "/ClemvorR.INI"; }

// Each test sets up hooks, rootChoice or loginPassword, calls station::runStartup(hooks), then
// reads the counters, the recorded boxes and the log. The hook lambdas capture the fixture, so
// what a test changes in it before the call is what they see during the call.
class Startup : public ::testing::Test {
protected:
    // State an earlier test could have left behind (installed account, login, password variable,
    // password file, INI) is cleared first, so that it cannot answer in place of the hook under
    // test.
    void SetUp() override {
        test_support::qtApp();
        freshUserDatabase();
        // The start-up then meets a server without the station's database and has to create it,
        // root user included.
        sql("drop database " + store::databaseName());
        store::clearAccount();
        users::clearCurrentLogin();
        ::unsetenv(users::kRootPasswordVariable);
        std::remove(users::rootPasswordFilePath().c_str());
        std::remove(iniPath().c_str());
        // With a valid stored account the start-up goes past the credential dialog. Tests about
        // that dialog remove or spoil this file.
        ASSERT_TRUE(store::writeCredentialFile(credentialPath(), testAccount()));
        platform::setMessageBoxes(&boxes);

        // Every hook counts its calls; the login logs in directly.
        hooks.credentialDialog = [this] {
            ++credentialDialogs;
            return false;
        };
        hooks.rootPasswordDialog = [this]() -> std::optional<std::string> {
            ++rootDialogs;
            return rootChoice;
        };
        // Stands in for the login dialog: it reads the offered names first, then checks "root"
        // with loginPassword. Only a LoggedIn outcome sets the current login; any other returns
        // false, which the start-up takes as a cancelled login.
        hooks.loginDialog = [this](const users::RootPasswordSource& source) {
            ++loginDialogs;
            users::LoginList list = users::prepareLoginList(source);
            listed = list.names;
            users::LoginAttempt a = users::checkLogin("root", loginPassword);
            if (a.outcome != users::LoginOutcome::LoggedIn) return false;
            users::setCurrentLogin(a.state);
            return true;
        };
        // The context is copied so that a test can look at it after runStartup has returned. The 0
        // becomes the program's exit code.
        hooks.mainWindow = [this](const station::DesktopContext& c) {
            ++mainWindows;
            context = c;
            return 0;
        };
    }
    void TearDown() override {
        // The message box pointer is global and boxes is a member, so the pointer has to go before
        // the fixture is destroyed.
        platform::setMessageBoxes(nullptr);
        ::unsetenv(users::kRootPasswordVariable);
        store::setAccount(testAccount());
    }
    // Joins caption and text with "|", so that one comparison checks wording, order and number of
    // the boxes.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& b : boxes.shown()) out.push_back(b.caption + "|" + b.text);
        return out;
    }
    bool logged(const std::string& part) const { return log.contains(part); }

    platform::ScriptedMessageBoxes boxes;
    station::DesktopHooks hooks;
    // The two passwords match, so the login succeeds with the root user just created. A test that
    // changes where root's password comes from must change loginPassword too.
    std::optional<std::string> rootChoice = "chosen-pw";
    std::string loginPassword = "chosen-pw";
    // Nothing resets the counters within a test, so they add up over several runStartup calls.
    int credentialDialogs = 0, rootDialogs = 0, loginDialogs = 0, mainWindows = 0;
    std::vector<std::string> listed;
    station::DesktopContext context;
    test_support::LogCapture log;
};

TEST_F(Startup, SecondCopyIsRefusedAndTheFirstKeepsItsLock) {
    // Both holders live in one process here, so the lock has to conflict within a process; a POSIX
    // record lock, which belongs to the process, would let the second one in.
    platform::InstanceLock first(home());
    ASSERT_TRUE(first.acquired());
    EXPECT_EQ(station::runStartup(hooks), station::kExitAlreadyRunning);
    // The number is pinned on its own: the comparison with the constant would still pass after a
    // renumbering.
    EXPECT_EQ(station::kExitAlreadyRunning, 4);
    EXPECT_EQ(shown(), std::vector<std::string>{"TORLAX|程序已经在运行，请勿重复登录"});
    EXPECT_EQ(boxes.shown()[0].icon, BoxIcon::Information);
    EXPECT_EQ(credentialDialogs + rootDialogs + loginDialogs + mainWindows, 0);
    EXPECT_TRUE(first.acquired());
    // A new attempt asks the lock itself, and so shows that the refused start did not release it
    // on its way out.
    platform::InstanceLock third(home());
    EXPECT_FALSE(third.acquired()) << "the first copy still holds the station";
    EXPECT_TRUE(exists(credentialPath()));
}

TEST_F(Startup, ALockFileThatCannotBeCreatedEndsWithFiveAndThePath) {
    const std::string lockPath = home() + "/.torlax.lock";
    std::remove(lockPath.c_str());
    // Opening a directory for writing fails for root as well, which permission bits would not
    // achieve. The system's error text is then known: "Is a directory".
    ASSERT_EQ(::mkdir(lockPath.c_str(), 0755), 0);  // a directory in its place
    // The code is kept so that the directory can be removed before the checks; a failed ASSERT
    // would otherwise leave it in the way of later tests.
    const int code = station::runStartup(hooks);
    ::rmdir(lockPath.c_str());
    EXPECT_EQ(code, station::kExitLockFailed);
    EXPECT_EQ(station::kExitLockFailed, 5);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, std::string(platform::kLockFailedText) + lockPath + ": Is a directory");
    EXPECT_EQ(boxes.shown()[0].text.find(platform::kAlreadyRunningText), std::string::npos);
    EXPECT_EQ(credentialDialogs + rootDialogs + loginDialogs + mainWindows, 0);
    EXPECT_TRUE(exists(credentialPath()));
}

TEST_F(Startup, FullRunCreatesRootFromTheChoiceAndHandsOverToTheMainWindow) {
    // XQV=1 is what turns stagingEnabled on. Without the INI the flag is false, as the next test
    // checks.
    platform::ProfileFile(iniPath()).writeInt("Config", "XQV", 1);
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(credentialDialogs, 0);
    EXPECT_EQ(rootDialogs, 1) << "asked once, before the login";
    EXPECT_EQ(loginDialogs, 1);
    // The list already holds root when the login hook reads it, so the user is created before the
    // login opens.
    EXPECT_EQ(listed, std::vector<std::string>{"root"});
    EXPECT_TRUE(users::verifyPassword("chosen-pw", storedHash("root")));
    ASSERT_EQ(mainWindows, 1);
    EXPECT_EQ(context.stationDirectory, home());
    EXPECT_EQ(context.settingsFile, iniPath());
    EXPECT_TRUE(context.stagingEnabled);
    EXPECT_EQ(users::currentLogin()->name, "root");
    // The installed account is the stored one.
    EXPECT_EQ(store::installedAccount(), testAccount());
    // The lock is released when the start-up returns.
    platform::InstanceLock after(home());
    EXPECT_TRUE(after.acquired());
}

TEST_F(Startup, MainWindowExitCodeIsTheProgramsAndStagingDefaultsOff) {
    // 7 differs from the fixture hook's 0, so the result can only have come from this hook.
    hooks.mainWindow = [this](const station::DesktopContext& c) {
        context = c;
        return 7;
    };
    EXPECT_EQ(station::runStartup(hooks), 7);
    EXPECT_FALSE(context.stagingEnabled);
}

TEST_F(Startup, InstallationSettingsGiveTheRootPassword) {
    ::setenv(users::kRootPasswordVariable, "env-pw", 1);
    // Root is created with the variable's password, so the scripted login has to use the same one.
    loginPassword = "env-pw";
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(rootDialogs, 0);
    EXPECT_EQ(mainWindows, 1);
    EXPECT_TRUE(users::verifyPassword("env-pw", storedHash("root")));

    // The file, on another fresh database, is used and removed.
    ::unsetenv(users::kRootPasswordVariable);
    // A database that already has root would not need the file, hence the second drop. The
    // variable is unset before it so that the file is the only source left.
    sql("drop database " + store::databaseName());
    {
        std::ofstream f(users::rootPasswordFilePath());
        // The hash is checked against "file-pw" below, so the line end must not become part of the
        // password.
        f << "file-pw\n";
    }
    loginPassword = "file-pw";
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(rootDialogs, 0);
    EXPECT_EQ(mainWindows, 2);
    EXPECT_TRUE(users::verifyPassword("file-pw", storedHash("root")));
    EXPECT_FALSE(exists(users::rootPasswordFilePath()));
    EXPECT_FALSE(logged("file-pw")) << "the password is never logged";
}

TEST_F(Startup, DecliningTheRootPasswordEnds) {
    // An empty optional is the operator declining: the start ends with 0 before any login, and no
    // user is stored.
    rootChoice.reset();
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(rootDialogs, 1);
    EXPECT_EQ(loginDialogs, 0);
    EXPECT_EQ(mainWindows, 0);
    EXPECT_EQ(userCount(), 0);
}

TEST_F(Startup, CancelledLoginEnds) {
    // Root still gets "chosen-pw", so the login hook fails its check and returns false, the same
    // answer as a cancel.
    loginPassword = "wrong";
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(loginDialogs, 1);
    EXPECT_EQ(mainWindows, 0);
    EXPECT_FALSE(users::currentLogin());
}

TEST_F(Startup, MissingCredentialFileAsksForTheAccount) {
    std::remove(credentialPath().c_str());
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(credentialDialogs, 1);
    EXPECT_EQ(loginDialogs, 0) << "cancelled: the program ends";

    // Now the hook stores the account and returns true, as a completed dialog would, and the start
    // goes on. The counter moves from 1 to 2.
    hooks.credentialDialog = [this] {
        ++credentialDialogs;
        return store::storeCredentials(testAccount()) == store::StoreOutcome::Stored;
    };
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(credentialDialogs, 2);
    EXPECT_EQ(mainWindows, 1);
    EXPECT_TRUE(exists(credentialPath()));
}

TEST_F(Startup, RefusedOrUnreadableStoredAccountDeletesTheFile) {
    const std::vector<std::function<void()>> spoil = {
        [] {
            // This file is well formed and only the server can refuse it; the two cases below
            // damage the file itself.
            ASSERT_TRUE(store::writeCredentialFile(credentialPath(), {testAccount().user, "wrong"}));
        },
        [] {
            std::ofstream f(credentialPath(), std::ios::binary | std::ios::trunc);
            f << "abcd";  // shorter than the trailer
        },
        [] {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile(credentialPath(), bytes));
            // One flipped bit leaves the length as it was, so a length check alone would accept
            // the file.
            bytes.back() ^= 1;  // the trailer no longer matches
            std::ofstream f(credentialPath(), std::ios::binary | std::ios::trunc);
            f << bytes;
        },
    };
    for (const auto& s : spoil) {
        // shown() is compared as a whole, so boxes of the round before must go. The file is
        // written anew because that round's start deleted it.
        boxes.clear();
        ASSERT_TRUE(store::writeCredentialFile(credentialPath(), testAccount()));
        s();
        EXPECT_EQ(station::runStartup(hooks), station::kExitAccountRejected);
        EXPECT_EQ(shown(), std::vector<std::string>{"提示|数据库帐号或密码错误,请重新验证!"});
        EXPECT_EQ(boxes.shown().at(0).icon, BoxIcon::Warning);
        EXPECT_FALSE(exists(credentialPath()));
        EXPECT_EQ(credentialDialogs + loginDialogs + mainWindows, 0);
    }
}

// A server that is down is no reason to forget the stored account.
TEST_F(Startup, UnreachableServerKeepsTheFileAndLetsTheOperatorRetry) {
    const std::string socket = test_support::env("MYSQL_UNIX_PORT");
    // Nothing listens at this path, so the connection fails at once while the real server keeps
    // running.
    const std::string down = test_support::workPath("down.sock");
    ::setenv("MYSQL_UNIX_PORT", down.c_str(), 1);
    boxes.script({platform::BoxButton::Cancel});
    EXPECT_EQ(station::runStartup(hooks), station::kExitDatabaseUnreachable);
    ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    EXPECT_EQ(boxes.shown()[0].text.rfind(store::kServerUnreachableText, 0), 0u) << boxes.shown()[0].text;
    EXPECT_NE(boxes.shown()[0].text.find("Can't connect to local server"), std::string::npos)
        << "the server's error text";
    EXPECT_EQ(boxes.shown()[0].buttons, platform::BoxButtons::RetryCancel);
    EXPECT_EQ(store::readCredentialFile(credentialPath()), testAccount()) << "the account is kept";
    EXPECT_EQ(loginDialogs + mainWindows, 0);

    // The server comes up while the box is open: Retry goes on with the start.
    struct ServerComesUp final : platform::MessageBoxes {
        using MessageBoxes::show;
        std::string socket;
        int shown = 0;
        // The right socket is put back while the box is still "open", so the attempt after Retry
        // finds the server. One box in total shows that a single retry was enough.
        platform::BoxButton show(const platform::BoxRequest&) override {
            ++shown;
            ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
            return platform::BoxButton::Retry;
        }
    } comesUp;
    comesUp.socket = socket;
    platform::setMessageBoxes(&comesUp);
    ::setenv("MYSQL_UNIX_PORT", down.c_str(), 1);
    EXPECT_EQ(station::runStartup(hooks), 0);
    ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    EXPECT_EQ(comesUp.shown, 1);
    EXPECT_EQ(mainWindows, 1);
    EXPECT_TRUE(exists(credentialPath()));
}

TEST_F(Startup, WithoutAMainWindowTheStartEndsAfterTheLogin) {
    hooks.mainWindow = nullptr;
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(loginDialogs, 1);
    EXPECT_TRUE(logged("main window is not built yet"));
}

TEST_F(Startup, TheStationsOwnDialogs) {
    // The real root password and login dialogs, driven as an operator would.
    hooks.rootPasswordDialog = nullptr;
    hooks.loginDialog = nullptr;
    std::vector<std::string> seen;
    // runStartup blocks inside the dialogs' own event loops, so the operator is a timer callback
    // that posts itself again every 10 ms until a modal widget is up.
    std::function<void()> operate = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(10, operate);
            return;
        }
        auto edit = [&](const char* id) { return modal->findChild<QLineEdit*>(id); };
        auto button = [&](const char* id) { return modal->findChild<QPushButton*>(id); };
        // "133" is the login dialog; any other modal widget is taken for the root password dialog.
        if (modal->objectName() == "133") {
            if (!button("1")->isEnabled()) {  // the names are still being read
                QTimer::singleShot(10, operate);
                return;
            }
            seen.push_back("login");
            auto* list = modal->findChild<QComboBox*>(QString::number(users::ids::CUserLogin::kUsers));
            EXPECT_EQ(list->currentText(), "root");
            edit("1004")->setText("Typed-pw");
            button("1")->click();
            // The login is the last dialog. Without a new timer nothing calls operate, a local of
            // this test, after the test has ended.
            return;
        }
        seen.push_back("root password");
        edit("1004")->setText("Typed-pw");
        edit("1005")->setText("Typed-pw");
        button("1")->click();
        // Posted again after the click because the login dialog follows.
        QTimer::singleShot(10, operate);
    };
    QTimer::singleShot(0, operate);
    EXPECT_EQ(station::runStartup(hooks), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"root password", "login"}));
    EXPECT_EQ(mainWindows, 1);
    ASSERT_TRUE(users::currentLogin());
    EXPECT_EQ(users::currentLogin()->name, "root");
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
