// The web view's own pages, scripts and styles, built into the program: a
// browser needs nothing from the internet or from another server.
#pragma once

#include <string_view>

namespace web {

struct Asset {
    const char* type;
    std::string_view body;
    bool cacheable;
};

// The asset served at `path` ("/" is the sign-in page); null when none.
const Asset* findAsset(std::string_view path);

}  // namespace web
