// The command line and the run loop both network simulators share:
// --listen ADDR, --port N, --control SOCKET and one file option of their own;
// SIGINT/SIGTERM end the run.
#pragma once

#include <functional>
#include <string>

namespace simnet {

struct SimOptions {
    std::string address = "127.0.0.1";
    int port = 0;
    std::string control;  // the control socket, none when empty
    std::string file;     // the value of the simulator's own file option
};

// Reads argv into `options` (port preset by the caller). False for --help
// (exitStatus 0) and for anything it does not know or a port that is not a
// number (exitStatus 2): the caller prints its usage.
bool parseSimOptions(int argc, char** argv, const std::string& fileOption, SimOptions& options,
                     int& exitStatus);

// Makes SIGINT and SIGTERM set the flag stopRequested() reads.
void stopOnSignals();
bool stopRequested();

// Serves the control socket on a thread of its own until the stop flag is set.
void serveControlInBackground(const std::string& path, std::function<std::string(const std::string&)> run);

// Returns once a signal asked to stop.
void waitForStop();

}  // namespace simnet
