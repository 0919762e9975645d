// "TORLAX --store-credentials": the account name and the password as two
// lines of standard input, then the credential dialog's OK.
#pragma once

#include <iosfwd>

namespace store {

inline constexpr int kExitStored = 0;
inline constexpr int kExitNotStored = 1;  // no input, or data.kfg could not be written
inline constexpr int kExitRejected = 3;   // the server refused the account; no data.kfg is left

int runStoreCredentialsCommand(std::istream& in, std::ostream& err);

}  // namespace store
