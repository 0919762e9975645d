/*
 * Decides what OK does to the logged-in user's own name and password. The form is compared with
 * the current login, the checks for that case run in a fixed order, and the first one that fails
 * comes back as a message with the field to focus. Only a form that passes reaches the database,
 * in one update by row id. The audit rows and the login state come after that update, so a failed
 * one leaves both alone.
 */
#include "own_account.h"

#include "login_state.h"
#include "password_hash.h"
#include "user_accounts.h"
#include "user_levels.h"

#include "platform/message_box.h"
#include "store/audit.h"
#include "store/session.h"
#include "store/tables.h"

#include <optional>
#include <vector>

namespace users {

namespace {

using Kind = OwnAccountResult::Kind;
using Field = OwnAccountField;

OwnAccountResult refuse(std::string text, std::string caption, Field focus) {
    return {Kind::Refused, std::move(text), std::move(caption), focus};
}

std::optional<OwnAccountResult> checkName(const std::string& name) {
    if (name.empty()) return refuse(kEmptyNameText, "用户名", Field::Name);
    if (takesRootName(name)) return refuse(userExistsText(name), "用户名", Field::Name);
    return std::nullopt;
}

std::optional<OwnAccountResult> checkOld(const OwnAccountForm& f, const LoginState& login) {
    if (f.oldPassword.empty()) return refuse("原密码不能为空！", "原密码", Field::OldPassword);
    if (!verifyPassword(f.oldPassword, login.passwordHash))
        return refuse("原密码错误！", "原密码", Field::OldPassword);
    return std::nullopt;
}

std::optional<OwnAccountResult> checkRepetition(const OwnAccountForm& f) {
    if (f.newPassword != f.repetition) return refuse("两次输入的密码不一致！", "新密码", Field::NewPassword);
    return std::nullopt;
}

// An empty optional leaves its column as it is. At least one must be set, or the statement would
// have no assignments.
struct Update {
    std::optional<std::string> name, hash;
    const char* success;
    const char* failure;
};

OwnAccountResult apply(LoginState login, const Update& u) {
    store::Session session;
    if (!session.open()) return {Kind::NoDatabase, {}, {}, Field::None};
    std::string sets;
    std::vector<store::Param> params;
    if (u.name) {
        sets = "User_Name=?";
        params.emplace_back(*u.name);
    }
    if (u.hash) {
        // Parameters are bound by position, so each column is added together with its value: a
        // change of both gives "User_Name=?,PassWord=?" with the name first.
        sets += sets.empty() ? "PassWord=?" : ",PassWord=?";
        params.emplace_back(*u.hash);
    }
    std::optional<std::uint64_t> changed =
        session.execBound("update " + std::string(store::kUserTable) + " set " + sets +
                              " where id=" + std::to_string(login.rowId),
                          params);
    // Zero changed rows is a failure too, for example when the row with this id is gone; the login
    // state must not move then.
    if (!changed || *changed == 0) return {Kind::Failed, u.failure, platform::kNoticeCaption, Field::None};
    // The password itself never goes into the trail, only that it changed.
    if (u.name)
        store::appendAudit(
            session, {login.name, store::audit::kRenameUser, "用户 " + login.name, login.name, *u.name});
    // After a rename this row carries the new name, while the rename row above carries the old
    // one.
    if (u.hash)
        store::appendAudit(session, {u.name ? *u.name : login.name, store::audit::kChangePassword,
                                     "用户 " + (u.name ? *u.name : login.name), "", ""});
    if (u.name) login.name = *u.name;
    if (u.hash) login.passwordHash = *u.hash;
    // The next old-password check runs against the hash in the login state, so it must follow the
    // stored one.
    setCurrentLogin(login);
    return {Kind::Changed, u.success, platform::kNoticeCaption, Field::None};
}

}  // namespace

OwnAccountResult changeOwnAccount(const OwnAccountForm& typed) {
    std::optional<LoginState> login = currentLogin();
    if (!login) return {Kind::NoDatabase, {}, {}, Field::None};
    OwnAccountForm f = typed;
    // root keeps its name (the dialog's field is disabled for it).
    f.name = login->name == kRootName ? login->name : storedUserName(f.name);
    const bool nameChanged = f.name != login->name;
    auto matchesCurrent = [&](const std::string& p) {
        return !p.empty() && verifyPassword(p, login->passwordHash);
    };

    // A new password equal to the current one does not count as a change: the form is then handled
    // as a plain rename, and the repetition is not looked at.
    if (nameChanged && !f.newPassword.empty() && !matchesCurrent(f.newPassword)) {
        if (auto r = checkName(f.name)) return *r;
        if (auto r = checkOld(f, *login)) return *r;
        if (auto r = checkRepetition(f)) return *r;
        std::string hash = hashPassword(f.newPassword);
        if (hash.empty())
            return {Kind::Failed, "用户名和密码修改失败！", platform::kNoticeCaption, Field::None};
        return apply(*login, {f.name, hash, "用户名和密码修改成功！", "用户名和密码修改失败！"});
    }
    if (nameChanged) {
        if (auto r = checkName(f.name)) return *r;
        if (auto r = checkOld(f, *login)) return *r;
        return apply(*login, {f.name, std::nullopt, "用户名修改成功！", "用户名修改失败！"});
    }
    // Name and password are both as before, so the old password is not asked for. An empty new
    // password never matches and goes on to the checks below.
    if (matchesCurrent(f.newPassword)) return {Kind::Unchanged, {}, {}, Field::None};
    if (auto r = checkOld(f, *login)) return *r;
    if (f.newPassword.empty()) return refuse("新密码不能为空！", "新密码", Field::NewPassword);
    if (auto r = checkRepetition(f)) return *r;
    std::string hash = hashPassword(f.newPassword);
    if (hash.empty()) return {Kind::Failed, "密码修改失败！", platform::kNoticeCaption, Field::None};
    return apply(*login, {std::nullopt, hash, "密码修改成功！", "密码修改失败！"});
}

}  // namespace users
