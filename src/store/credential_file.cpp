/*
 * Turns the database account into the scrambled bytes of the credential file and back, and keeps
 * that file. Writing joins the two fields, scrambles them, adds the trailer and replaces the file
 * atomically. Reading first mends the file mode, then checks the trailer, unscrambles and splits
 * the lines. The overloads without a path pass credentialFilePath() to those with one.
 */
#include "credential_file.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace store {

namespace {

// Must equal the length trailer() builds, four marker letters and a zero byte, since
// unscrambleCredentials cuts off this many bytes.
constexpr std::size_t kTrailerSize = 5;

// Uses the key alone, not the content length, so the trailer is the same for every file; its zero
// byte is stored as 0x5C.
std::string trailer() {
    std::string t(kCredentialMarker, 4);
    t.push_back('\0');
    for (char& c : t) c = static_cast<char>(static_cast<unsigned char>(c) ^ kCredentialKey);
    return t;
}

// The scramble is its own inverse for a given content length.
void xorContent(std::string& bytes, std::size_t length) {
    // For 10 bytes of content the mask is 0x0A ^ 0x5C = 0x56; 266 bytes give the same, as only the
    // remainder by 256 counts.
    const auto mask = static_cast<unsigned char>((length % 256) ^ kCredentialKey);
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
}

// Without an LF the whole text is the line, a final CR included, and rest becomes empty. A CR is
// dropped only in front of an LF.
std::string_view firstLine(std::string_view text, std::string_view& rest) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string credentialFilePath() { return platform::stationDirectory() + "/" + kCredentialFileName; }

std::string scrambleCredentials(std::string_view plain) {
    std::string out(plain);
    xorContent(out, plain.size());
    out += trailer();
    return out;
}

std::optional<std::string> unscrambleCredentials(std::string_view stored) {
    // Keeps the subtraction below from wrapping on a short file. Exactly five matching bytes pass
    // and give an empty content, which is not the same as no result.
    if (stored.size() < kTrailerSize) return std::nullopt;
    if (stored.substr(stored.size() - kTrailerSize) != trailer()) return std::nullopt;
    std::string plain(stored.substr(0, stored.size() - kTrailerSize));
    // The length must be taken without the trailer, as in scrambleCredentials, or the mask
    // differs.
    xorContent(plain, plain.size());
    return plain;
}

std::string credentialContent(const Account& account) { return account.user + "\r\n" + account.password; }

// A missing second line gives an empty password, and whatever follows the second line is ignored.
Account parseCredentialContent(std::string_view plain) {
    std::string_view rest;
    Account account;
    account.user = std::string(firstLine(plain, rest));
    std::string_view ignored;
    account.password = std::string(firstLine(rest, ignored));
    return account;
}

// A break inside a field would move the boundary: user "a\nb" would be read back as user "a" with
// password "b".
bool storableAccount(const Account& account) {
    auto clean = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
    return clean(account.user) && clean(account.password);
}

bool writeCredentialFile(const std::string& path, const Account& account) {
    // Checked before the file is touched, so a refused account leaves the previous file in place.
    if (!storableAccount(account)) return false;
    return platform::writeFileAtomically(path, scrambleCredentials(credentialContent(account)),
                                         kCredentialFileMode);
}

bool writeCredentialFile(const Account& account) {
    return writeCredentialFile(credentialFilePath(), account);
}

namespace {

// Anyone who can read the file has the database account: a file that was
// copied or restored with a looser mode is made private again.
void keepPrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The mask keeps the set-id and sticky bits as well as the permissions. The comparison is
    // exact, so a stricter mode such as 0400 is also changed to 0600.
    const unsigned mode = st.st_mode & 07777;
    if (mode == kCredentialFileMode) return;
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    const bool mended = ::chmod(path.c_str(), kCredentialFileMode) == 0;
    platform::logLine(
        "warning: " + path + " had mode " + text +
        (mended ? "; set to 0600" : "; it cannot be set to 0600: " + std::string(std::strerror(errno))));
}

}  // namespace

std::optional<Account> readCredentialFile(const std::string& path) {
    std::string bytes;
    // Done before the read, so a file of our own with mode 0200 is readable by the time it is
    // opened.
    keepPrivate(path);
    if (!platform::readWholeFile(path, bytes)) return std::nullopt;
    auto plain = unscrambleCredentials(bytes);
    if (!plain) return std::nullopt;
    return parseCredentialContent(*plain);
}

std::optional<Account> readCredentialFile() { return readCredentialFile(credentialFilePath()); }

// Looks only at whether the path exists, not at the content, so it makes sense only after
// readCredentialFile() has returned nothing.
std::string credentialFileProblem() {
    const std::string path = credentialFilePath();
    std::error_code ec;
    return path + (std::filesystem::exists(path, ec)
                       ? " cannot be read (it is damaged or not a station's file)"
                       : " does not exist (run TORLAX --store-credentials first)");
}

// errno is looked at only after unlink has failed; a file that was not there counts as deleted.
bool deleteCredentialFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool deleteCredentialFile() { return deleteCredentialFile(credentialFilePath()); }

}  // namespace store
