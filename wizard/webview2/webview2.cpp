// The web-view layer on the installed WebView2 runtime, reached without the vendor's loader: the runtime
// is found through its machine-wide EdgeUpdate registration, its library is loaded by full path from a
// folder only administrators can change, and everything after that goes through the COM interfaces
// declared in webview2_com.h.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/com_ptr.h"
#include "runtime/environment/outside.h"
#include "runtime/log/setup_log.h"
#include "runtime/text/log_form.h"
#include "runtime/text/os_error.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "wizard/assets.h"
#include "wizard/webview.h"
#include "wizard/webview2/carried_assets.h"
#include "wizard/webview2/com_callbacks.h"
#include "wizard/webview2/com_object.h"
#include "wizard/webview2/page_events.h"
#include "wizard/webview2/profile_folder.h"
#include "wizard/webview2/read_only_stream.h"
#include "wizard/webview2/runtime_locate.h"
#include "wizard/webview2/webview2_com.h"

namespace {

// How long the runtime may take to answer one creation step. A first start on a slow machine sets up
// the user-data folder and starts the browser processes; a runtime that never answers must not leave
// the setup hanging without a word.
constexpr ULONGLONG RUNTIME_ANSWER_LIMIT_MS = 120'000;

// Used when the runtime's folder does not tell its version: the first runtime with everything we call.
constexpr const wchar_t* FALLBACK_TARGET_VERSION = L"86.0.616.0";

// Gives the page window.ipc.postMessage(text), forwarded to the runtime's message channel as a string.
constexpr const wchar_t* IPC_BRIDGE_SCRIPT =
    L"(function(){var w=window;w.ipc=w.ipc||{};w.ipc.postMessage=function(m){"
    L"w.chrome.webview.postMessage(String(m));};})();";

// Runs the thread's messages until `done` holds. Callbacks of the runtime arrive through them.
// Returns an error text when the runtime does not answer in time or the thread is asked to quit.
std::string pump_until(const std::function<bool()>& done, const char* waiting_for) {
    const ULONGLONG deadline = GetTickCount64() + RUNTIME_ANSWER_LIMIT_MS;
    while (!done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the event loop
                return std::string("the wizard window was asked to quit while waiting for ") + waiting_for;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done()) return {};
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return std::string("the WebView2 runtime did not answer within ") +
                   std::to_string(RUNTIME_ANSWER_LIMIT_MS / 1000) + " seconds while " + waiting_for;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return {};
}

// The answers of the creation steps. Handlers hold it weakly: an answer that comes after build_webview
// gave up finds nothing.
struct Pending {
    bool environment_done = false;
    HRESULT environment_result = E_FAIL;
    ComPtr<wv2::ICoreWebView2Environment> environment;
    bool controller_done = false;
    HRESULT controller_result = E_FAIL;
    ComPtr<wv2::ICoreWebView2Controller> controller;
    std::size_t scripts_done = 0;
    HRESULT scripts_result = S_OK;
};

using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();

}  // namespace

struct WebView {
    HWND parent = nullptr;
    bool com_initialised = false;
    bool subclassed = false;
    HMODULE runtime = nullptr;
    std::shared_ptr<Shared> shared = std::shared_ptr<Shared>(new Shared);
    ComPtr<wv2::ICoreWebView2> webview;
    ComPtr<wv2::ICoreWebView2ExecuteScriptCompletedHandler> ignore_result;

    ~WebView() {
        if (subclassed) RemoveWindowSubclass(parent, keep_filled, RESIZE_SUBCLASS_ID);
        if (shared && shared->controller) shared->controller->Close();
        webview.reset();
        ignore_result.reset();
        shared.reset();
        // The runtime says when its library may go; until then it stays loaded.
        if (runtime) {
            auto can_unload =
                reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(runtime, "DllCanUnloadNow")));
            if (can_unload && can_unload() == S_OK) FreeLibrary(runtime);
        }
        if (com_initialised) CoUninitialize();
    }
};

void WebViewDeleter::operator()(WebView* view) const { delete view; }

Expected<WebViewPtr> build_webview(const WebViewConfig& config) {
    using Result = Expected<WebViewPtr>;
    if (!config.parent || !IsWindow(config.parent)) return Result::failure("the web view has no window to live in");

    auto located = locate_webview2_runtime();
    if (!located) return Result::failure(located.error());
    const auto profile = webview_profile_folder();
    if (!profile) return Result::failure("the web view has no folder for its profile: " + profile.error());
    log_line("webview: runtime data in " + quoted_form(*profile));
    const std::wstring data_folder = widen(*profile);

    WebViewPtr view(new WebView);
    view->parent = config.parent;
    view->shared->on_message = config.on_message;

    // The runtime's callbacks arrive on this thread through its messages: a single-threaded apartment.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (co == RPC_E_CHANGED_MODE)
        return Result::failure(
            "COM is already set up multithreaded on the wizard's thread; WebView2 needs a "
            "single-threaded apartment");
    if (FAILED(co)) return Result::failure("COM could not be initialised: " + hresult_text(co));
    view->com_initialised = true;

    const std::string library = located->library;
    const std::string version = located->version;
    // Libraries the runtime loads later by bare name are found in its own folder too (checked, like the
    // library, as only administrators can change it), although start-up narrowed the process's search to
    // the system folder.
    AddDllDirectory(widen(located->library_folder).c_str());
    // By full path; its own folder is searched for what it needs, then the system's safe places.
    view->runtime = LoadLibraryExW(widen(library).c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!view->runtime)
        return Result::failure("the WebView2 runtime library " + quoted_form(library) +
                               " could not be loaded: " + last_os_error_text());
    // The folders and the library stay held for as long as the library may be loaded: the process's life,
    // since the runtime rarely lets it go.
    static std::vector<WebView2Runtime> loaded;
    loaded.push_back(std::move(*located));
    auto create = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(view->runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create)
        return Result::failure("the WebView2 runtime library " + quoted_form(library) +
                               " has no environment entry point: " + last_os_error_text());

    // No white first paint: the runtime reads this before it makes its first frame.
    set_own_variable("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "0");
    // The setup's own switches only: the vendor's loader would take the environment's instead, which the
    // user may have set.
    const std::wstring arguments = widen(config.browser_arguments);
    const std::wstring target = version.empty() ? FALLBACK_TARGET_VERSION : widen(version);
    ComPtr<wv2::ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(arguments, target));

    const auto pending = std::shared_ptr<Pending>(new Pending);
    const std::weak_ptr<Pending> answers = pending;

    // Environment.
    ComPtr<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_handler(
        new EnvironmentCompleted(wv2::IID_EnvironmentCompletedHandler,
                                 [answers](HRESULT error, wv2::ICoreWebView2Environment* environment) {
                                     if (auto p = answers.lock(); p && !p->environment_done) {
                                         p->environment_result = error;
                                         p->environment = ComPtr<wv2::ICoreWebView2Environment>::retain(environment);
                                         p->environment_done = true;
                                     }
                                     return S_OK;
                                 }));
    HRESULT hr = create(true, 0, data_folder.c_str(), options.get(), environment_handler.get());
    if (FAILED(hr)) return Result::failure("the WebView2 environment could not be created: " + hresult_text(hr));
    if (auto why = pump_until([&] { return pending->environment_done; }, "creating its environment"); !why.empty())
        return Result::failure(why);
    if (FAILED(pending->environment_result))
        return Result::failure("the WebView2 environment could not be created: " +
                               hresult_text(pending->environment_result));
    if (!pending->environment) return Result::failure("the WebView2 runtime answered without an environment");
    view->shared->environment = std::move(pending->environment);

    // Controller, in the wizard window.
    ComPtr<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_handler(new ControllerCompleted(
        wv2::IID_ControllerCompletedHandler, [answers](HRESULT error, wv2::ICoreWebView2Controller* controller) {
            if (auto p = answers.lock(); p && !p->controller_done) {
                p->controller_result = error;
                p->controller = ComPtr<wv2::ICoreWebView2Controller>::retain(controller);
                p->controller_done = true;
            }
            return S_OK;
        }));
    hr = view->shared->environment->CreateCoreWebView2Controller(config.parent, controller_handler.get());
    if (FAILED(hr)) return Result::failure("the WebView2 controller could not be created: " + hresult_text(hr));
    if (auto why = pump_until([&] { return pending->controller_done; }, "creating its controller"); !why.empty())
        return Result::failure(why);
    if (FAILED(pending->controller_result))
        return Result::failure("the WebView2 controller could not be created: " +
                               hresult_text(pending->controller_result));
    if (!pending->controller) return Result::failure("the WebView2 runtime answered without a controller");
    view->shared->controller = std::move(pending->controller);
    wv2::ICoreWebView2Controller* controller = view->shared->controller.get();

    // The browser has read the setup's own variables; the programs the jobs start (installers, the
    // application, which may host a web view of its own) must not inherit them: every WEBVIEW2_* goes.
    drop_user_webview2_variables();

    // Files dropped from outside would replace the page; older runtimes lack the switch, and the
    // navigation guard below stops the drop there.
    {
        ComPtr<wv2::ICoreWebView2Controller4> controller4;
        if (SUCCEEDED(controller->QueryInterface(wv2::IID_Controller4, reinterpret_cast<void**>(controller4.put()))) &&
            controller4)
            controller4->put_AllowExternalDrop(FALSE);
    }

    // Transparent default background, so the window's glass shows through the page. Older runtimes
    // lack the interface and keep their white background.
    {
        ComPtr<wv2::ICoreWebView2Controller2> controller2;
        if (SUCCEEDED(controller->QueryInterface(wv2::IID_Controller2, reinterpret_cast<void**>(controller2.put()))) &&
            controller2)
            controller2->put_DefaultBackgroundColor(wv2::Color{0, 0, 0, 0});
    }
    fill_client_area(config.parent, controller);
    if (SetWindowSubclass(config.parent, keep_filled, RESIZE_SUBCLASS_ID,
                          reinterpret_cast<DWORD_PTR>(view->shared.get())))
        view->subclassed = true;
    controller->put_IsVisible(TRUE);

    hr = controller->get_CoreWebView2(view->webview.put());
    if (FAILED(hr) || !view->webview)
        return Result::failure("the WebView2 controller has no web view: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
    wv2::ICoreWebView2* webview = view->webview.get();

    // The page is an app, not a browser tab: no developer tools, zoom, context menu or status bar.
    {
        ComPtr<wv2::ICoreWebView2Settings> settings;
        hr = webview->get_Settings(settings.put());
        if (FAILED(hr) || !settings)
            return Result::failure("the WebView2 settings could not be read: " +
                                   hresult_text(FAILED(hr) ? hr : E_POINTER));
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // No browser keys (reload, find, print, history) where the runtime can switch them off.
        ComPtr<wv2::ICoreWebView2Settings3> settings3;
        if (SUCCEEDED(settings->QueryInterface(wv2::IID_Settings3, reinterpret_cast<void**>(settings3.put()))) &&
            settings3)
            settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }

    // The page stays the page: later navigations are cancelled, new windows refused, and a browser or
    // renderer that has exited is reported.
    const std::wstring start = widen(quarn_to_http(config.start_url));
    view->shared->start_address = narrow(start);
    view->shared->on_page_gone = config.on_page_gone;
    {
        const std::weak_ptr<Shared> weak = view->shared;
        ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_handler(
            new NavigationStarting(wv2::IID_NavigationStartingEventHandler,
                                   [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
                                       if (auto shared = weak.lock()) return guard_navigation(*shared, args);
                                       return S_OK;
                                   }));
        wv2::EventRegistrationToken navigation_token{};
        hr = webview->add_NavigationStarting(navigation_handler.get(), &navigation_token);
        if (FAILED(hr)) return Result::failure("the WebView2 navigation guard could not be added: " + hresult_text(hr));
        ComPtr<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_handler(
            new NewWindowRequested(wv2::IID_NewWindowRequestedEventHandler,
                                   [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                                       return refuse_new_window(args);
                                   }));
        hr = webview->add_NewWindowRequested(new_window_handler.get(), &navigation_token);
        if (FAILED(hr)) return Result::failure("the WebView2 new-window guard could not be added: " + hresult_text(hr));
        ComPtr<wv2::ICoreWebView2ProcessFailedEventHandler> failed_handler(
            new ProcessFailed(wv2::IID_ProcessFailedEventHandler,
                              [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
                                  if (auto shared = weak.lock()) return report_process_failure(shared, args);
                                  return S_OK;
                              }));
        hr = webview->add_ProcessFailed(failed_handler.get(), &navigation_token);
        if (FAILED(hr))
            return Result::failure("the WebView2 process-failure handler could not be added: " + hresult_text(hr));
    }

    // The quarn scheme, served from memory at its http stand-in address.
    wv2::EventRegistrationToken token{};
    ComPtr<wv2::ICoreWebView2WebResourceRequestedEventHandler> resource_handler(
        new WebResourceRequested(wv2::IID_WebResourceRequestedEventHandler,
                                 [weak = std::weak_ptr<Shared>(view->shared)](
                                     wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                                     if (auto shared = weak.lock()) return answer_request(*shared, args);
                                     return S_OK;
                                 }));
    hr = webview->add_WebResourceRequested(resource_handler.get(), &token);
    if (FAILED(hr)) return Result::failure("the WebView2 request handler could not be added: " + hresult_text(hr));
    const std::wstring filter = widen(std::string(QUARN_HTTP_ORIGIN) + "/*");
    hr = webview->AddWebResourceRequestedFilter(filter.c_str(), wv2::WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return Result::failure("the WebView2 request filter could not be added: " + hresult_text(hr));

    ComPtr<wv2::ICoreWebView2WebMessageReceivedEventHandler> message_handler(
        new WebMessageReceived(wv2::IID_WebMessageReceivedEventHandler,
                               [weak = std::weak_ptr<Shared>(view->shared)](
                                   wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                                   if (auto shared = weak.lock()) return deliver_message(shared, args);
                                   return S_OK;
                               }));
    hr = webview->add_WebMessageReceived(message_handler.get(), &token);
    if (FAILED(hr)) return Result::failure("the WebView2 message handler could not be added: " + hresult_text(hr));

    // Document-creation scripts: the bridge first, then the page's initialisation script. Both must be in
    // place before the first navigation, so their additions are awaited.
    std::vector<std::wstring> scripts{IPC_BRIDGE_SCRIPT};
    for (const std::string& script : config.init_scripts) scripts.push_back(widen(script));
    for (const std::wstring& script : scripts) {
        ComPtr<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added(
            new AddScriptCompleted(wv2::IID_AddScriptCompletedHandler, [answers](HRESULT error, LPCWSTR) {
                if (auto p = answers.lock()) {
                    if (FAILED(error) && SUCCEEDED(p->scripts_result)) p->scripts_result = error;
                    ++p->scripts_done;
                }
                return S_OK;
            }));
        hr = webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
        if (FAILED(hr)) return Result::failure("a WebView2 document script could not be added: " + hresult_text(hr));
    }
    if (auto why = pump_until([&] { return pending->scripts_done >= scripts.size(); }, "adding the page scripts");
        !why.empty())
        return Result::failure(why);
    if (FAILED(pending->scripts_result))
        return Result::failure("a WebView2 document script could not be added: " +
                               hresult_text(pending->scripts_result));

    view->ignore_result = ComPtr<wv2::ICoreWebView2ExecuteScriptCompletedHandler>(
        new ExecuteScriptCompleted(wv2::IID_ExecuteScriptCompletedHandler, {}));

    hr = webview->Navigate(start.c_str());
    if (FAILED(hr))
        return Result::failure("the WebView2 web view could not open " + quoted_form(narrow(start)) + ": " +
                               hresult_text(hr));
    controller->MoveFocus(wv2::MOVE_FOCUS_REASON_PROGRAMMATIC);
    return view;
}

void evaluate_script(WebView& view, std::string_view script) {
    if (!view.webview) return;
    const std::wstring text = widen(script);
    view.webview->ExecuteScript(text.c_str(), view.ignore_result.get());
}
