#include "text_lists.h"

#include <cstring>
#include <vector>

namespace acquisition {

namespace {

// The lines before the closing "END" line. The list ends only where a line
// starts with "END": a name may well contain those letters.
std::vector<std::string_view> linesBeforeEnd(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, 3, "END") == 0) break;
        std::size_t eol = text.find("\r\n", pos);
        if (eol == std::string_view::npos) break;  // an unfinished line is no entry
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return lines;
}

std::string after(std::string_view line, char separator) {
    std::size_t at = line.find(separator);
    return at == std::string_view::npos ? std::string() : std::string(line.substr(at + 1));
}

}  // namespace

NameList splitNameList(std::string_view answer) {
    NameList names;
    std::vector<std::string_view> lines = linesBeforeEnd(answer);
    // The first line carries the host's heading, no name.
    for (std::size_t k = 1; k < lines.size() && k <= static_cast<std::size_t>(kNameListEntries); ++k)
        names[k] = after(lines[k], ',');
    return names;
}

PhoneList splitPhoneList(std::string_view answer) {
    PhoneList numbers;
    std::vector<std::string_view> lines = linesBeforeEnd(answer);
    for (std::size_t i = 0; i < lines.size() && i < numbers.size(); ++i) numbers[i] = after(lines[i], ':');
    return numbers;
}

std::string_view bufferText(const char* buffer, std::size_t capacity) {
    const void* zero = std::memchr(buffer, 0, capacity);
    return {buffer, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : capacity};
}

}  // namespace acquisition
