// demoseed: registers the simulated line hosts of the demo run in the
// station's database (see demo_seed.h). Not part of the station.
#include "demo_seed.h"
#ifdef TORLAX_DEMO_NETWORK
#include "network_seed.h"
#endif

#include "platform/clock.h"
#include "store/account.h"
#include "store/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Printed for --help and for a call without arguments.
constexpr const char* kUsage =
    "Usage: demoseed [--web-service PORT WEBSIM-CONFIG] [--cloud PORT] CONFIG...\n"
    "Registers one line per hostsim configuration file (line ids 1, 2, ... in\n"
    "the order given) with the loggers its host lists, in the station's\n"
    "database (the account of data.kfg in $TORLAX_HOME). A database that has\n"
    "lines in use already is left as it is. --web-service adds the web-service\n"
    "line of a websim configuration on 127.0.0.1:PORT with its devices (once);\n"
    "--cloud switches the cloud link on towards 127.0.0.1:PORT.\n"
    "Exit status: 0 registered or nothing to do, 1 the database cannot be used,\n"
    "2 a configuration file cannot be read.\n";

}  // namespace

// Works in stages: options, configuration files, database. Each stage must succeed before the next
// starts, and its failure sets the exit status.
int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        // Asked for, the text is normal output with status 0; without arguments it is an error
        // message with status 2.
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::vector<demoseed::SimulatedLine> lines;
    // A port of 0 means that the service was not asked for.
    int webPort = 0, cloudPort = 0;
    std::string webConfig;
    int first = 1;
    // Options come before the files, in either order, and the first word that is not an option
    // with all its values ends the loop. With "--cloud 10086 a.cfg", cloudPort becomes 10086 and
    // `first` moves from 1 to 3, the index of the file.
    while (first < argc) {
        if (std::strcmp(argv[first], "--web-service") == 0 && first + 2 < argc) {
            webPort = std::atoi(argv[first + 1]);
            webConfig = argv[first + 2];
            first += 3;
        } else if (std::strcmp(argv[first], "--cloud") == 0 && first + 1 < argc) {
            cloudPort = std::atoi(argv[first + 1]);
            first += 2;
        } else {
            break;
        }
    }
    // All files are read before the database is opened, so one unreadable file ends the run with
    // nothing registered.
    for (int i = first; i < argc; ++i) {
        demoseed::SimulatedLine line;
        std::string error;
        if (!demoseed::readSimulatedLine(argv[i], line, error)) {
            std::fprintf(stderr, "demoseed: %s\n", error.c_str());
            return 2;
        }
        lines.push_back(std::move(line));
    }
    store::Session session;
    if (!session.open()) {
        std::fprintf(stderr, "demoseed: the station's database cannot be opened%s%s\n",
                     session.lastError().empty() ? "" : ": ", session.lastError().c_str());
        return 1;
    }
    // The current time is read once here, so all rows of this run carry the same one.
    demoseed::SeedResult r = demoseed::seed(session, lines, platform::clock().now());
    // The session is open at this point, so a false `opened` can only come from the failed query
    // of the line table.
    if (!r.opened) {
        std::fprintf(stderr, "demoseed: the line table cannot be read: %s\n", session.lastError().c_str());
        return 1;
    }
#ifdef TORLAX_DEMO_NETWORK
    // A database that already had lines is left alone here as well, even if the options ask for
    // network services.
    if (!r.alreadySeeded && (webPort > 0 || cloudPort > 0)) {
        std::string error;
        if (!demoseed::seedNetwork(session, {webPort, webConfig, cloudPort}, error))
            std::fprintf(stderr, "demoseed: %s\n", error.c_str());
        else
            std::printf("demoseed: registered the web-service line and the cloud link\n");
    }
#else
    (void)webPort;
    (void)cloudPort;
#endif
    // A repeated run is not a failure: it reports that nothing was registered and still returns 0.
    if (r.alreadySeeded)
        std::printf("demoseed: the database has lines already; nothing registered\n");
    else
        std::printf("demoseed: registered %d lines with %d devices\n", r.lines, r.devices);
    return 0;
}
