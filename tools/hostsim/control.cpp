// The control line protocol: how a running test or the demo steers a host
// and reads back what the station wrote into it.
#include "hostsim.h"

#include "text_util.h"

#include <cstdio>
#include <sstream>

namespace hostsim {

namespace {

using detail::parseInteger;
using detail::parseSwitch;
using detail::parseTenths;
using Words = std::vector<std::string>;

// A missing word and a word that is not a number give the same empty result, so callers can read
// arguments first and check the word count afterwards.
std::optional<int> intArg(const Words& w, std::size_t i) {
    if (i >= w.size()) return std::nullopt;
    return parseInteger(w[i]);
}

// The counterpart of intArg for values with a fraction.
std::optional<double> numberArg(const Words& w, std::size_t i) {
    if (i >= w.size()) return std::nullopt;
    return detail::parseNumber(w[i]);
}

// The sign is printed apart from the digits because integer division would lose it for small
// negatives: -5 gives 0 for the whole part, and the text has to be "-0.5". -123 becomes "-12.3".
std::string tenthsText(int t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%d", t < 0 ? "-" : "", (t < 0 ? -t : t) / 10, (t < 0 ? -t : t) % 10);
    return buf;
}

// Two digits per byte without separators. Looping over unsigned char matters: a negative char
// would be widened to int and print as eight digits.
std::string hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

// Keeps a text exchange on a single line of the reply. The backslash is doubled so that an escape
// made here cannot be mistaken for characters that were in the data; bytes outside printable
// ASCII, such as those of GBK names, come out as \xNN.
std::string escaped(std::string_view s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Puts the words back together with one space between them, which lets a name of several words be
// the tail of a command. Gives an empty string when first is past the end.
std::string joinFrom(const Words& w, std::size_t first) {
    std::string s;
    for (std::size_t i = first; i < w.size(); ++i) {
        if (i > first) s += ' ';
        s += w[i];
    }
    return s;
}

// Date and time arrive as two words, so both i and i + 1 must exist before they are joined for
// parseDateTime.
std::optional<DateTime> dateAndTime(const Words& w, std::size_t i) {
    if (i + 1 >= w.size()) return std::nullopt;
    return parseDateTime(w[i] + " " + w[i + 1]);
}

// Collects the body of a reply and closes it. Whatever was written to out comes first and the last
// line is "OK" or starts with "ERR ", which tells a reader where the reply ends.
struct Reply {
    std::ostringstream out;
    std::string ok() { return out.str() + "OK\n"; }
    std::string err(const std::string& why) { return out.str() + "ERR " + why + "\n"; }
};

// One key=value pair per line, with flags as 0 or 1 and temperatures or limits held in tenths
// printed with one decimal.
void describeLogger(std::ostream& o, const LoggerState& s) {
    o << "number=" << s.number << "\n"
      << "name=" << s.nameUtf8 << "\n"
      << "probe=" << s.probeType << "\n"
      << "enable1=" << s.limits.enable1 << "\n"
      << "lower1=" << tenthsText(s.limits.lower1) << "\n"
      << "upper1=" << tenthsText(s.limits.upper1) << "\n"
      << "enable2=" << s.limits.enable2 << "\n"
      << "lower2=" << tenthsText(s.limits.lower2) << "\n"
      << "upper2=" << tenthsText(s.limits.upper2) << "\n"
      << "registered=" << s.registered << "\n"
      << "position=" << s.listPosition << "\n"
      << "present=" << s.present << "\n"
      << "answering=" << s.answering << "\n"
      << "value1=" << tenthsText(s.tenths1) << "\n"
      << "value2=" << tenthsText(s.tenths2) << "\n"
      << "history=" << s.historySize << "\n";
}

void describeHost(std::ostream& o, const Host& host, const HostState& s) {
    o << "time=" << formatDateTime(toDateTime(host.now())) << "\n"
      << "address=" << s.address << "\n"
      << "edition=" << int(s.edition[0]) << "." << int(s.edition[1]) << "." << int(s.edition[2]) << "."
      << int(s.edition[3]) << "\n"
      << "clock=" << formatDateTime(s.clock) << "\n"
      << "clock_writes=" << s.clockWrites << "\n"
      << "normal_interval=" << s.normalInterval << "\n"
      << "alarm_interval=" << s.alarmInterval << "\n"
      << "relay=" << s.relay << "\n"
      << "buzzer=" << s.buzzer << "\n"
      << "buzzer_writes=" << s.buzzerWrites << "\n"
      << "sms_enabled=" << s.smsEnabled << "\n"
      << "sms_interval=" << s.smsInterval << "\n"
      << "auto_search=" << s.autoSearch << "\n"
      << "search_status=" << s.searchStatus << "\n"
      << "searches=" << s.searchesStarted << "\n"
      << "restarts=" << s.restarts << "\n"
      << "window=";
    for (std::size_t i = 0; i < s.window.size(); ++i) o << (i ? " " : "") << s.window[i];
    o << "\n";
    for (int i = 0; i < kPhoneSlots; ++i)
        o << "phone" << i + 1 << "=" << s.phones[static_cast<std::size_t>(i)] << "\n";
    o << "devices=";
    for (std::size_t i = 0; i < s.deviceList.size(); ++i) o << (i ? " " : "") << s.deviceList[i];
    o << "\n"
      << "garbage_bytes=" << s.garbageBytes << "\n";
}

std::string historyCommand(Host& host, const Words& w, Reply& r) {
    const std::string sub = w.size() > 1 ? w[1] : "";
    const std::optional<int> number = intArg(w, 2);
    if (sub == "clear") {
        if (w.size() == 2) {
            host.clearHistory();
            return r.ok();
        }
        if (!number || w.size() != 3) return r.err("usage: history clear [N]");
        host.clearHistory(*number);
        return r.ok();
    }
    if (sub == "add") {
        auto t = dateAndTime(w, 3);
        auto v1 = numberArg(w, 5), v2 = numberArg(w, 6);
        if (!number || !t || !v1 || !v2 || w.size() != 7)
            return r.err("usage: history add N YYYY-MM-DD HH:MM V1 V2");
        if (!host.insertRecord(*number, *t, *v1, *v2)) return r.err("no logger " + w[2]);
        return r.ok();
    }
    if (sub == "fill") {
        auto from = dateAndTime(w, 3), to = dateAndTime(w, 5);
        auto step = intArg(w, 7);
        if (!number || !from || !to || !step || *step < 1 || w.size() != 8)
            return r.err("usage: history fill N YYYY-MM-DD HH:MM YYYY-MM-DD HH:MM STEP_MINUTES");
        if (!host.logger(*number)) return r.err("no logger " + w[2]);
        r.out << "added=" << host.fillHistory(*number, *from, *to, *step) << "\n";
        return r.ok();
    }
    if (sub == "get") {
        auto from = dateAndTime(w, 3);
        auto to = w.size() == 6 ? parseDateTime(w[3] + " " + w[5]) : std::nullopt;
        if (!number || !from || !to) return r.err("usage: history get N YYYY-MM-DD HH:MM HH:MM");
        for (const Record& rec : host.history(*number, *from, *to)) {
            std::string line = formatRecord(rec);
            r.out << line.substr(0, line.size() - 2) << "\n";
        }
        return r.ok();
    }
    return r.err("usage: history add|fill|get|clear ...");
}

// Without arguments it reports the time; the other forms change where the host takes its time
// from. Each form is recognised by keyword and exact word count, and whatever matches none of them
// gets the usage line.
std::string timeCommand(Host& host, const Words& w, Reply& r) {
    if (w.size() == 1) {
        r.out << "time=" << formatDateTime(toDateTime(host.now())) << "\n";
        return r.ok();
    }
    if (w[1] == "system" && w.size() == 2) {
        host.useSystemTime();
        return r.ok();
    }
    if ((w[1] == "offset" || w[1] == "advance") && w.size() == 3) {
        auto s = parseInteger(w[2]);
        if (!s) return r.err("seconds expected");
        if (w[1] == "offset")
            host.setTimeOffset(std::chrono::seconds(*s));
        else
            host.advanceTime(std::chrono::seconds(*s));
        return r.ok();
    }
    // The epoch form has three words and the calendar form four, so the two cannot be confused. A
    // bare "@" fails the length test and ends in the usage error.
    if (w[1] == "fixed" && w.size() == 3 && w[2].size() > 1 && w[2][0] == '@') {
        auto s = parseInteger(std::string_view(w[2]).substr(1));
        if (!s) return r.err("epoch seconds expected after @");
        host.setFixedTime(static_cast<std::time_t>(*s));
        return r.ok();
    }
    if (w[1] == "fixed" && w.size() == 4) {
        auto t = parseDateTime(w[2] + " " + w[3]);
        if (!t) return r.err("YYYY-MM-DD HH:MM:SS expected");
        host.setFixedTime(fromDateTime(*t));
        return r.ok();
    }
    return r.err("usage: time [system | offset S | advance S | fixed YYYY-MM-DD HH:MM:SS | fixed @EPOCH]");
}

std::string faultCommand(Host& host, const Words& w, Reply& r) {
    if (w.size() == 2 && w[1] == "clear") {
        host.clearFaults();
        return r.ok();
    }
    if (w.size() >= 2 && w[1] == "random") {
        auto seed = intArg(w, 2);
        auto p = numberArg(w, 3);
        if (!seed || !p || *p < 0 || *p > 1 || w.size() != 5)
            return r.err("usage: fault random SEED PROBABILITY KIND[,KIND...]");
        std::vector<Fault> kinds;
        std::string_view list = w[4];
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            auto f = faultFromName(list.substr(0, comma));
            if (!f) return r.err("unknown fault '" + std::string(list.substr(0, comma)) + "'");
            kinds.push_back(*f);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        host.setRandomFaults(static_cast<std::uint32_t>(*seed), *p, kinds);
        return r.ok();
    }
    if (w.size() < 2)
        return r.err("usage: fault KIND [command=C] [reg=R] [device=N] [count=N] [param=N] [min=BYTES]");
    auto f = faultFromName(w[1]);
    if (!f || *f == Fault::None) return r.err("unknown fault '" + w[1] + "'");
    FaultRule rule;
    rule.fault = *f;
    for (std::size_t i = 2; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) return r.err("option=value expected: " + w[i]);
        std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (key == "command") {
            auto c = commandFromName(value);
            if (!c) return r.err("unknown command '" + value + "'");
            rule.command = *c;
            continue;
        }
        auto n = parseInteger(value);
        if (!n) return r.err("number expected: " + w[i]);
        if (key == "reg")
            rule.reg = *n;
        else if (key == "device")
            rule.device = *n;
        else if (key == "count")
            rule.count = *n;
        else if (key == "param")
            rule.param = *n;
        else if (key == "min")
            rule.minBytes = *n;
        else
            return r.err("unknown option '" + key + "'");
    }
    host.addFault(rule);
    return r.ok();
}

std::string logCommand(Host& host, const Words& w, Reply& r) {
    if (w.size() == 2 && w[1] == "clear") {
        host.clearExchanges();
        return r.ok();
    }
    std::size_t last = 20;
    if (w.size() == 2) {
        auto n = parseInteger(w[1]);
        if (!n || *n < 0) return r.err("usage: log [N] | log clear");
        last = static_cast<std::size_t>(*n);
    }
    auto all = host.exchanges();
    std::size_t first = all.size() > last ? all.size() - last : 0;
    for (std::size_t i = first; i < all.size(); ++i) {
        const Exchange& e = all[i];
        bool text = e.command >= Command::GetData;
        r.out << commandName(e.command) << " addressed=" << e.addressed << " reg=" << e.reg
              << " value=" << e.value << " fault=" << faultName(e.fault)
              << " request=" << (text ? escaped(e.request) : hex(e.request))
              << " answer=" << (text ? escaped(e.answer) : hex(e.answer)) << "\n";
    }
    return r.ok();
}

// What every step of the dispatcher reads of a command line.
struct Request {
    // Both references point into the word list owned by executeControl, so a Request must not
    // outlive that call.
    const Words& w;
    const std::string& cmd;
    std::optional<int> number;  // the first argument as a number
    // True when the first argument is a number and the line has exactly this many words, the
    // command itself included. It does not check that such a logger exists.
    bool needLogger(std::size_t words) const { return number && w.size() == words; }
};

// The dispatcher's steps, one per group of commands: the reply when the
// command is the group's, empty otherwise.

// help, quit
std::optional<std::string> sessionCommand(Host&, const Request& q, Reply& r, bool* quit) {
    const Words& w = q.w;
    const std::string& cmd = q.cmd;
    if (cmd == "help") {
        r.out << usage();
        return r.ok();
    }
    if (cmd == "quit" && w.size() == 1) {
        if (quit) *quit = true;
        return r.ok();
    }
    return std::nullopt;
}

// status, logger, loggers, list
std::optional<std::string> reportCommand(Host& host, const Request& q, Reply& r) {
    const Words& w = q.w;
    const std::string& cmd = q.cmd;
    const std::optional<int>& number = q.number;
    if (cmd == "status" && w.size() == 1) {
        describeHost(r.out, host, host.state());
        return r.ok();
    }
    if (cmd == "logger" && q.needLogger(2)) {
        auto s = host.logger(*number);
        if (!s) return r.err("no logger " + w[1]);
        describeLogger(r.out, *s);
        return r.ok();
    }
    if (cmd == "loggers" && w.size() == 1) {
        // Tries each number of the range 1..999 that the configuration file allows and skips those
        // without a logger, so the output is in order of number and not of list position.
        for (int n = 1; n <= 999; ++n)
            if (auto s = host.logger(n))
                r.out << n << " position=" << s->listPosition << " answering=" << s->answering
                      << " value1=" << tenthsText(s->tenths1) << " value2=" << tenthsText(s->tenths2)
                      << " name=" << s->nameUtf8 << "\n";
        return r.ok();
    }
    if (cmd == "list" && w.size() == 1) {
        // Printed in the order in which the host returns them, one number per line.
        for (int n : host.deviceList()) r.out << n << "\n";
        return r.ok();
    }
    return std::nullopt;
}

// devices, set, gen, answer, present, add, remove, limits, name, phone
std::optional<std::string> loggerCommand(Host& host, const Request& q, Reply& r) {
    const Words& w = q.w;
    const std::string& cmd = q.cmd;
    const std::optional<int>& number = q.number;
    if (cmd == "devices") {
        std::vector<int> list;
        for (std::size_t i = 1; i < w.size(); ++i) {
            auto n = parseInteger(w[i]);
            if (!n || *n < 0 || *n > 65535) return r.err("device numbers expected");
            list.push_back(*n);
        }
        host.setDeviceList(list);
        return r.ok();
    }
    if (cmd == "set" && w.size() == 4 && number) {
        auto v1 = detail::parseNumber(w[2]), v2 = detail::parseNumber(w[3]);
        if (!v1 || !v2) return r.err("usage: set N V1 V2");
        if (!host.setValues(*number, *v1, *v2)) return r.err("no logger " + w[1]);
        return r.ok();
    }
    if (cmd == "gen" && number && w.size() >= 4) {
        auto ch = parseInteger(w[2]);
        auto g = detail::parseGenerator(w, 3);
        if (!ch || !g) return r.err("usage: gen N CH const V | sine C A P | step B V AFTER FOR | missing");
        if (!host.setGenerator(*number, *ch, *g)) return r.err("no logger " + w[1] + " or channel " + w[2]);
        return r.ok();
    }
    if ((cmd == "answer" || cmd == "present") && q.needLogger(3)) {
        auto on = parseSwitch(w[2]);
        if (!on) return r.err("on or off expected");
        bool ok = cmd == "answer" ? host.setAnswering(*number, *on) : host.setPresent(*number, *on);
        if (!ok) return r.err("no logger " + w[1]);
        return r.ok();
    }
    if (cmd == "add" && number && w.size() >= 2) {
        LoggerConfig c;
        c.number = *number;
        c.name = joinFrom(w, 2);
        if (!host.addLogger(c)) return r.err("cannot add logger " + w[1]);
        return r.ok();
    }
    if (cmd == "remove" && q.needLogger(2)) {
        if (!host.removeLogger(*number)) return r.err("no logger " + w[1]);
        return r.ok();
    }
    if (cmd == "limits" && number && w.size() == 8) {
        Limits l;
        auto e1 = parseSwitch(w[2]), e2 = parseSwitch(w[5]);
        auto lo1 = parseTenths(w[3]), hi1 = parseTenths(w[4]), lo2 = parseTenths(w[6]),
             hi2 = parseTenths(w[7]);
        if (!e1 || !e2 || !lo1 || !hi1 || !lo2 || !hi2)
            return r.err("usage: limits N EN1 LO1 HI1 EN2 LO2 HI2");
        l.enable1 = *e1;
        l.enable2 = *e2;
        l.lower1 = *lo1;
        l.upper1 = *hi1;
        l.lower2 = *lo2;
        l.upper2 = *hi2;
        if (!host.setLimits(*number, l)) return r.err("no logger " + w[1]);
        return r.ok();
    }
    if (cmd == "name" && number && w.size() >= 2) {
        if (!host.setName(*number, joinFrom(w, 2))) return r.err("name not accepted");
        return r.ok();
    }
    if (cmd == "phone" && number && (w.size() == 2 || w.size() == 3)) {
        if (!host.setPhone(*number, w.size() == 3 ? w[2] : "")) return r.err("phone not accepted");
        return r.ok();
    }
    return std::nullopt;
}

// interval, address, clock, pace
std::optional<std::string> settingsCommand(Host& host, const Request& q, Reply& r) {
    const Words& w = q.w;
    const std::string& cmd = q.cmd;
    const std::optional<int>& number = q.number;
    if (cmd == "interval" && w.size() == 3) {
        auto n = parseInteger(w[1]), a = parseInteger(w[2]);
        if (!n || !a || *n < 0 || *n > 255 || *a < 0 || *a > 255)
            return r.err("usage: interval NORMAL ALARM");
        host.setIntervals(*n, *a);
        return r.ok();
    }
    if (cmd == "address" && w.size() == 2) {
        if (!number || *number < 1 || *number > 247) return r.err("address 1..247 expected");
        host.setAddress(*number);
        return r.ok();
    }
    if (cmd == "clock") {
        if (w.size() == 1) {
            r.out << "clock=" << formatDateTime(host.hostClock()) << "\n";
            return r.ok();
        }
        auto t = dateAndTime(w, 1);
        if (!t || w.size() != 3) return r.err("usage: clock [YYYY-MM-DD HH:MM:SS]");
        host.setHostClock(*t);
        return r.ok();
    }
    if ((cmd == "unplug" || cmd == "plug") && w.size() == 1) {
        if (!host.setUnplugged(cmd == "unplug")) return r.err("the link cannot be made");
        return r.ok();
    }
    if (cmd == "pace" && w.size() == 2) {
        auto on = parseSwitch(w[1]);
        if (!on) return r.err("on or off expected");
        host.setPacing(*on);
        return r.ok();
    }
    return std::nullopt;
}

// timing [apply=MS] [load=MS] [search=MS] [restart=MS]
std::string timingCommand(Host& host, const Words& w, Reply& r) {
    Timing t = host.timing();
    for (std::size_t i = 1; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        // For "apply=50" eq is 5 and the number is read from "50". A word without '=' gives an
        // empty n and the usage error, so substr(0, eq) below has a real position.
        auto n = eq == std::string::npos ? std::nullopt : parseInteger(std::string_view(w[i]).substr(eq + 1));
        if (!n || *n < 0) return r.err("usage: timing [apply=MS] [load=MS] [search=MS] [restart=MS]");
        std::string key = w[i].substr(0, eq);
        std::chrono::milliseconds ms(*n);
        if (key == "apply")
            t.applyDelay = ms;
        else if (key == "load")
            t.loadDelay = ms;
        else if (key == "search")
            t.searchTime = ms;
        else if (key == "restart")
            t.restartSilence = ms;
        else
            return r.err("unknown timing '" + key + "'");
    }
    host.setTiming(t);
    r.out << "apply=" << t.applyDelay.count() << " load=" << t.loadDelay.count()
          << " search=" << t.searchTime.count() << " restart=" << t.restartSilence.count()
          << " pace=" << t.pace9600 << "\n";
    return r.ok();
}

}  // namespace

// Entry point for one control line. It splits the line once, then offers it to the four group
// steps in turn; the first non-empty reply wins. The five commands after them own their first word
// completely and report their own usage errors. A command a group knows but finds malformed falls
// through to the last line, hence its wording. Reply r is shared, and a step that declines has
// written nothing to it.
std::string executeControl(Host& host, std::string_view line, bool* quit) {
    Reply r;
    Words w = detail::splitWords(detail::trim(line));
    if (w.empty()) return r.err("empty command");
    // The first argument is parsed in advance for any command; where it is not a number the field
    // is simply empty.
    const Request q{w, w[0], intArg(w, 1)};
    if (auto reply = sessionCommand(host, q, r, quit)) return *reply;
    if (auto reply = reportCommand(host, q, r)) return *reply;
    if (auto reply = loggerCommand(host, q, r)) return *reply;
    if (auto reply = settingsCommand(host, q, r)) return *reply;
    if (q.cmd == "timing") return timingCommand(host, w, r);
    if (q.cmd == "history") return historyCommand(host, w, r);
    if (q.cmd == "time") return timeCommand(host, w, r);
    if (q.cmd == "fault") return faultCommand(host, w, r);
    if (q.cmd == "log") return logCommand(host, w, r);
    return r.err("unknown or malformed command '" + q.cmd + "' (try help)");
}

}  // namespace hostsim
