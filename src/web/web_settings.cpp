/*
 * Fills a WebSettings from the "Web" section of a settings file, handing the reader a default for
 * the switch, the port and the bind address.
 */
#include "web_settings.h"

#include "platform/profile_file.h"

namespace web {

WebSettings readWebSettings(const std::string& path) {
    platform::ProfileFile file(path);
    WebSettings s;
    // Only the value 1 switches the view on; 2 or -1 leaves it off.
    s.enabled = file.readInt(kWebSection, "Enabled", 0) == 1;
    s.port = file.readInt(kWebSection, "Port", kDefaultPort);
    s.bind = file.readString(kWebSection, "Bind", "0.0.0.0");
    s.certFile = file.readString(kWebSection, "CertFile");
    s.keyFile = file.readString(kWebSection, "KeyFile");
    s.metricsToken = file.readString(kWebSection, "MetricsToken");
    return s;
}

}  // namespace web
