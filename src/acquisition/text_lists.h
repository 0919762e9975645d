// The host's two text lists: the name list (answer to getname) and the phone
// list (answer to getphone). Both are lines ended by CR LF, closed by a line
// "END"; the texts stay in the host's code page (GBK).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace acquisition {

// Names the station takes from a name list: device numbers 1..128.
inline constexpr int kNameListEntries = 128;
inline constexpr int kPhoneListEntries = 10;

// name[k] is the text after the first comma of the k-th line after the
// first (k from 1); index 0 and lines that are not there stay empty.
using NameList = std::array<std::string, kNameListEntries + 1>;
NameList splitNameList(std::string_view answer);

// number[i] is the text after the first colon of line i (phone slot i + 1).
using PhoneList = std::array<std::string, kPhoneListEntries>;
PhoneList splitPhoneList(std::string_view answer);

// A caller's zero-filled answer buffer as text: up to its first zero byte.
std::string_view bufferText(const char* buffer, std::size_t capacity);

}  // namespace acquisition
