/*
 * Maps four fixed request paths to three constant assets compiled in from web_assets.inc; "/" and
 * "/index.html" share the page, and only that page is not cacheable.
 */
#include "web_pages.h"

namespace web {

namespace {
#include "web_assets.inc"

const Asset kIndex{"text/html; charset=utf-8", asset_index_html, false};
const Asset kScript{"text/javascript; charset=utf-8", asset_app_js, true};
const Asset kStyle{"text/css; charset=utf-8", asset_app_css, true};
}  // namespace

const Asset* findAsset(std::string_view path) {
    if (path == "/" || path == "/index.html") return &kIndex;
    if (path == "/app.js") return &kScript;
    if (path == "/app.css") return &kStyle;
    return nullptr;
}

}  // namespace web
