/*
 * Runs the web view on a libmicrohttpd daemon, for a single station or for a central server over
 * many sites. MHD calls access several times per request; the body gathers in a Request, then a
 * Handler routes the URL to a Reply, and send turns that into the MHD response. Data answers under
 * /api/v1/ and /sites/ need a session cookie, and changing calls need the CSRF header too. The
 * pool threads share the WebServer, so start fills in its settings, mode and summary cache before
 * the daemon runs, and the destructor stops the daemon before those members go.
 */
#include "web_server.h"

#include "web_central.h"
#include "web_pages.h"

#include "admin/login.h"
#include "alarms/alarm_ack.h"
#include "platform/log.h"
#include "platform/profile_file.h"
#include "store/audit.h"
#include "store/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace web {

namespace {

// The clock is a function-local static, so a reference to it stays valid for the rest of the
// program, however long a server holds it.
const platform::SystemClock& systemClock() {
    static const platform::SystemClock clock;
    return clock;
}

// An audit row in a session of its own; a row that cannot be stored is logged.
void audit(const store::AuditEntry& entry) {
    // Opening a session here lets callers audit at points where they hold no database session, as
    // in login and logout. A failure ends in the log and does not change the answer to the
    // browser.
    store::Session db;
    if (!db.open() || !store::appendAudit(db, entry))
        platform::logLine(std::string(kWebViewName) + ": the audit row \"" + entry.action +
                          "\" was not stored");
}

// Headers every answer carries: no framing by other sites, scripts and
// styles only from the station itself, nothing inline.
void addCommonHeaders(MHD_Response* r, bool https) {
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                            "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
                            "frame-ancestors 'none'");
    // Says the same as frame-ancestors above, for browsers that know only the older header.
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    // Browsers heed this header only when it comes over HTTPS, so plain HTTP leaves it out. The
    // age is in seconds: 365 days of 86400 s make 31536000.
    if (https) MHD_add_response_header(r, "Strict-Transport-Security", "max-age=31536000");
}

// What a route hands to send. The defaults describe an uncached JSON answer with status 200, so a
// handler sets just what differs from that.
struct Reply {
    unsigned status = MHD_HTTP_OK;
    std::string type = "application/json; charset=utf-8";
    std::string body;
    // Extra headers for this one answer, such as Set-Cookie or Retry-After; send adds them after
    // the common ones.
    std::vector<std::pair<std::string, std::string>> headers;
    bool cache = false;  // static assets may be cached; answers never
};

// The error text goes between the quotes unescaped, so pass a fixed string without quotes or
// backslashes, never text taken from a request. jsonError(403, "csrf") gives {"error":"csrf"}.
Reply jsonError(unsigned status, const char* error) {
    Reply r;
    r.status = status;
    r.body = std::string("{\"error\":\"") + error + "\"}";
    return r;
}

// Guards /metrics when no token is set. A null address or another address family counts as not
// loopback, so a doubtful case is refused.
bool isLoopback(const sockaddr* a) {
    if (!a) return false;
    if (a->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(a);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (a->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        // An IPv4 peer on an IPv6 socket appears as ::ffff:a.b.c.d. The IPv4 address fills bytes
        // 12 to 15, so byte 12 holds its first number.
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// "L:D" with both numbers in range.
bool parseDeviceKey(std::string_view key, int& line, int& device) {
    auto colon = key.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= key.size()) return false;
    auto num = [](std::string_view s, int& out, int max) {
        // Six digits are at most 999999, so the sum below cannot overflow an int. The real limits
        // are checked at the end: "1000:1" fails on the line's 999. Zero passes here, and callers
        // that need a real device refuse number 0 themselves.
        if (s.size() > 6) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out <= max;
    };
    return num(key.substr(0, colon), line, 999) && num(key.substr(colon + 1), device, 65535);
}

// Runs `program --export KIND --device L:D --from T --to T --out FILE` in a
// private temporary directory and returns the file's bytes; empty when the
// program failed. No shell: every argument is passed as it is.
std::optional<std::string> runExport(const std::string& program, const std::string& kind, int line,
                                     int device, const std::string& from, const std::string& to) {
    char dir[] = "/tmp/torlax-web-XXXXXX";
    // mkdtemp replaces the X's in place and creates the directory with access for this user alone,
    // so dir must be a writable array and two runs never share a report file.
    if (!mkdtemp(dir)) return std::nullopt;
    const std::string out = std::string(dir) + "/report." + (kind == "pdf" ? "pdf" : "csv");
    const std::string deviceKey = std::to_string(line) + ":" + std::to_string(device);
    std::vector<std::string> args = {program, "--export", kind, "--device", deviceKey, "--from",
                                     from,    "--to",     to,   "--out",    out};
    // posix_spawn wants a null-terminated array of char pointers. They point into the strings of
    // args, so args must not change or go away before the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null as input, output and error, so it cannot read from or write to this
    // process's own streams. Its result comes back through the file alone.
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn takes the program as a path and does not search PATH. The child inherits this
    // process's environment.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<std::string> bytes;
    if (rc == 0) {
        int status = 0;
        // A signal can interrupt the wait; trying again keeps the child from being left unreaped
        // and its status from being read before it is set. The calling thread blocks here until
        // the export ends.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::string data;
        // Bytes count only after a normal exit with code 0, so a partly written file from a failed
        // run is not sent.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && platform::readWholeFile(out, data))
            bytes = std::move(data);
    } else {
        platform::logLine(std::string(kWebViewName) + ": cannot run " + program);
    }
    // Runs on success and failure alike. The file has to go first, because rmdir removes only an
    // empty directory; if the export wrote no file, unlink just fails and nothing follows from it.
    unlink(out.c_str());
    rmdir(dir);
    return bytes;
}

// Finds the export program beside the running executable: /opt/x/web gives /opt/x/TORLAX. If the
// link cannot be read, the bare name is returned, which posix_spawn takes relative to the working
// directory.
std::string selfDirectoryProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "TORLAX";
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "TORLAX";
}

// Counts the bytes that start a character by skipping continuation bytes, which have the bit form
// 10xxxxxx. "未找" is six bytes, four of them continuations, so the result is 2. The text is not
// checked for valid UTF-8.
std::size_t utf8Characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Looks up a header, cookie or query argument, depending on kind. A missing value and an empty one
// both come back as "", so callers cannot tell them apart.
std::string header(MHD_Connection* c, MHD_ValueKind kind, const char* name) {
    const char* v = MHD_lookup_connection_value(c, kind, name);
    return v ? v : "";
}

}  // namespace

// What one request has gathered across the calls of the access handler.
struct WebServer::Request {
    // Grows chunk by chunk in access and stays within kMaxBodyBytes.
    std::string body;
    // Once set it stays set, and access answers 413 without routing the request.
    bool tooLarge = false;
};

// Answers one complete request. It lives on the stack of the last access call and holds references
// to the server and the gathered Request, so it must not be kept after that call. Several handlers
// can run at once on the pool's threads; what they share is reached through server.
struct Handler {
    WebServer& server;
    MHD_Connection* connection;
    std::string url, method;
    const WebServer::Request& request;

    bool https() const { return server.settings_.https(); }

    // Turns the session cookie into a session, or nothing when the visitor must sign in. A cookie
    // that is not 64 characters long is turned away without a lookup. The id is written before the
    // lookup, so use it only when a session came back.
    std::optional<WebSession> session(std::string* id = nullptr) {
        std::string cookie = header(connection, MHD_COOKIE_KIND, kSessionCookie);
        if (cookie.size() != 64) return std::nullopt;
        if (id) *id = cookie;
        return server.sessions_.touch(cookie);
    }

    bool csrfValid(const WebSession& s) {
        // A request without the header compares "" with the session's token. The cookie alone is
        // not enough for a change, because browsers attach it by themselves, while the header must
        // be set by a script that knows the token.
        return constantTimeEqual(header(connection, MHD_HEADER_KIND, kCsrfHeader), s.csrf);
    }

    // The order matters: /metrics, the API and the site paths come before the general method
    // check, since they decide on methods themselves. What is left is static pages, open to GET
    // and HEAD. On a station, /sites/ paths find no asset and end in the 404. The test
    // rfind(prefix, 0) == 0 means "starts with".
    Reply route() {
        if (url == "/metrics") return metrics();
        if (url.rfind("/api/v1/", 0) == 0) return api();
        if (server.central_ && url.rfind("/sites/", 0) == 0) return site();
        if (method != "GET" && method != "HEAD") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
        // The central server's own page is the sites overview.
        if (server.central_ && (url == "/" || url == "/index.html")) return page(centralPage("overview", ""));
        const Asset* asset = findAsset(url);
        if (!asset) {
            Reply r;
            r.status = MHD_HTTP_NOT_FOUND;
            r.type = "text/plain; charset=utf-8";
            r.body = "404 未找到\n";
            return r;
        }
        Reply r;
        r.type = asset->type;
        r.body = std::string(asset->body);
        r.cache = asset->cacheable;
        return r;
    }

    // Uses no web session, since a scraper does not sign in. With no token set, only loopback
    // clients are answered; with one set, the Bearer header is required from every client,
    // loopback included.
    Reply metrics() {
        if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
        const std::string& token = server.settings_.metricsToken;
        if (token.empty()) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            if (!info || !isLoopback(info->client_addr))
                return jsonError(MHD_HTTP_FORBIDDEN, "loopback only");
        } else {
            std::string auth = header(connection, MHD_HEADER_KIND, "Authorization");
            std::string expected = "Bearer " + token;
            if (!constantTimeEqual(auth, expected)) {
                Reply r = jsonError(MHD_HTTP_UNAUTHORIZED, "token");
                r.headers.emplace_back("WWW-Authenticate", "Bearer");
                return r;
            }
        }
        store::Session db;
        // The result is not checked here because a lost database still gets an answer with status
        // 200. The central branch asks isOpen, and the station branch hands the session to
        // metricsText as it is.
        db.open();
        Reply r;
        r.type = "text/plain; version=0.0.4; charset=utf-8";
        if (server.central_) {
            // Every site's devices, each series with its site.
            auto text = db.isOpen() ? centralMetricsText(db, server.clock_.now()) : std::nullopt;
            r.body = text ? std::move(*text)
                          : "# HELP torlax_database_up 1 while the central server is reached.\n"
                            "# TYPE torlax_database_up gauge\ntorlax_database_up 0\n";
            return r;
        }
        r.body = metricsText(server.sources_, db, server.clock_.now());
        return r;
    }

    Reply page(std::string html) {
        Reply r;
        r.type = "text/html; charset=utf-8";
        r.body = std::move(html);
        return r;
    }

    // Checks run from general to specific: login first, as it is the one call without a session,
    // then the session, then the CSRF token for any method but GET and HEAD, then the path. Code
    // added below the CSRF check can rely on s being a signed-in user.
    Reply api() {
        if (url == "/api/v1/login") {
            if (method != "POST") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            return login();
        }
        std::string id;
        auto s = session(&id);
        if (!s) return jsonError(MHD_HTTP_UNAUTHORIZED, "unauthorized");
        bool change = method != "GET" && method != "HEAD";
        if (change && !csrfValid(*s)) return jsonError(MHD_HTTP_FORBIDDEN, "csrf");
        if (url == "/api/v1/logout") {
            if (method != "POST") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            // Removing the session on the server is what ends it; the empty cookie below merely
            // makes the browser drop its copy.
            server.sessions_.remove(id);
            platform::logLine(std::string(kWebViewName) + ": " + s->user + " signed out");
            audit({s->user, store::audit::kLogout, std::string(kWebViewName) + " 用户 " + s->user, "", ""});
            Reply r;
            r.body = "{}";
            r.headers.emplace_back("Set-Cookie", cookie("", 0));
            return r;
        }
        if (url == "/api/v1/session") {
            if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            Reply r;
            // Gives the CSRF token back to a page that still has its cookie, for example after a
            // reload. "ack" is false on a central server even for a user with the right, since
            // nothing can be acknowledged there.
            r.body = "{\"user\":" + jsonString(s->user) + ",\"csrf\":\"" + s->csrf + "\",\"ack\":" +
                     (s->rights.has(users::Right::AlarmAck) && !server.central_ ? "true" : "false") + "}";
            return r;
        }
        // This branch returns in every case, so the station paths below, which read the live line
        // table, are not reached on a central server.
        if (server.central_) {
            // Read-only: no path here changes anything.
            if (change) return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "read-only");
            if (url != "/api/v1/sites") return jsonError(MHD_HTTP_NOT_FOUND, "not found");
            store::Session db;
            if (!db.open()) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            // The summaries come from the cache that start created; the session opened above
            // serves sitesJson. No summaries is answered as 503, as a failed open is.
            auto sites = server.siteSummaries_->current();
            if (!sites) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            Reply r;
            r.body = sitesJson(db, *sites, server.clock_.now());
            return r;
        }
        if (url == "/api/v1/alarms") {
            if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            Reply r;
            r.body = alarmsJson(server.sources_.table);
            return r;
        }
        if (url == "/api/v1/devices") {
            if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            Reply r;
            r.body = devicesJson(server.sources_, server.clock_.now());
            return r;
        }
        static constexpr std::string_view kDevices = "/api/v1/devices/";
        if (url.rfind(kDevices, 0) == 0) {
            std::string_view rest = std::string_view(url).substr(kDevices.size());
            // find gives npos when there is no slash, and min turns that into the full length. For
            // "3:12/ack" slash is 4, the key "3:12" and the rest "/ack"; for "3:12" slash is 4
            // too, which equals the size and means the device itself.
            auto slash = std::min(rest.find('/'), rest.size());
            int line = 0, device = 0;
            if (!parseDeviceKey(rest.substr(0, slash), line, device))
                return jsonError(MHD_HTTP_NOT_FOUND, "not found");
            if (slash == rest.size()) {
                if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
                auto info = deviceInfoJson(server.sources_.table, line, device);
                if (!info) return jsonError(MHD_HTTP_NOT_FOUND, "no such device");
                Reply r;
                r.body = std::move(*info);
                return r;
            }
            std::string_view what = rest.substr(slash);
            if (what == "/ack") {
                if (method != "POST") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
                if (!s->rights.has(users::Right::AlarmAck)) return jsonError(MHD_HTTP_FORBIDDEN, "right");
                auto members = parseStringObject(request.body);
                // The body must hold exactly the one member "note". This also makes the at() below
                // certain to find it.
                if (!members || members->size() != 1 || !members->count("note"))
                    return jsonError(MHD_HTTP_BAD_REQUEST, "json");
                const std::string& note = members->at("note");
                // The limit is in characters, not bytes: a Chinese character mostly takes three
                // bytes in UTF-8, so a byte count would cut such notes to a third.
                if (utf8Characters(note) > static_cast<std::size_t>(alarms::kNoteChars))
                    return jsonError(MHD_HTTP_BAD_REQUEST, "note too long");
                // The acknowledgement goes under the session's user, not a name from the request.
                // A status other than 200 passes through unchanged; the text tells 404 from the
                // rest.
                unsigned status = acknowledgeAlarms(server.sources_, line, device, s->user, note);
                if (status != MHD_HTTP_OK)
                    return jsonError(status, status == 404 ? "no such device" : "not stored");
                Reply r;
                r.body = "{}";
                return r;
            }
            if (what == "/records" || what == "/statistics" || what == "/export.csv" ||
                what == "/export.pdf") {
                if (method != "GET") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
                if (!s->rights.has(users::Right::DataView)) return jsonError(MHD_HTTP_FORBIDDEN, "right");
                return ranged(what, line, device, s->user);
            }
        }
        return jsonError(MHD_HTTP_NOT_FOUND, "not found");
    }

    // "/sites/NAME/" of the central server: the station's page over the
    // site; and under it the station's read answers over the site's
    // database: api/v1/devices, api/v1/alarms, api/v1/devices/L:D and its
    // records and statistics.
    Reply site() {
        // For "/sites/north/api/v1/devices" the name becomes "north" and rest "/api/v1/devices".
        // Without the slash after the name rest is empty and the answer is 404. rest views into
        // url, which lives as long as the handler, while name is a copy.
        std::string_view rest = std::string_view(url).substr(std::string_view("/sites/").size());
        auto slash = std::min(rest.find('/'), rest.size());
        const std::string name(rest.substr(0, slash));
        rest = rest.substr(slash);
        // The page is sent without a session and without asking whether the site exists; the data
        // calls under it check both.
        if (validSiteName(name) && rest == "/") {
            if (method != "GET" && method != "HEAD") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
            return page(centralPage("site", name));
        }
        if (!validSiteName(name) || rest.rfind("/api/v1/", 0) != 0)
            return jsonError(MHD_HTTP_NOT_FOUND, "not found");
        auto s = session();
        if (!s) return jsonError(MHD_HTTP_UNAUTHORIZED, "unauthorized");
        if (method != "GET" && method != "HEAD") return jsonError(MHD_HTTP_METHOD_NOT_ALLOWED, "read-only");
        store::Session db;
        if (!db.open()) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
        // Points the session at the site's database, so this must succeed before any of the reads
        // below. A missing database or table means an unknown site, 404; another error means the
        // server has trouble, 503.
        if (!useSite(db, name)) {
            if (store::isMissingDatabaseOrTable(db.lastErrorNumber()))
                return jsonError(MHD_HTTP_NOT_FOUND, "no such site");
            return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
        }
        if (rest == "/api/v1/devices") {
            auto text = siteDevicesJson(db, server.clock_.now());
            if (!text) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            Reply r;
            r.body = std::move(*text);
            return r;
        }
        if (rest == "/api/v1/alarms") {
            auto text = siteAlarmsJson(db);
            if (!text) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            Reply r;
            r.body = std::move(*text);
            return r;
        }
        return siteDevice(db, *s, rest);
    }

    // "/sites/NAME/api/v1/devices/L:D", its records and statistics.
    Reply siteDevice(store::Session& db, const WebSession& who, std::string_view rest) {
        static constexpr std::string_view kDevices = "/api/v1/devices/";
        if (rest.rfind(kDevices, 0) != 0) return jsonError(MHD_HTTP_NOT_FOUND, "not found");
        rest = rest.substr(kDevices.size());
        const auto slash = std::min(rest.find('/'), rest.size());
        int line = 0, device = 0;
        if (!parseDeviceKey(rest.substr(0, slash), line, device))
            return jsonError(MHD_HTTP_NOT_FOUND, "not found");
        const std::string_view what = rest.substr(slash);
        if (what.empty()) {
            auto info = device == 0 ? std::nullopt : siteDeviceInfoJson(db, line, device);
            if (!info) return jsonError(MHD_HTTP_NOT_FOUND, "no such device");
            Reply r;
            r.body = std::move(*info);
            return r;
        }
        if (what != "/records" && what != "/statistics") return jsonError(MHD_HTTP_NOT_FOUND, "not found");
        // The right is checked before the device is looked up, so a user without it gets 403
        // whether or not the device exists.
        if (!who.rights.has(users::Right::DataView)) return jsonError(MHD_HTTP_FORBIDDEN, "right");
        if (device == 0 || !siteHasDevice(db, line, device))
            return jsonError(MHD_HTTP_NOT_FOUND, "no such device");
        if (what == "/statistics") {
            auto from = parseTime(header(connection, MHD_GET_ARGUMENT_KIND, "from"));
            auto to = parseTime(header(connection, MHD_GET_ARGUMENT_KIND, "to"));
            if (!from || !to || *from > *to) return jsonError(MHD_HTTP_BAD_REQUEST, "from/to");
            auto text = statisticsJson(db, line, device, *from, *to);
            if (!text) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            Reply r;
            r.body = std::move(*text);
            return r;
        }
        return records(db, line, device);
    }

    // The name of the device in use with this line id and number; empty
    // when there is none.
    std::optional<std::string> knownDevice(int lineId, int number) const {
        return server.sources_.table.read(
            [&](const acquisition::LineTableData& t) -> std::optional<std::string> {
                const acquisition::SlotRef r =
                    t.findDeviceIf([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& d) {
                        return l.lineId == lineId && d.number == number;
                    });
                if (!r.valid()) return std::nullopt;
                return t.line(r.line).device(r.device).deviceName;
            });
    }

    // The answers over a time range of one device: records, statistics,
    // downloads (each download in the audit trail under the web user).
    Reply ranged(std::string_view what, int lineId, int number, const std::string& user) {
        const std::optional<std::string> name = number == 0 ? std::nullopt : knownDevice(lineId, number);
        if (!name) return jsonError(MHD_HTTP_NOT_FOUND, "no such device");
        const std::string fromText = header(connection, MHD_GET_ARGUMENT_KIND, "from");
        const std::string toText = header(connection, MHD_GET_ARGUMENT_KIND, "to");
        auto from = parseTime(fromText);
        auto to = parseTime(toText);
        if (!from || !to || *from > *to) return jsonError(MHD_HTTP_BAD_REQUEST, "from/to");
        if (what == "/export.csv" || what == "/export.pdf") {
            const bool pdf = what == "/export.pdf";
            // One export runs at a time. A second request does not wait, which would tie up a pool
            // thread, but gets 503 and a hint to retry in five seconds. The lock is held until
            // this function returns, on failure too.
            std::unique_lock lock(server.exportMutex_, std::try_to_lock);
            if (!lock.owns_lock()) {
                Reply busy = jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "busy");
                busy.headers.emplace_back("Retry-After", "5");
                return busy;
            }
            // The times are formatted anew from the parsed values, so the child program gets them
            // in one fixed form and never the raw query text.
            auto bytes = runExport(server.exportProgram_, pdf ? "pdf" : "csv", lineId, number,
                                   formatTime(*from), formatTime(*to));
            if (!bytes) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "export");
            // Written only once the bytes are there, so a failed export leaves no download in the
            // audit trail.
            audit({user, store::audit::kExport,
                   "设备 " + std::to_string(lineId) + ":" + std::to_string(number) + " " + *name, "",
                   std::string(pdf ? "pdf " : "csv ") + formatTime(*from) + " .. " + formatTime(*to) + " " +
                       kWebViewName + "下载"});
            Reply r;
            r.type = pdf ? "application/pdf" : "text/csv; charset=GBK";
            r.body = std::move(*bytes);
            // The file name is built from two numbers, for example "3-12.pdf", so nothing in it
            // needs quoting or escaping.
            r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::to_string(lineId) +
                                                              "-" + std::to_string(number) +
                                                              (pdf ? ".pdf\"" : ".csv\""));
            return r;
        }
        store::Session db;
        if (!db.open()) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
        if (what == "/statistics") {
            auto text = statisticsJson(db, lineId, number, *from, *to);
            if (!text) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
            Reply r;
            r.body = std::move(*text);
            return r;
        }
        return records(db, lineId, number);
    }

    // The records answer of the device over the request's from/to/points.
    Reply records(store::Session& db, int lineId, int number) {
        auto from = parseTime(header(connection, MHD_GET_ARGUMENT_KIND, "from"));
        auto to = parseTime(header(connection, MHD_GET_ARGUMENT_KIND, "to"));
        if (!from || !to || *from > *to) return jsonError(MHD_HTTP_BAD_REQUEST, "from/to");
        int points = kDefaultPoints;
        std::string p = header(connection, MHD_GET_ARGUMENT_KIND, "points");
        if (!p.empty()) {
            // At most six digits and nothing else, so stoi can neither throw nor overflow. "1"
            // gets past this and fails the lower bound of 2 below.
            if (p.size() > 6 || p.find_first_not_of("0123456789") != std::string::npos)
                return jsonError(MHD_HTTP_BAD_REQUEST, "points");
            points = std::stoi(p);
            if (points < 2 || points > kMaxPoints) return jsonError(MHD_HTTP_BAD_REQUEST, "points");
        }
        // A central copy keeps rows a restore at its site took away, so the
        // site's stored hours do not describe it: it reads the rows.
        auto text = recordsJson(db, lineId, number, *from, *to, points, !server.central_);
        if (!text) return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
        Reply r;
        r.body = std::move(*text);
        return r;
    }

    // Just maxAge 0 has an effect: it tells the browser to delete the cookie. Login passes -1,
    // which leaves Max-Age out, so the cookie lasts until the browser session ends. Name and Path
    // must be the same in both uses, or the browser would treat them as two cookies.
    std::string cookie(const std::string& value, long maxAge) const {
        std::string c = std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
        if (maxAge == 0) c += "; Max-Age=0";
        // Over plain HTTP a browser would refuse or not return a Secure cookie, and signing in
        // would not work.
        if (https()) c += "; Secure";
        return c;
    }

    // Steps run in a fixed order: parse, ask whether the user must wait, check the password,
    // record the outcome, create the session. Sign-in comes before any session exists, so no CSRF
    // token is asked for.
    Reply login() {
        if (request.tooLarge) return jsonError(MHD_HTTP_CONTENT_TOO_LARGE, "too large");
        auto members = parseStringObject(request.body);
        if (!members || !members->count("user") || !members->count("password"))
            return jsonError(MHD_HTTP_BAD_REQUEST, "json");
        const std::string& user = members->at("user");
        // Ends in the same answer as a wrong password. The limit of 64 bytes also bounds the name
        // before it reaches the failure tracking and the log.
        if (user.empty() || user.size() > 64) return jsonError(MHD_HTTP_UNAUTHORIZED, "sign-in");
        // A nonzero wait answers before the password is looked at, so even the right password is
        // turned down until the delay has passed. Retry-After carries that wait.
        if (std::time_t wait = server.sessions_.waitBeforeAttempt(user)) {
            Reply r = jsonError(MHD_HTTP_UNAUTHORIZED, "delayed");
            r.headers.emplace_back("Retry-After", std::to_string(wait));
            return r;
        }
        users::LoginAttempt attempt =
            users::checkLogin(user, members->at("password"), std::string(kWebViewName) + " ");
        // Kept apart from a wrong password, so that a database outage does not count as a failed
        // attempt and delay the user.
        if (attempt.outcome == users::LoginOutcome::NoDatabase)
            return jsonError(MHD_HTTP_SERVICE_UNAVAILABLE, "database");
        if (attempt.outcome != users::LoginOutcome::LoggedIn) {
            // The return value says whether the delay has to be reported; then a second log line
            // and an audit row follow the plain failure line.
            bool delayed = server.sessions_.noteFailure(user);
            platform::logLine(std::string(kWebViewName) + ": failed sign-in for " + user);
            if (delayed) {
                platform::logLine(std::string(kWebViewName) + ": " + std::to_string(kFailuresBeforeDelay) +
                                  " failed sign-ins in a row for " + user + "; the next waits " +
                                  std::to_string(kFailureDelaySeconds) + " s");
                audit({user, kAuditSignInDelayed, std::string(kWebViewName) + " 用户 " + user, "",
                       std::to_string(kFailureDelaySeconds) + " 秒"});
            }
            return jsonError(MHD_HTTP_UNAUTHORIZED, "sign-in");
        }
        server.sessions_.noteSuccess(user);
        // From here on the session and the audit row carry the name from the login result, not the
        // one typed. An empty id means no session could be made, and no cookie is sent.
        std::string id = server.sessions_.create(attempt.state.name, attempt.state.rights);
        if (id.empty()) return jsonError(MHD_HTTP_INTERNAL_SERVER_ERROR, "random");
        // create returns just the id, so the new session is looked up once to get its CSRF token.
        // The token goes in the body because scripts cannot read the HttpOnly cookie.
        auto s = server.sessions_.touch(id);
        platform::logLine(std::string(kWebViewName) + ": " + user + " signed in");
        audit({attempt.state.name, store::audit::kLogin,
               std::string(kWebViewName) + " 用户 " + attempt.state.name, "", ""});
        Reply r;
        r.body = "{\"user\":" + jsonString(attempt.state.name) + ",\"csrf\":\"" + (s ? s->csrf : "") + "\"}";
        r.headers.emplace_back("Set-Cookie", cookie(id, -1));
        return r;
    }
};

namespace {

// MHD sends the response after this function has returned and the Reply is gone, so it must copy
// the body. A null response or a failed queueing gives MHD_NO, on which MHD closes the connection.
MHD_Result send(MHD_Connection* connection, const Reply& reply, bool https, bool head) {
    MHD_Response* r = MHD_create_response_from_buffer(
        head ? 0 : reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    addCommonHeaders(r, https);
    MHD_add_response_header(r, "Content-Type", reply.type.c_str());
    // Five minutes for cacheable assets; everything else, answers with user data included, must
    // not be stored.
    MHD_add_response_header(r, "Cache-Control", reply.cache ? "max-age=300" : "no-store");
    for (const auto& [k, v] : reply.headers) MHD_add_response_header(r, k.c_str(), v.c_str());
    MHD_Result ret = MHD_queue_response(connection, reply.status, r);
    // Drops this function's own reference. The queued response keeps another, so it lives until it
    // has been sent.
    MHD_destroy_response(r);
    return ret;
}

// MHD calls this repeatedly for one request: first with an empty context, then with each piece of
// the body, and last with an upload size of 0. An answer is queued in the last call alone; the
// earlier ones return MHD_YES to ask for more.
MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context) {
    auto* server = static_cast<WebServer*>(cls);
    if (!*context) {
        *context = new WebServer::Request;
        return MHD_YES;
    }
    auto* request = static_cast<WebServer::Request*>(*context);
    if (*uploadSize != 0) {
        // Too large a body is still read to its end but no longer stored, so memory stays bounded
        // and the client gets a proper 413. Setting the size to 0 below tells MHD that the piece
        // was consumed.
        if (request->body.size() + *uploadSize > kMaxBodyBytes)
            request->tooLarge = true;
        else
            request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    std::string m = method ? method : "";
    Handler handler{*server, connection, url ? url : "", m, *request};
    Reply reply;
    if (request->tooLarge)
        reply = jsonError(MHD_HTTP_CONTENT_TOO_LARGE, "too large");
    else
        reply = handler.route();
    return send(connection, reply, handler.https(), m == "HEAD");
}

// MHD calls this when a request ends, including one the client broke off, so it is the one place
// that frees the Request. Deleting a null context does nothing.
void completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<WebServer::Request*>(*context);
    *context = nullptr;
}

// Takes MHD's own messages into the log. Text beyond 511 characters is cut, and line ends are
// stripped before the line is logged. start passes it as a plain integer, so the compiler will not
// notice if its signature stops matching MHD's.
void mhdLog(void*, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
    platform::logLine(std::string(kWebViewName) + ": " + text);
}

}  // namespace

// Only stores what it is given; nothing listens until start has launched the daemon.
WebServer::WebServer(const WebSettings& settings, WebSources sources, const platform::Clock& clock)
    : settings_(settings), sources_(std::move(sources)), clock_(clock), sessions_(clock) {}

WebServer::~WebServer() {
    // Requests waiting for a read of the sites give up first, so the daemon's
    // threads can end.
    if (siteSummaries_) siteSummaries_->stop();
    // Stopping the daemon waits for its threads, which use this object through the pointer given
    // to MHD_start_daemon. It has to happen here, before the members are destroyed. A server that
    // failed during start has no daemon to stop.
    if (daemon_) MHD_stop_daemon(daemon_);
}

// Returns a listening server, or null: silently when the view is disabled, with a log line when
// something fails. On a failed return the half-built server is destroyed.
std::unique_ptr<WebServer> WebServer::start(const WebSettings& settings, WebSources sources,
                                            Options options) {
    if (!settings.enabled) return nullptr;
    const platform::Clock& clock = options.clock ? *options.clock : systemClock();
    std::unique_ptr<WebServer> server(new WebServer(settings, std::move(sources), clock));
    server->exportProgram_ = options.exportProgram.empty() ? selfDirectoryProgram() : options.exportProgram;
    server->central_ = options.central;
    // Set on a central server alone; elsewhere the pointer stays null. The loader opens a new
    // session for each read and borrows none from a request.
    if (options.central)
        server->siteSummaries_ = std::make_unique<SiteSummaryCache>([]() -> std::optional<SiteSummaries> {
            store::Session db;
            if (!db.open()) return std::nullopt;
            return readSiteSummaries(db);
        });
    const std::string who = kWebViewName;
    // Port 0 is allowed and lets the system choose a free port. The check has to come before the
    // cast to 16 bits, where 65537 would turn into 1.
    if (settings.port < 0 || settings.port > 65535) {
        platform::logLine(who + ": Port " + std::to_string(settings.port) + " is not a port number");
        return nullptr;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    if (inet_pton(AF_INET, settings.bind.c_str(), &addr.sin_addr) != 1) {
        platform::logLine(who + ": Bind " + settings.bind + " is not an IPv4 address");
        return nullptr;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG | MHD_USE_AUTO;
    if (settings.https()) {
        // The contents go into members because the options below hand MHD bare pointers to them;
        // local strings would end with this function.
        if (!platform::readWholeFile(settings.certFile, server->cert_) ||
            !platform::readWholeFile(settings.keyFile, server->key_)) {
            platform::logLine(who + ": cannot read CertFile " + settings.certFile + " or KeyFile " +
                              settings.keyFile);
            return nullptr;
        }
        flags |= MHD_USE_TLS;
    }
    std::vector<MHD_OptionItem> opts = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&mhdLog),
         nullptr},  // first: catches the rest
        {MHD_OPTION_SOCK_ADDR, 0, &addr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(options.threads), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(options.connectionLimit), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(options.idleTimeoutSeconds), nullptr},
        // Bounds the request line and headers of one connection.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&completed), nullptr},
    };
    if (settings.https()) {
        // MHD expects text ending in a zero byte, which std::string's data() provides. Nothing may
        // change the two strings after this.
        opts.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, server->cert_.data()});
        opts.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, server->key_.data()});
    }
    opts.push_back({MHD_OPTION_END, 0, nullptr});
    // Requests can arrive as soon as this call starts the threads, so what a handler uses must be
    // set above it. The port argument of 0 has no effect, because MHD_OPTION_SOCK_ADDR gives
    // address and port.
    server->daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &access, server.get(), MHD_OPTION_ARRAY,
                                       opts.data(), MHD_OPTION_END);
    if (!server->daemon_) {
        platform::logLine(who + ": cannot listen on " + settings.bind + ":" + std::to_string(settings.port));
        return nullptr;
    }
    // Asks for the port really bound, which matters when the setting was 0. Without an answer the
    // configured number is used.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(server->daemon_, MHD_DAEMON_INFO_BIND_PORT);
    server->port_ = info ? info->port : settings.port;
    platform::logLine(who + ": " + server->address());
    return server;
}

// Needs a running daemon, which a server returned by start has. Gives 0 when MHD has no figure.
unsigned WebServer::connections() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? info->num_connections : 0;
}

std::string WebServer::address() const {
    return std::string(settings_.https() ? "https" : "http") + "://" + settings_.bind + ":" +
           std::to_string(port_) + "/";
}

// Starts with the default Options. As with start, null can mean disabled or failed, and the caller
// owns the server: destroying it ends the web view.
std::unique_ptr<WebServer> startWebView(const std::string& settingsPath, WebSources sources) {
    return WebServer::start(readWebSettings(settingsPath), std::move(sources));
}

}  // namespace web
