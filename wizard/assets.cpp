#include "wizard/assets.h"

#include "runtime/base/constants.h"
#include "runtime/text/text.h"

namespace {

std::string_view as_text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::span<const unsigned char> AssetResponse::body() const {
    if (page) return {reinterpret_cast<const unsigned char*>(page->data()), page->size()};
    return carried;
}

std::string AssetResponse::header_lines() const { return "Content-Type: " + content_type; }

std::string request_path(std::string_view url) {
    std::string_view rest = url;
    // Past "scheme://authority" when there is one; a bare path is taken as it is.
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
        const auto path_start = rest.find_first_of("/?#");
        if (path_start == std::string_view::npos) return "/";
        rest.remove_prefix(path_start);
    }
    const auto end = rest.find_first_of("?#");
    std::string path(rest.substr(0, end));
    if (path.empty()) path = "/";
    return path;
}

AssetResponse serve_asset(const CarriedAssets& assets, std::string_view url) {
    const std::string path = request_path(url);
    AssetResponse response;
    if (ends_with(path, "logo.png")) {
        response.content_type = "image/png";
        response.carried = assets.logo;
    } else if (ends_with(path, "wordmark.png")) {
        response.content_type = "image/png";
        response.carried = assets.wordmark;
    } else {
        response.content_type = "text/html";
        response.page = replace_all(utf8_lossy(as_text(assets.page)), "{{VERSION}}", APP_VERSION);
    }
    return response;
}

std::string quarn_to_http(std::string_view url) {
    constexpr std::string_view prefix = "quarn://localhost";
    if (!starts_with(url, prefix)) return std::string(url);
    std::string_view rest = url.substr(prefix.size());
    // Only the host itself, not "localhost.example" or "localhost:8080".
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::string(url);
    std::string out(QUARN_HTTP_ORIGIN);
    if (rest.empty() || rest.front() != '/') out += '/';
    out += rest;
    return out;
}
