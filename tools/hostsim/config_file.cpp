#include "config_file.h"

#include "gbk_text.h"
#include "text_util.h"

#include <fstream>
#include <sstream>

namespace hostsim {

namespace detail {

namespace {

// Returns false in every case, so a caller can report and leave in one statement. A null error
// pointer means the message is not wanted.
bool fail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Both words are converted before either output is written, so a bad second number leaves lower
// and upper as they were.
bool parseLimits(std::string_view v, int& lower, int& upper) {
    auto w = splitWords(v);
    if (w.size() != 2) return false;
    auto lo = parseTenths(w[0]), hi = parseTenths(w[1]);
    if (!lo || !hi) return false;
    lower = *lo;
    upper = *hi;
    return true;
}

bool parseEdition(std::string_view v, std::array<std::uint8_t, 4>& out) {
    std::array<std::uint8_t, 4> e{};
    std::size_t i = 0, pos = 0;
    while (i < 4) {
        std::size_t dot = v.find('.', pos);
        auto n =
            parseInteger(v.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
        if (!n || *n < 0 || *n > 255) return false;
        e[i++] = static_cast<std::uint8_t>(*n);
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (i != 4 || v.find('.', pos) != std::string_view::npos) return false;
    out = e;
    return true;
}

// False stands for both an unknown key and a value out of range; the caller makes one message of
// the two. With a null prog the program's keys are still checked, but their values go nowhere.
bool hostKey(HostConfig& c, ProgramSettings* prog, const std::string& key, std::string_view value) {
    // The three helpers write their field after the value has passed, so a refused value changes
    // nothing.
    auto num = [&](int& field, int lo, int hi) {
        auto n = parseInteger(value);
        if (!n || *n < lo || *n > hi) return false;
        field = *n;
        return true;
    };
    auto flag = [&](bool& field) {
        auto b = parseSwitch(value);
        if (!b) return false;
        field = *b;
        return true;
    };
    auto ms = [&](std::chrono::milliseconds& field) {
        auto n = parseInteger(value);
        if (!n || *n < 0) return false;
        field = std::chrono::milliseconds(*n);
        return true;
    };
    if (key == "address") return num(c.address, 1, 247);
    if (key == "edition") return parseEdition(value, c.edition);
    if (key == "normal_interval") return num(c.normalInterval, 0, 255);
    if (key == "alarm_interval") return num(c.alarmInterval, 0, 255);
    if (key == "sms_interval") return num(c.smsInterval, 0, 65535);
    if (key == "sms_enabled") return flag(c.smsEnabled);
    if (key == "relay") return flag(c.relay);
    if (key == "auto_search") return flag(c.autoSearch);
    if (key == "name_slots") return num(c.nameSlots, 1, 999);
    if (key == "max_name_bytes") return num(c.maxNameBytes, 1, 400);
    if (key == "max_records") return num(c.maxRecordsPerAnswer, 1, 100000);
    if (key == "auto_record") return flag(c.autoRecord);
    // The upper bound is 62 days in hours, 1488.
    if (key == "prefill_hours") return num(c.prefillHours, 0, 24 * 62);
    if (key == "apply_delay_ms") return ms(c.timing.applyDelay);
    if (key == "load_delay_ms") return ms(c.timing.loadDelay);
    if (key == "search_time_ms") return ms(c.timing.searchTime);
    if (key == "restart_silence_ms") return ms(c.timing.restartSilence);
    if (key == "pace") return flag(c.timing.pace9600);
    // rfind with position 0 is a prefix test. The rest of the key is the slot counted from 1, so
    // "phone3" fills phones[2]. An empty number is accepted, one above 20 bytes is not.
    if (key.rfind("phone", 0) == 0) {
        auto slot = parseInteger(std::string_view(key).substr(5));
        if (!slot || *slot < 1 || *slot > kPhoneSlots || value.size() > 20) return false;
        c.phones[static_cast<std::size_t>(*slot - 1)] = std::string(value);
        return true;
    }
    if (key == "port") {
        auto n = parseInteger(value);
        if (!n || *n < 1 || *n > 99) return false;
        if (prog) prog->port = *n;
        return true;
    }
    if (key == "port_dir") {
        if (prog) prog->portDir = std::string(value);
        return !value.empty();
    }
    if (key == "control") {
        if (prog) prog->controlPath = std::string(value);
        return !value.empty();
    }
    return false;
}

// Same contract as hostKey, applied to the logger whose section is open.
bool loggerKey(LoggerConfig& l, const std::string& key, std::string_view value) {
    auto flag = [&](bool& field) {
        auto b = parseSwitch(value);
        if (!b) return false;
        field = *b;
        return true;
    };
    if (key == "name") {
        // The conversion is a test here: a name that has no GBK form is refused, while the text
        // stored is the UTF-8 original.
        if (!utf8ToGbk(value)) return false;
        l.name = std::string(value);
        return true;
    }
    if (key == "probe") {
        auto n = parseInteger(value);
        if (!n || *n < 0 || *n > 255) return false;
        l.probeType = *n;
        return true;
    }
    if (key == "enable1") return flag(l.limits.enable1);
    if (key == "enable2") return flag(l.limits.enable2);
    if (key == "limits1") return parseLimits(value, l.limits.lower1, l.limits.upper1);
    if (key == "limits2") return parseLimits(value, l.limits.lower2, l.limits.upper2);
    if (key == "channel1" || key == "channel2") {
        // The generator's words start at index 0, since the key has already been cut off; the
        // control command "gen" passes 3 for the same parser.
        auto g = parseGenerator(splitWords(value), 0);
        if (!g) return false;
        (key == "channel1" ? l.channel1 : l.channel2) = *g;
        return true;
    }
    if (key == "registered") return flag(l.registered);
    if (key == "present") return flag(l.present);
    if (key == "answering") return flag(l.answering);
    return false;
}

}  // namespace

bool parseConfigText(std::string_view text, HostConfig& config, ProgramSettings* program,
                     std::string* error) {
    HostConfig c = config;
    c.loggers.clear();
    LoggerConfig* current = nullptr;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNo;
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail(error, lineNo, "section header without ']'");
            auto w = splitWords(line.substr(1, line.size() - 2));
            auto n = w.size() == 2 && w[0] == "logger" ? parseInteger(w[1]) : std::nullopt;
            if (!n || *n < 1 || *n > 999) return fail(error, lineNo, "expected [logger N] with N in 1..999");
            for (const LoggerConfig& l : c.loggers)
                if (l.number == *n)
                    return fail(error, lineNo, "logger " + std::to_string(*n) + " given twice");
            if (c.loggers.size() >= static_cast<std::size_t>(kMaxLoggers))
                return fail(error, lineNo, "more than " + std::to_string(kMaxLoggers) + " loggers");
            c.loggers.push_back(LoggerConfig{});
            current = &c.loggers.back();
            current->number = *n;
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(error, lineNo, "expected key = value");
        std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        bool ok = current ? loggerKey(*current, key, value) : hostKey(c, program, key, value);
        if (!ok) return fail(error, lineNo, "bad or unknown setting '" + key + "'");
    }
    config = std::move(c);
    return true;
}

}  // namespace detail

// Accepts port, port_dir and control as well, checks them and discards them, so one file can serve
// both the program and a test.
bool parseConfig(std::string_view text, HostConfig& config, std::string* error) {
    return detail::parseConfigText(text, config, nullptr, error);
}

bool loadConfigFile(const std::string& path, HostConfig& config, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string e;
    if (!parseConfig(ss.str(), config, &e)) {
        if (error) *error = path + ": " + e;
        return false;
    }
    return true;
}

}  // namespace hostsim
