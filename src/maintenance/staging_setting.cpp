#include "staging_setting.h"

#include "platform/paths.h"
#include "platform/profile_file.h"

namespace maintenance {

int readStagingEnabled() {
    return platform::ProfileFile(platform::settingsFilePath())
        .readInt(platform::kSettingsSection, kStagingKey, 0);
}

bool writeStagingEnabled(int value) {
    return platform::ProfileFile(platform::settingsFilePath())
        .writeInt(platform::kSettingsSection, kStagingKey, value);
}

}  // namespace maintenance
