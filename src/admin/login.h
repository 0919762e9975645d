// What the login dialog does apart from its widgets: preparing the list of
// names (creating the database, the user table and, on the first start, the
// built-in account) and checking a login.
#pragma once

#include "initial_root_password.h"
#include "login_state.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace users {

inline constexpr const char* kLoginCaption = "用户登录";
inline constexpr const char* kChooseUserText = "请选择用户名!";
inline constexpr const char* kLoginNoDatabaseText = "数据库打开失败";
inline constexpr const char* kWrongPasswordText = "输入密码错误，请重试";
inline constexpr const char* kWrongPasswordCaption = "登陆错误";

// Asked for the initial root password when the user table is empty: the
// installation's setting or the operator's choice; empty when neither is
// given (the account is then not created).
using RootPasswordSource = std::function<std::optional<InitialRootPassword>()>;

struct LoginList {
    bool connected = false;          // the server accepted the account
    bool rootCreated = false;        // the table was empty and root was added
    bool rootMissing = false;        // the table was empty and no password was given
    bool rootNeeded = false;         // readLoginList: the table is empty
    std::vector<std::string> names;  // in list order (sortForList)
};

// The login dialog's opening: "Create Database if not exists", "use", the
// user table's creation, then every user's name; on an empty table the
// built-in account from `initialRootPassword`.
LoginList prepareLoginList(const RootPasswordSource& initialRootPassword);
// The same in two halves, for a dialog whose statements run off the UI
// thread while the password is asked on it: the names (rootNeeded on an
// empty table), then the built-in account from `initial` and the names again.
LoginList readLoginList();
LoginList createRootAccount(const std::optional<InitialRootPassword>& initial);

// The order of the login list: as the Chinese system's sorted lists, by the
// GBK bytes with ASCII letters compared without case (exact bytes break ties).
void sortForList(std::vector<std::string>& names);

enum class LoginOutcome { LoggedIn, NoDatabase, WrongPassword };

struct LoginAttempt {
    LoginOutcome outcome = LoginOutcome::NoDatabase;
    LoginState state;  // filled when LoggedIn
};

// Looks the chosen name up (bound parameter, exact letter case), checks the
// typed password against the row's hash and loads the rights. A missing row
// counts as a wrong password. Does not change the current login.
// A wrong password writes a "登录失败" row to the audit trail.
// `origin` goes before the audit row's object when the attempt comes from
// elsewhere than the desk (the web view's "网页视图 ").
LoginAttempt checkLogin(const std::string& name, std::string_view password, std::string_view origin = {});

// Makes a checked login the current one: the user logged in before (if any)
// logs out, each with its audit row.
void logIn(const LoginState& state);
// logIn in two halves for a page that keeps statements off the UI thread:
// the audit rows (the `previous` user's "注销", then the "登录") in the
// background, then setCurrentLogin(state) on the UI thread.
void logInRows(const std::optional<LoginState>& previous, const LoginState& state);
// The "注销" row of the current user (at "更改用户" and at exit); the login
// state stays, for the rows written after it.
void logOut();
// The "注销" row of the named user.
void logOutRow(const std::string& name);

}  // namespace users
