// UTF-8 <-> GBK for the names on the wire, with iconv (no Qt here).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hostsim::detail {

// nullopt when the text is not valid UTF-8 or has characters GBK lacks.
std::optional<std::string> utf8ToGbk(std::string_view utf8);
// Undecodable bytes become U+FFFD, so a garbled name still shows.
std::string gbkToUtf8(std::string_view gbk);

}  // namespace hostsim::detail
