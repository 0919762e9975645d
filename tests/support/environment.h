// The environment every test program gets from torlax_test(): its work
// directory, the build's programs, the private server's account; and the
// output of the tools a test runs.
#pragma once

#include <string>

namespace test_support {

// The variable's value, "" when it is not set.
std::string env(const char* name);

// The test program's own work directory (TORLAX_TEST_WORK), "." without one.
std::string workDir();

// A file in the work directory.
std::string workPath(const std::string& file);

// What a shell command writes to its standard output; "" when it cannot be
// started.
std::string commandOutput(const std::string& command);

}  // namespace test_support
