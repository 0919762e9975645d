/*
 * Reads the tests' environment variables, builds paths from them and runs shell commands for their
 * output, with a plain string as the answer even when a variable is not set or a command cannot be
 * started.
 */
#include "support/environment.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string workDir() {
    const std::string dir = env("TORLAX_TEST_WORK");
    // env() makes an unset and an empty variable alike; the "." keeps workPath() relative, where
    // an empty directory would give "/file" at the root.
    return dir.empty() ? "." : dir;
}

std::string workPath(const std::string& file) { return workDir() + "/" + file; }

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace test_support
