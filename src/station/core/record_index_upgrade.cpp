#include "record_index_upgrade.h"

#include "platform/log.h"
#include "store/schema.h"
#include "store/session.h"

namespace station::core {

void RecordIndexUpgrade::start() {
    if (thread_.joinable()) return;
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
}

void RecordIndexUpgrade::stop() {
    stop_.store(true);
    if (!thread_.joinable()) return;
    // An index being built on a large table is broken off rather than
    // waited for; the server undoes it and the next start builds it again.
    if (long id = connectionId_.load(); id > 0 && !finished_.load()) {
        store::Session killer;
        if (killer.open()) killer.exec("kill query " + std::to_string(id));
    }
    thread_.join();
}

void RecordIndexUpgrade::run() {
    store::Session session;
    if (session.open()) {
        connectionId_.store(session.query("select connection_id()").first().toInt(0));
        std::optional<int> done =
            store::schema::addMissingRecordIndexes(session, [this] { return !stop_.load(); });
        if (!done)
            platform::logLine("record tables: the catalogue cannot be read: " + session.lastError());
        else if (*done > 0)
            platform::logLine("record tables: alarm index added to " + std::to_string(*done) + " tables");
        done_.store(done.value_or(0));
    }
    finished_.store(true);
}

}  // namespace station::core
