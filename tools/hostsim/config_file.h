// The configuration file: host keys, then one [logger N] section per logger.
// The program's own keys (port, port_dir, control) may stand in it too.
#pragma once

#include "hostsim.h"

#include <optional>
#include <string>
#include <string_view>

namespace hostsim::detail {

struct ProgramSettings {
    std::optional<int> port;
    std::string portDir;
    std::string controlPath;
};

bool parseConfigText(std::string_view text, HostConfig& config, ProgramSettings* program, std::string* error);

}  // namespace hostsim::detail
