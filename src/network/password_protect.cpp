/*
 * Turns a password into a short printable text and back. protectPassword encrypts it with
 * AES-256-GCM under the key file, joins nonce, tag and cipher text into one blob and writes that
 * as characters of 14 bits behind a marker and a length. revealPassword undoes the steps in
 * reverse and returns unmarked text unchanged. Both use readKey, but only protecting may create
 * the key file. The blob order, the bit packing and the constants must stay the same in both
 * directions, or stored passwords no longer open.
 */
#include "password_protect.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace network {

namespace {

constexpr char32_t kMarker = U'\u25C6';  // "◆"
// The digits run from U+4E00 to U+8DFF, below the surrogate range and three UTF-8 bytes each.
constexpr char32_t kDigitBase = 0x4E00;  // 16384 ideographs from here carry 14 bits each
constexpr int kBits = 14;
constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
// Authenticated along with the cipher text though not stored; with a changed text here, no
// password protected before would open.
constexpr const char* kAad = "TORLAX web-service password";

using Key = std::array<unsigned char, kKeySize>;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points of a UTF-8 text; empty on invalid input.
std::optional<std::u32string> codePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return std::nullopt;
        // Strips the length bits of the lead byte: for n = 3 the mask is 0x0F, so 0xE4 leaves 4.
        char32_t c = n == 1 ? b : static_cast<char32_t>(b & (0x7F >> n));
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool readKey(Key& key, bool create) {
    const std::string path = passwordKeyPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a file that does not exist leads to a new key. After another error, such as denied
    // access, the existing key may still be needed to open stored passwords.
    if (fd < 0 && errno == ENOENT && create) {
        Key fresh;
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return false;
        // O_EXCL keeps an existing key from being overwritten. If another process creates the file
        // first, this open fails and the read below picks up that process's key.
        int w = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (w >= 0) {
            // A key written only in part is removed again, as its short length would make later
            // reads fail.
            bool ok = ::write(w, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
            ::fchmod(w, 0600);
            ::close(w);
            if (!ok)
                ::unlink(path.c_str());
            else
                platform::logLine("web service: created the password key " + path);
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    bool ok = ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    return ok;
}

}  // namespace

std::string passwordKeyPath() { return platform::stationDirectory() + "/gprs.key"; }

bool isProtectedPassword(std::string_view stored) {
    auto cps = codePoints(stored);
    return cps && !cps->empty() && (*cps)[0] == kMarker;
}

std::optional<std::string> protectPassword(std::string_view plain) {
    // 38 bytes make a blob of 12 + 16 + 38 = 66 bytes, or 528 bits, which need 38 characters;
    // marker and length bring it to 40. A 39th byte would need 41.
    if (plain.size() > kMaxPasswordBytes) return std::nullopt;
    Key key;
    if (!readKey(key, true)) return std::nullopt;
    std::vector<unsigned char> blob(kNonceSize + kTagSize + plain.size());
    // A fresh nonce each time: GCM loses its protection if one repeats under the same key. Equal
    // passwords therefore give different texts.
    if (RAND_bytes(blob.data(), static_cast<int>(kNonceSize)) != 1) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The order matters to GCM: associated data before the text, and the tag can be fetched only
    // after the final call.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                                static_cast<int>(std::strlen(kAad))) == 1 &&
              EVP_EncryptUpdate(ctx, blob.data() + kNonceSize + kTagSize, &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, blob.data() + kNonceSize + kTagSize + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                  blob.data() + kNonceSize) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    std::string out;
    appendUtf8(out, kMarker);
    appendUtf8(out, kDigitBase + static_cast<char32_t>(blob.size()));
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : blob) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= kBits) {
            bits -= kBits;
            appendUtf8(out, kDigitBase + ((acc >> bits) & 0x3FFF));
        }
    }
    // Left-over bits are padded with zeros on the right. 66 bytes leave 10 bits after 37
    // characters, shifted up by 4; the length character lets the reader drop the padding.
    if (bits > 0) appendUtf8(out, kDigitBase + ((acc << (kBits - bits)) & 0x3FFF));
    return out;
}

std::optional<std::string> revealPassword(std::string_view stored) {
    if (!isProtectedPassword(stored)) return std::string(stored);
    auto cps = *codePoints(stored);
    if (cps.size() < 2) return std::nullopt;
    // A character below kDigitBase wraps this unsigned difference to a huge number, so the next
    // line tests the character as well. The smallest valid size is 28, an empty password.
    const std::size_t size = cps[1] - kDigitBase;
    if (cps[1] < kDigitBase || size < kNonceSize + kTagSize || size > 16384) return std::nullopt;
    std::vector<unsigned char> blob;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 2; i < cps.size() && blob.size() < size; ++i) {
        if (cps[i] < kDigitBase || cps[i] >= kDigitBase + 0x4000) return std::nullopt;
        acc = (acc << kBits) | (cps[i] - kDigitBase);
        bits += kBits;
        // The first character gives one byte and leaves 6 bits; with the second there are 20,
        // giving two bytes and leaving 4. Stopping at size discards the padding.
        while (bits >= 8 && blob.size() < size) {
            bits -= 8;
            blob.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
        acc &= (1u << bits) - 1;
    }
    if (blob.size() != size) return std::nullopt;
    Key key;
    // A newly made key could not open this text, so a missing key file is a failure here.
    if (!readKey(key, false)) return std::nullopt;
    std::string plain(size - kNonceSize - kTagSize, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The tag is set before the final call, which checks it. With another key or altered text that
    // call fails, and the decrypted bytes are not returned.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                                static_cast<int>(std::strlen(kAad))) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                blob.data() + kNonceSize + kTagSize, static_cast<int>(plain.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                  blob.data() + kNonceSize) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace network
