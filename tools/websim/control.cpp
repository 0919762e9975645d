/*
 * Turns one text line into a call on the Service and its result into reply text. The first word
 * picks the command and the stream extracts the rest as whitespace-separated fields, so no field
 * can hold a space. A field that is missing or does not parse gives an "error:" reply and leaves
 * the Service unchanged. No state is kept here between lines.
 */
#include "websim.h"

#include <sstream>

namespace websim {

namespace {

// Leaves f untouched for an unknown word, so the result must be checked before f is used.
bool faultOf(const std::string& word, Fault& f) {
    if (word == "none")
        f = Fault::None;
    else if (word == "close")
        f = Fault::Close;
    else if (word == "garbage")
        f = Fault::Garbage;
    else if (word == "missing")
        f = Fault::MissingKeys;
    else if (word == "error")
        f = Fault::ServerError;
    else if (word == "braces")
        f = Fault::UnequalBraces;
    else
        return false;
    return true;
}

bool kindOf(const std::string& word, Kind& k) {
    if (word == "login")
        k = Kind::Login;
    else if (word == "mylist")
        k = Kind::List;
    else if (word == "detail")
        k = Kind::Detail;
    else
        return false;
    return true;
}

}  // namespace

const char* usage() {
    return "Configuration and control lines:\n"
           "  account CODE USER PASSWORD USERID\n"
           "  device EQUIPID CODE ADDRESS NAME V1 V2 [AGE_MINUTES]\n"
           "  value EQUIPID V1 V2        new readings\n"
           "  age EQUIPID MINUTES        how old the device's reading is\n"
           "  fault login|mylist|detail none|close|garbage|missing|error|braces\n"
           "  requests                   the request lines received, one a line\n"
           "  status                     request counts\n";
}

std::string runCommand(Service& s, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    // Blank lines and "#" comments get an empty reply, which lets a configuration file contain
    // them.
    if (!(in >> word) || word[0] == '#') return "";
    if (word == "account") {
        Account a;
        if (!(in >> a.code >> a.userName >> a.password >> a.userId))
            return "error: account CODE USER PASSWORD USERID";
        s.addAccount(a);
        return "ok";
    }
    if (word == "device") {
        Device d;
        if (!(in >> d.equipmentId >> d.code >> d.address >> d.name >> d.value1 >> d.value2))
            return "error: device EQUIPID CODE ADDRESS NAME V1 V2 [AGE]";
        in >> d.ageMinutes;
        s.addDevice(d);
        return "ok";
    }
    if (word == "value") {
        long id;
        double v1, v2;
        if (!(in >> id >> v1 >> v2)) return "error: value EQUIPID V1 V2";
        return s.setValues(id, v1, v2) ? "ok" : "error: no such device";
    }
    if (word == "age") {
        long id;
        int m;
        if (!(in >> id >> m)) return "error: age EQUIPID MINUTES";
        return s.setAge(id, m) ? "ok" : "error: no such device";
    }
    if (word == "fault") {
        std::string k, f;
        Kind kind;
        Fault fault;
        // The || chain stops at the first failure, so kind and fault are both set whenever
        // setFault is reached. The fault then stays in force until another line for that kind
        // replaces it, "none" included.
        if (!(in >> k >> f) || !kindOf(k, kind) || !faultOf(f, fault)) return "error: fault KIND FAULT";
        s.setFault(kind, fault);
        return "ok";
    }
    if (word == "requests") {
        std::string out;
        for (const Request& r : s.requests()) out += r.line + "\n";
        return out;
    }
    // Counts go by the decoded TP value, so a request with any other TP shows up under "requests"
    // but not here. Each count takes the lock separately, so a request arriving in between may be
    // in one and not in another.
    if (word == "status")
        return "login " + std::to_string(s.count("login")) + ", mylist " + std::to_string(s.count("mylist")) +
               ", detail " + std::to_string(s.count("detail"));
    if (word == "help") return usage();
    return "error: unknown command " + word;
}

}  // namespace websim
