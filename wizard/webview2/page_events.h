#pragma once
// What the web view does with the page's events: it keeps the page the only content (one navigation, no
// new windows), answers the page's requests from the carried assets, hands the page's messages on, tells
// when the page is gone with its process, and keeps the view filling the window.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/base/com_ptr.h"
#include "wizard/webview2/webview2_com.h"

// What the event handlers reach; they hold it weakly, so a late event after the web view is gone
// finds nothing and does nothing.
struct Shared {
    std::function<void(const std::string&)> on_message;
    std::function<void()> on_page_gone;
    ComPtr<wv2::ICoreWebView2Environment> environment;
    ComPtr<wv2::ICoreWebView2Controller> controller;
    std::string start_address;  // the one address the page may be loaded from, once
    bool page_navigation_seen = false;
    bool page_gone = false;
};

// The window subclass that keeps the web view filling its window (keep_filled), under this id.
inline constexpr UINT_PTR RESIZE_SUBCLASS_ID = 0x51574256;  // any value unique to this layer

bool is_our_address(const std::string& url);
void fill_client_area(HWND parent, wv2::ICoreWebView2Controller* controller);
LRESULT CALLBACK keep_filled(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data);
HRESULT guard_navigation(Shared& shared, wv2::ICoreWebView2NavigationStartingEventArgs* args);
HRESULT refuse_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
HRESULT report_process_failure(const std::shared_ptr<Shared>& shared, wv2::ICoreWebView2ProcessFailedEventArgs* args);
HRESULT answer_request(Shared& shared, wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
HRESULT deliver_message(const std::shared_ptr<Shared>& shared, wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
