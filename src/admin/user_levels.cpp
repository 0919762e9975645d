/*
 * Stateless helpers that build the status bar's user text and judge typed names.
 */
#include "user_levels.h"

#include "store/sql_text.h"

namespace users {

std::string levelLabel(int level) {
    switch (level) {
        case kVisitorLevel: return "[访客]";
        case kUserLevel: return "[用户]";
        case kSystemAdminLevel: return "[系统管理员]";
        default: return "[未知]";
    }
}

std::string currentUserText(const std::string& name, int level) {
    return "当前用户:" + name + levelLabel(level);
}

// The lengths must match first; then setting bit 0x20 folds ASCII capitals, so 'R' (0x52) compares
// as 'r' (0x72).
bool takesRootName(const std::string& name) {
    const std::string root = kRootName;
    if (name.size() != root.size()) return false;
    for (std::size_t i = 0; i < root.size(); ++i)
        if ((name[i] | 0x20) != root[i]) return false;
    return true;
}

// Cutting comes before trimming, so a blank that the cut leaves at the end goes too; a name of
// blanks alone gives an empty string.
std::string storedUserName(const std::string& typed) {
    std::string name = store::truncateChars(typed, kUserNameWidth);
    // A char column drops trailing blanks when read back.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace users
