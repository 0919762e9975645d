// The history record layout: always 28 bytes, so that a receiver counting
// records as bytes / 28 counts right for every reading a logger can report.
#include "hostsim.h"
#include "sim_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hostsim {

// Turns readings into fixed-width record lines and parses such lines back. formatValueField fits
// any value in tenths into four characters by giving up first the decimal, then the point, and
// finally clamping: 53 becomes 05.3, 1234 becomes 123. and 12345 becomes 1234. tenthsOnWire gives
// the tenths a reader recovers from that text, so its ranges must change together with those of
// formatValueField.
std::string formatValueField(int tenths) {
    char buf[16];
    if (tenths >= -99 && tenths <= 999) {
        if (tenths >= 0)
            std::snprintf(buf, sizeof buf, "%02d.%d", tenths / 10, tenths % 10);
        else
            std::snprintf(buf, sizeof buf, "-%d.%d", -tenths / 10, -tenths % 10);
    } else if ((tenths >= -999 && tenths <= -100) || (tenths >= 1000 && tenths <= 9999)) {
        std::snprintf(buf, sizeof buf, "%d.", tenths / 10);
    } else if (tenths > 9999) {
        std::snprintf(buf, sizeof buf, "%d", tenths > 99999 ? 9999 : tenths / 10);
    } else if (tenths >= -9999) {
        std::snprintf(buf, sizeof buf, "%d", tenths / 10);
    } else {
        std::snprintf(buf, sizeof buf, "-999");
    }
    return buf;
}

int tenthsOnWire(int tenths) {
    if (tenths >= -99 && tenths <= 999) return tenths;
    if (tenths > 99999) return 99990;
    if (tenths < -9999) return -9990;
    // The digit that was not sent is dropped toward zero: 1234 gives 1230 and -1234 gives -1230.
    return tenths / 10 * 10;
}

std::string formatRecord(const Record& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d,%s,%s\r\n", r.time.year, r.time.month,
                  r.time.day, r.time.hour, r.time.minute, formatValueField(r.tenths1).c_str(),
                  formatValueField(r.tenths2).c_str());
    return buf;
}

namespace {

std::optional<int> parseTenths(std::string_view text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    char buf[16] = {};
    text.copy(buf, text.size());
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    if (end != buf + text.size() || !std::isfinite(v)) return std::nullopt;
    // Rounding is needed because a decimal such as 5.3 has no exact double, and a plain cast could
    // land one tenth low.
    return static_cast<int>(std::llround(v * 10.0));
}

}  // namespace

std::vector<Record> parseRecords(std::string_view bytes) {
    std::vector<Record> out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t eol = bytes.find("\r\n", pos);
        if (eol == std::string_view::npos) break;
        std::string_view line = bytes.substr(pos, eol - pos);
        pos = eol + 2;
        std::size_t c1 = line.find(',');
        std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
        // A line without two commas, such as the end line, stops the parse; the records read
        // before it are still returned.
        if (c2 == std::string_view::npos) break;
        auto time = parseDateTime(line.substr(0, c1));
        auto v1 = parseTenths(line.substr(c1 + 1, c2 - c1 - 1));
        auto v2 = parseTenths(line.substr(c2 + 1));
        if (!time || !v1 || !v2) break;
        time->second = 0;
        out.push_back(Record{*time, *v1, *v2});
    }
    return out;
}

}  // namespace hostsim
