#include "CJson.h"

#include "platform/gbk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace network {

namespace {

constexpr std::size_t kNumberSize = 32;  // a number's text is cut to this

std::string without(std::string_view v, std::string_view chars) {
    std::string out;
    for (char c : v)
        if (chars.find(c) == std::string_view::npos) out += c;
    return out;
}

}  // namespace

// The literals are themselves escaped for C++: level 1 yields \"userId\": and level 2 yields
// \\\"code\\\": as searched. A level 1 pattern does not match a level 2 key, because three
// backslashes follow the key there instead of one.
std::string CJson::keyPattern(std::string_view key, int level) {
    const std::string quote = level >= 2 ? "\\\\\\\"" : "\\\"";
    return quote + std::string(key) + quote + ":";
}

std::optional<std::string_view> CJson::rawValue(std::string_view text, std::string_view key, int level) {
    const std::string pattern = keyPattern(key, level);
    std::size_t at = text.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + pattern.size());
    // With neither ',' nor '}' left, both searches give npos, the largest size, and substr() takes
    // the whole rest.
    return rest.substr(0, std::min(rest.find(','), rest.find('}')));
}

std::optional<long> CJson::number(std::string_view text, std::string_view key, int level) {
    auto raw = rawValue(text, key, level);
    if (!raw) return std::nullopt;
    // The cut comes before the cleaning, so quotes and backslashes count towards the 32 bytes. A
    // level 2 value \\\"17\\\" is cleaned to 17; text that does not start with a number reads as
    // 0.
    std::string digits = without(raw->substr(0, kNumberSize), "\"\\");
    return std::strtol(digits.c_str(), nullptr, 10);
}

std::optional<double> CJson::real(std::string_view text, std::string_view key, int level) {
    auto raw = rawValue(text, key, level);
    if (!raw) return std::nullopt;
    // strtod() also accepts nan and inf and overflows to infinity, hence the finite check in
    // scanDetailAnswer().
    std::string digits = without(raw->substr(0, kNumberSize), "\"\\");
    return std::strtod(digits.c_str(), nullptr);
}

std::optional<std::string> CJson::text(std::string_view text, std::string_view key, int level,
                                       std::size_t size) {
    auto raw = rawValue(text, key, level);
    if (!raw) return std::nullopt;
    std::string value = without(*raw, "\"\\");
    std::optional<std::string> gbk = platform::utf8ToGbk(value);
    if (!gbk || gbk->size() >= size) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string_view>> CJson::entries(std::string_view text) {
    std::size_t open = text.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = text.find(']', open);
    std::string_view list =
        text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    if (std::count(list.begin(), list.end(), '{') != std::count(list.begin(), list.end(), '}'))
        return std::nullopt;
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while ((at = list.find('{', at)) != std::string_view::npos) {
        std::size_t end = list.find('}', at);
        if (end == std::string_view::npos) break;
        out.push_back(list.substr(at, end - at + 1));
        at = end + 1;
    }
    return out;
}

LoginAnswer scanLoginAnswer(std::string_view line) {
    LoginAnswer a;
    std::size_t body = line.find("\"body\":");
    if (body != std::string_view::npos) {
        std::string_view after = line.substr(body + 7);
        // A missing key leaves userId at -1, while a value without digits makes it 0.
        if (auto id = CJson::number(after.substr(0, 1024), "userId", 1)) a.userId = *id;
    }
    a.userName = CJson::text(line, "username", 1, 64).value_or("");
    a.mobile = CJson::text(line, "mobile", 1, 16).value_or("");
    a.comment = CJson::text(line, "comment", 1, 256).value_or("");
    a.companyName = CJson::text(line, "companyname", 1, 256).value_or("");
    return a;
}

std::vector<ListEntry> scanListAnswer(std::string_view line) {
    std::vector<ListEntry> out;
    auto entries = CJson::entries(line);
    if (!entries) return out;
    for (std::string_view e : *entries) {
        ListEntry l;
        l.equipmentId = CJson::number(e, "equipmentId", 2).value_or(0);
        auto name = CJson::text(e, "equipmentname", 2, 256);
        auto address = CJson::text(e, "address", 2, 32);
        auto code = CJson::text(e, "code", 2, 256);
        auto comment = CJson::text(e, "comment", 2, 256);
        auto type = CJson::text(e, "type", 2, 256);
        if (l.equipmentId == 0 || !name || !address || !code || !comment || !type) continue;
        l.equipmentName = *name;
        l.address = *address;
        l.code = *code;
        l.comment = *comment;
        l.type = *type;
        l.useStatus = CJson::number(e, "usestatus", 2).value_or(0);
        l.hasGps = CJson::number(e, "hasgps", 2).value_or(0);
        out.push_back(std::move(l));
    }
    return out;
}

DetailAnswer scanDetailAnswer(std::string_view line) {
    DetailAnswer channels{};
    auto entries = CJson::entries(line);
    if (!entries) return channels;
    // Slot i belongs to entry i: a rejected entry leaves its slot with present false, and later
    // channels do not move up.
    for (std::size_t i = 0; i < std::min(entries->size(), kDetailChannels); ++i) {
        std::string_view e = (*entries)[i];
        auto name = CJson::text(e, "channelname", 2, 32);
        auto value = CJson::real(e, "threshold", 2);
        auto type = CJson::text(e, "channletype", 2, 32);
        auto typeValue = CJson::text(e, "typevalue", 2, 32);
        auto time = CJson::text(e, "time", 2, 32);
        ChannelRecord& c = channels[i];
        // NaN and the infinities are no reading.
        if (!name || !value || !std::isfinite(*value) || !type || !typeValue || !time) continue;
        if (std::sscanf(time->c_str(), "%d-%d-%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute,
                        &c.second) != 6)
            continue;
        // Set only after the last check. A time that parses in part has already filled some date
        // fields, so present must be looked at first.
        c.present = true;
        c.name = *name;
        c.value = *value;
        c.type = *type;
        c.typeValue = *typeValue;
        c.status = CJson::number(e, "channelstatus", 2).value_or(0);
    }
    return channels;
}

}  // namespace network
