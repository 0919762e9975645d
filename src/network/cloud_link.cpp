/*
 * Turns timer ticks and settings page actions into state changes in link_ and messages to the
 * upload thread, and does no socket work itself. startUp() fills link_ from the station id, the
 * stored settings and the line table before it asks for a connection; uploadTick() then decides
 * once per interval between uploading and reconnecting. Page changes take effect in link_ at once
 * and reach the database only when the settingsChanged flag is collected.
 */
#include "cloud_link.h"

#include "cloud_messages.h"

#include "platform/log.h"
#include "store/session.h"

#include <algorithm>
#include <climits>

namespace network {

// Lines with a closed port or an interval of 0 or less are skipped: open lines with 10, 5 and 0
// give 5. INT_MAX marks that no line qualified.
int shortestRecordInterval(const acquisition::LineTableData& t) {
    int shortest = INT_MAX;
    for (int i = 0; i < t.lineSlotsUsed(); ++i) {
        const acquisition::LineSlot& l = t.line(i);
        if (l.portOpen && l.recordNormal > 0) shortest = std::min(shortest, l.recordNormal);
    }
    return shortest == INT_MAX ? 1 : shortest;
}

CloudLink::CloudLink(const acquisition::LineTable& table, acquisition::AcquisitionState& state,
                     CMyThreadEx::Poster toAcquisition)
    : table_(table), state_(state) {
    // The thread keeps references to link_, state_ and table_. link_ is declared before thread_
    // and so is destroyed after it.
    thread_ = std::make_unique<CMyThreadEx>(link_, state_, table_, std::move(toAcquisition));
}

CloudLink::~CloudLink() { stop(); }

void CloudLink::start() { thread_->start(); }
void CloudLink::stop() { thread_->stop(); }

void CloudLink::startUp() {
    // Set before the connect is posted, because connectLink() builds its frame reader with this
    // id.
    link_.setStationId(readId_());
    CloudSettings s;
    {
        store::Session db;
        std::optional<CloudSettings> read = db.open() ? readCloudSettings(db) : std::nullopt;
        if (read)
            s = *read;
        else
            platform::logLine("cloud link: the settings row cannot be read; using the default settings");
    }
    link_.setAddress(s.address);
    link_.port.store(s.port);
    link_.uploadEnabled.store(s.uploadEnabled != 0 ? 1 : 0);
    link_.allowRemoteChanges.store(s.allowRemoteChanges != 0 ? 1 : 0);
    const int interval =
        table_.read([](const acquisition::LineTableData& t) { return shortestRecordInterval(t); });
    state_.uploadInterval.store(interval);
    platform::logLine("cloud link: station " + stationIdText(link_.stationId()) + ", server " + s.address +
                      ":" + std::to_string(s.port) + ", uploading " + (s.uploadEnabled ? "on" : "off") +
                      " every " + std::to_string(interval) + " min, changes from the server " +
                      (s.allowRemoteChanges ? "allowed" : "refused"));
    if (link_.uploadEnabled.load()) thread_->post(MSG_CLOUD_CONNECT);
}

// Expects one call per second. With an interval of 5 minutes the 300th call acts and restarts the
// count; fetch_add returns the old value, hence the + 1. An interval below 1 counts as 1.
void CloudLink::uploadTick() {
    const int interval = std::max(1, state_.uploadInterval.load());
    if (link_.secondsCounter.fetch_add(1) + 1 < interval * 60) return;
    link_.secondsCounter.store(0);
    const bool enabled = link_.uploadEnabled.load() != 0, connected = link_.connected.load() != 0;
    // After a lost link or a failed attempt this asks for a new connection. With neither
    // reconnectDue nor connected set, as while an attempt is under way, nothing is posted.
    if (link_.reconnectDue.load() && enabled)
        thread_->post(connected ? MSG_CLOUD_UPLOAD : MSG_CLOUD_CONNECT);
    else if (enabled && connected)
        thread_->post(MSG_CLOUD_UPLOAD);
}

// Address and port are stored before the message is posted, since the thread reads them from link_
// when it connects.
void CloudLink::switchOn(const std::string& address, int port) {
    link_.uploadEnabled.store(1);
    link_.uploadCount.store(0);
    link_.setAddress(address);
    link_.port.store(port);
    link_.settingsChanged.store(1);
    thread_->post(MSG_CLOUD_CONNECT);
}

void CloudLink::switchOff() {
    link_.uploadEnabled.store(0);
    thread_->post(MSG_CLOUD_CLOSE);
    // Also cleared here so that the status text and the upload clock see it before the thread has
    // handled the message.
    link_.connected.store(0);
}

// Posts nothing: an open connection stays with its old server, and the new address is used at the
// next connect.
void CloudLink::keepFields(const std::string& address, int port, bool enabled) {
    link_.setAddress(address);
    link_.port.store(port);
    link_.uploadEnabled.store(enabled ? 1 : 0);
    link_.settingsChanged.store(1);
}

void CloudLink::allowRemoteChanges(bool allow) {
    link_.allowRemoteChanges.store(allow ? 1 : 0);
    link_.settingsChanged.store(1);
}

bool CloudLink::saveIfChanged() {
    std::optional<CloudSettings> changed = takeChangedSettings();
    return !changed || saveCloudSettings(*changed);
}

std::optional<CloudSettings> CloudLink::takeChangedSettings() {
    // Reading and clearing in one step means a change flagged after this point is kept for the
    // next call.
    if (!link_.settingsChanged.exchange(0)) return std::nullopt;
    return CloudSettings{link_.address(), link_.port.load(), link_.uploadEnabled.load(),
                         link_.allowRemoteChanges.load()};
}

CloudStatusTexts CloudLink::statusTexts() const {
    return {link_.uploadEnabled.load() == 1 ? "上传数据:打开" : "上传数据:关闭",
            link_.connected.load() == 1 ? "连接服务器:正常" : "连接服务器:断开",
            "上传次数:" + std::to_string(link_.uploadCount.load())};
}

}  // namespace network
