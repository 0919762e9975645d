/*
 * Reads and writes the single settings row, first bringing the table to the layout the statements
 * need. Both directions reduce the remote-change switch to 0 or 1.
 */
#include "cloud_settings.h"

#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

namespace network {

namespace {
// The switch came after the table: older tables get the column, on.
const std::string kAddAllowRemote = std::string("alter table ") + store::kCloudTable +
                                    " add column if not exists AllowRemote int(1) not null default 1;";
}  // namespace

std::optional<CloudSettings> readCloudSettings(store::Session& session) {
    // The order matters: the table must exist before the column can be added, and both before a
    // row is ensured.
    if (!session.exec(store::schema::createCloudTable()) || !session.exec(kAddAllowRemote) ||
        !store::schema::ensureCloudRow(session))
        return std::nullopt;
    store::Result r =
        session.query(std::string("select *,AllowRemote from ") + store::kCloudTable + " limit 1;");
    if (!r.ok || r.empty()) return std::nullopt;
    const store::Row& row = r.first();
    return CloudSettings{row.text(store::cloud_col::CloudAddrIP), row.toInt(store::cloud_col::CloudPort),
                         row.toInt(store::cloud_col::SignIP), row.toInt(row.size() - 1) != 0 ? 1 : 0};
}

bool saveCloudSettings(store::Session& session, const CloudSettings& s) {
    // The update names this column, so a table without it must get it first.
    if (!session.exec(kAddAllowRemote)) return false;
    // One row only: every save updates it.
    return session
        .execBound(std::string("update ") + store::kCloudTable +
                       " set CloudAddrIP=?,CloudPort=?,CloudDevID='000000',SignIP=?,AllowRemote=?",
                   {s.address, s.port, s.uploadEnabled != 0 ? 1 : 0, s.allowRemoteChanges != 0 ? 1 : 0})
        .has_value();
}

bool saveCloudSettings(const CloudSettings& settings) {
    store::Session db;
    return db.open() && saveCloudSettings(db, settings);
}

}  // namespace network
