// Where the station keeps its files and finds its serial ports.
//
// Station directory: $TORLAX_HOME, else the directory of the executable.
// Port directory: $TORLAX_PORT_DIR, else <station directory>/ports. Port
// number N is the entry COM<N> there, normally a link to the real device.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::string stationDirectory();
std::string portDirectory();

// The settings file ClemvorR.INI in the station directory; the keys of
// section "config" belong to their readers (the alarm settings, the staging
// switch, the station core's own).
inline constexpr const char* kSettingsFileName = "ClemvorR.INI";
inline constexpr const char* kSettingsSection = "config";
std::string settingsFilePath();

// Path of the device file for port number n; empty for n < 1.
std::string portDevicePath(int n);

// Port numbers of the COM<n> entries of the port directory, ascending.
std::vector<int> listPortNumbers();

// The same as names ("COM2", "COM10"), in the same order.
std::vector<std::string> listPortNames();

}  // namespace platform
