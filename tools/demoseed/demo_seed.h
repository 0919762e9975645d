// Registers simulated line hosts in the station's database for the demo run:
// one line per hostsim configuration file and one device per logger its host
// lists, with the values the line dialog and the bus search give new rows
// (the logger's name, probe type and limits as the host reports them; the
// sync signs stay 0, so the station still reads the host's settings).
//
// A database that already has lines in use is left alone: the demo never
// touches a configuration somebody made.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace demoseed {

struct SimulatedLogger {
    int number = 0;
    std::string name;
    int probeType = 4;
    int enable1 = 0, enable2 = 0;
    double lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
};

struct SimulatedLine {
    int port = 1;  // COM<port> in the port directory
    int hostAddress = 1;
    int recordNormal = 5;  // the host's intervals, minutes
    int recordAlarm = 2;
    std::vector<SimulatedLogger> loggers;  // in the host's list order
};

// The line a hostsim configuration file describes; false with a reason when
// the file cannot be read or parsed.
bool readSimulatedLine(const std::string& path, SimulatedLine& line, std::string& error);

struct SeedResult {
    bool opened = false;  // the session was usable
    bool alreadySeeded = false;
    int lines = 0, devices = 0;
};

// Inserts line ids 1, 2, ... for `lines` in order, in an open session of
// the station's database, creating the tables first.
SeedResult seed(store::Session& session, const std::vector<SimulatedLine>& lines, std::time_t now);

}  // namespace demoseed
