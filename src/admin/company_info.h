// The company name and web address of the system row, edited on the user
// management page and shown by the main window's title banner.
#pragma once

#include <string>

namespace users {

// Shown when the system row cannot be written (the page's one failure text).
inline constexpr const char* kRightsChangeFailedText = "权限修改失败！";

// Stores both texts (bound parameters) in every system row; false when the
// session or the statement failed.
bool storeCompanyInfo(const std::string& companyName, const std::string& url);

}  // namespace users
