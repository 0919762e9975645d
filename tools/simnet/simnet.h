// What the network simulators share: a listening TCP socket and the
// line-per-command control socket.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace simnet {

// A bound, listening TCP socket on address:port (0: a free port, written
// back); -1 with `error` on failure.
int listenTcp(const std::string& address, int& port, std::string& error);

// Serves a Unix control socket at `path` until `stop` is set: each line a
// client writes is answered with run(line) and a newline.
void serveControl(const std::string& path, const std::function<std::string(const std::string&)>& run,
                  const volatile int& stop);

}  // namespace simnet
