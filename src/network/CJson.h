// CJson: the web service's answers are JSON texts whose "body" holds further
// JSON as escaped strings. Rather than parse them, values are found by key
// patterns: level 1 is \"key\": (one escape), level 2 \\\"key\\\": (the
// escaped string inside the escaped string). A value is the bytes after
// the pattern up to the next ',' or '}'.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network {

class CJson {
public:
    // "\\\"key\\\":" and so on.
    static std::string keyPattern(std::string_view key, int level);
    // The bytes after the first key pattern up to the next ',' or '}'; empty when absent.
    static std::optional<std::string_view> rawValue(std::string_view text, std::string_view key, int level);
    // Quotes removed, read as a decimal integer; empty when absent.
    static std::optional<long> number(std::string_view text, std::string_view key, int level);
    static std::optional<double> real(std::string_view text, std::string_view key, int level);
    // Quotes and backslashes removed; empty when absent, not UTF-8, or when
    // its GBK form (the station's code page) needs `size` bytes or more
    // (the fixed fields keep room for a terminator).
    static std::optional<std::string> text(std::string_view text, std::string_view key, int level,
                                           std::size_t size);
    // The "{...}" entries between the first '[' and the next ']'; empty when
    // there is no list or the counts of '{' and '}' differ.
    static std::optional<std::vector<std::string_view>> entries(std::string_view text);
};

// The login answer; only the user id plays a part (-1: key missing).
struct LoginAnswer {
    long userId = -1;
    std::string userName, mobile, comment, companyName;
};
LoginAnswer scanLoginAnswer(std::string_view line);

struct ListEntry {
    long equipmentId = 0;
    std::string equipmentName, address, code, comment, type;
    long useStatus = 0;
    long hasGps = 0;
};
// The entries that count: equipmentId not 0 and the five texts present and fitting.
std::vector<ListEntry> scanListAnswer(std::string_view line);

struct ChannelRecord {
    bool present = false;  // channelname, threshold, channletype, typevalue and time all there
    std::string name, type, typeValue;
    double value = 0;
    long status = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
inline constexpr std::size_t kDetailChannels = 8;
using DetailAnswer = std::array<ChannelRecord, kDetailChannels>;
DetailAnswer scanDetailAnswer(std::string_view line);

}  // namespace network
