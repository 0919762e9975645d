// User rows as the user management page and the add-user dialog change them.
// Names and passwords reach the server only as bound parameters; a row is
// picked by its exact name (the server alone would take "Bob" for "bob").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace users {

// Caption of the add-user dialog's messages: the application's name.
inline constexpr const char* kApplicationCaption = "TORLAX";

inline constexpr const char* kEmptyNameText = "用户名不能为空！";
inline constexpr const char* kEmptyPasswordText = "密码不能为空！";
inline constexpr const char* kPasswordMismatchText = "两次密码输入不一致！";
inline constexpr const char* kUserAddedText = "用户添加成功！";
inline constexpr const char* kUserAddFailedText = "用户添加失败！";
// "用户名  %s  已经存在！"
std::string userExistsText(const std::string& name);

inline constexpr const char* kRootNotDeletableText = "root用户不能删除！";
inline constexpr const char* kDeleteCaption = "注意！";
inline constexpr const char* kDeletedText = "删除成功！";
inline constexpr const char* kNotDeletedText = "未删除成功！";
// "确定删除用户: %s ？"
std::string confirmDeleteText(const std::string& name);

// Every user name except "root", in table order; empty without a database.
std::vector<std::string> managedUserNames();
// The same; nothing when the session or the statement failed.
std::optional<std::vector<std::string>> readManagedUserNames();

// The level of the named user; empty when there is no such row or no database.
std::optional<int> userLevel(const std::string& name);

struct NewUser {
    std::string name, password, confirmation;
    int level = 1;
};

enum class AddOutcome { Added, EmptyName, EmptyPassword, Mismatch, Exists, Failed, NoDatabase };

struct AddResult {
    AddOutcome outcome = AddOutcome::NoDatabase;
    std::string name;     // as stored (cut to the column's width)
    std::string message;  // what the dialog shows; empty for NoDatabase
};

// The add-user dialog's OK: the checks in order (empty name, empty password,
// confirmation, a user of that name, compared as the server compares names),
// then the row with the password's hash.
AddResult addUser(const NewUser& user);

enum class DeleteOutcome { Deleted, RootRefused, Failed, NoDatabase };

// Deletes the named user's row; "root" is refused.
DeleteOutcome deleteUser(const std::string& name);

}  // namespace users
