/*
 * Looks up the configured first password of the root account, checks a typed one, and removes the
 * file that held it. The lookup records the path it read from, and the removal goes by that path
 * alone, so a password taken from the variable leads to no deletion.
 */
#include "initial_root_password.h"

#include "user_accounts.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace users {

std::string rootPasswordFilePath() { return platform::stationDirectory() + "/" + kRootPasswordFileName; }

std::optional<InitialRootPassword> configuredRootPassword() {
    if (const char* v = std::getenv(kRootPasswordVariable); v && *v) return InitialRootPassword{v, {}};
    const std::string path = rootPasswordFilePath();
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) return std::nullopt;
    // Cuts at the first CR or LF: "abc\r\n" gives "abc". Without a line end the whole text counts.
    std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (line.empty()) return std::nullopt;
    return InitialRootPassword{line, path};
}

bool retireRootPasswordSource(const InitialRootPassword& used) {
    if (used.sourceFile.empty()) return true;
    // A file already gone counts as removed.
    if (std::remove(used.sourceFile.c_str()) == 0 || errno == ENOENT) return true;
    platform::logLine("cannot remove " + used.sourceFile + ": " + std::strerror(errno));
    return false;
}

std::optional<std::string> rootPasswordProblem(const std::string& password, const std::string& repetition) {
    if (password.empty()) return kEmptyPasswordText;
    if (password != repetition) return kPasswordMismatchText;
    return std::nullopt;
}

}  // namespace users
