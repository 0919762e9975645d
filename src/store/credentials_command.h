// "TORLAX --store-credentials": the account name and the password as two
// lines of standard input, then the credential dialog's OK.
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
