// Stored form of a user's password: a salted PBKDF2-HMAC-SHA256 digest whose
// text fits the 41 characters of the user table's PassWord column.
//
//   p5$<kilo-iterations>$<salt>$<digest>
//
//   "p5"              scheme marker (PKCS #5 PBKDF2, HMAC-SHA256)
//   kilo-iterations   iteration count / 1000, decimal, 1..9999
//   salt              12 random bytes, standard base64 (16 characters)
//   digest            first 12 bytes of the derived key, base64 (16 characters)
//
// e.g. "p5$200$q8Fh0Jc2mXn1YvLw$Zk3pX0Qm8TnV1bRa" (40 characters; 41 at most).
// A stored text in any other form never matches, so no password can be
// stored or checked in the clear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace users {

inline constexpr std::size_t kPasswordColumnWidth = 41;
inline constexpr const char* kPasswordScheme = "p5";
// About a third of a second on the station PCs; the count is stored in each
// text, so raising it later leaves older texts valid.
inline constexpr int kDefaultKiloIterations = 200;
inline constexpr int kMaxKiloIterations = 9999;
inline constexpr std::size_t kSaltBytes = 12;
inline constexpr std::size_t kDigestBytes = 12;

// A new text with a fresh random salt; empty only when the system's random
// source fails. kiloIterations is clamped to 1..kMaxKiloIterations.
std::string hashPassword(std::string_view password, int kiloIterations = kDefaultKiloIterations);

// True when `password` hashes to `stored` (compared in constant time).
bool verifyPassword(std::string_view password, std::string_view stored);

// True when `stored` has the form above (says nothing about any password).
bool isPasswordHash(std::string_view stored);

}  // namespace users
