// The web service's GET requests: the query texts and the HTTP exchange.
// The JSON goes into the query as it is, without percent-encoding: the
// service reads it so. Only what cannot stand in a request line (spaces,
// control characters) is percent-encoded, and quotes and backslashes inside
// a value are escaped, so a typed value cannot end its string early.
#pragma once

#include <string>
#include <string_view>

namespace network {

inline constexpr const char* kServicePath = "/vtas/mobilePhoneHandle?TP=";

std::string loginQuery(std::string_view code, std::string_view userName, std::string_view password);
std::string listQuery(std::string_view code);  // userid is always "1"
std::string detailQuery(std::string_view code, long equipmentId);

struct HttpAnswer {
    bool ok = false;       // an answer with status 200 came
    std::string firstLine; // of the body
    std::string error;
};

// One GET to http://address:port + pathAndQuery, one connection, only the
// body's first line kept. No cookies are kept between requests.
HttpAnswer httpGet(const std::string& address, int port, const std::string& pathAndQuery, long timeoutSeconds = 15);

}  // namespace network
