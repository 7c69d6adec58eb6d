#pragma once
// The runtimes the wizard needs, and whether the process runs under Wine.

// Looks for Wine's own export in ntdll; nothing is called. Stateless, any thread.
bool running_under_wine();
// The Visual C++ runtime (x64) registers "Installed" = 1.
bool vc_runtime_present();
// The WebView2 runtime's EdgeUpdate client key holds a real version.
bool webview2_present();
