// The row of ClemvorCloudDataSQL: server address, port, the upload switch
// and whether the server may change settings (column AllowRemote, added to
// tables made before it, on by default). The device id column is always
// written as "000000".
#pragma once

#include <optional>
#include <string>

namespace store {
class Session;
}

namespace network {

struct CloudSettings {
    std::string address = "127.0.0.1";
    int port = 10086;
    int uploadEnabled = 0;
    int allowRemoteChanges = 1;
    friend bool operator==(const CloudSettings&, const CloudSettings&) = default;
};

// Creates the table when missing and reads its first row, inserting the
// default row when it is empty. Empty when the statements fail.
std::optional<CloudSettings> readCloudSettings(store::Session& session);
// Updates the row (the address is bound); false when the statement failed.
bool saveCloudSettings(store::Session& session, const CloudSettings& settings);
// The same with its own session (any thread); false also when the database
// could not be opened.
bool saveCloudSettings(const CloudSettings& settings);

}  // namespace network
