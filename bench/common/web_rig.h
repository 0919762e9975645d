// What the web view's benchmarks share: a line table of 999 devices, the
// server on a loopback port over a table, and a GET whose answer is kept.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"
#include "web/web_server.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace bench_web {

// One open line of kDeviceSlots devices, every fiftieth in alarm; the values
// move on with `tick`, the last record `age` seconds ago.
inline void fillDevices(acquisition::LineTable& table, int tick, std::time_t age) {
    table.write([tick, age](acquisition::LineTableData& t) {
        t.lineCount = 1;
        auto& line = t.lines[0];
        line.lineId = 1;
        line.portOpen = 1;
        line.deviceCount = acquisition::kDeviceSlots;
        for (int i = 0; i < acquisition::kDeviceSlots; ++i) {
            auto& d = line.devices[static_cast<std::size_t>(i)];
            d.number = static_cast<std::uint16_t>(i + 1);
            d.deviceLineId = 1;
            d.deviceName = "冷库 " + std::to_string(i + 1) + " 号";
            d.value1 = 2.0f + static_cast<float>((i + tick) % 60) / 10.0f;
            d.value2 = 40.0f + static_cast<float>((i + tick) % 30);
            d.status = i % 50 == 0 ? acquisition::DeviceStatus::Alarm : acquisition::DeviceStatus::Normal;
            d.lastRecordTime = std::time(nullptr) - age;
            d.lastReadTime = d.lastRecordTime;
        }
    });
}

// The web view's server on an ephemeral port of 127.0.0.1; null if it does
// not start.
inline std::unique_ptr<web::WebServer> startServer(acquisition::LineTable& table,
                                                   acquisition::AcquisitionState& state) {
    web::WebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    settings.bind = "127.0.0.1";
    return web::WebServer::start(settings, {table, state, {}, {}, {}});
}

// Sets `c` up to GET `url` with `cookie`, bypassing any proxy, the answer
// appended to `body`.
inline void prepareGet(CURL* c, const std::string& url, const std::string& cookie, std::string& body) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, s * n);
            return s * n;
        });
}

}  // namespace bench_web
