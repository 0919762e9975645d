#include "support/environment.h"

#include <cstdlib>

namespace test_support {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string workDir() {
    const std::string dir = env("TORLAX_TEST_WORK");
    return dir.empty() ? "." : dir;
}

std::string workPath(const std::string& file) { return workDir() + "/" + file; }

}  // namespace test_support
