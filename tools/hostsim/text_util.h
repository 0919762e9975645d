// Small parsers shared by the configuration file and the control protocol.
#pragma once

#include "hostsim.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim::detail {

std::vector<std::string> splitWords(std::string_view s);
std::string_view trim(std::string_view s);
std::optional<double> parseNumber(std::string_view s);
std::optional<int> parseInteger(std::string_view s);
std::optional<bool> parseSwitch(std::string_view s);  // 1/0, on/off, yes/no, true/false
std::optional<int> parseTenths(std::string_view s);   // "25.3" -> 253

// "const V" | "sine CENTRE AMPLITUDE PERIOD_S" | "step BASE VALUE AFTER_S FOR_S" | "missing"
std::optional<Generator> parseGenerator(const std::vector<std::string>& words, std::size_t first);
std::string describeGenerator(const Generator& g);

}  // namespace hostsim::detail
