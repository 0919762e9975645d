// The web view's sign-ins: sessions keyed by a random cookie value, each
// with its own change token, ending after 30 idle minutes or at log-out; and
// the count of failed sign-ins per account that delays the next attempt.
// Thread-safe: the server's worker threads share one instance.
#pragma once

#include "admin/rights.h"
#include "platform/clock.h"

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace web {

inline constexpr std::time_t kSessionIdleSeconds = 30 * 60;
inline constexpr int kFailuresBeforeDelay = 5;
inline constexpr std::time_t kFailureDelaySeconds = 30;
// Sessions kept at most; the oldest idle one goes when a new one needs room.
inline constexpr std::size_t kMaxSessions = 1000;

struct WebSession {
    std::string user;
    users::Rights rights;
    std::string csrf;  // the change token the pages send in X-CSRF-Token
    std::time_t lastUsed = 0;
};

class SessionTable {
public:
    explicit SessionTable(const platform::Clock& clock) : clock_(clock) {}

    // A new session for the account; returns its cookie value (empty when
    // the random source failed).
    std::string create(const std::string& user, const users::Rights& rights);
    // The session of the cookie value, its idle time restarted; empty when
    // unknown or idle for too long (it is then dropped).
    std::optional<WebSession> touch(const std::string& id);
    void remove(const std::string& id);
    std::size_t size() const;

    // Seconds the account must still wait before its next sign-in attempt
    // (0: may try now).
    std::time_t waitBeforeAttempt(const std::string& user) const;
    // Counts a failed attempt; true when this one starts the delay.
    bool noteFailure(const std::string& user);
    void noteSuccess(const std::string& user);

private:
    struct Failures {
        int count = 0;
        std::time_t last = 0;
    };
    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::map<std::string, WebSession> sessions_;
    std::map<std::string, Failures> failures_;
};

// Hex text of `bytes` random bytes from the system's source; empty on failure.
std::string randomToken(std::size_t bytes);
// Equal texts, compared in time independent of where they differ.
bool constantTimeEqual(const std::string& a, const std::string& b);

}  // namespace web
