/*
 * Converts whole strings between UTF-8 and GBK through iconv, with one conversion descriptor
 * opened and closed per call. Towards GBK, a sequence that cannot be converted fails the whole
 * string; towards UTF-8, it costs one input byte and leaves a replacement mark.
 */
#include "gbk_text.h"

#include <iconv.h>
#include <cerrno>

namespace hostsim::detail {

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; on a bad sequence appends `replacement` and skips
    // one byte, or fails when no replacement is given.
    std::optional<std::string> run(std::string_view in, const char* replacement) {
        std::string out;
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buf[256];
        while (true) {
            char* outPtr = buf;
            std::size_t outLeft = sizeof buf;
            // With no input left, the null pointer asks iconv to flush its state, which is also
            // how empty input ends as an empty string.
            std::size_t r = iconv(cd_, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
            out.append(buf, static_cast<std::size_t>(outPtr - buf));
            if (r != static_cast<std::size_t>(-1)) {
                if (inLeft == 0) return out;
                continue;
            }
            if (errno == E2BIG) continue;
            // A character cut off at the end of the input lands here too: "A" and a lone lead byte
            // become "A" and one replacement.
            if (!replacement || inLeft == 0) return std::nullopt;
            out.append(replacement);
            ++inPtr;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
    }

private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
    Converter c("GBK", "UTF-8");
    if (!c.ok()) return std::nullopt;
    return c.run(utf8, nullptr);
}

std::string gbkToUtf8(std::string_view gbk) {
    Converter c("UTF-8", "GBK");
    if (!c.ok()) return std::string(gbk);
    auto r = c.run(gbk, "\xEF\xBF\xBD");
    return r ? *r : std::string();
}

}  // namespace hostsim::detail
