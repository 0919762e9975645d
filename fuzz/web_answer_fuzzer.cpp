// The web service's answers through the key scanner: the login, list and
// detail answers and the scanner's own reads at both key levels. Besides
// not reading past the answer, no text comes back longer than the field it
// is kept in (its GBK form leaves room for the terminator), every text is
// valid UTF-8 and every value is a piece of the answer.
//
// Input: one byte choosing the answer (and the key of the direct reads),
// then the answer's first line.
#include "network/CJson.h"
#include "platform/gbk.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The text fits a field of `size` bytes in the station's code page.
bool fits(const std::string& text, std::size_t size) {
    std::optional<std::string> gbk = platform::utf8ToGbk(text);
    return gbk && gbk->size() < size;
}

// A view that lies inside the answer.
bool inside(std::string_view piece, std::string_view whole) {
    return piece.data() >= whole.data() && piece.data() + piece.size() <= whole.data() + whole.size();
}

void login(std::string_view answer) {
    const network::LoginAnswer a = network::scanLoginAnswer(answer);
    require(a.userId == -1 || answer.find("userId") != std::string_view::npos);
    require(a.userName.empty() || fits(a.userName, 64));
    require(a.mobile.empty() || fits(a.mobile, 16));
    require(a.comment.empty() || fits(a.comment, 256));
    require(a.companyName.empty() || fits(a.companyName, 256));
}

void list(std::string_view answer) {
    const std::vector<network::ListEntry> entries = network::scanListAnswer(answer);
    // Each entry takes at least its braces and the five keys.
    require(entries.size() * 60 <= answer.size());
    for (const network::ListEntry& e : entries) {
        require(e.equipmentId != 0);
        require(fits(e.equipmentName, 256) && fits(e.address, 32) && fits(e.code, 256) &&
                fits(e.comment, 256) && fits(e.type, 256));
    }
}

void detail(std::string_view answer) {
    const network::DetailAnswer channels = network::scanDetailAnswer(answer);
    for (const network::ChannelRecord& c : channels) {
        if (!c.present) {
            require(c.name.empty() && c.type.empty() && c.typeValue.empty());
            continue;
        }
        require(fits(c.name, 32) && fits(c.type, 32) && fits(c.typeValue, 32));
        require(std::isfinite(c.value));
    }
}

constexpr std::array<std::string_view, 6> kKeys = {"userId",      "list", "equipmentId",
                                                   "channelname", "time", "code"};

void scanner(std::string_view answer, std::uint8_t choice) {
    const std::string_view key = kKeys[(choice >> 2) % kKeys.size()];
    const int level = 1 + ((choice >> 5) & 1);
    if (auto raw = network::CJson::rawValue(answer, key, level)) {
        require(inside(*raw, answer));
        require(raw->find(',') == std::string_view::npos && raw->find('}') == std::string_view::npos);
        // The value follows its key.
        const std::string pattern = network::CJson::keyPattern(key, level);
        require(raw->data() >= answer.data() + pattern.size());
        require(std::string_view(raw->data() - pattern.size(), pattern.size()) == pattern);
    }
    const std::size_t size = 1 + (choice & 0x3F);
    if (auto text = network::CJson::text(answer, key, level, size)) {
        require(fits(*text, size));
        require(text->find('"') == std::string::npos && text->find('\\') == std::string::npos);
    }
    (void)network::CJson::number(answer, key, level);
    (void)network::CJson::real(answer, key, level);
    if (auto entries = network::CJson::entries(answer)) {
        std::size_t last = 0;
        for (std::string_view e : *entries) {
            require(inside(e, answer) && e.size() >= 2 && e.front() == '{' && e.back() == '}');
            // In order and apart.
            const std::size_t at = static_cast<std::size_t>(e.data() - answer.data());
            require(at >= last);
            last = at + e.size();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // libFuzzer's buffer has exactly the input's size: a read past the answer is caught.
    const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: login(answer); break;
        case 1: list(answer); break;
        case 2: detail(answer); break;
    }
    scanner(answer, data[0]);
    return 0;
}
