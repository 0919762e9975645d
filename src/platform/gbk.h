// The Chinese code page at the edges: settings file, bus names, CSV and PDF
// text are GBK bytes; inside the program every text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to GBK. Characters GBK cannot hold become '?'; invalid UTF-8 gives
// std::nullopt.
std::optional<std::string> utf8ToGbk(std::string_view utf8);

// GBK to UTF-8. Byte sequences that are not GBK give std::nullopt.
std::optional<std::string> gbkToUtf8(std::string_view gbk);

// Lenient forms for display: undecodable input is replaced, never lost
// silently into an empty string.
std::string toGbk(std::string_view utf8);
std::string fromGbk(std::string_view gbk);

// Bytes the text takes in GBK (the measure of the name length limits).
std::size_t gbkLength(std::string_view utf8);

}  // namespace platform
