/*
 * Turns one line of text into an action on the Server and a reply text. The first word picks a
 * branch: some act at once and return "ok" or a report, the others build a frame and fall through
 * to the shared send at the end. A branch that finds its arguments incomplete returns a reply
 * starting with "error:" before anything is sent. The repeat branch calls runCommand() again on
 * the rest of its line and relies on the "sent " prefix of the replies.
 */
#include "cloudsim.h"

#include "network/station_frames.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace cloudsim {

namespace {

// Takes two words, so a date without a time fails. "2014-09-17 10:30" gives the fields 2014, 9,
// 17, 10, 30 and seconds 0.
bool readTime(std::istringstream& in, network::TimeField& t) {
    std::string date, time;
    if (!(in >> date >> time)) return false;
    int y, mo, d, h, mi;
    if (std::sscanf((date + " " + time).c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5) return false;
    t = network::timeField({y, mo, d, h, mi, 0});
    return true;
}

// White space is dropped first, so "AA 01" and "AA01" both append the bytes 170 and 1. An odd
// digit count fails before anything is appended.
bool readHex(const std::string& text, network::Bytes& out) {
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned v;
        if (std::sscanf(digits.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

std::int16_t tenths(double v) { return network::readingValue(v); }

}  // namespace

// The script words in the last line are not handled by runCommand(), which answers them as unknown
// commands.
const char* usage() {
    return "Commands (one a line, on the control socket or in a script):\n"
           "  query all FROM TO        data query for every device (FROM, TO: YYYY-MM-DD HH:MM)\n"
           "  query DEV FROM TO        data query for one device byte\n"
           "  clock YYYY-MM-DD HH:MM   set the station's clock\n"
           "  limits DEV H1 U1 L1 H2 U2 L2   set limits (headers as hex, e.g. 0x11; limits in degrees)\n"
           "  intervals NORMAL ALARM   set the record intervals (minutes)\n"
           "  clock-offset MINUTES     set the station's clock to this PC's time plus MINUTES\n"
           "  repeat N COMMAND         send COMMAND's frame N times at once (a flood)\n"
           "  reading on|off           stop or resume reading the station (a hung server)\n"
           "  close                    close the station's connection\n"
           "  refuse on|off            accept and drop connections at once\n"
           "  id HEX12                 station id for the frames sent (else the last one received)\n"
           "  raw HEX                  send bytes as they are\n"
           "  status                   connection and frame counts\n"
           "Scripts also know: sleep SECONDS, wait-connect, wait-upload\n";
}

std::string runCommand(Server& server, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return "";
    const network::StationId id = server.stationId();
    network::Bytes frame;
    if (word == "query") {
        std::string dev;
        network::TimeField from, to;
        if (!(in >> dev) || !readTime(in, from) || !readTime(in, to)) return "error: query all|DEV FROM TO";
        frame = dev == "all" ? network::allDevicesQueryFrame(id, from, to)
                             : network::queryFrame(id, std::stoi(dev), from, to);
    } else if (word == "clock") {
        network::TimeField t;
        if (!readTime(in, t)) return "error: clock YYYY-MM-DD HH:MM";
        frame = network::clockFrame(id, t);
    } else if (word == "limits") {
        int dev;
        std::string h1, h2;
        double u1, l1, u2, l2;
        if (!(in >> dev >> h1 >> u1 >> l1 >> h2 >> u2 >> l2)) return "error: limits DEV H1 U1 L1 H2 U2 L2";
        // Base 0 goes by the header's prefix: "0x11" is 17, while "11" is 11.
        frame = network::limitsFrame(
            id, dev, static_cast<std::uint8_t>(std::stoi(h1, nullptr, 0)), tenths(u1), tenths(l1),
            static_cast<std::uint8_t>(std::stoi(h2, nullptr, 0)), tenths(u2), tenths(l2));
    } else if (word == "clock-offset") {
        long minutes;
        if (!(in >> minutes)) return "error: clock-offset MINUTES";
        // The offset may be negative: -90 gives the time an hour and a half ago.
        const std::time_t at = std::time(nullptr) + minutes * 60;
        std::tm tm{};
        ::localtime_r(&at, &tm);
        // tm counts years from 1900 and months from 0, hence the additions.
        frame = network::clockFrame(
            id, network::timeField({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0}));
    } else if (word == "repeat") {
        int n;
        std::string rest;
        if (!(in >> n) || n < 1 || n > 100000 || !std::getline(in, rest)) return "error: repeat N COMMAND";
        std::string reply;
        for (int i = 0; i < n; ++i) {
            reply = runCommand(server, rest);
            // Only a frame reply lets the loop go on: "repeat 30 close" runs close once and
            // returns its "ok", and an error ends it likewise.
            if (reply.rfind("sent ", 0) != 0) return reply;
        }
        // substr(5) cuts off the inner "sent ", giving "sent 30 times: " and the hex of the last
        // frame. The result starts with "sent " again, so a repeat inside a repeat works.
        return "sent " + std::to_string(n) + " times: " + reply.substr(5);
    } else if (word == "reading") {
        std::string v;
        in >> v;
        // Anything but "off", even no word at all, turns reading on; refuse is the reverse and
        // needs exactly "on".
        server.setReading(v != "off");
        return "ok";
    } else if (word == "intervals") {
        int normal, alarm;
        if (!(in >> normal >> alarm)) return "error: intervals NORMAL ALARM";
        frame = network::intervalsFrame(id, normal, alarm);
    } else if (word == "close") {
        server.closeConnection();
        return "ok";
    } else if (word == "refuse") {
        std::string v;
        in >> v;
        server.setRefusing(v == "on");
        return "ok";
    } else if (word == "id") {
        std::string hex;
        network::Bytes b;
        // The size check keeps the copy below to the six bytes of an id.
        if (!(in >> hex) || !readHex(hex, b) || b.size() != 6) return "error: id HEX12";
        network::StationId s;
        std::copy(b.begin(), b.end(), s.begin());
        server.setStationId(s);
        return "ok";
    } else if (word == "raw") {
        std::string rest;
        std::getline(in, rest);
        // The bytes go out as given, with no station id or checksum added; spaces between them are
        // allowed.
        if (!readHex(rest, frame)) return "error: raw HEX";
    } else if (word == "status") {
        return std::string(server.connected() ? "connected" : "not connected") + ", " +
               std::to_string(server.connections()) + " connections, " +
               std::to_string(server.received().size()) + " frames, " + std::to_string(server.uploads()) +
               " uploads";
    } else if (word == "help") {
        return usage();
    } else {
        return "error: unknown command " + word;
    }
    // Success means queued for the server's thread, not yet written to the socket.
    if (!server.send(frame)) return "error: no station connected";
    return "sent " + network::hexText(frame);
}

}  // namespace cloudsim
