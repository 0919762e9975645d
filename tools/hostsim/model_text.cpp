// The host's text commands: getdata, getname, setname, getphone, setphone.
#include "model.h"

#include "sim_time.h"

#include <algorithm>
#include <cstdio>

namespace hostsim::detail {

namespace {

// Parses one text command line and builds the reply from the model's history, names and phones.
// handleText picks the command by its keyword, checks the line ending and the address, brings the
// model up to date, and hands what follows the address to an answer function. The parsers share a
// cursor, pos, that moves past what they accept. An empty reply means the host stays silent, while
// malformed arguments sent to its own address get kTextError.
struct Keyword {
    std::string_view text;
    Command command;
};
constexpr Keyword kKeywords[] = {
    {"getdata:", Command::GetData},   {"getname:", Command::GetName},   {"setname:", Command::SetName},
    {"getphone:", Command::GetPhone}, {"setphone:", Command::SetPhone},
};

// A decimal number of 1 .. maxDigits digits at pos.
bool readInt(std::string_view s, std::size_t& pos, int& out, int maxDigits) {
    int v = 0, n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < maxDigits) {
        v = v * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    // A further digit means the number is too long, so with maxDigits 3 the text 1234 fails
    // instead of being read as 123 with a 4 left over. On failure out is untouched, but pos may
    // have moved.
    if (n == 0 || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return false;
    out = v;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

Answer Model::handleText(std::string_view line, Steady::time_point now) {
    Answer a;
    a.text = true;
    std::string_view body;
    for (const Keyword& k : kKeywords) {
        if (line.substr(0, k.text.size()) == k.text) {
            a.command = k.command;
            body = line.substr(k.text.size());
            break;
        }
    }
    // Without its CRLF a line gets no answer, though a.command already names the keyword that
    // matched. The size test keeps the subtraction from wrapping.
    if (a.command == Command::Any || body.size() < 2 || body.substr(body.size() - 2) != "\r\n") return a;
    body.remove_suffix(2);

    std::size_t pos = 0;
    int addr = -1;
    if (!readInt(body, pos, addr, 3)) return a;
    a.addressed = addr == address_;
    if (!a.addressed || now < silentUntil_) return a;
    // Due work is completed before the answer is built, so getdata also sees records that fell due
    // since the last request.
    tick(now);

    const bool more = pos < body.size();
    if ((a.command == Command::GetName || a.command == Command::GetPhone) && more) {
        a.bytes = kTextError;
        return a;
    }
    if (a.command != Command::GetName && a.command != Command::GetPhone && !expect(body, pos, ',')) {
        a.bytes = kTextError;
        return a;
    }
    std::string_view args = body.substr(pos);
    switch (a.command) {
        case Command::GetData: {
            bool silent = false;
            std::string r = answerGetData(args, silent, a.reg);
            if (!silent) a.bytes = std::move(r);
            break;
        }
        case Command::GetName: a.bytes = answerGetName(); break;
        case Command::SetName: a.bytes = answerSetName(args, a.reg); break;
        case Command::GetPhone: a.bytes = answerGetPhone(); break;
        case Command::SetPhone: a.bytes = answerSetPhone(args, a.reg); break;
        default: break;
    }
    return a;
}

std::string Model::answerGetData(std::string_view s, bool& silent, int& device) {
    // <device>,<YYYY-MM-DD>,<HH:MM>,<HH:MM>: a range within one day.
    std::size_t pos = 0;
    int dev = 0, y = 0, mo = 0, d = 0, h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    bool ok = readInt(s, pos, dev, 3) && expect(s, pos, ',') && readInt(s, pos, y, 4) &&
              expect(s, pos, '-') && readInt(s, pos, mo, 2) && expect(s, pos, '-') && readInt(s, pos, d, 2) &&
              expect(s, pos, ',') && readInt(s, pos, h1, 2) && expect(s, pos, ':') &&
              readInt(s, pos, m1, 2) && expect(s, pos, ',') && readInt(s, pos, h2, 2) &&
              expect(s, pos, ':') && readInt(s, pos, m2, 2) && pos == s.size();
    if (!ok || !isValidDate(y, mo, d) || h1 > 23 || h2 > 23 || m1 > 59 || m2 > 59)
        return std::string(kTextError);
    device = dev;
    const LoggerSim* l = find(dev);
    // A logger that exists but does not answer makes the host silent, whereas a number that find
    // does not know gets the bare end line.
    if (l && !l->answering) {
        silent = true;
        return {};
    }
    if (!l) return std::string(kListEnd);
    const std::int64_t from = minuteKey(DateTime{y, mo, d, h1, m1, 0});
    std::int64_t to = minuteKey(DateTime{y, mo, d, h2, m2, 0});
    // An end before the start (a clock running behind, or a range meant to
    // cross midnight) is served up to the end of the start's day.
    if (to < from) to = minuteKey(DateTime{y, mo, d, 23, 59, 0});
    std::string out;
    int n = 0;
    // Both ends count, so 10:00 to 10:00 can give one record. Records go out oldest first, and
    // beyond maxRecords_ the later ones are left out. The end line is sent only when there are no
    // records.
    for (auto it = l->history.lower_bound(from); it != l->history.end() && it->first <= to && n < maxRecords_;
         ++it, ++n)
        out += formatRecord(Record{fromMinuteKey(it->first), it->second.first, it->second.second});
    return out.empty() ? std::string(kListEnd) : out;
}

std::string Model::answerGetName() const {
    // The listing runs to nameSlots_ or the highest listed device, whichever is greater, capped at
    // 999, the largest number setname can carry. With 128 slots and device 200 listed, 200 lines
    // go out; a number without a name still gets its line.
    int last = nameSlots_;
    for (int n : list_) last = std::max(last, n);
    last = std::min(last, 999);
    std::string out = "NAMES:" + std::to_string(address_) + "\r\n";
    for (int k = 1; k <= last; ++k) {
        out += std::to_string(k);
        out += ',';
        auto it = names_.find(k);
        if (it != names_.end()) out += it->second;
        out += "\r\n";
    }
    out += kListEnd;
    return out;
}

std::string Model::answerSetName(std::string_view s, int& device) {
    std::size_t pos = 0;
    int dev = 0;
    if (!readInt(s, pos, dev, 3) || !expect(s, pos, ',') || dev < 1) return std::string(kTextError);
    // Set before the name is stored, so the caller learns the device even when setNameGbk refuses.
    // The name is everything after the first comma, further commas included.
    device = dev;
    if (!setNameGbk(dev, s.substr(pos))) return std::string(kTextError);
    return std::string(kSetNameAck);
}

std::string Model::answerGetPhone() const {
    std::string out;
    char buf[48];
    for (int i = 0; i < kPhoneSlots; ++i) {
        std::snprintf(buf, sizeof buf, "TEL%02d:", i + 1);
        out += buf;
        out += phones_[static_cast<std::size_t>(i)];
        out += "\r\n";
    }
    out += kListEnd;
    return out;
}

std::string Model::answerSetPhone(std::string_view s, int& slot) {
    std::size_t pos = 0;
    int n = 0;
    // Only the digit count is checked here; setPhone decides whether the slot and number are
    // accepted.
    if (!readInt(s, pos, n, 2) || !expect(s, pos, ',')) return std::string(kTextError);
    slot = n;
    std::string_view number = s.substr(pos);
    // DeletePhoneNum sends eleven zero bytes for an empty number.
    while (!number.empty() && number.back() == '\0') number.remove_suffix(1);
    if (!setPhone(n, number)) return std::string(kTextError);
    return std::string(kSetPhoneAck);
}

}  // namespace hostsim::detail
