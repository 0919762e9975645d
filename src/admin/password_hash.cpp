/*
 * Turns a password into the single text stored for it and checks a typed password against such a
 * text. Hashing draws a random salt, derives a digest and joins count, salt and digest. Checking
 * parses the text, derives again with the count and salt found in it and compares the digests.
 * Both use the same derivation, so a change to it would stop the stored texts from matching.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace users {

namespace {

// Base64 of 12 bytes is exactly 16 characters, without padding.
constexpr std::size_t kSaltChars = kSaltBytes / 3 * 4;
constexpr std::size_t kDigestChars = kDigestBytes / 3 * 4;
static_assert(kSaltBytes % 3 == 0 && kDigestBytes % 3 == 0);
// 2 for the marker, 4 for the digits of 9999, 16 each for salt and digest and 3 separators make
// exactly 41, so a longer marker or a five-digit count would not fit the column.
static_assert(2 + 1 + 4 + 1 + kSaltChars + 1 + kDigestChars <= kPasswordColumnWidth);

std::string encode(const unsigned char* bytes, std::size_t n) {
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 12 bytes need a buffer
    // of 17, cut to 16 below.
    std::string out(n / 3 * 4 + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(std::max(len, 0)));
    return out;
}

// Decodes exactly `n` bytes from 4n/3 base64 characters.
bool decode(std::string_view text, unsigned char* bytes, std::size_t n) {
    if (text.size() != n / 3 * 4) return false;
    // EVP_DecodeBlock itself skips surrounding blanks and takes '=' as zero bits, so anything
    // outside the 64 characters is refused before it is called.
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/';
        if (!ok) return false;
    }
    std::string buffer(n, '\0');
    int len =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (len != static_cast<int>(n)) return false;
    std::copy(buffer.begin(), buffer.end(), bytes);
    return true;
}

bool derive(std::string_view password, const unsigned char* salt, int kiloIterations, unsigned char* digest) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(kSaltBytes), kiloIterations * 1000, EVP_sha256(),
                             static_cast<int>(kDigestBytes), digest) == 1;
}

struct Parsed {
    int kiloIterations = 0;
    std::array<unsigned char, kSaltBytes> salt{};
    std::array<unsigned char, kDigestBytes> digest{};
};

std::optional<Parsed> parse(std::string_view stored) {
    const std::string prefix = std::string(kPasswordScheme) + "$";
    if (stored.size() > kPasswordColumnWidth || !stored.starts_with(prefix)) return std::nullopt;
    stored.remove_prefix(prefix.size());
    std::size_t dollar = stored.find('$');
    if (dollar == std::string_view::npos || dollar == 0 || dollar > 4) return std::nullopt;
    Parsed p;
    std::string_view count = stored.substr(0, dollar);
    // With leading zeros refused, 200 cannot also be written 0200. from_chars would accept a minus
    // sign, which the range check below turns away.
    if (count[0] == '0') return std::nullopt;
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), p.kiloIterations);
    if (ec != std::errc{} || end != count.data() + count.size()) return std::nullopt;
    if (p.kiloIterations < 1 || p.kiloIterations > kMaxKiloIterations) return std::nullopt;
    stored.remove_prefix(dollar + 1);
    // The length is tested first, so the index stays inside the text: exactly 16 + 1 + 16
    // characters must remain.
    if (stored.size() != kSaltChars + 1 + kDigestChars || stored[kSaltChars] != '$') return std::nullopt;
    if (!decode(stored.substr(0, kSaltChars), p.salt.data(), kSaltBytes)) return std::nullopt;
    if (!decode(stored.substr(kSaltChars + 1), p.digest.data(), kDigestBytes)) return std::nullopt;
    return p;
}

}  // namespace

std::string hashPassword(std::string_view password, int kiloIterations) {
    kiloIterations = std::clamp(kiloIterations, 1, kMaxKiloIterations);
    std::array<unsigned char, kSaltBytes> salt{};
    std::array<unsigned char, kDigestBytes> digest{};
    // Without random bytes the salt would stay all zeros, so nothing is hashed, and callers must
    // treat the empty text as a failure.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
    if (!derive(password, salt.data(), kiloIterations, digest.data())) return {};
    std::string text = std::string(kPasswordScheme) + "$" + std::to_string(kiloIterations) + "$" +
                       encode(salt.data(), salt.size()) + "$" + encode(digest.data(), digest.size());
    OPENSSL_cleanse(digest.data(), digest.size());
    return text;
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    std::optional<Parsed> p = parse(stored);
    if (!p) return false;
    std::array<unsigned char, kDigestBytes> digest{};
    if (!derive(password, p->salt.data(), p->kiloIterations, digest.data())) return false;
    bool same = CRYPTO_memcmp(digest.data(), p->digest.data(), kDigestBytes) == 0;
    OPENSSL_cleanse(digest.data(), digest.size());
    return same;
}

// Only parses and derives nothing, so it costs far less than verifyPassword.
bool isPasswordHash(std::string_view stored) { return parse(stored).has_value(); }

}  // namespace users
