// The staging switch of the system data page, kept in the settings file
// (section "config" of ClemvorR.INI, key XQV): 1 feeds the upload staging
// table with every stored record.
#pragma once

namespace maintenance {

inline constexpr const char* kStagingKey = "XQV";

int readStagingEnabled();
bool writeStagingEnabled(int value);

}  // namespace maintenance
