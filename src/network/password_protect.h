// The web-service password in the packed line name is kept protected:
// AES-256-GCM under a per-installation key in the station directory (file
// "gprs.key", 32 random bytes, mode 0600). The protected form must fit the
// 40 characters the packed name leaves for the password, so the nonce, tag
// and cipher text are written 14 bits to a character (CJK ideographs, which
// the utf8mb4 column holds as one character each) after a marker character
// and a length character. A password stored in plain text by an earlier
// version has no marker and is read as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace network {

// Characters the packed name leaves for the password.
inline constexpr std::size_t kPasswordChars = 40;
// The longest password (UTF-8 bytes) whose protected form fits.
inline constexpr std::size_t kMaxPasswordBytes = 38;

bool isProtectedPassword(std::string_view stored);
// The protected form; empty when the key cannot be made or read, or the
// password is longer than kMaxPasswordBytes.
std::optional<std::string> protectPassword(std::string_view plain);
// The password of a stored form; plain text comes back unchanged. Empty
// when a protected form does not open with this installation's key.
std::optional<std::string> revealPassword(std::string_view stored);
// "<station directory>/gprs.key"
std::string passwordKeyPath();

}  // namespace network
