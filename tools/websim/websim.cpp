/*
 * Plays a small HTTP service whose answers come from accounts, devices and faults held in memory.
 * start opens the socket and a wake pipe and launches one thread, in which run accepts connections
 * and serve handles them one after another. serve reads the request head, gets the body from
 * answer, records the request and sends the reply. mutex_ guards the data, the clock and the log
 * callback, so they can be changed while the thread runs. stop wakes the thread through the pipe
 * and joins it before closing the descriptors.
 */
#include "websim.h"

#include "simnet/simnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace websim {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of "key":"..." in the request's JSON, its escapes undone.
std::string member(const std::string& json, const std::string& key) {
    // This is a text search, not a JSON parser: it needs the key, colon and opening quote without
    // spaces between them, and a value that is a string. A number or an absent key gives "".
    std::string pattern = "\"" + key + "\":\"";
    std::size_t at = json.find(pattern);
    if (at == std::string::npos) return "";
    std::string out;
    for (std::size_t i = at + pattern.size(); i < json.size(); ++i) {
        if (json[i] == '\\' && i + 5 < json.size() && json[i + 1] == 'u' && hexDigit(json[i + 4]) >= 0 &&
            hexDigit(json[i + 5]) >= 0) {
            // \u00XX: a control character of the value.
            out += static_cast<char>(hexDigit(json[i + 4]) * 16 + hexDigit(json[i + 5]));
            i += 5;
            continue;
        }
        // Any other escape yields the character after the backslash, so an escaped quote is added
        // to the value instead of ending it.
        if (json[i] == '\\' && i + 1 < json.size()) {
            out += json[++i];
            continue;
        }
        if (json[i] == '"') break;
        out += json[i];
    }
    return out;
}

// A query value as a servlet container reads it: "%XX" is the byte XX and
// "+" a space; a broken escape stays as it is.
std::string decoded(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '+') {
            out += ' ';
        } else if (v[i] == '%' && i + 2 < v.size() && hexDigit(v[i + 1]) >= 0 && hexDigit(v[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(v[i + 1]) * 16 + hexDigit(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The request's TP and eg parameters, split at "&" and "=" and decoded;
// the first of each name counts.
void parseTarget(const std::string& target, Request& r) {
    std::size_t q = target.find('?');
    // Another path, or no query at all, leaves kind and json empty, which answer normally turns
    // into a 404.
    if (q == std::string::npos || target.compare(0, q, "/vtas/mobilePhoneHandle") != 0) return;
    bool kind = false, json = false;
    std::string_view rest(target);
    rest.remove_prefix(q + 1);
    while (!rest.empty()) {
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value.
        // "TP=login&eg=%7B%7D" gives kind "login" and json "{}".
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        std::size_t eq = pair.find('=');
        const std::string name = decoded(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1));
        if (name == "TP" && !kind) r.kind = value, kind = true;
        if (name == "eg" && !json) r.json = value, json = true;
    }
}

std::string timeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Level 1: \"key\":value ; level 2: \\\"key\\\":value.
std::string q1(const std::string& s) { return "\\\"" + s + "\\\""; }
// The list and channel arrays are JSON text inside a JSON string inside another one, so their
// quotes are escaped twice. The first decoding turns \\\" into \" and the second into a plain
// quote.
std::string q2(const std::string& s) { return "\\\\\\\"" + s + "\\\\\\\""; }

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

Service::Service(int port, std::string address) : address_(std::move(address)), port_(port) {
    now_ = [] { return std::time(nullptr); };
}

Service::~Service() { stop(); }

void Service::addAccount(const Account& a) {
    std::lock_guard lock(mutex_);
    accounts_.push_back(a);
}
// Equipment ids are not checked for duplicates: the list shows every entry and a detail answer
// joins the channels of all that match, while setValues and setAge change only the first.
void Service::addDevice(const Device& d) {
    std::lock_guard lock(mutex_);
    devices_.push_back(d);
}
bool Service::setValues(long id, double v1, double v2) {
    std::lock_guard lock(mutex_);
    for (Device& d : devices_)
        if (d.equipmentId == id) {
            d.value1 = v1;
            d.value2 = v2;
            return true;
        }
    return false;
}
bool Service::setAge(long id, int minutes) {
    std::lock_guard lock(mutex_);
    for (Device& d : devices_)
        if (d.equipmentId == id) {
            d.ageMinutes = minutes;
            return true;
        }
    return false;
}
void Service::setFault(Kind kind, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[kind] = fault;
}
void Service::setClock(std::function<std::time_t()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}
void Service::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}
std::vector<Request> Service::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
std::size_t Service::count(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Request& r : requests_) n += r.kind == kind;
    return n;
}
void Service::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// An empty result with status 200 tells serve to close the connection without a reply. The lock is
// held to the end, now_ included, so a clock function must not call back into a Service method
// that locks.
std::string Service::answer(const std::string& target, int* status) {
    *status = 200;
    Request r;
    parseTarget(target, r);
    std::lock_guard lock(mutex_);
    // Whatever is neither login nor mylist counts as Detail here, so a fault set for detail also
    // hits requests with an unknown TP. Without such a fault they reach the 404 below.
    Kind kind = r.kind == "login" ? Kind::Login : r.kind == "mylist" ? Kind::List : Kind::Detail;
    Fault fault = faults_.count(kind) ? faults_[kind] : Fault::None;
    const std::string code = member(r.json, "code");
    if (fault == Fault::Close) return "";
    if (fault == Fault::Garbage) return "\x01\x02<html>garbage ]{[\n";
    if (fault == Fault::ServerError) {
        *status = 500;
        return "error\n";
    }
    const bool missing = fault == Fault::MissingKeys;
    std::string body;
    if (r.kind == "login") {
        // 0 stands for "no match", so an account needs a non-zero userId to log in. If several
        // accounts match, the last one counts.
        long id = 0;
        for (const Account& a : accounts_)
            if (a.code == code && a.userName == member(r.json, "username") &&
                a.password == member(r.json, "password"))
                id = a.userId;
        if (id == 0) return "{\"head\":{\"code\":\"1\",\"msg\":\"login failed\"},\"body\":\"\"}\n";
        std::string inner = missing ? "" : q1("userId") + ":" + std::to_string(id) + ",";
        inner += q1("username") + ":" + q1(member(r.json, "username")) + "," + q1("mobile") + ":" +
                 q1("13800000000") + "," + q1("comment") + ":" + q1("") + "," + q1("companyname") + ":" +
                 q1("模拟公司");
        body = "{" + inner + "}";
    } else if (r.kind == "mylist") {
        std::string list;
        for (const Device& d : devices_) {
            if (!list.empty()) list += ",";
            // MissingKeys drops one key per answer kind: "code" here, "userId" in the login and
            // "time" in the detail channels.
            list += "{" + q2("equipmentId") + ":" + std::to_string(d.equipmentId) + "," +
                    q2("equipmentname") + ":" + q2(d.name) + "," + q2("address") + ":" + q2(d.address) + "," +
                    (missing ? "" : q2("code") + ":" + q2(d.code) + ",") + q2("usestatus") + ":1," +
                    q2("comment") + ":" + q2("") + "," + q2("type") + ":" + q2("TH") + "," + q2("hasgps") +
                    ":0}";
        }
        if (fault == Fault::UnequalBraces) list += "{";
        body = "{" + q1("list") + ":\\\"[" + list + "]\\\"}";
    } else if (r.kind == "detail") {
        long id = std::atol(member(r.json, "equipmentid").c_str());
        std::string channels;
        for (const Device& d : devices_) {
            if (d.equipmentId != id) continue;
            // The reading time follows the clock: with ageMinutes 5 it is 300 seconds before now,
            // so it moves on between requests while the age stays the same.
            const std::string when = timeText(now_() - d.ageMinutes * 60);
            const double values[2] = {d.value1, d.value2};
            const char* names[2] = {"温度", "湿度"};
            const char* units[2] = {"℃", "%RH"};
            for (int c = 0; c < 2; ++c) {
                if (!channels.empty()) channels += ",";
                channels +=
                    "{" + q2("channelname") + ":" + q2(names[c]) + "," + q2("threshold") + ":" +
                    q2(number(values[c])) + "," + q2("channelstatus") + ":0," + q2("channletype") + ":" +
                    q2(c == 0 ? "temperature" : "humidity") + "," + q2("typevalue") + ":" + q2(units[c]) +
                    (d.withTime && !missing ? "," + q2("time") + ":" + q2(when) : std::string()) + "}";
            }
        }
        if (fault == Fault::UnequalBraces) channels += "}";
        body = "{" + q1("equipmentId") + ":" + std::to_string(id) + "," + q1("channels") + ":\\\"[" +
               channels + "]\\\"}";
    } else {
        *status = 404;
        return "unknown request\n";
    }
    // A second line follows the JSON, so a client has to parse the first line alone.
    return "{\"head\":{\"code\":\"0\"},\"body\":\"" + body + "\"}\nsecond line ignored\n";
}

bool Service::start() {
    // port_ goes in as the wanted port and comes back as the bound one, so port() is meaningful
    // after start when 0 was asked for.
    listenFd_ = simnet::listenTcp(address_, port_, error_);
    if (listenFd_ < 0) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Service::stop() {
    // Nothing to do if start never launched the thread or stop has already joined it, so the
    // destructor can follow an explicit stop.
    if (!thread_.joinable()) return;
    // The flag is set before the byte is written, so the thread finds it set when the pipe wakes
    // it.
    stop_.store(true);
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void Service::run() {
    while (!stop_.load()) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // Without a timeout, poll sleeps until a client connects or stop writes to the pipe.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        }
    }
}

void Service::serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        // Each wait for more data is limited to two seconds, so a silent client cannot hold the
        // only serving thread forever.
        if (::poll(&p, 1, 2000) <= 0) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    Request r;
    r.line = head.substr(0, head.find("\r\n"));
    // The target lies between the first and the last space, so unencoded spaces inside it survive:
    // "GET /a b HTTP/1.1" gives "/a b". With fewer than two spaces it is empty.
    std::size_t sp1 = r.line.find(' '), sp2 = r.line.rfind(' ');
    std::string target = sp1 != std::string::npos && sp2 > sp1 ? r.line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    int status = 200;
    // poll without descriptors is a plain sleep. It comes before answer and outside the lock, so
    // changes made during the delay still show in the reply. Later connections and stop wait for
    // it too.
    if (int ms = delayMs_.load(); ms > 0) ::poll(nullptr, 0, ms);
    std::string body = answer(target, &status);
    parseTarget(target, r);
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a client that has its reply will find its request
        // in requests(). Requests answered with a fault are recorded as well.
        requests_.push_back(r);
        log = log_;
    }
    // Called on a copy and without the lock, so the callback may itself use the Service, for
    // example requests().
    if (log) log("request: " + r.line);
    if (body.empty() && status == 200) return;  // the closed-connection fault
    std::string reply =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL makes a client that
        // has gone away an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace websim
