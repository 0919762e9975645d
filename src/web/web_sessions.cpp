/*
 * Keeps sign-in sessions and failed-attempt counts in two maps guarded by one mutex, with random
 * hex tokens as session keys. create() files a session under a fresh token, touch() looks it up
 * and restarts its idle time, and remove() drops it. Failed sign-ins are counted per account,
 * apart from the sessions: waitBeforeAttempt() reads what noteFailure() records, and noteSuccess()
 * wipes it.
 */
#include "web_sessions.h"

#include <sys/random.h>

#include <vector>

namespace web {

std::string randomToken(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        // getrandom may return fewer bytes than asked, so the loop continues at the offset
        // reached; an error gives up the whole token rather than return a short one.
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char c : raw) {
        // High nibble first: byte 0xA7 becomes "a7", so 32 bytes give 64 characters.
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

bool constantTimeEqual(const std::string& a, const std::string& b) {
    // The length is no secret worth hiding; the contents are.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string SessionTable::create(const std::string& user, const users::Rights& rights) {
    std::string id = randomToken(32);
    std::string csrf = randomToken(32);
    if (id.empty() || csrf.empty()) return {};
    std::time_t now = clock_.now();
    std::lock_guard lock(mutex_);
    // Expired sessions are swept first, so a live one is evicted below only when the table is
    // still full.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUsed >= kSessionIdleSeconds)
            it = sessions_.erase(it);
        else
            ++it;
    }
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
        sessions_.erase(oldest);
    }
    sessions_[id] = WebSession{user, rights, csrf, now};
    return id;
}

std::optional<WebSession> SessionTable::touch(const std::string& id) {
    std::time_t now = clock_.now();
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    if (now - it->second.lastUsed >= kSessionIdleSeconds) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUsed = now;
    return it->second;
}

void SessionTable::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

std::size_t SessionTable::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::time_t SessionTable::waitBeforeAttempt(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(user);
    if (it == failures_.end() || it->second.count < kFailuresBeforeDelay) return 0;
    // With the last failure at 1000 and the clock at 1010 this leaves 20 seconds; from 1030 on it
    // is 0. The count stays, so one more failure restarts the full delay.
    std::time_t left = it->second.last + kFailureDelaySeconds - clock_.now();
    return left > 0 ? left : 0;
}

bool SessionTable::noteFailure(const std::string& user) {
    std::lock_guard lock(mutex_);
    if (failures_.size() > 10000 && !failures_.count(user)) failures_.clear();  // bounded memory
    Failures& f = failures_[user];
    ++f.count;
    f.last = clock_.now();
    return f.count >= kFailuresBeforeDelay;
}

void SessionTable::noteSuccess(const std::string& user) {
    std::lock_guard lock(mutex_);
    failures_.erase(user);
}

}  // namespace web
