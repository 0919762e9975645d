#include "CGPRSThread.h"

#include "CJson.h"
#include "gprs_line.h"
#include "web_requests.h"

#include "platform/clock.h"
#include "platform/log.h"

namespace network {

namespace {
// lParam of the detail polls postDetail() counts.
constexpr std::int64_t kCountedDetail = 1;
}  // namespace

bool CGPRSThread::postDetail(DetailRequest r) {
    // Counted before posting, because the worker could finish the request and subtract before a
    // later add. A refused post is taken back.
    pendingDetails_.fetch_add(1);
    if (worker_.post(platform::Message(MSG_WEB_DETAIL, 0, kCountedDetail, std::move(r)))) return true;
    pendingDetails_.fetch_sub(1);
    return false;
}

CGPRSThread::CGPRSThread(acquisition::LineTable& table, acquisition::AcquisitionState& state)
    : table_(table), state_(state) {}

CGPRSThread::~CGPRSThread() { stop(); }

void CGPRSThread::start() {
    // A second start while the worker runs does nothing.
    if (!worker_.running()) worker_.start([this](const platform::Message& m) { handle(m); });
}

void CGPRSThread::stop() {
    if (!worker_.running()) return;
    {
        // The flag is set under the mutex so that a detail poll cannot test it, miss the
        // notification and then sleep through its whole pause.
        std::lock_guard lock(ownerMutex_);
        stop_ = true;
    }
    // The wake-up comes before the join; otherwise stopping would last as long as the pause in
    // progress.
    stopping_.notify_all();
    worker_.quit();
    worker_.join();
}

Poster CGPRSThread::dialogs() const {
    // Returns a copy made under the lock, so callers invoke the poster without holding the mutex
    // and a poster that calls back in cannot deadlock.
    std::lock_guard lock(ownerMutex_);
    return owner_.dialogs;
}

Poster CGPRSThread::window() const {
    std::lock_guard lock(ownerMutex_);
    return owner_.window;
}

void CGPRSThread::handle(const platform::Message& m) {
    switch (m.id) {
        case MSG_WEB_OWNER:
            if (const auto* o = m.payloadAs<WebOwner>()) {
                std::lock_guard lock(ownerMutex_);
                owner_ = *o;
            }
            break;
        case MSG_WEB_LOGIN:
            if (const auto* r = m.payloadAs<LoginRequest>()) login(*r);
            break;
        case MSG_WEB_LIST:
            if (const auto* r = m.payloadAs<ListRequest>()) lookUp(*r);
            break;
        case MSG_WEB_DETAIL:
            if (const auto* r = m.payloadAs<DetailRequest>()) detail(*r);
            if (m.lParam == kCountedDetail) pendingDetails_.fetch_sub(1);
            break;
        default: break;
    }
}

void CGPRSThread::login(const LoginRequest& r) {
    HttpAnswer a = httpGet(r.address, r.port, loginQuery(r.code, r.userName, r.password));
    long userId = a.ok ? scanLoginAnswer(a.firstLine).userId : 0;
    platform::logLine("web service: login at " + r.address + ":" + std::to_string(r.port) + " as " +
                      r.userName + (a.ok ? ": user id " + std::to_string(userId) : ": failed: " + a.error));
    if (auto d = dialogs()) d(platform::Message(MSG_WEB_LOGIN_REPLY, userId));
}

void CGPRSThread::lookUp(const ListRequest& r) {
    HttpAnswer a = httpGet(r.address, r.port, listQuery(r.code));
    long equipmentId = 0;
    // The first entry with the wanted code wins. No match, like a failed request, leaves the id at
    // 0.
    if (a.ok)
        for (const ListEntry& e : scanListAnswer(a.firstLine))
            if (e.code == r.deviceCode) {
                equipmentId = e.equipmentId;
                break;
            }
    platform::logLine("web service: device list lookup of " + r.deviceCode +
                      (a.ok ? ": equipment id " + std::to_string(equipmentId) : ": failed: " + a.error));
    // The address is sent back only with a found id, so a miss answers with two zeros.
    const int address = equipmentId != 0 ? r.deviceAddress : 0;
    if (auto d = dialogs()) d(platform::Message(MSG_WEB_LIST_REPLY, address, equipmentId));
}

void CGPRSThread::detail(const DetailRequest& r) {
    {
        // The wait ends early when the station stops.
        std::unique_lock lock(ownerMutex_);
        if (stopping_.wait_for(lock, pauses_.beforeDetail, [&] { return stop_; })) return;
    }
    // Every request is a fresh connection without a cookie store, so no
    // cookies are left to discard.
    HttpAnswer a = httpGet(r.address, r.port, detailQuery(r.code, r.equipmentId));
    DetailAnswer channels{};
    if (a.ok)
        channels = scanDetailAnswer(a.firstLine);
    else
        platform::logLine("web service: poll of equipment " + std::to_string(r.equipmentId) +
                          " failed: " + a.error);
    StoredDetail s =
        readings_.store(r.equipmentId, channels, table_, state_, platform::clock().now(), window());
    if (a.ok && s.found)
        platform::logLine("web service: device " + std::to_string(s.deviceNumber) +
                          (s.fresh ? " fresh" : " stale") +
                          (s.ahead   ? std::string(" (dated in the future)")
                           : s.dated ? " (" + std::to_string(s.ageMinutes) + " min old)"
                                     : std::string(" (no time)")) +
                          (s.alarm ? ", out of limits" : "") + (s.stored ? ", stored" : ""));
}

std::vector<DetailRequest> WebPolling::tick(const acquisition::LineTableData& t) {
    std::vector<DetailRequest> out;
    const acquisition::LineSlot* first = nullptr;
    for (int i = 0; i < t.lineSlotsUsed() && !first; ++i)
        if (t.line(i).isWebService()) first = &t.line(i);
    if (!first || first->deviceCount == 0) return out;
    if (counter_ < 10 * first->deviceCount) {
        ++counter_;
        return out;
    }
    counter_ = 0;
    t.forEachDevice([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& s) {
        if (l.isWebService() && l.portOpen && s.devicePort != 0)
            out.push_back({l.serviceAddress, l.servicePort, unpackLineName(l.lineName).code, s.devicePort});
    });
    return out;
}

}  // namespace network
