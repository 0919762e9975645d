/*
 * Tests an account against the database server and stores it, or drops the station's database with
 * it, telling the user the result through message boxes. Each action opens its own Session, so a
 * connection never outlives the call. Storing goes from connection to database creation to file to
 * process account, and a connection failure ends it before anything is saved. Dropping asks for
 * confirmation before it looks at the account at all.
 */
#include "credentials.h"

#include "credential_file.h"
#include "schema.h"
#include "session.h"

#include "platform/log.h"
#include "platform/message_box.h"

#include <string>

namespace store {

namespace {

using platform::BoxButton;
using platform::BoxButtons;
using platform::BoxIcon;

std::string cannotCreateText() { return "不能建立" + std::string(kDatabaseName) + "数据库"; }
std::string cannotUseText() { return "不能使用" + std::string(kDatabaseName) + "数据库"; }
constexpr const char* kWrongAccountText = "数据库密码与账号不对";
constexpr const char* kDropWarningText =
    "该操作会删除原数据库中的所有数据，仅作软件更新时使用！\r\n\r\n           执行该操作之前请做好数据备份！";
constexpr const char* kDropWarningCaption = "警告！";
constexpr const char* kMissingAccountText = "请输入数据库用户名和密码";
constexpr const char* kDroppedText = "成功删除数据库！";
constexpr const char* kDropFailedText = "删除数据库失败！";
constexpr const char* kDropWrongAccountText = "数据库密码与账号错误";

void notify(const std::string& text, const char* caption, BoxIcon icon = BoxIcon::Information) {
    platform::messageBoxes().show(text, caption, icon, BoxButtons::Ok);
}

}  // namespace

StoreOutcome storeCredentials(const Account& account, const std::function<void()>& beforeRejectionNotice,
                              DatabaseCheck check, std::string* reason) {
    // Lets each failure exit fill the optional reason and name its outcome in one statement.
    // NotSaved does not pass through here, so reason is left untouched in that case.
    auto failed = [&](StoreOutcome outcome, const std::string& error) {
        if (reason) *reason = error;
        return outcome;
    };
    Session session;
    if (!session.connect(account)) {
        // Runs for a refused account and for an unreachable server alike, before the two cases are
        // told apart.
        if (beforeRejectionNotice) beforeRejectionNotice();
        if (session.connectFailure() == ConnectFailure::AccountRefused) {
            notify(kWrongAccountText, kConnectionErrorCaption);
            return failed(StoreOutcome::Rejected, session.lastError());
        }
        platform::logLine("database server cannot be reached: " + session.lastError());
        notify(kServerUnreachableText + session.lastError(), kConnectionErrorCaption, BoxIcon::Warning);
        return failed(StoreOutcome::Unreachable, session.lastError());
    }
    // Doubles as the failure flag: it stays empty when the database was created and selected. It
    // holds a copy of the error text, so it can still be used after the session is closed.
    std::string databaseError;
    if (!schema::createDatabase(session)) {
        databaseError = session.lastError();
        platform::logLine("cannot create " + databaseName() + ": " + databaseError);
        notify(cannotCreateText(), kConnectionErrorCaption);
    } else if (!session.exec(useDatabaseStatement())) {
        databaseError = session.lastError();
        platform::logLine("cannot use " + databaseName() + ": " + databaseError);
        notify(cannotUseText(), kConnectionErrorCaption);
    }
    session.close();
    // With Advise the user has seen the message by now and the account is stored all the same.
    // With Require the function leaves here, before the file or the process's account is changed.
    if (!databaseError.empty() && check == DatabaseCheck::Require)
        return failed(StoreOutcome::DatabaseUnusable, databaseError);

    const std::string path = credentialFilePath();
    const bool written = writeCredentialFile(path, account);
    if (!written) platform::logLine("cannot write " + path);
    // Done even when the file could not be written: after NotSaved the running process works with
    // the new account, while the file does not hold it.
    setAccount(account);
    return written ? StoreOutcome::Stored : StoreOutcome::NotSaved;
}

DropOutcome dropStationDatabase(const Account& account, const std::function<void()>& beforeRejectionNotice) {
    if (platform::messageBoxes().show(kDropWarningText, kDropWarningCaption, BoxIcon::Warning,
                                      BoxButtons::OkCancel) != BoxButton::Ok) {
        return DropOutcome::Cancelled;
    }
    if (account.user.empty() || account.password.empty()) {
        notify(kMissingAccountText, platform::kNoticeCaption);
        return DropOutcome::MissingAccount;
    }
    Session session;
    if (!session.connect(account)) {
        // Unlike storeCredentials, this makes no difference between a refused account and an
        // unreachable server: both show the same text and return Rejected.
        if (beforeRejectionNotice) beforeRejectionNotice();
        notify(kDropWrongAccountText, kConnectionErrorCaption);
        return DropOutcome::Rejected;
    }
    schema::createDatabase(session);
    session.exec(useDatabaseStatement());
    // Only this statement decides between Dropped and DropFailed; the results of the two preparing
    // steps are not looked at.
    const bool dropped = session.exec(schema::dropDatabaseStatement());
    notify(dropped ? kDroppedText : kDropFailedText, platform::kNoticeCaption);
    return dropped ? DropOutcome::Dropped : DropOutcome::DropFailed;
}

}  // namespace store
