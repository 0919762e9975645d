// A temporary station directory with its port directory for a benchmark
// program: TORLAX_HOME and TORLAX_PORT_DIR point there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

// /tmp/<prefix>-XXXXXX with ports/ in it; empty when it cannot be made.
inline std::optional<std::string> temporaryStation(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    std::string ports = pattern + "/ports";
    ::mkdir(ports.c_str(), 0755);
    ::setenv("TORLAX_HOME", pattern.c_str(), 1);
    ::setenv("TORLAX_PORT_DIR", ports.c_str(), 1);
    return pattern;
}

}  // namespace bench
