/*
 * Checks how a request URL is turned into an answer from three carried byte ranges, a page and two
 * images. Global strings supply the bytes, one CarriedAssets value views them, and serve_asset is
 * called on it with many URLs, while two helpers convert between strings and byte spans for the
 * comparisons. The page must come back with its version placeholder filled in, the images as the
 * carried memory itself. The last tests take request_path and quarn_to_http on their own, from
 * tables of input and expected output.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "wizard/assets.h"

namespace {

// The span borrows the view's memory, so the string behind it has to outlive every use of the
// result.
std::span<const unsigned char> bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}
std::string text(std::span<const unsigned char> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Small stand-ins for the carried files; the images hold bytes that are not valid UTF-8.
const std::string kPage = "<p>v{{VERSION}}</p>\r\n<i>{{VERSION}}{{VERSION}}</i>\r\n";
// The length is given because the text holds a zero byte: built from the pointer alone, the string
// would end after nine bytes and lose the last two.
const std::string kLogo = std::string("\x89PNG logo\0\xff", 11);
const std::string kWordmark = std::string("\x89PNG mark\0\xfe", 11);
// Has to stand after the three strings, since it keeps views of them and globals in one source
// file are initialised from top to bottom.
const CarriedAssets kAssets{bytes(kPage), bytes(kLogo), bytes(kWordmark)};
const std::string kServedPage = "<p>v3.3.3</p>\r\n<i>3.3.33.3.3</i>\r\n";

enum class Asset { Page, Logo, Wordmark };

struct Case {
    const char* url;
    Asset expected;
};

class ServeAsset : public ::testing::TestWithParam<Case> {};

TEST_P(ServeAsset, AnswersTheAssetNamedByThePathEnd) {
    const Case& c = GetParam();
    const AssetResponse r = serve_asset(kAssets, c.url);
    EXPECT_EQ(r.status, 200);
    switch (c.expected) {
        case Asset::Page:
            EXPECT_EQ(r.content_type, "text/html");
            EXPECT_EQ(text(r.body()), kServedPage);
            break;
        case Asset::Logo:
            EXPECT_EQ(r.content_type, "image/png");
            // The carried bytes themselves, not a copy.
            EXPECT_EQ(r.body().data(), kAssets.logo.data());
            EXPECT_EQ(r.body().size(), kLogo.size());
            break;
        case Asset::Wordmark:
            EXPECT_EQ(r.content_type, "image/png");
            EXPECT_EQ(r.body().data(), kAssets.wordmark.data());
            EXPECT_EQ(r.body().size(), kWordmark.size());
            break;
    }
}

// The last path segment decides: /x/logo.png is the logo, while logo.png.bak, LOGO.PNG and a
// logo.png standing only in the query fall back to the page.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeAsset,
    ::testing::Values(
        Case{"quarn://localhost/", Asset::Page}, Case{"quarn://localhost", Asset::Page},
        Case{"quarn://localhost/index.html", Asset::Page}, Case{"quarn://localhost/anything.css", Asset::Page},
        Case{"quarn://localhost/index.html?x=1", Asset::Page}, Case{"quarn://localhost/LOGO.PNG", Asset::Page},
        Case{"quarn://localhost/logo.png", Asset::Logo}, Case{"quarn://localhost/x/logo.png", Asset::Logo},
        Case{"quarn://localhost/logo.png?v=2", Asset::Logo}, Case{"quarn://localhost/?q=logo.png", Asset::Page},
        Case{"quarn://localhost/logo.png.bak", Asset::Page}, Case{"quarn://localhost/wordmark.png", Asset::Wordmark},
        Case{"http://quarn.localhost/wordmark.png#top", Asset::Wordmark},
        Case{"http://quarn.localhost/logo.png", Asset::Logo}, Case{"http://quarn.localhost/index.html", Asset::Page}));

// Both responses are held at the same time, so different addresses mean different buffers and not
// one buffer freed and used again.
TEST(ServeAsset, PageIsCopiedPerRequestAndTheCarriedPageKeepsItsPlaceholder) {
    const AssetResponse first = serve_asset(kAssets, "quarn://localhost/");
    const AssetResponse second = serve_asset(kAssets, "quarn://localhost/");
    EXPECT_NE(first.body().data(), second.body().data());
    EXPECT_EQ(text(kAssets.page), kPage);
    EXPECT_EQ(first.header_lines(), "Content-Type: text/html");
    EXPECT_EQ(serve_asset(kAssets, "/logo.png").header_lines(), "Content-Type: image/png");
}

TEST(ServeAsset, InvalidUtf8InThePageBecomesTheReplacementCharacter) {
    const std::string page = "a\xff{{VERSION}}";
    const AssetResponse r = serve_asset({bytes(page), bytes(kLogo), bytes(kWordmark)}, "quarn://localhost/");
    // The expected text is split in two because a hex escape takes as many hex digits as follow:
    // joined, \xBD3 would be read as one escape.
    EXPECT_EQ(text(r.body()),
              "a\xEF\xBF\xBD"
              "3.3.3");
}

TEST(ServeAsset, EmptyPageStillAnswers) {
    const AssetResponse r = serve_asset({{}, bytes(kLogo), bytes(kWordmark)}, "quarn://localhost/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html");
    EXPECT_TRUE(r.body().empty());
}

TEST(RequestPath, StripsQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"quarn://localhost/index.html?x=1", "/index.html"},
        {"quarn://localhost", "/"},
        {"quarn://localhost?x=1", "/"},
        {"http://quarn.localhost/a/b.png#f", "/a/b.png"},
        {"/x/logo.png?y", "/x/logo.png"},
        {"", "/"},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(request_path(url), path) << url;
}

// localhostile begins like the host but is another one, so it must come back unchanged.
TEST(QuarnToHttp, MapsOnlyTheQuarnHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"quarn://localhost/index.html", "http://quarn.localhost/index.html"},
        {"quarn://localhost", "http://quarn.localhost/"},
        {"quarn://localhost/a/b?c=d", "http://quarn.localhost/a/b?c=d"},
        {"quarn://localhost?c=d", "http://quarn.localhost/?c=d"},
        {"quarn://localhostile/x", "quarn://localhostile/x"},
        {"https://example.com/", "https://example.com/"},
    };
    for (const auto& [url, mapped] : cases) EXPECT_EQ(quarn_to_http(url), mapped) << url;
}

}  // namespace
