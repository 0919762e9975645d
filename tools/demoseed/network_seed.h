// The demo's network services in the station's database: the web-service
// line of the websim demo configuration with its devices, and the cloud
// link switched on towards the local cloudsim.
#pragma once

#include <string>

namespace store {
class Session;
}

namespace demoseed {

struct NetworkSeed {
    int webPort = 0;        // 0: no web-service line
    std::string webConfig;  // websim configuration file (its first account and devices)
    int cloudPort = 0;      // 0: the cloud row stays as it is
};

// Adds what is missing; false with a reason on failure.
bool seedNetwork(store::Session& session, const NetworkSeed& seed, std::string& error);

}  // namespace demoseed
