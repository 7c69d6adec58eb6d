#pragma once
// The page and its two images, answered from the program's own memory under the quarn scheme.
// No Windows include: the asset bytes come in as spans so that any caller (the exe's carried data,
// a test's small fixture) can serve them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct CarriedAssets {
    std::span<const unsigned char> page;      // index.html, UTF-8, with the "{{VERSION}}" placeholder
    std::span<const unsigned char> logo;      // logo.png
    std::span<const unsigned char> wordmark;  // wordmark.png
};

struct AssetResponse {
    int status = 200;
    std::string content_type;                // the one header, Content-Type
    std::span<const unsigned char> carried;  // an image: the carried bytes themselves, never copied
    std::optional<std::string> page;         // the page: this request's own copy, version filled in

    std::span<const unsigned char> body() const;
    // "Content-Type: <type>", the form the web view takes response headers in.
    std::string header_lines() const;
};

// The path of an address, without query or fragment; "/" when the address has none.
std::string request_path(std::string_view url);

// Answers one request of the quarn scheme. Never fails: every address gets an asset.
AssetResponse serve_asset(const CarriedAssets& assets, std::string_view url);

// The web view cannot register a scheme of its own on every runtime the setup supports, so
// "quarn://localhost/p" is served as "http://quarn.localhost/p"; anything else is kept as it is.
inline constexpr std::string_view QUARN_HTTP_ORIGIN = "http://quarn.localhost";
std::string quarn_to_http(std::string_view url);
