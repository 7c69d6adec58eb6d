#pragma once
// The runtimes the wizard needs.

// The Visual C++ runtime (x64) registers "Installed" = 1.
bool vc_runtime_present();
// The WebView2 runtime's machine-wide EdgeUpdate client key holds a real version.
bool webview2_present();
// What every run logs under Wine, where the runtimes are not checked and the driver is not installed.
inline constexpr const char* WINE_RUN_LINE = "running under Wine / CrossOver: the WireSock driver step is skipped";
