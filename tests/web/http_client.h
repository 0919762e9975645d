// A small libcurl client for the web view tests: one request, the status,
// the headers (names lower-cased) and the body.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace web_test {

// Check status before the rest. It stays 0 when the handle could not be made or the transfer
// failed, while headers and body may still hold what arrived before the failure.
struct HttpReply {
    long status = 0;
    std::multimap<std::string, std::string> headers;
    std::string body;
    // The name must be given in lower case, as onHeader stores it: "content-type" matches,
    // "Content-Type" gives "". A missing header and an empty one look the same here; for a
    // repeated one such as set-cookie, walk headers itself.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    bool insecure = false;             // accept the test's own certificate
};

inline HttpReply http(const HttpRequest& req) {
    HttpReply reply;
    CURL* c = curl_easy_init();
    if (!c) return reply;
    curl_slist* list = nullptr;
    for (const auto& h : req.headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // A POST without a body still comes through here, so that it goes out with a length of 0.
    // libcurl keeps only the pointer, and req.body outlives the transfer.
    if (req.method == "POST" || !req.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
        // With the size given, a body holding zero bytes is sent whole instead of ending at the
        // first one.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Keeps a proxy set in the environment from catching requests meant for a loopback server.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (req.insecure) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning anything but size * n makes libcurl abort the transfer.
    auto onBody = +[](char* p, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, size * n);
        return size * n;
    };
    // libcurl hands over one whole header line a call. "Content-Type: text/html\r\n" is stored as
    // "content-type" and "text/html"; the status line and the closing blank line have no colon and
    // are skipped.
    auto onHeader = +[](char* p, size_t size, size_t n, void* out) {
        std::string line(p, size * n);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
            static_cast<std::multimap<std::string, std::string>*>(out)->emplace(name, value);
        }
        return size * n;
    };
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.headers);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return reply;
}

}  // namespace web_test
