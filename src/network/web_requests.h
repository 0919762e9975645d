// The web service's GET requests: the query texts and the HTTP exchange.
// Each parameter value (the request kind, the JSON text) is percent-encoded
// byte for byte outside the unreserved characters, so a typed "&", "#", "%"
// or "+" stays inside its value instead of adding a parameter, ending the
// URL or decoding to something else. Inside the JSON, quotes, backslashes
// and control characters of a value are escaped, so a typed value cannot end
// its string early.
#pragma once

#include <string>
#include <string_view>

namespace network {

inline constexpr const char* kServicePath = "/vtas/mobilePhoneHandle?TP=";

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percentEncoded(std::string_view value);

std::string loginQuery(std::string_view code, std::string_view userName, std::string_view password);
std::string listQuery(std::string_view code);  // userid is always "1"
std::string detailQuery(std::string_view code, long equipmentId);

struct HttpAnswer {
    bool ok = false;        // an answer with status 200 came
    std::string firstLine;  // of the body
    std::string error;
};

// One GET to http://address:port + pathAndQuery, one connection, only the
// body's first line kept. No cookies are kept between requests.
HttpAnswer httpGet(const std::string& address, int port, const std::string& pathAndQuery,
                   long timeoutSeconds = 15);

}  // namespace network
