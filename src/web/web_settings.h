// Section "Web" of ClemvorR.INI: whether the station serves its web view and
// Prometheus metrics, where, and with which certificate.
#pragma once

#include <string>

namespace web {

inline constexpr const char* kWebSection = "Web";
inline constexpr int kDefaultPort = 8090;

struct WebSettings {
    bool enabled = false;          // Enabled (0/1)
    int port = kDefaultPort;       // Port
    std::string bind = "0.0.0.0";  // Bind: an IPv4 address
    std::string certFile;          // CertFile (PEM)
    std::string keyFile;           // KeyFile (PEM)
    std::string metricsToken;      // MetricsToken; empty: /metrics for loopback clients only

    bool https() const { return !certFile.empty() && !keyFile.empty(); }
};

// Read from the settings file at `path`; missing keys take the defaults.
WebSettings readWebSettings(const std::string& path);

}  // namespace web
