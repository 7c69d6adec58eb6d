#pragma once
// The web-view layer: a WebView2 web view filling the wizard window, showing the page served from
// memory under the quarn scheme.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/expected.h"

struct WebView;  // owned by the layer
struct WebViewDeleter {
    void operator()(WebView* view) const;
};
using WebViewPtr = std::unique_ptr<WebView, WebViewDeleter>;

struct WebViewConfig {
    HWND parent = nullptr;
    std::optional<std::string> init_script;               // runs in every document before its own scripts
    std::function<void(const std::string&)> on_message;  // each text the page passes to window.ipc.postMessage
    std::string start_url;                                 // WIZARD_URL
};

// Builds the web view in the window, or an error with a description text.
Expected<WebViewPtr> build_webview(const WebViewConfig& config);
// Runs one line of script in the current page; no result is waited for.
void evaluate_script(WebView& view, std::string_view script);
