#pragma once
// Finding the installed WebView2 runtime without the vendor's loader: its EdgeUpdate registration
// names the runtime's folder, and the folder holds the library that creates web-view environments.
#include <string>

#include "runtime/expected.h"

struct WebView2Runtime {
    std::string library_folder;  // <folder>\EBWebView\x64
    std::string library;         // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;         // the folder's last component, e.g. "109.0.1518.140"
};

// The first registration (machine-wide, then per-user) whose folder holds the library.
Expected<WebView2Runtime> locate_webview2_runtime();
