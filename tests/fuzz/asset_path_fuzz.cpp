// Asset addresses: every address gets an answer with status 200 and one of the two content types; the
// path never holds a query or fragment; an image is answered with the carried bytes themselves; the
// page is valid UTF-8 with its version filled in; mapping the quarn scheme to its http form keeps the
// path.
#include <fuzzer/FuzzedDataProvider.h>

#include "runtime/base/constants.h"
#include "tests/fuzz/fuzz_check.h"
#include "wizard/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const unsigned char logo[] = {0x89, 'P', 'N', 'G', 1};
    static const unsigned char wordmark[] = {0x89, 'P', 'N', 'G', 2};
    const std::string page = in.ConsumeRandomLengthString(64);
    std::string url = in.ConsumeRemainingBytesAsString();
    if (!url.empty() && url[0] == '!') url.replace(0, 1, "quarn://localhost");  // steer towards the scheme
    const CarriedAssets assets{{reinterpret_cast<const unsigned char*>(page.data()), page.size()}, logo, wordmark};

    const std::string path = request_path(url);
    FUZZ_CHECK(!path.empty() && path.find_first_of("?#") == std::string::npos, "a path without query or fragment");
    if (contains(url, "://")) FUZZ_CHECK(path[0] == '/', "a path of an address starts with a slash");

    const AssetResponse r = serve_asset(assets, url);
    FUZZ_CHECK(r.status == 200, "every address gets an answer");
    FUZZ_CHECK(r.header_lines() == "Content-Type: " + r.content_type, "one header");
    if (r.content_type == "image/png") {
        const auto body = r.body();
        FUZZ_CHECK(body.data() == logo || body.data() == wordmark, "an image is the carried bytes");
        FUZZ_CHECK((body.data() == logo) == ends_with(path, "logo.png"), "the image the path names");
    } else {
        FUZZ_CHECK(r.content_type == "text/html" && r.page, "anything else is the page");
        FUZZ_CHECK(fuzz::is_valid_utf8(*r.page) && !contains(*r.page, "{{VERSION}}"), "the page with its version");
    }

    const std::string http = quarn_to_http(url);
    if (http != url) {
        FUZZ_CHECK(starts_with(url, "quarn://localhost") && starts_with(http, "http://quarn.localhost/"),
                   "only the quarn host is mapped");
        FUZZ_CHECK(request_path(http) == request_path(url), "the mapped address names the same path");
    }
    return 0;
}
