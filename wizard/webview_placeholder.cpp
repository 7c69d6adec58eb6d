// Stands in until the WebView2 layer lands: building always fails.
#include "wizard/webview.h"

struct WebView {};
void WebViewDeleter::operator()(WebView* view) const { delete view; }
Expected<WebViewPtr> build_webview(const WebViewConfig&) {
    return Expected<WebViewPtr>::failure("the web view layer is not built in");
}
void evaluate_script(WebView&, std::string_view) {}
