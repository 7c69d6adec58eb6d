// A stand-in WebView2 runtime for tests: EmbeddedBrowserWebView.dll with the environment entry point.
//
// It shares nothing with the setup's interface declarations. Every object is a raw table of function
// pointers laid out by the slot numbers written down below (0-2 are IUnknown), and every slot the setup
// should never call is a trap that records a fault. A method the setup declares in the wrong place
// therefore lands on a trap or on the wrong method here, and the test that reads the record fails.
//
// Environment (read when the environment is created):
//   QUARN_STANDIN_RECORD   file that receives one line per thing the setup asks (appended, UTF-8)
//   QUARN_STANDIN_ACTIONS  file of actions played after the first navigation, one per line, fields
//                          separated by tabs:
//                            request <uri>                 a resource request of the page
//                            message <source> <text>       the page posts a string
//                            message-json <source>         the page posts something that is not a string
//                            resize <width> <height>       the window's size changes
//                            navigate <uri>                the page starts a navigation (a reload, a dropped
//                                                          file, a link): NavigationStarting is raised
//                            new-window <uri>              the page asks for a new window
//                            process-failed <kind>         a process of the runtime has failed
//                            until <prefix>                waits (up to a minute) until the setup has run a
//                                                          script that begins with the prefix
//                            done                          writes "actions done"
//                          Each action runs once the setup has handled what the one before caused.
//   QUARN_STANDIN_FAIL     "entry" (the entry point fails), "environment" or "controller" (that
//                          creation step answers with an error)
//   QUARN_STANDIN_OLD      "1": an older runtime, without the newer settings and controller interfaces
//
// Loading the library records "library loaded <its path>", so a test sees a library that was loaded but
// never asked for anything; creating an environment records every WEBVIEW2_* variable of the process, as
// the browser it would start inherits them.
//
// Like the runtime, it needs a user-data folder it can write to: the one given, or beside the program
// when none is given; without one the environment cannot be created.
#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/wizard/webview2_standin/raw_com.h"

// Plays the browser runtime's side of the conversation with the setup and leaves a text record for
// a test to read. The exported entry point reads the environment, resets the shared globals,
// builds the four long-lived objects and checks the setup's options and handler; the setup then
// reaches the controller, web view and settings one from the other. Completions go through
// later(), a queue drained by the calling thread's message loop, so nothing proceeds unless that
// thread pumps messages. The first Navigate starts the scripted actions, which call the handlers
// registered by then and record what came back. The globals have no lock and rely on that single
// thread.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// ---- slot numbers and IIDs, written down for this stand-in --------------------------------------
namespace slot {
// Slots count from the start of the whole table, inherited methods included, so a handler's single
// method comes right after the three of IUnknown, at 3. Code below writes slot::Invoke in full
// because several functions name a local function type Invoke. The Count constants are table
// sizes, one more than the highest slot; a call past them would read beyond the table.
constexpr int QueryInterface = 0, AddRef = 1, Release = 2, Invoke = 3;
// environment
constexpr int CreateCoreWebView2Controller = 3, CreateWebResourceResponse = 4, EnvironmentCount = 8;
// environment options (implemented by the setup)
constexpr int get_AdditionalBrowserArguments = 3, get_Language = 5, get_TargetCompatibleBrowserVersion = 7,
              get_AllowSingleSignOnUsingOSPrimaryAccount = 9;
// controller, controller2, controller3 (nothing of its own used), controller4
constexpr int put_IsVisible = 4, put_Bounds = 6, MoveFocus = 12, Close = 24, get_CoreWebView2 = 25,
              put_DefaultBackgroundColor = 27, put_AllowExternalDrop = 37, ControllerCount = 38;
// web view
constexpr int get_Settings = 3, Navigate = 5, add_NavigationStarting = 7, add_ProcessFailed = 25,
              AddScriptToExecuteOnDocumentCreated = 27, ExecuteScript = 29, add_WebMessageReceived = 34,
              add_NewWindowRequested = 44, add_WebResourceRequested = 55, AddWebResourceRequestedFilter = 57,
              WebViewCount = 61;
// settings, settings2 (nothing of its own used), settings3
constexpr int put_IsStatusBarEnabled = 10, put_AreDevToolsEnabled = 12, put_AreDefaultContextMenusEnabled = 14,
              put_IsZoomControlEnabled = 18, put_AreBrowserAcceleratorKeysEnabled = 24, SettingsCount = 25;
// navigation starting args; new window requested args (its setters precede its getters); process failed args
constexpr int nav_get_Uri = 3, nav_put_Cancel = 8, NavArgsCount = 10;
// These numbers have their own prefix because the same method name sits at different slots in
// different interfaces: the URI getter is slot 3 here, and put_Handled is 6, where a navigation's
// put_Cancel is 8.
constexpr int new_get_Uri = 3, new_put_Handled = 6, NewArgsCount = 11;
constexpr int get_ProcessFailedKind = 3, FailedArgsCount = 4;
// web message received args
constexpr int get_Source = 3, TryGetWebMessageAsString = 5, MessageArgsCount = 6;
// web resource requested args, request
constexpr int get_Request = 3, put_Response = 5, RequestArgsCount = 8;
constexpr int get_Uri = 3, RequestCount = 10;
// No slot of the response is named, since the setup only creates it and hands it back: slots 3 to
// 11 stay traps, and touching one shows up as a fault.
constexpr int ResponseCount = 12;
}  // namespace slot

constexpr GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
constexpr GUID kOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
constexpr GUID kEnvironmentHandler = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kControllerHandler = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr GUID kController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
constexpr GUID kController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
constexpr GUID kWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
constexpr GUID kSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
constexpr GUID kAddScriptHandler = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
constexpr GUID kExecuteScriptHandler = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
constexpr GUID kMessageHandler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr GUID kRequestHandler = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
constexpr GUID kController3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
constexpr GUID kController4 = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
constexpr GUID kSettings2 = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
constexpr GUID kSettings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
constexpr GUID kNavigationHandler = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
constexpr GUID kNewWindowHandler = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
constexpr GUID kFailedHandler = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
// An interface that does not exist. handler_answers asks for it to catch a QueryInterface that
// says yes to everything.
constexpr GUID kNeverImplemented = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// ---- recording ---------------------------------------------------------------------------------
std::wstring g_record;
// Filled by load_actions when the environment is created and played by index from play_action.
std::vector<std::string> g_actions;
// Names the step that must fail; compared as a whole word, so an unknown value fails nothing.
std::string g_fail;
// Affects only what QueryInterface answers. The tables keep their newer slots filled, so a setup
// that calls one without asking for the interface first is still recorded.
bool g_old_runtime = false;
std::vector<std::string> g_executed;  // every script the setup ran in the page

// One line, written straight through: the setup may end its process at any moment.
void record(std::string line) {
    if (g_record.empty()) return;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\n') line.replace(i, 1, "\\n");
    // Added after the loop above, which would otherwise turn the terminator into a visible \n as
    // well. A script of two lines thus stays one record line, with a backslash and an n where it
    // broke.
    line += '\n';
    // Append access puts each write at the end of what is there, so several sessions can share one
    // file. The sharing flags let a test read the record while the setup is still running.
    HANDLE f = CreateFileW(g_record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A record that cannot be opened loses the line silently; there is nowhere else to report it.
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

// Gives the caller its own copy, terminator included, from the COM task allocator, because a
// string returned through a COM getter is freed by the receiver with CoTaskMemFree. Handing out
// the object's own buffer would make that free corrupt the heap.
std::wstring task_copy_source(const std::wstring& s, wchar_t** out) {
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    *out = p;
    return s;
}

// ---- calling the setup's objects by slot -------------------------------------------------------
using namespace raw_com;

// A callback must answer for its own IID and IUnknown, and refuse others.
bool handler_answers(void* handler, const GUID& iid, const char* what) {
    // Reset before each question so that a pointer left from the previous one cannot pass for an
    // answer.
    void* got = nullptr;
    const bool own = SUCCEEDED(call_qi(handler, iid, &got)) && got;
    if (got) call_release(got);
    got = nullptr;
    const bool unknown = SUCCEEDED(call_qi(handler, kUnknown, &got)) && got;
    if (got) call_release(got);
    got = nullptr;
    // Refusing means both a failure code and a null out pointer; an object that fails but leaves a
    // pointer behind counts as wrong.
    const bool refuses = FAILED(call_qi(handler, kNeverImplemented, &got)) && !got;
    record(std::string("qi ") + what + " " + (own && unknown && refuses ? "ok" : "wrong"));
    // A handler that merely fails to refuse the unknown interface is recorded as "wrong" but still
    // accepted, so the session goes on and the test finds the verdict in the record.
    return own && unknown;
}

// ---- our own objects ---------------------------------------------------------------------------
struct Object {
    // Must remain the first field: a COM caller reads the table's address from the first bytes of
    // the object.
    void** vtbl;
    // Appears in the trap's fault line, so each kind of object needs a name that can be told
    // apart.
    const char* name;
    LONG refs;
};

// The slot number is a template argument because the caller passes none: each slot needs a
// function of its own to know which one was hit. A call to unfilled slot 11 of the settings gives
// "fault: slot 11 of settings called".
template <int Slot>
struct Trap {
    static HRESULT STDMETHODCALLTYPE call(Object* self) {
        record(std::string("fault: slot ") + std::to_string(Slot) + " of " + self->name + " called");
        // The setup gets an ordinary failure rather than a crash, so it can carry on and the
        // record shows what followed.
        return E_NOTIMPL;
    }
};
// A fresh table for each object: every slot a trap until the object fills in what it implements.
template <int N>
void** new_table() {
    return raw_com::new_table<N, Trap>();
}

ULONG STDMETHODCALLTYPE obj_addref(Object* self) { return InterlockedIncrement(&self->refs); }
// Reaching zero frees nothing, so counts can still be read after the setup has released its last
// reference.
ULONG STDMETHODCALLTYPE obj_release(Object* self) { return InterlockedDecrement(&self->refs); }  // kept for the record

// Work done later on the setup's thread, through its message loop, as the real runtime does it.
HWND g_poster = nullptr;
// First in, first out, with one posted message for each entry. The messages carry no payload; the
// order of the queue alone decides what runs.
std::deque<std::function<void()>> g_later;
// Lies in the range Windows leaves to applications, so no system message shares the number.
constexpr UINT WM_STANDIN_RUN = WM_APP + 77;
// Runs exactly one queued function per message. Other messages, and a run message that finds the
// queue empty, go to the default handling.
LRESULT CALLBACK poster_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_STANDIN_RUN && !g_later.empty()) {
        // Taken out of the queue before it runs: the function may call later() itself, or run a
        // message loop that enters this procedure again, and must not meet itself at the front.
        auto fn = std::move(g_later.front());
        g_later.pop_front();
        fn();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
// Queues a function and posts a message for it to a window owned by the calling thread, so it runs
// when that thread next dispatches messages and never inside the present call. That lets a method
// return its result before its callback arrives, and keeps messages the setup had already posted
// ahead of it.
void later(std::function<void()> fn) {
    if (!g_poster) {
        // The class belongs to this copy of the library: a test may load copies from several folders,
        // each with its own state.
        const HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
        // Outlives a session, unlike g_poster, which the entry point clears: a new session needs a
        // new window, but the class may be registered only once per module.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = poster_proc;
            // The linker defines __ImageBase at the start of this module, so its address is this
            // library's own handle and not that of the program.
            wc.hInstance = self;
            wc.lpszClassName = L"QuarnStandinRuntimePoster";
            RegisterClassW(&wc);
            registered = true;
        }
        // A message-only window: it is never shown and receives no broadcasts, so it cannot
        // disturb the setup's own windows.
        g_poster =
            CreateWindowExW(0, L"QuarnStandinRuntimePoster", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
    }
    // Queued before the post, so that the message finds its function in place.
    g_later.push_back(std::move(fn));
    if (!PostMessageW(g_poster, WM_STANDIN_RUN, 0, 0)) record("fault: the stand-in could not post to itself");
}

// Settings
Object g_settings;
// The settings and their newer versions share one address, since each version only appends slots
// to the one before. An older runtime is imitated by refusing the two newer IIDs, which the setup
// has to cope with.
HRESULT STDMETHODCALLTYPE settings_qi(Object* self, const GUID& iid, void** out) {
    const bool newer = !g_old_runtime && (IsEqualGUID(iid, kSettings2) || IsEqualGUID(iid, kSettings3));
    if (IsEqualGUID(iid, kUnknown) || IsEqualGUID(iid, kSettings) || newer) {
        *out = self;
        obj_addref(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
// Like the setters after it, writes the BOOL as a number, so switching a feature off reads
// "setting status_bar 0". The setter has no other effect; the test judges the record.
HRESULT STDMETHODCALLTYPE put_status_bar(Object*, BOOL v) {
    record("setting status_bar " + std::to_string(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE put_dev_tools(Object*, BOOL v) {
    record("setting dev_tools " + std::to_string(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE put_context_menus(Object*, BOOL v) {
    record("setting context_menus " + std::to_string(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE put_zoom(Object*, BOOL v) {
    record("setting zoom " + std::to_string(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE put_accelerator_keys(Object*, BOOL v) {
    record("setting accelerator_keys " + std::to_string(v));
    return S_OK;
}

// Web resource response: only carried back to us.
struct Response {
    Object base;
    // May be null for a response without a body. When set, it carries a reference taken in
    // environment_create_response.
    IStream* stream;
    int status;
    // UTF-8 copies, so the setup may free its strings once the creating call has returned.
    std::string reason;
    std::string headers;
};
// Answers for IUnknown only. Through plain_qi the same function serves the request and the event
// arguments, which the setup receives with the right type already.
HRESULT STDMETHODCALLTYPE response_qi(Object* self, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, kUnknown)) {
        *out = self;
        obj_addref(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Request and its event arguments
struct Request {
    Object base;
    std::wstring uri;
};
HRESULT STDMETHODCALLTYPE plain_qi(Object* self, const GUID& iid, void** out) { return response_qi(self, iid, out); }
HRESULT STDMETHODCALLTYPE request_get_uri(Request* self, wchar_t** out) {
    task_copy_source(self->uri, out);
    return S_OK;
}
// Carries one request through the handlers: they read the request from it and leave their response
// in it.
struct RequestArgs {
    Object base;
    Request* request;
    // Stays null until a handler sets it; play_request then reports "none".
    Response* response;
};
// Adds a reference for the caller, as COM requires of a returned interface. If the setup forgets
// to release it, the "refs after" line shows request=2 instead of 1.
HRESULT STDMETHODCALLTYPE args_get_request(RequestArgs* self, Object** out) {
    *out = &self->request->base;
    obj_addref(*out);
    return S_OK;
}
// Takes a reference of its own, so the setup can release the response as soon as it has set it.
// Null is accepted and leaves the request unanswered.
HRESULT STDMETHODCALLTYPE args_put_response(RequestArgs* self, Object* response) {
    if (response) obj_addref(response);
    self->response = reinterpret_cast<Response*>(response);
    return S_OK;
}

// Message event arguments
struct MessageArgs {
    Object base;
    std::wstring source;
    std::wstring text;
    // Tells a message that is no string from one that is an empty string; text is empty in both
    // cases.
    bool is_string;
};
HRESULT STDMETHODCALLTYPE message_get_source(MessageArgs* self, wchar_t** out) {
    task_copy_source(self->source, out);
    return S_OK;
}
// Fails for a message that is not a string, as the real runtime does, so the setup has to check
// the result before using the pointer. The out pointer is nulled as well.
HRESULT STDMETHODCALLTYPE message_try_string(MessageArgs* self, wchar_t** out) {
    if (!self->is_string) {
        *out = nullptr;
        return E_INVALIDARG;
    }
    task_copy_source(self->text, out);
    return S_OK;
}

// Navigation starting, new window requested and process failed arguments
struct NavArgs {
    Object base;
    std::wstring uri;
    BOOL cancel;
};
HRESULT STDMETHODCALLTYPE nav_get_uri(NavArgs* self, wchar_t** out) {
    task_copy_source(self->uri, out);
    return S_OK;
}
// Keeps the latest value, so with several handlers the last one to call it decides.
HRESULT STDMETHODCALLTYPE nav_put_cancel(NavArgs* self, BOOL cancel) {
    self->cancel = cancel;
    return S_OK;
}
// Has the shape of NavArgs but its own table, since the two interfaces put their setters at
// different slots.
struct NewArgs {
    Object base;
    std::wstring uri;
    BOOL handled;
};
HRESULT STDMETHODCALLTYPE new_get_uri(NewArgs* self, wchar_t** out) {
    task_copy_source(self->uri, out);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_put_handled(NewArgs* self, BOOL handled) {
    self->handled = handled;
    return S_OK;
}
struct FailedArgs {
    Object base;
    int kind;
};
HRESULT STDMETHODCALLTYPE failed_get_kind(FailedArgs* self, int* out) {
    *out = self->kind;
    return S_OK;
}

// Web view
struct Filter {
    std::wstring pattern;
    int context;
};
Object g_webview;
// Each entry owns one reference, taken on registration. Handlers are called in the order they were
// added.
std::vector<void*> g_request_handlers, g_message_handlers, g_navigation_handlers, g_new_window_handlers,
    g_failed_handlers;
std::vector<Filter> g_filters;
// The first counter numbers the scripts; the second rises only when a completion is delivered, so
// their difference is the number still pending or added without a handler. The entry point resets
// those two but not g_bodies, so a later session in the same process goes on numbering body files.
int g_scripts_added = 0, g_scripts_completed = 0, g_bodies = 0;
// Makes sure the actions are started once per session, however often the setup navigates.
bool g_navigated = false;
// The window given at controller creation; the resize action changes its size.
HWND g_parent = nullptr;

HRESULT STDMETHODCALLTYPE webview_qi(Object* self, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, kUnknown) || IsEqualGUID(iid, kWebView)) {
        *out = self;
        obj_addref(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
// Every call returns the same object with one more reference, so a setup that releases each time
// leaves the count at 1.
HRESULT STDMETHODCALLTYPE webview_get_settings(Object*, Object** out) {
    *out = &g_settings;
    obj_addref(&g_settings);
    return S_OK;
}
void play_actions();
void play_navigation(const std::wstring& uri);
// Records how many script completions had arrived by now. A setup that adds two scripts and waits
// for both shows "scripts_completed=2"; a smaller number means it navigated too early.
HRESULT STDMETHODCALLTYPE webview_navigate(Object*, const wchar_t* uri) {
    record("navigate " + utf8(uri) + " scripts_completed=" + std::to_string(g_scripts_completed));
    // As the runtime does, the navigation starts a moment later, and may be cancelled then.
    later([target = std::wstring(uri ? uri : L"")] { play_navigation(target); });
    // The navigation was queued just above, so its handlers run before the first action does.
    if (!g_navigated) {
        g_navigated = true;
        play_actions();
    }
    return S_OK;
}
// Accepts the script at once and confirms it later, which is what lets a test see whether the
// setup waits. Without a handler nothing is confirmed, and the completed count does not rise.
HRESULT STDMETHODCALLTYPE webview_add_script(Object*, const wchar_t* script, void* handler) {
    const int id = ++g_scripts_added;
    record("script " + std::to_string(id) + " " + utf8(script));
    if (!handler) return S_OK;
    if (!handler_answers(handler, kAddScriptHandler, "add_script_handler")) return E_NOINTERFACE;
    // Held until the callback has run; the setup may drop its own reference as soon as this method
    // returns.
    call_addref(handler);
    later([handler, id] {
        // Counted before the handler is called, because the handler may navigate straight away and
        // that line must include this script.
        ++g_scripts_completed;
        const std::wstring name = L"script-" + std::to_wstring(id);
        slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, const wchar_t*)>(handler, slot::Invoke)(handler, S_OK,
                                                                                                    name.c_str());
        // The setup holds no reference of its own once it has handed the handler over.
        record("released script " + std::to_string(id) + " handler left=" + std::to_string(call_release(handler)));
    });
    return S_OK;
}
// Runs no script. The text is kept in g_executed, where an "until" action looks for it, and this
// happens before the handler is examined, so a bad handler does not hide the script.
HRESULT STDMETHODCALLTYPE webview_execute(Object*, const wchar_t* script, void* handler) {
    record("execute " + utf8(script));
    g_executed.push_back(utf8(script));
    if (!handler) return S_OK;
    if (!handler_answers(handler, kExecuteScriptHandler, "execute_handler")) return E_NOINTERFACE;
    call_addref(handler);
    // The callback receives "null", the JSON text the runtime gives for a script without a value.
    later([handler] {
        slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, const wchar_t*)>(handler, slot::Invoke)(handler, S_OK,
                                                                                                    L"null");
        call_release(handler);
    });
    return S_OK;
}
// Keeps the handler for play_message. The token is 100 plus the position, so the first is 101; the
// other events start from other hundreds, which keeps their tokens apart for small numbers of
// handlers.
HRESULT STDMETHODCALLTYPE webview_add_message(Object*, void* handler, __int64* token) {
    if (!handler_answers(handler, kMessageHandler, "message_handler")) return E_NOINTERFACE;
    call_addref(handler);
    g_message_handlers.push_back(handler);
    *token = 100 + static_cast<__int64>(g_message_handlers.size());
    record("add_message_handler");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_request(Object*, void* handler, __int64* token) {
    if (!handler_answers(handler, kRequestHandler, "request_handler")) return E_NOINTERFACE;
    call_addref(handler);
    g_request_handlers.push_back(handler);
    *token = 200 + static_cast<__int64>(g_request_handlers.size());
    record("add_request_handler");
    return S_OK;
}
// Shared by the three events below. The handler is checked before it is referenced or stored, so a
// refused one leaves neither a reference nor an entry behind. With base 300, the first navigation
// handler gets token 301.
HRESULT add_event_handler(std::vector<void*>& handlers, void* handler, __int64* token, const GUID& iid,
                          const char* what, int token_base) {
    if (!handler_answers(handler, iid, what)) return E_NOINTERFACE;
    call_addref(handler);
    handlers.push_back(handler);
    *token = token_base + static_cast<__int64>(handlers.size());
    record(std::string("add_") + what);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_navigation(Object*, void* handler, __int64* token) {
    return add_event_handler(g_navigation_handlers, handler, token, kNavigationHandler, "navigation_handler", 300);
}
HRESULT STDMETHODCALLTYPE webview_add_new_window(Object*, void* handler, __int64* token) {
    return add_event_handler(g_new_window_handlers, handler, token, kNewWindowHandler, "new_window_handler", 400);
}
HRESULT STDMETHODCALLTYPE webview_add_failed(Object*, void* handler, __int64* token) {
    return add_event_handler(g_failed_handlers, handler, token, kFailedHandler, "process_failed_handler", 500);
}
// Filters only add up. A request reaches the handlers when at least one pattern matches, and the
// context is recorded for the test to compare.
HRESULT STDMETHODCALLTYPE webview_add_filter(Object*, const wchar_t* uri, int context) {
    g_filters.push_back({uri ? uri : L"", context});
    record("filter " + utf8(uri) + " context=" + std::to_string(context));
    return S_OK;
}

// Controller (one object answers for the controller and its newer versions, as the real one does)
Object g_controller;
// Controller2 is answered even when an older runtime is imitated, so the background colour stays
// available there; only versions 3 and 4 are refused.
HRESULT STDMETHODCALLTYPE controller_qi(Object* self, const GUID& iid, void** out) {
    const bool newer = !g_old_runtime && (IsEqualGUID(iid, kController3) || IsEqualGUID(iid, kController4));
    if (IsEqualGUID(iid, kUnknown) || IsEqualGUID(iid, kController) || IsEqualGUID(iid, kController2) || newer) {
        *out = self;
        obj_addref(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
HRESULT STDMETHODCALLTYPE controller_visible(Object*, BOOL v) {
    record("visible " + std::to_string(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Object*, RECT r) {
    record("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom));
    return S_OK;
}
// The reason is written as the plain number the setup passed, so a value from the wrong
// enumeration is visible.
HRESULT STDMETHODCALLTYPE controller_focus(Object*, int reason) {
    record("focus " + std::to_string(reason));
    return S_OK;
}
// Only noted: the objects stay usable, so calls made after closing are recorded too.
HRESULT STDMETHODCALLTYPE controller_close(Object*) {
    record("close");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_external_drop(Object*, BOOL v) {
    record("external_drop " + std::to_string(v));
    return S_OK;
}
// Hands out the one web view with a reference the setup has to release; DllCanUnloadNow reports
// what is left.
HRESULT STDMETHODCALLTYPE controller_webview(Object*, Object** out) {
    *out = &g_webview;
    obj_addref(&g_webview);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_background(Object*, UINT32 packed) {
    // Four bytes A, R, G, B in memory order, passed by value.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&packed);
    // Read byte by byte, so on a little-endian machine the lowest byte is A: the value 0x081020FF
    // is recorded as "background 255 32 16 8". A setup with its fields in another order shows the
    // same numbers in different places.
    record("background " + std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " +
           std::to_string(b[3]));
    return S_OK;
}

// Environment
Object g_environment;
HRESULT STDMETHODCALLTYPE environment_qi(Object* self, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, kUnknown) || IsEqualGUID(iid, kEnvironment)) {
        *out = self;
        obj_addref(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
// Returns before the controller exists; it arrives through the handler once messages are pumped.
// The window is recorded first, so the line is there even if the handler is then refused.
HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
    // Stays zero when GetClientRect fails, so a bad window handle is recorded as "not-a-window"
    // with a client area of 0x0.
    RECT client{};
    GetClientRect(parent, &client);
    record("create_controller parent=" + std::string(IsWindow(parent) ? "window" : "not-a-window") +
           " client=" + std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top));
    g_parent = parent;
    if (!handler_answers(handler, kControllerHandler, "controller_handler")) return E_NOINTERFACE;
    call_addref(handler);
    // The controller is passed without an extra reference: the handler must add its own if it
    // wants to keep it beyond the call.
    later([handler] {
        using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, void*);
        if (g_fail == "controller")
            slot_fn<Invoke>(handler, slot::Invoke)(handler, E_ABORT, nullptr);
        else
            slot_fn<Invoke>(handler, slot::Invoke)(handler, S_OK, &g_controller);
        call_release(handler);
    });
    return S_OK;
}
// The response starts with one reference, which belongs to the setup. Once set on the arguments
// and released by the setup, it is back at 1, the reference the arguments took.
HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status, const wchar_t* reason,
                                                      const wchar_t* headers, Object** out) {
    auto* r =
        new Response{{new_table<slot::ResponseCount>(), "response", 1}, content, status, utf8(reason), utf8(headers)};
    r->base.vtbl[slot::QueryInterface] = reinterpret_cast<void*>(&response_qi);
    r->base.vtbl[slot::AddRef] = reinterpret_cast<void*>(&obj_addref);
    r->base.vtbl[slot::Release] = reinterpret_cast<void*>(&obj_release);
    // The response keeps the stream alive until the body is read, which happens after the handlers
    // have returned.
    if (content) content->AddRef();
    *out = &r->base;
    return S_OK;
}

// Builds a table of N traps, puts in the two reference-counting functions shared by all objects,
// then the given entries. QueryInterface is not supplied, so an object that leaves it out has a
// trap at slot 0.
template <int N>
void** table_with(std::initializer_list<std::pair<int, void*>> entries) {
    void** t = new_table<N>();
    t[slot::AddRef] = reinterpret_cast<void*>(&obj_addref);
    t[slot::Release] = reinterpret_cast<void*>(&obj_release);
    // Indexes are not checked against N; an entry beyond the Count constant would write outside
    // the table.
    for (const auto& [index, fn] : entries) t[index] = fn;
    return t;
}
// Erases the function's type to fit the table. The compiler therefore cannot notice a wrong
// signature: parameters and calling convention must match the slot by hand.
#define FN(f) reinterpret_cast<void*>(&f)

// Runs at the start of each session and sets every count back to 1, so references left over from
// an earlier session do not show up in this one. It must come before any object is handed out.
void build_objects() {
    g_settings = {
        table_with<slot::SettingsCount>({{slot::QueryInterface, FN(settings_qi)},
                                         {slot::put_IsStatusBarEnabled, FN(put_status_bar)},
                                         {slot::put_AreDevToolsEnabled, FN(put_dev_tools)},
                                         {slot::put_AreDefaultContextMenusEnabled, FN(put_context_menus)},
                                         {slot::put_IsZoomControlEnabled, FN(put_zoom)},
                                         {slot::put_AreBrowserAcceleratorKeysEnabled, FN(put_accelerator_keys)}}),
        "settings", 1};
    g_webview = {table_with<slot::WebViewCount>({{slot::QueryInterface, FN(webview_qi)},
                                                 {slot::get_Settings, FN(webview_get_settings)},
                                                 {slot::Navigate, FN(webview_navigate)},
                                                 {slot::add_NavigationStarting, FN(webview_add_navigation)},
                                                 {slot::add_ProcessFailed, FN(webview_add_failed)},
                                                 {slot::add_NewWindowRequested, FN(webview_add_new_window)},
                                                 {slot::AddScriptToExecuteOnDocumentCreated, FN(webview_add_script)},
                                                 {slot::ExecuteScript, FN(webview_execute)},
                                                 {slot::add_WebMessageReceived, FN(webview_add_message)},
                                                 {slot::add_WebResourceRequested, FN(webview_add_request)},
                                                 {slot::AddWebResourceRequestedFilter, FN(webview_add_filter)}}),
                 "webview", 1};
    g_controller = {table_with<slot::ControllerCount>({{slot::QueryInterface, FN(controller_qi)},
                                                       {slot::put_IsVisible, FN(controller_visible)},
                                                       {slot::put_Bounds, FN(controller_bounds)},
                                                       {slot::MoveFocus, FN(controller_focus)},
                                                       {slot::Close, FN(controller_close)},
                                                       {slot::get_CoreWebView2, FN(controller_webview)},
                                                       {slot::put_DefaultBackgroundColor, FN(controller_background)},
                                                       {slot::put_AllowExternalDrop, FN(controller_external_drop)}}),
                    "controller", 1};
    g_environment = {
        table_with<slot::EnvironmentCount>({{slot::QueryInterface, FN(environment_qi)},
                                            {slot::CreateCoreWebView2Controller, FN(environment_create_controller)},
                                            {slot::CreateWebResourceResponse, FN(environment_create_response)}}),
        "environment", 1};
}

// Keeps empty fields and returns at least one, so f[0] is always there to read. "resize", a tab,
// "800", a tab, "600" gives three fields; two tabs in a row give an empty one between them.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// Takes a request through the steps of the runtime: match the filters, call the handlers, then
// read back the answer they left. Each way out writes a "response" line, ending in "unfiltered" or
// "none" when there is no answer to show.
void play_request(const std::string& uri_text) {
    const std::wstring uri = wide(uri_text);
    bool filtered = false;
    for (const Filter& f : g_filters)
        if (glob(f.pattern.c_str(), uri.c_str())) filtered = true;
    // No handler is called for a URI outside the filters, so a missing or mistyped filter shows up
    // here and not as a handler that does nothing.
    if (!filtered) {
        record("response " + uri_text + " unfiltered");
        return;
    }
    auto* request = new Request{
        {table_with<slot::RequestCount>({{slot::QueryInterface, FN(plain_qi)}, {slot::get_Uri, FN(request_get_uri)}}),
         "request", 1},
        uri};
    auto* args = new RequestArgs{{table_with<slot::RequestArgsCount>({{slot::QueryInterface, FN(plain_qi)},
                                                                      {slot::get_Request, FN(args_get_request)},
                                                                      {slot::put_Response, FN(args_put_response)}}),
                                  "request_args", 1},
                                 request,
                                 nullptr};
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    // The calls are direct, so a response must be set before Invoke returns; it is read right
    // after the loop.
    for (void* h : g_request_handlers) slot_fn<Invoke>(h, slot::Invoke)(h, &g_webview, args);
    Response* r = args->response;
    if (!r) {
        record("response " + uri_text + " none");
        return;
    }
    std::string body;
    if (r->stream) {
        LARGE_INTEGER zero{};
        // The setup may leave the stream at its end after filling it; without going back to the
        // start the body would come out empty.
        r->stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        char buf[65536];
        ULONG got = 0;
        while (SUCCEEDED(r->stream->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    }
    // What the setup took it gave back: the request it read, and its own references to the response and
    // its stream (the response and the stream keep only the references the arguments hold).
    ULONG stream_refs = 0;
    if (r->stream) {
        // IStream has no way to ask for its count, but Release returns what remains: adding one
        // and taking it away again reads the number without changing it.
        r->stream->AddRef();
        stream_refs = r->stream->Release();
    }
    // Written before the body, with 1 as the balanced value for each of the four. A higher number
    // names the object whose reference the setup still holds; a response without a stream shows
    // stream=0.
    record("refs after " + uri_text + " request=" + std::to_string(request->base.refs) +
           " args=" + std::to_string(args->base.refs) + " response=" + std::to_string(r->base.refs) +
           " stream=" + std::to_string(stream_refs));
    // The body may be binary, so it goes to a file of its own next to the record, with the number
    // added: ".body1", ".body2" and so on. The record line only names the file and gives the
    // length.
    const std::wstring body_file = g_record + L".body" + std::to_wstring(++g_bodies);
    std::ofstream(body_file.c_str(), std::ios::binary) << body;
    record("response " + uri_text + " status=" + std::to_string(r->status) + " reason=" + r->reason +
           " headers=" + r->headers + " length=" + std::to_string(body.size()) + " body=" + utf8(body_file.c_str()));
}

// A null text stands for a message that is not a string, which is different from an empty one.
void play_message(const std::string& source, const std::string* text) {
    auto* args =
        new MessageArgs{{table_with<slot::MessageArgsCount>({{slot::QueryInterface, FN(plain_qi)},
                                                             {slot::get_Source, FN(message_get_source)},
                                                             {slot::TryGetWebMessageAsString, FN(message_try_string)}}),
                         "message_args", 1},
                        wide(source),
                        text ? wide(*text) : L"",
                        text != nullptr};
    // This line and "posted" enclose the handlers' work: what the setup does directly in the
    // callback is recorded between them, what it puts off comes after.
    record("posting " + (text ? *text : std::string("(not a string)")));
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    for (void* h : g_message_handlers) slot_fn<Invoke>(h, slot::Invoke)(h, &g_webview, args);
    record("posted");
}

using Invoke2 = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);

// Serves both navigations the setup asks for and those an action starts on the page's behalf, so
// the handlers face the same event either way. Nothing is loaded; the outcome is only recorded,
// after the last handler has run.
void play_navigation(const std::wstring& uri) {
    auto* args = new NavArgs{{table_with<slot::NavArgsCount>({{slot::QueryInterface, FN(plain_qi)},
                                                              {slot::nav_get_Uri, FN(nav_get_uri)},
                                                              {slot::nav_put_Cancel, FN(nav_put_cancel)}}),
                              "navigation_args", 1},
                             uri,
                             FALSE};
    for (void* h : g_navigation_handlers) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    record("navigation " + utf8(uri.c_str()) + (args->cancel ? " cancelled" : " allowed"));
}

// The setup has to mark the event as handled during the call, since the flag is read as soon as
// the handlers have returned.
void play_new_window(const std::string& uri) {
    auto* args = new NewArgs{{table_with<slot::NewArgsCount>({{slot::QueryInterface, FN(plain_qi)},
                                                              {slot::new_get_Uri, FN(new_get_uri)},
                                                              {slot::new_put_Handled, FN(new_put_handled)}}),
                              "new_window_args", 1},
                             wide(uri),
                             FALSE};
    for (void* h : g_new_window_handlers) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    // Handled with no window given: nothing opens. Not handled: the runtime would open a browser window.
    record("new window " + uri + (args->handled ? " handled" : " opened"));
}

// Passes the kind on as the number from the actions file. The two record lines enclose what the
// setup does inside the callback, and the second also shows that it returned.
void play_process_failed(int kind) {
    auto* args =
        new FailedArgs{{table_with<slot::FailedArgsCount>(
                            {{slot::QueryInterface, FN(plain_qi)}, {slot::get_ProcessFailedKind, FN(failed_get_kind)}}),
                        "process_failed_args", 1},
                       kind};
    record("process failed " + std::to_string(kind));
    for (void* h : g_failed_handlers) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    record("process failed " + std::to_string(kind) + " reported");
}

// Looks through every script of the session, not just new ones, so an "until" is satisfied by a
// script that ran before the action was reached. A script shorter than the prefix does not match.
bool script_ran(const std::string& prefix) {
    for (const std::string& s : g_executed)
        if (s.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Actions run one after another: the next is posted only when one has run, so whatever an action
// caused in the setup (its own posted messages) comes first.
void play_action(std::size_t index, ULONGLONG waiting_since = 0) {
    // Ends the chain after the last action.
    if (index >= g_actions.size()) return;
    const std::string line = g_actions[index];
    later([line, index, waiting_since] {
        const auto f = split_tabs(line);
        // A prefix not seen yet posts the same action again instead of looping here, because the
        // setup's messages, and so the script being waited for, are handled only once this
        // function has returned.
        if (f[0] == "until" && f.size() >= 2 && !script_ran(f[1])) {
            const ULONGLONG now = GetTickCount64();
            const ULONGLONG since = waiting_since ? waiting_since : now;
            // After 60000 ms without a match the chain stops: the remaining actions are not
            // played, so "actions done" is missing from the record as well.
            if (now - since > 60000) {
                record("fault: no script began with " + f[1]);
                return;
            }
            // Keeps the repeated looks from using a whole processor; the setup's thread stands
            // still for these 20 ms.
            Sleep(20);
            play_action(index, since);
            return;
        }
        {
            if (f[0] == "until") {
                record("seen " + f[1]);
            } else if (f[0] == "navigate" && f.size() >= 2) {
                play_navigation(wide(f[1]));
            } else if (f[0] == "new-window" && f.size() >= 2) {
                play_new_window(f[1]);
            } else if (f[0] == "process-failed" && f.size() >= 2) {
                play_process_failed(std::stoi(f[1]));
            } else if (f[0] == "request" && f.size() >= 2) {
                play_request(f[1]);
            } else if (f[0] == "message" && f.size() >= 3) {
                // Only the third field is the text, so a message cannot contain a tab: anything
                // after a further tab is dropped.
                play_message(f[1], &f[2]);
            } else if (f[0] == "message-json" && f.size() >= 2) {
                play_message(f[1], nullptr);
            } else if (f[0] == "resize" && f.size() >= 3) {
                record("resizing to " + f[1] + "x" + f[2]);
                SetWindowPos(g_parent, nullptr, 0, 0, std::stoi(f[1]), std::stoi(f[2]),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            } else if (f[0] == "done") {
                record("actions done");
            } else if (!line.empty()) {
                // Also reached by a known action with too few fields, such as "message" with a
                // source but no text. The chain continues with the next line.
                record("fault: unknown action " + line);
            }
        }
        play_action(index + 1);
    });
}

void play_actions() { play_action(0); }

// A path that is not set, or a file that cannot be opened, leaves the list empty, and the first
// navigation then plays nothing.
void load_actions() {
    g_actions.clear();
    const std::wstring path = env(L"QUARN_STANDIN_ACTIONS");
    if (path.empty()) return;
    std::ifstream f(path.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        // The file is read in binary mode, so Windows line ends arrive with their carriage return,
        // which would otherwise become part of the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) g_actions.push_back(line);
    }
}

// The runtime keeps its profile in the given folder, or in "<program>.WebView2" beside the program, and
// cannot start without writing there.
bool user_data_usable(const wchar_t* given) {
    std::wstring folder;
    if (given) {
        folder = given;
    } else {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        // The suffix follows the full file name: for C:\x\setup.exe the folder is
        // C:\x\setup.exe.WebView2.
        folder = std::wstring(self, n) + L".WebView2";
    }
    // The result is not looked at, because the call also fails when the folder is already there.
    // It creates only the last level; with a missing parent, the probe below fails and decides.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring probe = folder + L"\\standin-profile";
    HANDLE f = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        record("user data folder unusable: " + utf8(folder.c_str()));
        return false;
    }
    CloseHandle(f);
    return true;
}

// "webview2 variables A=1; B=2", sorted by name, or "webview2 variables (none)".
std::string webview2_variables() {
    std::vector<std::string> found;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::string entry = utf8(p);
            if (entry.size() > 9 && CompareStringOrdinal(p, 9, L"WEBVIEW2_", 9, TRUE) == CSTR_EQUAL)
                found.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    std::sort(found.begin(), found.end());
    std::string line;
    for (const auto& f : found) line += (line.empty() ? "" : "; ") + f;
    return "webview2 variables " + (line.empty() ? std::string("(none)") : line);
}

// Calls a string getter of the setup's options and turns the result into text for the record.
// Quotes set an empty string apart from a null pointer: "" against (null).
std::string take_option(void* options, int index) {
    wchar_t* value = nullptr;
    const HRESULT hr = slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, wchar_t**)>(options, index)(options, &value);
    if (FAILED(hr)) return "(failed)";
    std::string text = value ? "\"" + utf8(value) + "\"" : "(null)";
    CoTaskMemFree(value);  // the caller's strings are the runtime's to free
    return text;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool use_custom_loader, int runtime_type,
                                                const wchar_t* user_data_folder, void* options, void* handler) {
    g_record = env(L"QUARN_STANDIN_RECORD");
    g_fail = utf8(env(L"QUARN_STANDIN_FAIL").c_str());
    load_actions();
    g_old_runtime = env(L"QUARN_STANDIN_OLD") == L"1";
    g_executed.clear();
    g_request_handlers.clear();
    g_message_handlers.clear();
    g_navigation_handlers.clear();
    g_new_window_handlers.clear();
    g_failed_handlers.clear();
    g_filters.clear();
    g_scripts_added = g_scripts_completed = 0;
    g_navigated = false;
    // A window of our own per session: an earlier session's may be gone (its handle even reused).
    g_poster = nullptr;
    g_later.clear();
    build_objects();

    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const bool sta =
        SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    record("create use_custom_loader=" + std::to_string(use_custom_loader ? 1 : 0) + " runtime_type=" +
           std::to_string(runtime_type) + " user_data=" + (user_data_folder ? utf8(user_data_folder) : "(null)") +
           " apartment=" + (sta ? "sta" : "other") +
           " default_background=" + utf8(env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR").c_str()));
    record(webview2_variables());
    if (g_fail == "entry") return E_ACCESSDENIED;
    if (!options || !handler) return E_INVALIDARG;
    if (!user_data_usable(user_data_folder)) return E_ACCESSDENIED;

    void* options_iface = nullptr;
    if (FAILED(call_qi(options, kOptions, &options_iface)) || !options_iface) {
        record("qi options wrong");
        return E_NOINTERFACE;
    }
    record("qi options ok");
    BOOL sso = TRUE;
    slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*)>(options_iface, slot::get_AllowSingleSignOnUsingOSPrimaryAccount)(
        options_iface, &sso);
    record("options arguments=" + take_option(options_iface, slot::get_AdditionalBrowserArguments) +
           " language=" + take_option(options_iface, slot::get_Language) + " target=" +
           take_option(options_iface, slot::get_TargetCompatibleBrowserVersion) + " sso=" + std::to_string(sso));
    call_release(options_iface);
    if (!handler_answers(handler, kEnvironmentHandler, "environment_handler")) return E_NOINTERFACE;

    call_addref(handler);
    later([handler] {
        using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, void*);
        if (g_fail == "environment")
            slot_fn<Invoke>(handler, slot::Invoke)(handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        else
            slot_fn<Invoke>(handler, slot::Invoke)(handler, S_OK, &g_environment);
        call_release(handler);
    });
    return S_OK;
}

// Asked when the setup lets the runtime go: by then it must hold none of the runtime's objects.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    record("unload refs environment=" + std::to_string(g_environment.refs) +
           " controller=" + std::to_string(g_controller.refs) + " webview=" + std::to_string(g_webview.refs) +
           " settings=" + std::to_string(g_settings.refs));
    // Answers "not yet" whatever the counts are, which tells a caller that asks to keep the
    // library loaded.
    return S_FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_record = env(L"QUARN_STANDIN_RECORD");
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        record("library loaded " + utf8(std::wstring(path, n).c_str()));
    }
    return TRUE;
}
