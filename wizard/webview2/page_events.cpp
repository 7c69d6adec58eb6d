#include "wizard/webview2/page_events.h"

#include <commctrl.h>

#include <utility>

#include "runtime/log/setup_log.h"
#include "runtime/text/log_form.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "wizard/assets.h"
#include "wizard/webview2/carried_assets.h"
#include "wizard/webview2/com_callbacks.h"
#include "wizard/webview2/read_only_stream.h"

namespace {

// The runtime's process kinds, as it numbers them.
const char* process_kind_name(int kind) {
    switch (kind) {
        case 0: return "browser exited";
        case 1: return "page renderer exited";
        case 2: return "page renderer unresponsive";
        case 3: return "frame renderer exited";
        case 4: return "utility process exited";
        case 5: return "sandbox helper exited";
        case 6: return "GPU process exited";
        case 7: return "PPAPI plugin exited";
        case 8: return "PPAPI broker exited";
        default: return "unknown process exited";
    }
}

// Only the browser and the page's own renderer take the page with them. The page has no frames of its
// own, so a frame renderer's exit leaves it intact; an unresponsive renderer may recover, and reloading
// it would lose the wizard's state; the runtime restarts its helper processes (GPU, utility, sandbox)
// by itself.
bool ends_the_page(int kind) { return kind == 0 || kind == 1; }

}  // namespace

bool is_our_address(const std::string& url) {
    const std::string origin(QUARN_HTTP_ORIGIN);
    return url == origin || starts_with(url, origin + "/") || starts_with(url, origin + "?");
}

void fill_client_area(HWND parent, wv2::ICoreWebView2Controller* controller) {
    RECT client{};
    if (controller && GetClientRect(parent, &client)) controller->put_Bounds(client);
}

// Keeps the web view filling the window when the window's size changes (for instance when it moves to
// a monitor of another DPI), and gives the page the keyboard back whenever the window is activated
// again, so keys reach it after Alt+Tab without a click.
LRESULT CALLBACK keep_filled(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
    auto* shared = reinterpret_cast<Shared*>(data);
    if (msg == WM_SIZE && wp != SIZE_MINIMIZED) {
        fill_client_area(hwnd, shared->controller.get());
    } else if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && shared->controller) {
        shared->controller->MoveFocus(wv2::MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return result;
}

// The page is the wizard's only content: it is loaded once, from its own address, and nothing may
// replace it afterwards (a reload would offer Install again beside a running installation; a dropped
// file would show the file while the jobs go on).
HRESULT guard_navigation(Shared& shared, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args) return S_OK;
    TaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) uri.put();
    const std::string address = uri.text();
    if (!shared.page_navigation_seen && address == shared.start_address) {
        shared.page_navigation_seen = true;
        return S_OK;
    }
    args->put_Cancel(TRUE);
    log_line("webview: navigation to " + quoted_form(address) + " cancelled");
    return S_OK;
}

HRESULT refuse_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return S_OK;
    TaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) uri.put();
    // Handled with no window given: the runtime opens nothing.
    args->put_Handled(TRUE);
    log_line("webview: new window for " + quoted_form(uri.text()) + " refused");
    return S_OK;
}

HRESULT report_process_failure(const std::shared_ptr<Shared>& shared, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = -1;
    if (!args || FAILED(args->get_ProcessFailedKind(&kind))) kind = -1;
    const bool fatal = ends_the_page(kind);
    log_line("webview: process failed (kind " + std::to_string(kind) + ", " + process_kind_name(kind) +
             "): " + (fatal ? "the page is gone" : "the page carries on"));
    if (!fatal || shared->page_gone) return S_OK;
    shared->page_gone = true;
    // A copy: the handler may end the process, or the web view, while it runs.
    const auto on_page_gone = shared->on_page_gone;
    if (on_page_gone) on_page_gone();
    return S_OK;
}

HRESULT answer_request(Shared& shared, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!args || !shared.environment) return S_OK;
    ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    TaskString uri;
    if (FAILED(request->get_Uri(uri.put())) || !uri.has_value()) return S_OK;
    const std::string url = uri.text();
    if (!is_our_address(url)) return S_OK;

    AssetResponse asset = serve_asset(carried_assets(), url);
    // An image is read straight from the exe's read-only data; the page's stream takes over its copy.
    ComPtr<IStream> stream(asset.page ? read_only_stream(std::shared_ptr<const std::string>(new std::string(std::move(*asset.page))))
                                      : read_only_stream(asset.carried));
    if (!stream) return S_OK;
    ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = widen(asset.header_lines());
    const HRESULT hr = shared.environment->CreateWebResourceResponse(stream.get(), asset.status, L"OK", headers.c_str(),
                                                                     response.put());
    if (SUCCEEDED(hr) && response) args->put_Response(response.get());
    return S_OK;
}

HRESULT deliver_message(const std::shared_ptr<Shared>& shared, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args) return S_OK;
    // Only our own page speaks to the setup.
    TaskString source;
    if (FAILED(args->get_Source(source.put())) || !is_our_address(source.text())) return S_OK;
    TaskString message;
    if (FAILED(args->TryGetWebMessageAsString(message.put())) || !message.has_value()) return S_OK;
    // A copy: the handler may end the web view while it runs.
    const auto on_message = shared->on_message;
    if (on_message) on_message(message.text());
    return S_OK;
}
