// User levels (the User_Right column) and the texts that name them.
#pragma once

#include <string>

namespace users {

inline constexpr int kVisitorLevel = 0;      // "访客"
inline constexpr int kUserLevel = 1;         // "用户"
inline constexpr int kSystemAdminLevel = 2;  // only the built-in account

// The built-in account: every right, never listed, renamed or deleted.
inline constexpr const char* kRootName = "root";

// True for "root" in any letter case, which the server takes for the built-in
// account's name: no other account may take it, or it would pass for the
// built-in one at the next login.
bool takesRootName(const std::string& name);

// Width of the User_Name column in characters.
inline constexpr std::size_t kUserNameWidth = 16;

// Tag after the user name in the status bar, the level as the dialogs name
// it: "[访客]", "[用户]", "[系统管理员]", "[未知]" for any other level. (Level 1
// was once labelled "[管理员]", which a limited user is not.)
std::string levelLabel(int level);

// The status bar's user text: "当前用户:<name><tag>".
std::string currentUserText(const std::string& name, int level);

// What a User_Name column keeps of a typed name: the first 16 characters,
// without trailing blanks. Longer names are cut, not refused.
std::string storedUserName(const std::string& typed);

}  // namespace users
