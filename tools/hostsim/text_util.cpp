/*
 * Turns the words of a text line into numbers, switches and signal generators, and turns a
 * generator back into words. The parsers return an empty optional for text they cannot take as a
 * whole, so a caller never gets a half-read value. parseTenths and parseGenerator both build on
 * parseNumber and share its limits. No function keeps state between calls.
 */
#include "text_util.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hostsim::detail {

std::vector<std::string> splitWords(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // The test drops the empty word that trailing blanks would leave: "a  b " gives just "a"
        // and "b".
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<double> parseNumber(std::string_view s) {
    if (s.empty() || s.size() > 40) return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise; at most 40 characters
    // in 48 zeroed bytes leave one.
    char buf[48] = {};
    s.copy(buf, s.size());
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    // Stopping before the end rejects "12x"; isfinite rejects "inf", "nan" and an overflow such as
    // "1e999".
    if (end != buf + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> parseInteger(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars takes no leading blank or plus sign, and a value too big for int sets ec.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<bool> parseSwitch(std::string_view s) {
    if (s == "1" || s == "on" || s == "yes" || s == "true") return true;
    if (s == "0" || s == "off" || s == "no" || s == "false") return false;
    return std::nullopt;
}

std::optional<int> parseTenths(std::string_view s) {
    auto v = parseNumber(s);
    // In tenths these limits are -32768 and 32767, the range of a signed 16-bit value.
    if (!v || *v < -3276.8 || *v > 3276.7) return std::nullopt;
    // Rounds to the nearest tenth instead of cutting off: -0.26 gives -3.
    return static_cast<int>(std::lround(*v * 10.0));
}

std::optional<Generator> parseGenerator(const std::vector<std::string>& w, std::size_t i) {
    if (i >= w.size()) return std::nullopt;
    const std::string& kind = w[i];
    std::vector<double> args;
    // Every remaining word must be a number, so a surplus word fails the argument counts below.
    for (std::size_t k = i + 1; k < w.size(); ++k) {
        auto v = parseNumber(w[k]);
        if (!v) return std::nullopt;
        args.push_back(*v);
    }
    if ((kind == "const" || kind == "constant") && args.size() == 1) return Generator::constant(args[0]);
    if (kind == "sine" && args.size() == 3 && args[2] > 0) return Generator::sine(args[0], args[1], args[2]);
    if (kind == "step" && args.size() == 4 && args[2] >= 0 && args[3] >= 0)
        return Generator::step(args[0], args[1], args[2], args[3]);
    if (kind == "missing" && args.empty()) return Generator::missing();
    return std::nullopt;
}

// Writes the word order that parseGenerator reads. %g keeps six significant digits, so 1234567
// comes out as 1.23457e+06.
std::string describeGenerator(const Generator& g) {
    char buf[160];
    switch (g.kind) {
        case Generator::Kind::Constant: std::snprintf(buf, sizeof buf, "const %g", g.base); break;
        case Generator::Kind::Sine:
            std::snprintf(buf, sizeof buf, "sine %g %g %g", g.base, g.amplitude, g.periodSeconds);
            break;
        case Generator::Kind::Step:
            std::snprintf(buf, sizeof buf, "step %g %g %g %g", g.base, g.stepValue, g.stepAfterSeconds,
                          g.stepForSeconds);
            break;
        case Generator::Kind::Missing: std::snprintf(buf, sizeof buf, "missing"); break;
    }
    return buf;
}

}  // namespace hostsim::detail
