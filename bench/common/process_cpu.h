// CPU time of a running process for the benchmark programs.
#pragma once

#include "platform/profile_file.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace bench {

// CPU time of all threads of a process in seconds (scheduler statistics,
// nanoseconds, rather than the 10 ms ticks of /proc/<pid>/stat).
inline double cpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string stat;
        if (platform::readWholeFile(task.path().string() + "/schedstat", stat)) total += std::atof(stat.c_str()) / 1e9;
    }
    return total;
}

}  // namespace bench
