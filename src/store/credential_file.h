// data.kfg: the database account, kept beside the program in a scrambled
// form. Plain content is "<user>\r\n<password>"; every byte is XORed with
// (length mod 256) and the key byte, and a 5-byte trailer (the marker and a
// zero byte, each XORed with the key) follows. The file exists exactly when a
// working account has been stored.
#pragma once

#include "account.h"

#include <optional>
#include <string>
#include <string_view>

namespace store {

// Both fixed for good: changing either makes every stored file unreadable.
inline constexpr unsigned char kCredentialKey = 0x5C;
inline constexpr char kCredentialMarker[5] = "TKFG";  // four letters; the zero byte ends the trailer

inline constexpr const char* kCredentialFileName = "data.kfg";
inline constexpr unsigned kCredentialFileMode = 0600;

// <station directory>/data.kfg
std::string credentialFilePath();

// The stored form of a plain content (any bytes).
std::string scrambleCredentials(std::string_view plain);
// The plain content of a stored form; empty when it is shorter than the
// trailer or the trailer does not match.
std::optional<std::string> unscrambleCredentials(std::string_view stored);

// "<user>\r\n<password>"; the account of such a content (first line up to CR
// LF or LF, second line likewise).
std::string credentialContent(const Account& account);
Account parseCredentialContent(std::string_view plain);

// An account that the file can hold: neither field may contain a line break.
bool storableAccount(const Account& account);

// Writes the file with mode 0600, replacing an old one atomically. False when
// the account is not storable or the file cannot be written.
bool writeCredentialFile(const std::string& path, const Account& account);
bool writeCredentialFile(const Account& account);  // at credentialFilePath()

// Empty when the file cannot be read or fails the trailer check.
std::optional<Account> readCredentialFile(const std::string& path);
std::optional<Account> readCredentialFile();

// Why readCredentialFile() has no account, for a command line: the path
// and whether the file is missing or cannot be read.
std::string credentialFileProblem();

// True when no file is left behind (also when there was none).
bool deleteCredentialFile(const std::string& path);
bool deleteCredentialFile();

}  // namespace store
