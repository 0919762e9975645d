// The COM port list of the line dialogs: the COM<n> entries of the port
// directory in numeric order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace admin {

inline constexpr const char* kNoPortNamesText = "无法获取串口名";
inline constexpr const char* kNoPortEntry = "无串口";

// Empty optional when the port directory cannot be read.
std::optional<std::vector<std::string>> comPortNames();

// What the dialogs' combo box gets: the names, or the single entry "无串口".
// Shows "无法获取串口名" (the application's name as caption) when the
// directory cannot be read.
std::vector<std::string> comComboEntries();

// The number of "COM%d"; 0 when the text is not of that form.
int comNumber(const std::string& name);

}  // namespace admin
