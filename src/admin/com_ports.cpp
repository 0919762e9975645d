/*
 * Lists the serial ports found in the port directory and prepares them for the dialogs' combo box.
 * Names are turned into numbers for checking and sorting and then built again from the numbers.
 */
#include "com_ports.h"

#include "admin_context.h"

#include "platform/paths.h"

#include <dirent.h>
#include <algorithm>
#include <cstdio>

namespace admin {

std::optional<std::vector<std::string>> comPortNames() {
    DIR* dir = ::opendir(platform::portDirectory().c_str());
    if (!dir) return std::nullopt;
    std::vector<int> numbers;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names that survive the way to a number and back are kept: "COM03" gives 3, which
        // reads "COM3", and is dropped.
        if (name.size() > 3 && name.size() <= 8 && name.rfind("COM", 0) == 0 && comNumber(name) > 0 &&
            "COM" + std::to_string(comNumber(name)) == name)
            numbers.push_back(comNumber(name));
    }
    ::closedir(dir);
    // Sorted as numbers, so COM10 follows COM2.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> names;
    names.reserve(numbers.size());
    for (int n : numbers) names.push_back("COM" + std::to_string(n));
    return names;
}

std::vector<std::string> comComboEntries() {
    std::optional<std::vector<std::string>> names = comPortNames();
    if (!names) platform::messageBoxes().show(kNoPortNamesText, kApplicationCaption);
    if (!names || names->empty()) return {kNoPortEntry};
    return *names;
}

int comNumber(const std::string& name) {
    int n = 0;
    char rest = 0;
    // %c catches trailing text: "COM3x" fills two fields and gives 0.
    if (std::sscanf(name.c_str(), "COM%d%c", &n, &rest) != 1 || n < 0) return 0;
    return n;
}

}  // namespace admin
