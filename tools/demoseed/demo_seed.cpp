/*
 * Fills a station database that has no lines in use with demo lines and devices.
 * readSimulatedLine() turns one hostsim configuration into a SimulatedLine, and seed() writes a
 * list of them through insertLine() and insertDevice(). Once a line with EraseSign 0 exists, a
 * further run adds no rows.
 */
#include "demo_seed.h"

#include "config_file.h"
#include "hostsim.h"

#include "platform/clock.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace demoseed {

namespace {

std::string timeText(std::time_t t) {
    platform::LocalTime lt = platform::toLocalTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour,
                  lt.minute, lt.second);
    return buf;
}

// The bound values follow the question marks: lineid, lineName, SerialPortNum, ModularAddr,
// RecordNormal, RecordAlarm. EraseSign 0 is what makes seed() see the row as in use.
bool insertLine(store::Session& s, int lineId, const SimulatedLine& line) {
    std::string name = "线路" + std::to_string(lineId);
    return s
        .execBound(std::string("insert into ") + store::kLineTable +
                       " (EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,scantimerInter,"
                       "scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,GSMInter,"
                       "SqlRecord) values(0,?,?,1,50000,'192.168.1.100',?,3,60,0,?,?,?,0,0,0)",
                   {lineId, name, line.port, line.hostAddress, line.recordNormal, line.recordAlarm})
        .has_value();
}

// The statement names no columns, so its values must match the device table in number and order,
// and a change to the table needs one here. The 15 question marks are 5 for place and identity, 6
// for the first two channels, 2 for the intervals and 2 for the times.
bool insertDevice(store::Session& s, int lineId, int position, const SimulatedLogger& d, int recordNormal,
                  int recordAlarm, const std::string& now) {
    // Channel columns: GetSign, Enable, Type, Unit, Lower, Upper.
    std::string channels =
        "0,?,'温度','℃',?,?,"
        "0,?,'湿度','%',?,?,"
        "0,0,'温度','℃',0,0,"
        "0,0,'湿度','%',0,0,";
    std::string sms;
    for (int i = 0; i < 4; ++i) sms += "'温度',67,0,0,";
    std::string sql = std::string("insert into ") + store::kDeviceTable + " values(NULL,0,?,?,?,?,?,0," +
                      channels + "1,1,1,?,45,0,1,?,0,30," + sms +
                      "0,'',0,'',0,'',"
                      "0,59,0,59,0,1,0,?,'1999-12-12 12:12:12','1999-12-12 12:12:12',?,0,0)";
    return s
        .execBound(sql, {position, lineId, d.name, d.number, d.probeType, d.enable1, d.lower1, d.upper1,
                         d.enable2, d.lower2, d.upper2, recordNormal, recordAlarm, now, now})
        .has_value();
}

}  // namespace

bool readSimulatedLine(const std::string& path, SimulatedLine& line, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    hostsim::HostConfig config;
    hostsim::detail::ProgramSettings program;
    if (!hostsim::detail::parseConfigText(text.str(), config, &program, &error)) {
        error = path + ": " + error;
        return false;
    }
    // Reset only after a successful parse, so a failure leaves the caller's line as it was.
    line = {};
    line.port = program.port.value_or(1);
    line.hostAddress = config.address;
    line.recordNormal = config.normalInterval;
    line.recordAlarm = config.alarmInterval;
    for (const hostsim::LoggerConfig& l : config.loggers) {
        // An unregistered logger gets no device row and takes up no position.
        if (!l.registered) continue;
        SimulatedLogger d;
        d.number = l.number;
        d.name = l.name;
        d.probeType = l.probeType;
        d.enable1 = l.limits.enable1 ? 1 : 0;
        d.enable2 = l.limits.enable2 ? 1 : 0;
        // The configuration holds limits in tenths: 255 becomes 25.5, and dividing by 10.0 keeps
        // the fraction.
        d.lower1 = l.limits.lower1 / 10.0;
        d.upper1 = l.limits.upper1 / 10.0;
        d.lower2 = l.limits.lower2 / 10.0;
        d.upper2 = l.limits.upper2 / 10.0;
        line.loggers.push_back(d);
    }
    return true;
}

SeedResult seed(store::Session& session, const std::vector<SimulatedLine>& lines, std::time_t now) {
    SeedResult result;
    if (!session.isOpen()) return result;
    store::schema::prepareConfiguration(session);
    store::Result inUse =
        session.query(std::string("select id from ") + store::kLineTable + " where EraseSign=0;");
    if (!inUse.ok) return result;
    // Set only once the query has worked, so false stands for a closed session as well as a failed
    // query.
    result.opened = true;
    if (!inUse.empty()) {
        result.alreadySeeded = true;
        return result;
    }
    const std::string when = timeText(now);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The id comes from the index, so a failed insert leaves a gap: if the second of three
        // lines fails, ids 1 and 3 exist, result.lines is 2 and the failed line's devices are
        // skipped.
        int lineId = static_cast<int>(i) + 1;
        if (!insertLine(session, lineId, lines[i])) continue;
        ++result.lines;
        int position = 0;
        for (const SimulatedLogger& d : lines[i].loggers)
            if (insertDevice(session, lineId, position++, d, lines[i].recordNormal, lines[i].recordAlarm,
                             when))
                ++result.devices;
    }
    return result;
}

}  // namespace demoseed
