// The initial password of the built-in account "root", a setting of the
// installation read at the first start (when the user table is empty):
//
//   1. the environment variable TORLAX_ROOT_PASSWORD, when set and not empty;
//   2. else the first line of the file "root_password" in the station
//      directory, when it exists and the line is not empty. Once the account
//      has been created from it the station deletes the file, so the password
//      does not stay on disk in the clear.
//
// With neither, the first start asks the operator to choose the password.
#pragma once

#include <optional>
#include <string>

namespace users {

inline constexpr const char* kRootPasswordVariable = "TORLAX_ROOT_PASSWORD";
inline constexpr const char* kRootPasswordFileName = "root_password";

struct InitialRootPassword {
    std::string password;
    std::string sourceFile;  // the file it came from; empty for the variable
};

// <station directory>/root_password
std::string rootPasswordFilePath();

// The configured initial password; empty when the installation sets none.
std::optional<InitialRootPassword> configuredRootPassword();

// Removes the setting's file after use (nothing for the variable); false when
// a file is left behind.
bool retireRootPasswordSource(const InitialRootPassword& used);

// The first start's dialog when the installation sets no password: the
// password typed twice. The message for a refused choice (the add-user
// dialog's texts), empty when it is acceptable.
inline constexpr const char* kRootPasswordCaption = "设置root密码";
std::optional<std::string> rootPasswordProblem(const std::string& password, const std::string& repetition);

}  // namespace users
