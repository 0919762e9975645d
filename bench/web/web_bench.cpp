// Figures of the web view over a line table of 999 devices: the time of
// GET /api/v1/devices (goal: 20 ms at most) and of GET /metrics, from a
// client on loopback reusing its connection, as median and 95th percentile.
//
//   web_bench [requests]    (default 200)
//
// No database is needed: the session is made in the server's table, and
// /metrics then reports the database as down.
#include "common/web_rig.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Figures {
    double median = 0, p95 = 0;
    std::size_t bytes = 0;
};

Figures measure(CURL* c, const std::string& url, const std::string& cookie, int requests) {
    std::string body;
    bench_web::prepareGet(c, url, cookie, body);
    std::vector<double> ms;
    for (int i = 0; i < requests; ++i) {
        body.clear();
        auto t0 = std::chrono::steady_clock::now();
        long status = 0;
        if (curl_easy_perform(c) != CURLE_OK) break;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            std::fprintf(stderr, "web_bench: %s answered %ld\n", url.c_str(), status);
            break;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    f.bytes = body.size();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    bench_web::fillDevices(table, 0, 60);
    auto server = bench_web::startServer(table, state);
    if (!server) return 1;
    std::string cookie = std::string(web::kSessionCookie) + "=" + server->sessions().create("bench", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* c = curl_easy_init();
    Figures devices = measure(c, base + "/api/v1/devices", cookie, requests);
    Figures metrics = measure(c, base + "/metrics", "", requests);
    curl_easy_cleanup(c);
    std::printf("web_bench: 999 devices, %d requests each\n", requests);
    std::printf("  GET /api/v1/devices  median %.2f ms  p95 %.2f ms  (%zu bytes; goal <= 20 ms)\n",
                devices.median, devices.p95, devices.bytes);
    std::printf("  GET /metrics         median %.2f ms  p95 %.2f ms  (%zu bytes)\n", metrics.median,
                metrics.p95, metrics.bytes);
    return devices.bytes ? 0 : 1;
}
