/*
 * Stores the web-service line and its devices as database rows under line id 19. Code, user name
 * and password share the lineName column at fixed character positions: insert and update go
 * through packedFor(), which protects the password and then packs, and readWebServiceLine() undoes
 * both steps. The functions that touch the database work on a session handed in by the caller and
 * do not open it themselves.
 */
#include "gprs_line.h"

#include "password_protect.h"

#include "acquisition/line_table.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/sql_text.h"
#include "store/tables.h"

#include <cstdio>

namespace network {

namespace {

// Code points as UTF-8 pieces, so positions count characters.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the character: 0xE6 shifted right by 4 is 14, so three
        // bytes belong together. A byte that cannot lead counts as one character, which keeps the
        // loop moving through broken text.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// A range that runs past the end is cut short, so a name shorter than the full layout gives
// shorter or empty parts. Spaces typed at the end of a value are lost together with the padding.
std::string joined(const std::vector<std::string>& chars, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < std::min(chars.size(), from + count); ++i) out += chars[i];
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Room is counted in characters, not bytes, and is checked before anything is written. The caller
// must make sure that at + room lies within chars.
bool place(std::vector<std::string>& chars, std::size_t at, std::size_t room, const std::string& text) {
    auto c = characters(text);
    if (c.size() > room) return false;
    for (std::size_t i = 0; i < c.size(); ++i) chars[at + i] = c[i];
    return true;
}

}  // namespace

std::optional<std::string> packLineName(const std::string& code, const std::string& userName,
                                        const std::string& storedPassword) {
    // Starting from all spaces pads every gap: a code "A1" fills positions 16 and 17 and leaves 18
    // to 47 blank. The result has 120 characters, but more bytes when some are not ASCII.
    std::vector<std::string> chars(kPackedNameChars, " ");
    place(chars, 0, 4, "GPRS");
    if (!place(chars, kCodeAt, kCodeChars, code) || !place(chars, kUserAt, kUserChars, userName) ||
        !place(chars, kPasswordAt, kPasswordChars, storedPassword))
        return std::nullopt;
    std::string packed;
    for (const std::string& c : chars) packed += c;
    return packed;
}

PackedName unpackLineName(const std::string& packed) {
    auto chars = characters(packed);
    // Passing the full size as the count means "to the end", as the password is the last part.
    return {joined(chars, 0, 16), joined(chars, kCodeAt, kCodeChars), joined(chars, kUserAt, kUserChars),
            joined(chars, kPasswordAt, chars.size())};
}

std::optional<bool> webServiceLineExists(store::Session& s) {
    // Rows whose EraseSign is not 0 do not count as a line.
    store::Result r =
        s.query(std::string("select * from ") + store::kLineTable + " where ComType=100 and EraseSign=0;");
    if (!r.ok) return std::nullopt;
    return !r.empty();
}

namespace {

// The protected form of the password is what has to fit its place, so the length is checked after
// protecting. Empty when protecting fails or any part is too long.
std::optional<std::string> packedFor(const WebLineSettings& line) {
    std::optional<std::string> stored = protectPassword(line.password);
    if (!stored) return std::nullopt;
    return packLineName(line.code, line.userName, *stored);
}

}  // namespace

// The bound values follow the order of the question marks: lineName, TCPIPPort, HubIPAddr,
// SerialPortNum, ModularAddr. The user id goes into SerialPortNum and the enabled flag into
// ModularAddr, and readWebServiceLine() reads them back from there.
bool insertWebServiceLine(store::Session& s, const WebLineSettings& line) {
    auto packed = packedFor(line);
    if (!packed) return false;
    return s
        .execBound(
            std::string("insert into ") + store::kLineTable +
                " (EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,scantimerInter,"
                "scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,GSMInter,SqlRecord)"
                " values(0,19,?,100,?,?,?,3,60,0,?,1,1,0,0,1)",
            {*packed, line.port, line.address, static_cast<long long>(line.userId), line.enabled ? 1 : 0})
        .has_value();
}

// Changes only the five bound columns; the scan and record settings written by the insert keep
// their values.
bool updateWebServiceLine(store::Session& s, const WebLineSettings& line) {
    auto packed = packedFor(line);
    if (!packed) return false;
    return s
        .execBound(
            std::string("update ") + store::kLineTable +
                " set lineName=?,TCPIPPort=?,HubIPAddr=?,SerialPortNum=?,ModularAddr=? where lineid=19",
            {*packed, line.port, line.address, static_cast<long long>(line.userId), line.enabled ? 1 : 0})
        .has_value();
}

std::optional<WebLineSettings> readWebServiceLine(store::Session& s) {
    store::Result r = s.query(std::string("select * from ") + store::kLineTable +
                              " where lineid=19 and EraseSign=0 limit 1;");
    if (!r.ok || r.empty()) return std::nullopt;
    namespace lc = store::line_col;
    const store::Row& row = r.first();
    PackedName p = unpackLineName(row.text(lc::lineName));
    WebLineSettings w;
    w.enabled = row.toInt(lc::ModularAddr) != 0;
    w.address = row.text(lc::HubIPAddr);
    w.port = row.toInt(lc::TCPIPPort);
    w.code = p.code;
    w.userName = p.userName;
    // A password that cannot be revealed becomes empty, and the other settings are still returned.
    w.password = revealPassword(p.password).value_or("");
    w.userId = row.toInt(lc::SerialPortNum);
    return w;
}

bool deleteWebServiceLine(store::Session& s, const std::vector<int>& deviceNumbers) {
    // The markers' table may not be there yet on a station without floor plans.
    s.exec(store::schema::createPlaneDeviceTable());
    bool ok = s.exec(std::string("delete from ") + store::kLineTable + " where lineid=19;");
    ok = s.exec(std::string("delete from ") + store::kDeviceTable + " where LineID=19;");
    for (int number : deviceNumbers) {
        const int n = acquisition::recordTableNumber(acquisition::kWebServiceLineId, number);
        char sql[120];
        std::snprintf(sql, sizeof sql, "drop table if exists %s;", store::recordTableName(n).c_str());
        ok = s.exec(sql);
        // Markers refer to a device by its record table number, not by its device number, hence n
        // here.
        std::snprintf(sql, sizeof sql, "delete from %s where devid=%d", store::kPlaneDeviceTable, n);
        ok = s.exec(sql);
    }
    return ok;
}

// Either match counts as a duplicate, and the line is not part of the condition, so a device of
// another line with the same number also matches. SMSPhone3Enable is where insertWebDevice() puts
// the equipment id.
std::optional<bool> webDeviceExists(store::Session& s, int number, long equipmentId) {
    char sql[160];
    std::snprintf(sql, sizeof sql, "select * from %s where DeviceNumber=%d or SMSPhone3Enable=%ld",
                  store::kDeviceTable, number, equipmentId);
    store::Result r = s.query(sql);
    if (!r.ok) return std::nullopt;
    return !r.empty();
}

// The statement names no columns, so its values must match the device table's columns in number
// and order; a change to that table has to be repeated here.
bool insertWebDevice(store::Session& s, const WebDevice& d) {
    // Channel columns: GetSign, Enable, Type, Unit, Lower, Upper; then the
    // device settings, SMS channels, phones, download times.
    std::string channels;
    // Four channels of six values each, alternating temperature (even c) and humidity (odd c).
    for (int c = 0; c < 4; ++c) channels += c % 2 == 0 ? "0,0,'温度','℃',0,0," : "0,0,'湿度','%',0,0,";
    std::string sms;
    for (int i = 0; i < 4; ++i) sms += "'温度',67,0,0,";
    const std::string sql = std::string("insert into ") + store::kDeviceTable +
                            " values(NULL,0,0,19,?,?,4,0," + channels + "1,1,2,45,0,0,1,2,0,30," + sms +
                            "0,'',0,'',?,?,0,59,0,59,0,1,0,'2000-11-11 11:11:11','1999-12-12 12:12:12',"
                            "'1999-12-12 12:12:12','2000-11-11 11:11:11',0,0)";
    // Name and number fill the two early places; equipment id and code fill the two after the
    // phone entries.
    return s.execBound(sql, {d.name, d.number, static_cast<long long>(d.equipmentId), d.code}).has_value();
}

}  // namespace network
