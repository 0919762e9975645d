// A web service for the GPRS line, for tests and the demo: answers the GET
// requests login, mylist and detail on "/vtas/mobilePhoneHandle?TP=" in the
// service's nested-string JSON, with configurable accounts, devices,
// readings and reading ages, and faults (closed connection, garbage,
// missing keys, an error status). Reads the query's parameters as a servlet
// container does (split at "&", "%XX" and "+" decoded), and keeps every
// request line exactly as it arrived.
//
//   websim::Service web;  web.addAccount({"A01", "zhang", "pw", 12});
//   web.addDevice({.equipmentId = 501, .code = "GP-1", .value1 = 21.5});
//   web.start();  ... web.port() ... web.requestLines()
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace websim {

struct Account {
    std::string code, userName, password;
    long userId = 1;
};

struct Device {
    long equipmentId = 0;
    std::string code;  // the device's code at the service (the list's "code")
    std::string address = "1";
    std::string name = "GPRS设备";
    double value1 = 25.0, value2 = 60.0;
    int ageMinutes = 1;  // how old its latest reading is
    bool withTime = true;
};

enum class Fault { None, Close, Garbage, MissingKeys, ServerError, UnequalBraces };
enum class Kind { Login, List, Detail };

struct Request {
    std::string line;  // "GET /vtas/... HTTP/1.1", byte for byte
    std::string kind;  // TP value, decoded
    std::string json;  // eg value, decoded
};

class Service {
public:
    explicit Service(int port = 0, std::string address = "127.0.0.1");
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool start();
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

    void addAccount(const Account& a);
    void addDevice(const Device& d);
    bool setValues(long equipmentId, double v1, double v2);
    bool setAge(long equipmentId, int minutes);
    void setFault(Kind kind, Fault fault);
    // Every answer waits this long (a slow service).
    void setDelay(std::chrono::milliseconds delay) { delayMs_.store(static_cast<int>(delay.count())); }
    // The service's clock for the reading times (tests pass the station's fake clock).
    void setClock(std::function<std::time_t()> now);
    void setLog(std::function<void(const std::string&)> log);

    std::vector<Request> requests() const;
    std::size_t count(const std::string& kind) const;
    void clearRequests();

    // The answer to one request target ("/vtas/...?TP=...&eg=..."); empty for a closed connection.
    std::string answer(const std::string& target, int* status);

private:
    void run();
    void serve(int fd);

    std::string address_;
    int port_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int> delayMs_{0};
    std::string error_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::vector<Account> accounts_;
    std::vector<Device> devices_;
    std::map<Kind, Fault> faults_;
    std::vector<Request> requests_;
    std::function<std::time_t()> now_;
    std::function<void(const std::string&)> log_;
};

// A control or configuration line ("account CODE USER PASSWORD ID",
// "device ID CODE ADDRESS NAME V1 V2 [AGE]", "value ID V1 V2", "age ID MIN",
// "fault login|mylist|detail none|close|garbage|missing|error|braces",
// "requests", "status"); the reply text.
std::string runCommand(Service& service, const std::string& line);
const char* usage();

}  // namespace websim
