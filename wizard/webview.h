#pragma once
// The web-view layer: a WebView2 web view filling the wizard window, showing the page served from
// memory under the quarn scheme.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/expected.h"

struct WebView;  // owned by the layer
struct WebViewDeleter {
    void operator()(WebView* view) const;
};
using WebViewPtr = std::unique_ptr<WebView, WebViewDeleter>;

struct WebViewConfig {
    HWND parent = nullptr;
    std::vector<std::string> init_scripts;               // run in every document before its own scripts, in order
    std::function<void(const std::string&)> on_message;  // each text the page passes to window.ipc.postMessage
    std::string start_url;                               // WIZARD_URL
    // The browser's switches: the setup's own, and nothing else (the runtime is never given the
    // environment's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which its user may set).
    std::string browser_arguments;
    // Called once, on the window's thread, when the browser or the page's renderer has exited: the page
    // is gone for good and the wizard cannot go on.
    std::function<void()> on_page_gone;
};

// Builds the web view in the window, or an error with a description text.
Expected<WebViewPtr> build_webview(const WebViewConfig& config);
// Runs one line of script in the current page; no result is waited for.
void evaluate_script(WebView& view, std::string_view script);
// Removes the web view's profile folder with everything in it, through its held handle. Called when the
// setup ends, before the run's working folder goes (the profile lies inside it).
void end_webview_profile();
