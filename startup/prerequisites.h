#pragma once
// The runtimes the wizard needs.

// The Visual C++ runtime (x64) registers "Installed" = 1.
bool vc_runtime_present();
// The WebView2 runtime's EdgeUpdate client key holds a real version.
bool webview2_present();
