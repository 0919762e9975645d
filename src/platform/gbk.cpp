/*
 * Converts text between UTF-8 and GBK through iconv. The public functions choose a replacement
 * string for convert, which owns the iconv descriptor and leaves the loop to convertWith. An empty
 * replacement makes the conversion strict, any other makes it carry on past bad input. The
 * descriptor is opened and closed within each call, so calls share no state.
 */
#include "gbk.h"

#include <iconv.h>
#include <cerrno>

namespace platform {

namespace {

// The input bytes one replacement stands for: a whole UTF-8 character, or
// one byte.
std::size_t skipLength(const char* at, std::size_t left, bool utf8) {
    // A GBK source advances by one byte. In UTF-8 the lead byte gives the length, so F0 9F 98 80
    // is skipped as four bytes and becomes one replacement, not four.
    if (!utf8) return 1;
    const auto lead = static_cast<unsigned char>(*at);
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Capped so that a character cut off at the end cannot take inLeft below zero.
    return n > left ? left : n;
}

// The replacement is appended as raw bytes, so it must already be in the target encoding.
std::optional<std::string> convertWith(iconv_t cd, std::string_view in, std::string_view replacement,
                                       bool skipUtf8Char) {
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buf[256];
    for (;;) {
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        // With no input left, iconv gets a null input pointer, which resets its state. This is
        // also the path of an empty text and of one whose last character was replaced.
        std::size_t r = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at, because iconv may have converted good text
        // ahead of the error.
        out.append(buf, static_cast<std::size_t>(outPtr - buf));
        if (r != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) return out;
            continue;
        }
        // Only buf was full. inPtr and inLeft already stand after the converted part, so the next
        // round goes on from there.
        if (errno == E2BIG) continue;
        if (replacement.empty() || inLeft == 0) return std::nullopt;
        // EILSEQ / EINVAL: replace one character and go on.
        out.append(replacement);
        const std::size_t skip = skipLength(inPtr, inLeft, skipUtf8Char);
        inPtr += skip;
        inLeft -= skip;
    }
}

// Converts with iconv; on an unconvertible or invalid sequence either writes
// `replacement` and skips one input character, or fails when replacement is
// empty.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in,
                                   std::string_view replacement, bool skipUtf8Char) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open's failure value is the pointer (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT(performance-no-int-to-ptr)
    // The loop has several returns; keeping it in its own function leaves one place to close cd.
    std::optional<std::string> result = convertWith(cd, in, replacement, skipUtf8Char);
    iconv_close(cd);
    return result;
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xE4 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x80 matches no case and gives 0.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
    // Needed because the "?" passed below would otherwise cover malformed bytes too, instead of
    // reporting them.
    if (!validUtf8(utf8)) return std::nullopt;
    return convert("GBK", "UTF-8", utf8, "?", true);
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) { return convert("UTF-8", "GBK", gbk, {}, false); }

std::string toGbk(std::string_view utf8) {
    if (auto r = convert("GBK", "UTF-8", utf8, "?", true)) return *r;
    // Reached when convert gives no result, for instance when iconv_open fails; the caller then
    // gets the input bytes unchanged.
    return std::string(utf8);
}

std::string fromGbk(std::string_view gbk) {
    if (auto r = convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false)) return *r;
    return std::string(gbk);
}

// Counts what toGbk would produce: "中A" is 3, and a character replaced by "?" counts as 1.
std::size_t gbkLength(std::string_view utf8) { return toGbk(utf8).size(); }

}  // namespace platform
