/*
 * Keeps one on/off choice in an INI file in the station directory, set up anew for each access.
 */
#include "chart_settings.h"

#include "platform/paths.h"
#include "platform/profile_file.h"

#include <string>

namespace reports {

namespace {

constexpr const char* kSection = "Config";

platform::ProfileFile settingsFile() {
    return platform::ProfileFile(platform::stationDirectory() + "/ClemvorR.INI");
}

}  // namespace

// A stored value other than 1 reads as off.
bool readChartAutoRange() { return settingsFile().readInt(kSection, kChartAutoRangeKey, 0) == 1; }

bool writeChartAutoRange(bool on) {
    return settingsFile().writeInt(kSection, kChartAutoRangeKey, on ? 1 : 0);
}

}  // namespace reports
