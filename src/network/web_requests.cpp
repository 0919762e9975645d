/*
 * Builds the web service's request texts and carries out one blocking GET with libcurl. The login,
 * list and detail builders share one helper that writes their values as a JSON object and then
 * percent-encodes the whole text. The result is the path handed to the exchange, which returns
 * either the first body line or an error text.
 */
#include "web_requests.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace network {

std::string percentEncoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char c : value) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into kHex. As unsigned, 0xE9 becomes %E9.
        auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

namespace {

std::string jsonString(std::string_view v) {
    std::string out = "\"";
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string query(std::string_view kind,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string json = "{";
    for (const auto& [name, value] : members) {
        // A size above 1 means a member already follows the opening brace, so a comma is due.
        if (json.size() > 1) json += ',';
        json += jsonString(name) + ":" + jsonString(value);
    }
    json += "}";
    return std::string(kServicePath) + percentEncoded(kind) + "&eg=" + percentEncoded(json);
}

// Reports the full count even for bytes it drops, because libcurl treats a smaller number as a
// write error and aborts the transfer. The size limit is tested before appending, so the body can
// pass 1 MiB by one chunk.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    // Only the first line is read; the rest is not kept.
    std::size_t n = size * count;
    if (body->find('\n') == std::string::npos && body->size() < (1u << 20)) body->append(data, n);
    return n;
}

}  // namespace

std::string loginQuery(std::string_view code, std::string_view userName, std::string_view password) {
    return query("login", {{"code", code}, {"username", userName}, {"password", password}});
}

std::string listQuery(std::string_view code) { return query("mylist", {{"code", code}, {"userid", "1"}}); }

std::string detailQuery(std::string_view code, long equipmentId) {
    // The temporary string from to_string lives until the call ends, so the view of it stays valid
    // inside query.
    return query("detail", {{"code", code}, {"equipmentid", std::to_string(equipmentId)}});
}

HttpAnswer httpGet(const std::string& address, int port, const std::string& pathAndQuery,
                   long timeoutSeconds) {
    static std::once_flag init;
    // libcurl's global setup must run once before any handle is used; call_once makes concurrent
    // first callers wait for it.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = "curl_easy_init failed";
        return answer;
    }
    const std::string url = "http://" + address + ":" + std::to_string(port) + pathAndQuery;
    std::string body;
    // A header name with nothing after the colon tells libcurl to leave out its default one.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");  // no headers beyond Host
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle only points at this list, so it is freed after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) {
        answer.error = curl_easy_strerror(rc);
        return answer;
    }
    if (status != 200) {
        answer.error = "HTTP status " + std::to_string(status);
        return answer;
    }
    std::size_t nl = body.find('\n');
    // Without a newline the whole body is the line. "OK\r\nrest" gives "OK", and an empty body
    // still counts as ok.
    answer.firstLine = nl == std::string::npos ? body : body.substr(0, nl);
    if (!answer.firstLine.empty() && answer.firstLine.back() == '\r') answer.firstLine.pop_back();
    answer.ok = true;
    return answer;
}

}  // namespace network
