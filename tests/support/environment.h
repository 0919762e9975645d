// The environment every test program gets from torlax_test(): its work
// directory, the build's programs, the private server's account.
#pragma once

#include <string>

namespace test_support {

// The variable's value, "" when it is not set.
std::string env(const char* name);

// The test program's own work directory (TORLAX_TEST_WORK), "." without one.
std::string workDir();

// A file in the work directory.
std::string workPath(const std::string& file);

}  // namespace test_support
