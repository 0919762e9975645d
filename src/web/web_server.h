// The station's web view and Prometheus metrics: an HTTP(S) server on
// libmicrohttpd's own small thread pool, so that a slow or hostile client
// ties up none of the station's threads. Every answer is built from the
// shared state (under its locks, never across a statement) and from
// database sessions of the worker's own.
//
//   auto server = web::WebServer::start(settings, sources);   // null when off or failed
//   ...
//   server.reset();                                            // stops and joins
#pragma once

#include "web_api.h"
#include "web_sessions.h"
#include "web_settings.h"

#include "platform/clock.h"

#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;

namespace web {

class SiteSummaryCache;

// Audit action of a web sign-in delayed after repeated failures.
inline constexpr const char* kAuditSignInDelayed = "网页登录锁定";
inline constexpr const char* kSessionCookie = "torlax_session";
inline constexpr const char* kCsrfHeader = "X-CSRF-Token";
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;

class WebServer {
public:
    struct Options {
        const platform::Clock* clock = nullptr;  // null: the system clock
        unsigned threads = 4;
        unsigned connectionLimit = 512;
        unsigned idleTimeoutSeconds = 20;
        // The program whose "--export csv|pdf" writes the downloads, so they
        // are the data page's files byte for byte; empty: TORLAX beside
        // the running program.
        std::string exportProgram;
        // "TORLAX --central": the sites of a central server, read-only, in
        // place of the station's own devices and acknowledgements.
        bool central = false;
    };

    // Null when settings.enabled is false or the server could not start
    // (logged: port in use, unreadable certificate, bad Bind address).
    static std::unique_ptr<WebServer> start(const WebSettings& settings, WebSources sources, Options options);
    static std::unique_ptr<WebServer> start(const WebSettings& settings, WebSources sources) {
        return start(settings, std::move(sources), Options{});
    }
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int port() const { return port_; }  // the bound port (Port 0: the one chosen)
    std::string address() const;        // "http://0.0.0.0:8090/"
    SessionTable& sessions() { return sessions_; }
    unsigned connections() const;  // open client connections now

    struct Request;

private:
    WebServer(const WebSettings& settings, WebSources sources, const platform::Clock& clock);
    friend struct Handler;

    WebSettings settings_;
    WebSources sources_;
    const platform::Clock& clock_;
    SessionTable sessions_;
    std::string cert_, key_;  // PEM texts, kept while the daemon runs
    std::string exportProgram_;
    bool central_ = false;
    std::unique_ptr<SiteSummaryCache> siteSummaries_;  // central only
    std::mutex exportMutex_;                           // one download is written at a time
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};

// The web view of the station core's settings file; null when off.
std::unique_ptr<WebServer> startWebView(const std::string& settingsPath, WebSources sources);

}  // namespace web
