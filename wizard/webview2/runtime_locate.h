#pragma once
// Finding the installed WebView2 runtime without the vendor's loader: its machine-wide EdgeUpdate
// registration names the runtime's folder, and the folder holds the library that creates web-view
// environments. The setup runs elevated, so only a runtime that no ordinary user can change is taken, and
// it stays held from the check on, so that what was checked is what is loaded.
#include <string>

#include "runtime/base/expected.h"
#include "runtime/files/held_folder.h"
#include "runtime/processes/admin_only_program.h"

struct WebView2Runtime {
    std::string library_folder;  // <folder>\EBWebView\x64
    std::string library;         // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;         // the folder's last component, e.g. "109.0.1518.140"
    HeldFolder folder;           // the registered folder, which holds the browser the library starts
    HeldProgram held_library;    // the library and its folder
};

// The machine-wide registration (HKLM; a per-user runtime is never taken), its folder and its library held
// and checked as only administrators can change them. Error: why there is none to load, in the log's words.
Expected<WebView2Runtime> locate_webview2_runtime();
