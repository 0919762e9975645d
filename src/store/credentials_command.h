// "TORLAX --store-credentials": the account name and the password as two
// lines of standard input, then the credential dialog's OK. On a terminal
// (std::cin on a tty) it asks for each and reads the password without echo.
// A single line, or none, is "no input" (exit 1): nothing is tried.
#pragma once

#include <iosfwd>

namespace store {

inline constexpr int kExitStored = 0;
inline constexpr int kExitNotStored = 1;  // no input, or data.kfg could not be written
// The server refused the account, cannot be reached, or the account cannot
// create or use the database; a previous data.kfg is kept as it was.
inline constexpr int kExitRejected = 3;

int runStoreCredentialsCommand(std::istream& in, std::ostream& err);

}  // namespace store
