#include "station_settings.h"

#include "platform/profile_file.h"

namespace station::core {

int readHostClockSync() {
    platform::ProfileFile file(settingsFilePath());
    return file.readInt(kSettingsSection, kHostClockSyncKey, 1) == 0 ? 0 : 1;
}

}  // namespace station::core
