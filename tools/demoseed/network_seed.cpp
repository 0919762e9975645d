/*
 * Sets up the cloud link and the web-service line independently, each only if its port is above 0.
 * The cloud settings are written on each call that asks for them, whereas an existing web-service
 * line ends the work early. The websim file is read completely before the line and then its
 * devices are inserted.
 */
#include "network_seed.h"

#include "network/cloud_settings.h"
#include "network/gprs_line.h"
#include "store/session.h"

#include <fstream>
#include <sstream>

namespace demoseed {

bool seedNetwork(store::Session& session, const NetworkSeed& seed, std::string& error) {
    if (seed.cloudPort > 0) {
        // The settings read here are not used; a failed read just prevents the write.
        if (!network::readCloudSettings(session) ||
            !network::saveCloudSettings(session, {"127.0.0.1", seed.cloudPort, 1})) {
            error = "the cloud settings row cannot be written";
            return false;
        }
    }
    if (seed.webPort <= 0) return true;
    // Three outcomes: no value means the query failed, true means there is nothing to add, false
    // means the line is missing.
    std::optional<bool> exists = network::webServiceLineExists(session);
    if (!exists) {
        error = "the line table cannot be read";
        return false;
    }
    if (*exists) return true;
    std::ifstream in(seed.webConfig);
    if (!in) {
        error = "cannot read " + seed.webConfig;
        return false;
    }
    network::WebLineSettings line{true, "127.0.0.1", seed.webPort, "", "", "", 0};
    std::vector<network::WebDevice> devices;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        std::string kind;
        words >> kind;
        // The empty code marks that no account has been taken yet, so later account lines are
        // passed over.
        if (kind == "account" && line.code.empty()) {
            words >> line.code >> line.userName >> line.password >> line.userId;
        } else if (kind == "device") {
            network::WebDevice d;
            std::string address;
            words >> d.equipmentId >> d.code >> address >> d.name;
            d.number = std::atoi(address.c_str());
            devices.push_back(d);
        }
    }
    if (!network::insertWebServiceLine(session, line)) {
        error = "the web-service line cannot be stored: " + session.lastError();
        return false;
    }
    for (const network::WebDevice& d : devices)
        if (!network::insertWebDevice(session, d)) {
            error = "a web-service device cannot be stored: " + session.lastError();
            return false;
        }
    return true;
}

}  // namespace demoseed
