/*
 * Loads and updates the single settings row through a session the caller has opened. Reading also
 * prepares the table and its row, so after a successful read the plain update in
 * saveCloudSettings() has a row to work on.
 */
#include "cloud_settings.h"

#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

namespace network {

std::optional<CloudSettings> readCloudSettings(store::Session& session) {
    if (!session.exec(store::schema::createCloudTable()) || !store::schema::ensureCloudRow(session)) return std::nullopt;
    store::Result r = session.query(std::string("select * from ") + store::kCloudTable + " limit 1;");
    if (!r.ok || r.empty()) return std::nullopt;
    const store::Row& row = r.first();
    return CloudSettings{row.text(store::cloud_col::CloudAddrIP), row.toInt(store::cloud_col::CloudPort),
                         row.toInt(store::cloud_col::SignIP)};
}

bool saveCloudSettings(store::Session& session, const CloudSettings& s) {
    // One row only: every save updates it.
    return session
        .execBound(std::string("update ") + store::kCloudTable + " set CloudAddrIP=?,CloudPort=?,CloudDevID='000000',SignIP=?",
                   {s.address, s.port, s.uploadEnabled != 0 ? 1 : 0})
        .has_value();
}

}  // namespace network
