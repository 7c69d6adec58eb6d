// A live stand-in WebView2 runtime for tests and demonstrations: EmbeddedBrowserWebView.dll with the
// environment entry point, whose web view is a real Chromium page driven by driver.js over one loopback
// TCP connection. Never part of the exe.
//
// Like the recording stand-in, it shares nothing with the setup's interface declarations: every object
// is a raw table of function pointers laid out by the slot numbers written down below (0-2 are
// IUnknown), and every slot the setup should never call is a trap that reports a fault to the driver.
//
// Wire: one JSON object per line, UTF-8, both ways; bodies in base64. The driver listens on
// 127.0.0.1:QUARN_LIVE_PORT; this side connects when the environment is created. Everything the driver
// sends is handed to a message-only window made on the thread that created the environment (the setup's
// UI thread), so every callback into the setup runs there, as the setup pumps its messages. When the
// connection ends, the browser is gone: the process-failed handlers hear it and the process ends.
#include <windows.h>
#include <objidl.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/wizard/webview2_standin/raw_com.h"

// Turns the setup's COM calls into JSON lines for a driver, and the driver's lines into events and
// replies for the setup. The exported entry point records its thread, makes the posting window,
// builds the four global objects and then connects, because each later stage leans on the earlier
// ones. Outgoing lines leave at once through send_json; incoming ones are cut apart by the reader
// thread and queued with later(), so play() and the handlers it invokes run on the UI thread.
// Handler maps, filters and the pending navigation have no lock, as they are meant for that thread
// alone.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

using json = nlohmann::json;

// ---- slot numbers and IIDs, written down for this stand-in --------------------------------------
namespace slot {
// An interface's slots follow those of the interface it extends, so one table serves a whole
// version chain. The Count constants size the tables, and a slot below Count that has no function
// of its own keeps its trap.
constexpr int QueryInterface = 0, AddRef = 1, Release = 2, Invoke = 3;
// environment
constexpr int CreateCoreWebView2Controller = 3, CreateWebResourceResponse = 4, get_BrowserVersionString = 5,
              EnvironmentCount = 8;
// environment options (the setup's)
constexpr int get_AdditionalBrowserArguments = 3;
// controller, controller2 .. controller4
constexpr int put_IsVisible = 4, get_Bounds = 5, put_Bounds = 6, MoveFocus = 12, Close = 24, get_CoreWebView2 = 25,
              get_DefaultBackgroundColor = 26, put_DefaultBackgroundColor = 27, get_AllowExternalDrop = 36,
              put_AllowExternalDrop = 37, ControllerCount = 38;
// web view
constexpr int get_Settings = 3, Navigate = 5, add_NavigationStarting = 7, remove_NavigationStarting = 8,
              add_ProcessFailed = 25, remove_ProcessFailed = 26, AddScriptToExecuteOnDocumentCreated = 27,
              ExecuteScript = 29, add_WebMessageReceived = 34, remove_WebMessageReceived = 35,
              add_NewWindowRequested = 44, remove_NewWindowRequested = 45, add_WebResourceRequested = 55,
              remove_WebResourceRequested = 56, AddWebResourceRequestedFilter = 57, WebViewCount = 61;
// settings .. settings3
constexpr int put_IsStatusBarEnabled = 10, put_AreDevToolsEnabled = 12, put_AreDefaultContextMenusEnabled = 14,
              put_IsZoomControlEnabled = 18, get_AreBrowserAcceleratorKeysEnabled = 23,
              put_AreBrowserAcceleratorKeysEnabled = 24, SettingsCount = 25;
// web message received args
constexpr int get_Source = 3, get_WebMessageAsJson = 4, TryGetWebMessageAsString = 5, MessageArgsCount = 6;
// web resource requested args, request
constexpr int get_Request = 3, get_Response = 4, put_Response = 5, RequestArgsCount = 8;
constexpr int get_Uri = 3, get_Method = 5, RequestCount = 10;
// No slot of a response is named because the setup just creates one and hands it back;
// play_request reads the fields of the struct directly.
constexpr int ResponseCount = 12;
// navigation starting args
constexpr int nav_get_Uri = 3, nav_get_IsUserInitiated = 4, nav_get_IsRedirected = 5, nav_get_Cancel = 7,
              nav_put_Cancel = 8, nav_get_NavigationId = 9, NavArgsCount = 10;
// new window requested args
constexpr int new_get_Uri = 3, new_put_Handled = 6, new_get_Handled = 7, new_get_IsUserInitiated = 8, NewArgsCount = 11;
// process failed args
constexpr int get_ProcessFailedKind = 3, FailedArgsCount = 4;
}  // namespace slot

// obj_qi tests this one for every object, which is why the iids lists leave it out.
constexpr GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Unlike the other IIDs here, this one is asked of the setup's own options object and is not
// answered by an object of this library.
constexpr GUID kOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// The four controller IIDs lead to the same object and the same 38-slot table.
constexpr GUID kController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
constexpr GUID kController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
constexpr GUID kController3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
constexpr GUID kController4 = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
constexpr GUID kWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
constexpr GUID kSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
constexpr GUID kSettings2 = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
constexpr GUID kSettings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

// ---- the connection ----------------------------------------------------------------------------
SOCKET g_socket = INVALID_SOCKET;
// Held for a whole line, so a fault reported from another thread cannot land in the middle of a
// line that the UI thread is sending.
std::mutex g_send_lock;
// Set first thing in a new session, because check_thread compares against it from then on.
DWORD g_ui_thread = 0;

using namespace raw_com;

// The dump has no indentation and JSON escapes line breaks inside strings, so the newline added
// here is the one that ends the message. Invalid UTF-8 is replaced instead of making dump throw
// through a COM call.
void send_json(const json& j) {
    const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(g_send_lock);
    // Without a connection the line is dropped silently, so callers need no check of their own.
    if (g_socket == INVALID_SOCKET) return;
    // send may take just part of the buffer. If 1000 bytes are offered and 600 go out, the next
    // turn offers the 400 from offset 600.
    for (std::size_t sent = 0; sent < line.size();) {
        const int n = send(g_socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}
// A fault is a report to the driver and nothing more: the call that caused it carries on and
// returns its own result.
void fault(const std::string& text) { send_json({{"t", "fault"}, {"text", text}}); }
// The real runtime answers on the thread that made the environment; a call from any other is the setup's fault.
void check_thread(const char* what) {
    // The call is still carried out after the report, so a test sees the fault beside the call's
    // normal effects.
    if (GetCurrentThreadId() != g_ui_thread) fault(std::string(what) + " called off the UI thread");
}

// Packs three bytes into 24 bits and writes them as four 6-bit letters. "Man" is 4D 61 6E, which
// splits into 19, 22, 5 and 46 and gives "TWFu".
std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for an input of fewer than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts matter because char is signed here: a byte from 0x80 up would otherwise be
        // sign-extended and spill ones over its neighbours.
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    // One byte left over fills two letters, the second padded with zero bits: "M" gives "TQ==".
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        // Two bytes left over fill three letters: "Ma" gives "TWE=".
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    // An empty input, or a length divisible by three, takes neither branch and gets no padding.
    return out;
}

// Strings handed out through COM are allocated with CoTaskMemAlloc because the receiver frees them
// with CoTaskMemFree. The size counts one extra character for the terminating zero.
void task_copy(const std::string& s, wchar_t** out) {
    const std::wstring w = wide(s);
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    *out = p;
}

using Invoke2 = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);

// ---- our own objects ---------------------------------------------------------------------------
struct Object {
    // Must stay the first field: a COM caller finds the function table through the pointer at
    // offset zero. For the same reason the structs below put their Object first, so that one
    // address serves as struct, Object and interface pointer.
    void** vtbl;
    // Tells the driver which kind of object a trapped call was made on.
    const char* name;
    LONG refs;
    // Entries not listed at construction are null, and obj_qi skips them.
    const GUID* iids[5];  // what QueryInterface answers besides IUnknown
};

// The slot number is a template argument, so each slot gets a function of its own that knows its
// number without being told by the caller.
template <int Slot>
struct Trap {
    // Declares no argument but self, although the real methods take more. That works with the x64
    // calling convention, where the caller cleans up the stack and unread arguments do no harm.
    static HRESULT STDMETHODCALLTYPE call(Object* self) {
        // ExecuteScript is slot 29 and slot 30 has no function, so calling slot 30 of the web view
        // reports "slot 30 of webview called".
        fault(std::string("slot ") + std::to_string(Slot) + " of " + self->name + " called");
        return E_NOTIMPL;
    }
};
ULONG STDMETHODCALLTYPE obj_addref(Object* self) { return InterlockedIncrement(&self->refs); }
// Reaching zero frees nothing, so an event's arguments can still be read after the event is over.
ULONG STDMETHODCALLTYPE obj_release(Object* self) { return InterlockedDecrement(&self->refs); }  // objects live on
// Gives back the same pointer for each IID it knows, which holds because the table covers all the
// versions listed in iids. An unknown IID clears the output and fails.
HRESULT STDMETHODCALLTYPE obj_qi(Object* self, const GUID& iid, void** out) {
    bool known = IsEqualGUID(iid, kUnknown);
    for (const GUID* g : self->iids) known = known || (g && IsEqualGUID(iid, *g));
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = self;
    // The caller owns this reference and gives it back through Release.
    obj_addref(self);
    return S_OK;
}
// The cast drops the function's type, so the compiler cannot tell whether a function fits its
// slot. Parameters and their order have to be compared by hand with the interface method.
#define FN(f) reinterpret_cast<void*>(&f)
// Builds a new table of N slots. Indexes in entries must be below N, since nothing checks them.
template <int N>
void** table_with(std::initializer_list<std::pair<int, void*>> entries) {
    void** t = new_table<N, Trap>();
    // The traps are laid first, then IUnknown, then the given entries, each step overwriting the
    // one before. With N = 4 and an entry for slot 3, as for the process-failed arguments, no trap
    // remains.
    t[slot::QueryInterface] = FN(obj_qi);
    t[slot::AddRef] = FN(obj_addref);
    t[slot::Release] = FN(obj_release);
    for (const auto& [index, fn] : entries) t[index] = fn;
    return t;
}

// ---- work on the UI thread ---------------------------------------------------------------------
HWND g_poster = nullptr;
// Guards the queue alone. The reader thread adds to it while the UI thread takes from it.
std::mutex g_later_lock;
// First in, first out: lines from the driver are played in the order they arrived.
std::deque<std::function<void()>> g_later;
constexpr UINT WM_LIVE_RUN = WM_APP + 78;
// Each posted message runs one piece of queued work, so other window messages get their turn in
// between.
LRESULT CALLBACK poster_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LIVE_RUN) {
        // Taken out of the queue before it runs. A handler may pump messages itself, and the
        // nested call must then find the next piece of work and not this one again.
        std::function<void()> fn;
        {
            // The lock ends with this block. Held during fn(), it would be taken a second time
            // when the work calls later(), as a handler that navigates does.
            std::lock_guard<std::mutex> lock(g_later_lock);
            // A message that finds no work waiting is simply swallowed.
            if (g_later.empty()) return 0;
            fn = std::move(g_later.front());
            g_later.pop_front();
        }
        fn();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
// Safe from any thread: the work runs on the UI thread as its messages are pumped.
void later(std::function<void()> fn) {
    {
        // The work is queued before the message is posted, so the message cannot arrive ahead of
        // it. The caller does not wait for the work to run.
        std::lock_guard<std::mutex> lock(g_later_lock);
        g_later.push_back(std::move(fn));
    }
    PostMessageW(g_poster, WM_LIVE_RUN, 0, 0);
}
// A window's messages go to the thread that created it, so this has to be called on the UI thread;
// that is what brings the work of later() there.
void make_poster() {
    // The address of the library's own image header doubles as its module handle, so the window
    // class belongs to this library and not to the exe.
    const HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSW wc{};
    wc.lpfnWndProc = poster_proc;
    wc.hInstance = self;
    wc.lpszClassName = L"QuarnLiveRuntimePoster";
    RegisterClassW(&wc);
    // A child of HWND_MESSAGE is never shown and gets no broadcasts, but posted messages reach it.
    g_poster = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
}

// ---- state -------------------------------------------------------------------------------------
Object g_environment, g_controller, g_webview, g_settings;
// The handlers of one event by token. Each pointer in the map stands for one reference, taken by
// add_handler and given back by remove_handler.
struct Handlers {
    std::map<__int64, void*> by_token;
};
Handlers g_request_handlers, g_message_handlers, g_navigation_handlers, g_new_window_handlers, g_failed_handlers;
// Shared by all five events, so a token is not reused between them and zero is never given out.
__int64 g_next_token = 1;
// Address patterns, in the order added. play_request looks for the first match and does not call
// the handlers without one.
std::vector<std::wstring> g_filters;
// Handlers waiting for the driver's "executed" line, keyed by the id that went out with the
// script.
std::map<int, void*> g_execute_handlers;
// Both are raised before use, so ids begin at 1, and a driver line without an id, read as 0,
// matches no waiting handler.
int g_next_script = 0, g_next_execute = 0;
UINT64 g_navigation_id = 0;
// The setup's window, given with the controller request. It is needed for the DPI and to find the
// top-level window to close.
HWND g_parent = nullptr;
std::string g_pending_navigation;  // the address of a Navigate whose starting event was already raised

// The first registration of a session gets token 1 and the next gets 2, even for a different
// event. The driver is told of each one, so it can see which events the setup listens to.
HRESULT add_handler(Handlers& h, void* handler, __int64* token, const char* what) {
    check_thread(what);
    // Refused before a reference is taken or a token used up.
    if (!handler || !token) return E_INVALIDARG;
    call_addref(handler);
    *token = g_next_token++;
    h.by_token[*token] = handler;
    send_json({{"t", "handler"}, {"event", what}});
    return S_OK;
}
// A token that is unknown or already removed counts as success and changes nothing.
HRESULT remove_handler(Handlers& h, __int64 token) {
    const auto it = h.by_token.find(token);
    if (it == h.by_token.end()) return S_OK;
    call_release(it->second);
    h.by_token.erase(it);
    return S_OK;
}
// A copy: a handler may remove itself or others while it runs.
std::vector<void*> handlers_of(const Handlers& h) {
    std::vector<void*> out;
    // The map is sorted by token, so handlers are called in the order they were registered.
    for (const auto& [token, handler] : h.by_token) out.push_back(handler);
    return out;
}

// ---- settings ----------------------------------------------------------------------------------
HRESULT setting(const char* name, BOOL v) {
    // The name serves both as the text of a thread fault and as the setting's name on the wire.
    // Any nonzero BOOL becomes JSON true.
    check_thread(name);
    send_json({{"t", "setting"}, {"name", name}, {"value", v != FALSE}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE put_status_bar(Object*, BOOL v) { return setting("status_bar", v); }
HRESULT STDMETHODCALLTYPE put_dev_tools(Object*, BOOL v) { return setting("dev_tools", v); }
HRESULT STDMETHODCALLTYPE put_context_menus(Object*, BOOL v) { return setting("context_menus", v); }
HRESULT STDMETHODCALLTYPE put_zoom(Object*, BOOL v) { return setting("zoom", v); }
// These two are remembered because the setup can read them back; the other settings have no getter
// here and are just passed on.
BOOL g_accelerators = TRUE, g_external_drop = TRUE;
// The comma operator stores the value first and then yields S_OK as the result, a form used by
// many of the short methods below.
HRESULT STDMETHODCALLTYPE get_accelerators(Object*, BOOL* v) { return *v = g_accelerators, S_OK; }
HRESULT STDMETHODCALLTYPE put_accelerators(Object*, BOOL v) {
    return g_accelerators = v, setting("accelerator_keys", v);
}

// ---- resource requests -------------------------------------------------------------------------
struct Response {
    Object base;
    // Null for a response without a body. Otherwise it carries the reference taken when the
    // response was created.
    IStream* stream;
    int status;
    std::string reason, headers;
};
struct Request {
    Object base;
    std::string uri, method;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, wchar_t** out) { return task_copy(self->uri, out), S_OK; }
HRESULT STDMETHODCALLTYPE request_method(Request* self, wchar_t** out) { return task_copy(self->method, out), S_OK; }
struct RequestArgs {
    Object base;
    Request* request;
    // Null until a handler puts a response, which is how play_request knows that nobody answered.
    Response* response;
};
HRESULT STDMETHODCALLTYPE args_request(RequestArgs* self, Object** out) {
    *out = &self->request->base;
    obj_addref(*out);
    return S_OK;
}
// Having no response yet is not an error: the output is null and the call succeeds.
HRESULT STDMETHODCALLTYPE args_get_response(RequestArgs* self, Object** out) {
    *out = self->response ? &self->response->base : nullptr;
    if (*out) obj_addref(*out);
    return S_OK;
}
// The cast relies on the pointer coming from CreateWebResourceResponse, whose result is a Response
// with its Object first. A later put replaces an earlier one, and null takes the answer back.
HRESULT STDMETHODCALLTYPE args_put_response(RequestArgs* self, Object* response) {
    check_thread("put_Response");
    if (response) obj_addref(response);
    self->response = reinterpret_cast<Response*>(response);
    return S_OK;
}

// A request of the page: the setup's handlers answer it when a filter of theirs covers it.
void play_request(const json& m) {
    // Each path through here sends one reply with the request's id, marked "unfiltered" or "none"
    // or carrying the full response, so the driver is not left waiting for it.
    const std::string uri = m.value("uri", "");
    json reply = {{"t", "response"}, {"id", m.value("id", 0)}};
    bool filtered = false;
    for (const auto& f : g_filters) filtered = filtered || glob(f.c_str(), wide(uri).c_str());
    if (!filtered) {
        reply["unfiltered"] = true;
        return send_json(reply);
    }
    // The arguments are made on the heap because the setup may keep a pointer to them past the
    // callback.
    auto* request = new Request{
        {table_with<slot::RequestCount>({{slot::get_Uri, FN(request_uri)}, {slot::get_Method, FN(request_method)}}),
         "request",
         1,
         {}},
        uri,
        m.value("method", "GET")};
    auto* args = new RequestArgs{{table_with<slot::RequestArgsCount>({{slot::get_Request, FN(args_request)},
                                                                      {slot::get_Response, FN(args_get_response)},
                                                                      {slot::put_Response, FN(args_put_response)}}),
                                  "request_args",
                                  1,
                                  {}},
                                 request,
                                 nullptr};
    // The answer is read as soon as the last handler returns, so a handler has to put its response
    // before it returns.
    for (void* h : handlers_of(g_request_handlers)) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    Response* r = args->response;
    if (!r) {
        reply["none"] = true;
        return send_json(reply);
    }
    // From where the stream stands, to its end, as the runtime reads it.
    std::string body;
    // Without a stream the body stays empty. The stream is not rewound, so one left at its end
    // after writing gives an empty body too.
    if (r->stream) {
        char buf[65536];
        ULONG got = 0;
        while (SUCCEEDED(r->stream->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    }
    reply["status"] = r->status;
    reply["reason"] = r->reason;
    reply["headers"] = r->headers;
    // A body can hold bytes that are not valid UTF-8, such as an image, and JSON text could not
    // carry them unchanged.
    reply["body"] = base64(body);
    send_json(reply);
}

// ---- messages, navigation, new windows, process failures ---------------------------------------
struct MessageArgs {
    Object base;
    std::string source, as_json;
    bool is_string;
    std::string text;
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, wchar_t** out) {
    return task_copy(self->source, out), S_OK;
}
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, wchar_t** out) { return task_copy(self->as_json, out), S_OK; }
HRESULT STDMETHODCALLTYPE message_string(MessageArgs* self, wchar_t** out) {
    // A message that is an object or a number has no string form. The output is cleared so the
    // setup does not read a stale pointer.
    if (!self->is_string) {
        *out = nullptr;
        return E_INVALIDARG;
    }
    task_copy(self->text, out);
    return S_OK;
}
void play_message(const json& m) {
    // The presence of "text" decides whether the page sent a string, not its content: an empty
    // "text" is still a string message.
    auto* args =
        new MessageArgs{{table_with<slot::MessageArgsCount>({{slot::get_Source, FN(message_source)},
                                                             {slot::get_WebMessageAsJson, FN(message_json)},
                                                             {slot::TryGetWebMessageAsString, FN(message_string)}}),
                         "message_args",
                         1,
                         {}},
                        m.value("source", ""),
                        m.value("json", "null"),
                        m.contains("text"),
                        m.value("text", "")};
    for (void* h : handlers_of(g_message_handlers)) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
}

struct NavArgs {
    Object base;
    std::string uri;
    // cancel starts as FALSE and is shared by all handlers of the event, so the last value put is
    // the one that counts.
    BOOL user, cancel;
    UINT64 id;
};
HRESULT STDMETHODCALLTYPE nav_uri(NavArgs* self, wchar_t** out) { return task_copy(self->uri, out), S_OK; }
HRESULT STDMETHODCALLTYPE nav_user(NavArgs* self, BOOL* out) { return *out = self->user, S_OK; }
// Redirects are not modelled, so each navigation is presented as a direct one.
HRESULT STDMETHODCALLTYPE nav_redirected(NavArgs*, BOOL* out) { return *out = FALSE, S_OK; }
HRESULT STDMETHODCALLTYPE nav_get_cancel(NavArgs* self, BOOL* out) { return *out = self->cancel, S_OK; }
HRESULT STDMETHODCALLTYPE nav_put_cancel(NavArgs* self, BOOL v) { return self->cancel = v, S_OK; }
HRESULT STDMETHODCALLTYPE nav_id(NavArgs* self, UINT64* out) { return *out = self->id, S_OK; }
// Raises NavigationStarting; true when a handler cancelled the navigation.
bool navigation_cancelled(const std::string& uri, bool user) {
    // The id is raised for each event, cancelled ones included, so the first navigation is 1 and
    // no two share a number.
    auto* args = new NavArgs{{table_with<slot::NavArgsCount>({{slot::nav_get_Uri, FN(nav_uri)},
                                                              {slot::nav_get_IsUserInitiated, FN(nav_user)},
                                                              {slot::nav_get_IsRedirected, FN(nav_redirected)},
                                                              {slot::nav_get_Cancel, FN(nav_get_cancel)},
                                                              {slot::nav_put_Cancel, FN(nav_put_cancel)},
                                                              {slot::nav_get_NavigationId, FN(nav_id)}}),
                              "navigation_starting_args",
                              1,
                              {}},
                             uri,
                             user ? TRUE : FALSE,
                             FALSE,
                             ++g_navigation_id};
    for (void* h : handlers_of(g_navigation_handlers)) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    // Sent after all handlers have run, so the driver hears the final decision.
    send_json({{"t", "navigation_starting"}, {"uri", uri}, {"cancelled", args->cancel != FALSE}});
    return args->cancel != FALSE;
}

struct NewArgs {
    Object base;
    std::string uri;
    BOOL handled;
};
HRESULT STDMETHODCALLTYPE new_uri(NewArgs* self, wchar_t** out) { return task_copy(self->uri, out), S_OK; }
HRESULT STDMETHODCALLTYPE new_put_handled(NewArgs* self, BOOL v) { return self->handled = v, S_OK; }
HRESULT STDMETHODCALLTYPE new_get_handled(NewArgs* self, BOOL* out) { return *out = self->handled, S_OK; }
// The driver's requests for a new window are presented as the user's own clicks.
HRESULT STDMETHODCALLTYPE new_user(NewArgs*, BOOL* out) { return *out = TRUE, S_OK; }
// Opens nothing itself: it asks the handlers and tells the driver whether one of them marked the
// request as handled.
void play_new_window(const json& m) {
    auto* args = new NewArgs{{table_with<slot::NewArgsCount>({{slot::new_get_Uri, FN(new_uri)},
                                                              {slot::new_put_Handled, FN(new_put_handled)},
                                                              {slot::new_get_Handled, FN(new_get_handled)},
                                                              {slot::new_get_IsUserInitiated, FN(new_user)}}),
                              "new_window_args",
                              1,
                              {}},
                             m.value("uri", ""),
                             FALSE};
    for (void* h : handlers_of(g_new_window_handlers)) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
    send_json({{"t", "new_window_requested"}, {"uri", args->uri}, {"handled", args->handled != FALSE}});
}

struct FailedArgs {
    Object base;
    int kind;
};
HRESULT STDMETHODCALLTYPE failed_kind(FailedArgs* self, int* out) { return *out = self->kind, S_OK; }
// Reached in two ways: from a "process_failed" line, after which the session goes on, and from
// connection_gone, which ends the process afterwards.
void raise_process_failed(int kind) {
    auto* args = new FailedArgs{{table_with<slot::FailedArgsCount>({{slot::get_ProcessFailedKind, FN(failed_kind)}}),
                                 "process_failed_args",
                                 1,
                                 {}},
                                kind};
    for (void* h : handlers_of(g_failed_handlers)) slot_fn<Invoke2>(h, slot::Invoke)(h, &g_webview, args);
}

// Finishes an ExecuteScript call. The script's result is passed as JSON text, with "null" standing
// in when the driver gives none.
void play_executed(const json& m) {
    const auto it = g_execute_handlers.find(m.value("id", 0));
    // Normal when ExecuteScript was called without a handler: the script still ran, but nobody
    // waits for its result.
    if (it == g_execute_handlers.end()) return;
    void* handler = it->second;
    // Removed before the call, because the handler may run another script and so change the map.
    // It also means a second answer with the same id is ignored.
    g_execute_handlers.erase(it);
    const std::wstring result = wide(m.value("result", "null"));
    // A line without "ok" counts as success.
    const HRESULT hr = m.value("ok", true) ? S_OK : E_FAIL;
    slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, const wchar_t*)>(handler, slot::Invoke)(handler, hr,
                                                                                                result.c_str());
    // Gives back the reference that webview_execute took.
    call_release(handler);
}

// One line from the driver, on the UI thread.
void play(const std::string& line) {
    // With exceptions turned off, text that cannot be parsed becomes a discarded value. That is
    // not an object, so the next line reports it.
    const json m = json::parse(line, nullptr, false);
    if (!m.is_object()) return fault("the driver sent something that is not a JSON object");
    const std::string t = m.value("t", "");
    if (t == "request") {
        // A navigation the page starts itself raises NavigationStarting first; Navigate's own was raised already.
        if (m.value("navigation", false)) {
            const std::string uri = m.value("uri", "");
            // After Navigate to page A the address is pending, so the request for A is recognised
            // and raises no second event. A later click on a link to B finds nothing pending and
            // raises one as a user navigation.
            const bool ours = uri == g_pending_navigation;
            // Cleared whether or not it matched, so one Navigate excuses at most one request.
            g_pending_navigation.clear();
            if (!ours && navigation_cancelled(uri, true)) {
                // A cancelled navigation still gets its reply, and the resource handlers are not
                // asked for the page.
                return send_json({{"t", "response"}, {"id", m.value("id", 0)}, {"cancelled", true}});
            }
        }
        play_request(m);
    } else if (t == "message") {
        play_message(m);
    } else if (t == "executed") {
        play_executed(m);
    } else if (t == "new_window") {
        play_new_window(m);
    } else if (t == "process_failed") {
        raise_process_failed(m.value("kind", 1));
    } else if (t == "close_window") {
        // As the taskbar does it: a close request to the top-level window.
        PostMessageW(GetAncestor(g_parent, GA_ROOT), WM_CLOSE, 0, 0);
    } else {
        fault("unknown message from the driver: " + t);
    }
}

void connection_gone() {
    // The browser went away: the setup hears it as the browser process ending, then ends with it.
    raise_process_failed(0);
    // Ends the process without exit handlers or library detach code, so work that the handlers
    // queued a moment ago does not run.
    TerminateProcess(GetCurrentProcess(), 3);
}

// Runs on its own thread, where it reads the socket and queues work. It must not call the setup or
// touch the handler maps.
DWORD WINAPI reader(void*) {
    // Keeps an unfinished line between reads, since TCP does not preserve message borders. If a
    // read ends in the middle of a line, the rest is appended by the next read before the line is
    // cut out.
    std::string pending;
    char buf[65536];
    for (;;) {
        const int n = recv(g_socket, buf, sizeof buf, 0);
        // Zero means the driver closed the connection and a negative value means an error; both
        // end the session. A last line without a newline is dropped.
        if (n <= 0) break;
        pending.append(buf, n);
        // One read can bring several lines, and each becomes a piece of work of its own.
        for (std::size_t at; (at = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            // The line is moved into the closure because it has to outlive this turn of the loop.
            later([line = std::move(line)] { play(line); });
        }
    }
    // Queued like any line, so everything the driver sent before the end is played first.
    later(connection_gone);
    return 0;
}

// Returns false on any failure and leaves g_socket invalid. The connect blocks, so the driver
// should already be listening when the setup asks for an environment.
bool connect_driver() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    // _wtoi gives 0 for text that holds no number, and the range check below then refuses it.
    const int port = _wtoi(env(L"QUARN_LIVE_PORT").c_str());
    if (port <= 0 || port > 65535) return false;
    g_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (g_socket == INVALID_SOCKET) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    if (connect(g_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closesocket(g_socket);
        // Reset so that send_json drops its lines and a new attempt is not turned away as a second
        // session.
        g_socket = INVALID_SOCKET;
        return false;
    }
    const BOOL nodelay = TRUE;
    // Turns off the delay that gathers small packets, as most of the traffic is short lines that
    // wait for an answer.
    setsockopt(g_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
    return true;
}

// ---- web view ----------------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE webview_settings(Object*, Object** out) {
    check_thread("get_Settings");
    *out = &g_settings;
    obj_addref(&g_settings);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_navigate(Object*, const wchar_t* uri) {
    check_thread("Navigate");
    // Copied because the caller's string need not live until the queued work runs.
    const std::string target = utf8(uri);
    // Navigate returns before NavigationStarting is raised, so the setup's handler does not run
    // inside its own call.
    later([target] {
        // When a handler cancels, the driver gets the "navigation_starting" line but no
        // "navigate", and nothing becomes pending.
        if (navigation_cancelled(target, false)) return;
        // Set before the driver hears of the navigation, so that the page request it answers with
        // is recognised in play().
        g_pending_navigation = target;
        send_json({{"t", "navigate"}, {"uri", target}});
    });
    return S_OK;
}
// Completion is reported without waiting for the driver: the script is sent first and the handler
// is called later with a made-up name, "live-script-1" for the first script.
HRESULT STDMETHODCALLTYPE webview_add_script(Object*, const wchar_t* script, void* handler) {
    check_thread("AddScriptToExecuteOnDocumentCreated");
    const int id = ++g_next_script;
    send_json({{"t", "script"}, {"id", id}, {"text", utf8(script)}});
    if (!handler) return S_OK;
    // Keeps the handler alive until the queued call has run, since the setup may release its own
    // reference as soon as this returns.
    call_addref(handler);
    later([handler, id] {
        const std::wstring name = L"live-script-" + std::to_wstring(id);
        slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, const wchar_t*)>(handler, slot::Invoke)(handler, S_OK,
                                                                                                    name.c_str());
        call_release(handler);
    });
    return S_OK;
}
// Unlike adding a script, this needs a real result, so the handler waits in the map until
// play_executed finds the id.
HRESULT STDMETHODCALLTYPE webview_execute(Object*, const wchar_t* script, void* handler) {
    check_thread("ExecuteScript");
    const int id = ++g_next_execute;
    if (handler) {
        call_addref(handler);
        g_execute_handlers[id] = handler;
    }
    send_json({{"t", "execute"}, {"id", id}, {"script", utf8(script)}});
    return S_OK;
}
// This pair and those below pick the map for their event. The event name is what the driver reads
// in its "handler" line, so changing it changes the protocol.
HRESULT STDMETHODCALLTYPE add_request(Object*, void* h, __int64* t) {
    return add_handler(g_request_handlers, h, t, "WebResourceRequested");
}
HRESULT STDMETHODCALLTYPE remove_request(Object*, __int64 t) { return remove_handler(g_request_handlers, t); }
HRESULT STDMETHODCALLTYPE add_message(Object*, void* h, __int64* t) {
    return add_handler(g_message_handlers, h, t, "WebMessageReceived");
}
HRESULT STDMETHODCALLTYPE remove_message(Object*, __int64 t) { return remove_handler(g_message_handlers, t); }
HRESULT STDMETHODCALLTYPE add_navigation(Object*, void* h, __int64* t) {
    return add_handler(g_navigation_handlers, h, t, "NavigationStarting");
}
HRESULT STDMETHODCALLTYPE remove_navigation(Object*, __int64 t) { return remove_handler(g_navigation_handlers, t); }
HRESULT STDMETHODCALLTYPE add_new_window(Object*, void* h, __int64* t) {
    return add_handler(g_new_window_handlers, h, t, "NewWindowRequested");
}
HRESULT STDMETHODCALLTYPE remove_new_window(Object*, __int64 t) { return remove_handler(g_new_window_handlers, t); }
HRESULT STDMETHODCALLTYPE add_failed(Object*, void* h, __int64* t) {
    return add_handler(g_failed_handlers, h, t, "ProcessFailed");
}
HRESULT STDMETHODCALLTYPE remove_failed(Object*, __int64 t) { return remove_handler(g_failed_handlers, t); }
HRESULT STDMETHODCALLTYPE add_filter(Object*, const wchar_t* uri, int context) {
    check_thread("AddWebResourceRequestedFilter");
    // The context is passed on to the driver but not kept, so matching in play_request goes by
    // address alone.
    g_filters.push_back(uri ? uri : L"");
    send_json({{"t", "filter"}, {"uri", utf8(uri)}, {"context", context}});
    return S_OK;
}

// ---- controller --------------------------------------------------------------------------------
RECT g_bounds{};
HRESULT STDMETHODCALLTYPE controller_visible(Object*, BOOL v) {
    send_json({{"t", "visible"}, {"value", v != FALSE}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(Object*, RECT* out) { return *out = g_bounds, S_OK; }
HRESULT STDMETHODCALLTYPE controller_bounds(Object*, RECT r) {
    check_thread("put_Bounds");
    // Kept for get_Bounds, which answers from here without asking the driver.
    g_bounds = r;
    // The window's DPI tells the driver how many device pixels a CSS pixel takes.
    const UINT dpi = GetDpiForWindow(g_parent);
    // A rectangle from left 10 to right 810 is sent as left 10 and width 800. At 144 DPI a CSS
    // pixel takes 1.5 device pixels; a DPI of 0, which the call gives for an invalid window, is
    // replaced by 96.
    send_json({{"t", "bounds"},
               {"left", r.left},
               {"top", r.top},
               {"width", r.right - r.left},
               {"height", r.bottom - r.top},
               {"dpi", dpi ? dpi : 96}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_focus(Object*, int reason) {
    send_json({{"t", "focus"}, {"reason", reason}});
    return S_OK;
}
// Reports the close and nothing else: the connection, the handlers and the objects stay as they
// are.
HRESULT STDMETHODCALLTYPE controller_close(Object*) {
    send_json({{"t", "controller_closed"}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_webview(Object*, Object** out) {
    *out = &g_webview;
    obj_addref(&g_webview);
    return S_OK;
}
// All four bytes are 255, which is opaque white.
UINT32 g_background = 0xFFFFFFFFu;
HRESULT STDMETHODCALLTYPE controller_get_background(Object*, UINT32* out) { return *out = g_background, S_OK; }
// The colour is a struct of four bytes passed by value, which x64 hands over like a 32-bit
// integer. 0x302010FF lies in memory as FF 10 20 30, so a is 255, r 16, g 32 and b 48.
HRESULT STDMETHODCALLTYPE controller_background(Object*, UINT32 packed) {
    check_thread("put_DefaultBackgroundColor");
    const auto* b = reinterpret_cast<const unsigned char*>(&packed);  // A, R, G, B in memory order
    // Alpha has to be fully transparent or fully opaque. A refused colour leaves the stored one
    // unchanged, and the driver is not told.
    if (b[0] != 0 && b[0] != 255) return E_INVALIDARG;                // as the runtime answers
    g_background = packed;
    send_json({{"t", "background"}, {"a", b[0]}, {"r", b[1]}, {"g", b[2]}, {"b", b[3]}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_drop(Object*, BOOL* v) { return *v = g_external_drop, S_OK; }
HRESULT STDMETHODCALLTYPE controller_put_drop(Object*, BOOL v) {
    return g_external_drop = v, setting("external_drop", v);
}

// ---- environment -------------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
    check_thread("CreateCoreWebView2Controller");
    // Stored before the controller is handed out, so put_Bounds has a window to ask for its DPI.
    g_parent = parent;
    if (!handler) return E_INVALIDARG;
    call_addref(handler);
    // The controller arrives after this call has returned, when the setup next pumps messages. The
    // setup must not expect it at once.
    later([handler] {
        slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, void*)>(handler, slot::Invoke)(handler, S_OK,
                                                                                           &g_controller);
        call_release(handler);
    });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status, const wchar_t* reason,
                                                      const wchar_t* headers, Object** out) {
    check_thread("CreateWebResourceResponse");
    // Starts with a count of 1, which is the caller's reference. The reason and the headers are
    // converted into strings of its own.
    auto* r = new Response{
        {table_with<slot::ResponseCount>({}), "response", 1, {}}, content, status, utf8(reason), utf8(headers)};
    // The body is read after the handlers have returned, when the setup may already have released
    // its stream.
    if (content) content->AddRef();
    *out = &r->base;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_version(Object*, wchar_t** out) { return task_copy("live", out), S_OK; }

// Fills the four globals whose addresses are handed to the setup, so it has to run before the
// environment handler is called. A method missing from these lists is a trap, so a new call in the
// setup needs an entry here.
void build_objects() {
    // Answers three settings IIDs from one table, as the later versions only add slots after the
    // earlier ones.
    g_settings = {table_with<slot::SettingsCount>({{slot::put_IsStatusBarEnabled, FN(put_status_bar)},
                                                   {slot::put_AreDevToolsEnabled, FN(put_dev_tools)},
                                                   {slot::put_AreDefaultContextMenusEnabled, FN(put_context_menus)},
                                                   {slot::put_IsZoomControlEnabled, FN(put_zoom)},
                                                   {slot::get_AreBrowserAcceleratorKeysEnabled, FN(get_accelerators)},
                                                   {slot::put_AreBrowserAcceleratorKeysEnabled, FN(put_accelerators)}}),
                  "settings",
                  1,
                  {&kSettings, &kSettings2, &kSettings3}};
    g_webview = {table_with<slot::WebViewCount>({{slot::get_Settings, FN(webview_settings)},
                                                 {slot::Navigate, FN(webview_navigate)},
                                                 {slot::add_NavigationStarting, FN(add_navigation)},
                                                 {slot::remove_NavigationStarting, FN(remove_navigation)},
                                                 {slot::add_ProcessFailed, FN(add_failed)},
                                                 {slot::remove_ProcessFailed, FN(remove_failed)},
                                                 {slot::AddScriptToExecuteOnDocumentCreated, FN(webview_add_script)},
                                                 {slot::ExecuteScript, FN(webview_execute)},
                                                 {slot::add_WebMessageReceived, FN(add_message)},
                                                 {slot::remove_WebMessageReceived, FN(remove_message)},
                                                 {slot::add_NewWindowRequested, FN(add_new_window)},
                                                 {slot::remove_NewWindowRequested, FN(remove_new_window)},
                                                 {slot::add_WebResourceRequested, FN(add_request)},
                                                 {slot::remove_WebResourceRequested, FN(remove_request)},
                                                 {slot::AddWebResourceRequestedFilter, FN(add_filter)}}),
                 "webview",
                 1,
                 {&kWebView}};
    g_controller = {
        table_with<slot::ControllerCount>({{slot::put_IsVisible, FN(controller_visible)},
                                           {slot::get_Bounds, FN(controller_get_bounds)},
                                           {slot::put_Bounds, FN(controller_bounds)},
                                           {slot::MoveFocus, FN(controller_focus)},
                                           {slot::Close, FN(controller_close)},
                                           {slot::get_CoreWebView2, FN(controller_webview)},
                                           {slot::get_DefaultBackgroundColor, FN(controller_get_background)},
                                           {slot::put_DefaultBackgroundColor, FN(controller_background)},
                                           {slot::get_AllowExternalDrop, FN(controller_get_drop)},
                                           {slot::put_AllowExternalDrop, FN(controller_put_drop)}}),
        "controller",
        1,
        {&kController, &kController2, &kController3, &kController4}};
    g_environment = {
        table_with<slot::EnvironmentCount>({{slot::CreateCoreWebView2Controller, FN(environment_create_controller)},
                                            {slot::CreateWebResourceResponse, FN(environment_create_response)},
                                            {slot::get_BrowserVersionString, FN(environment_version)}}),
        "environment",
        1,
        {&kEnvironment}};
}

// Reads one string property of the setup's options. A failing getter gives an empty string, so a
// missing option does not stop the session.
std::string take_option(void* options, int index) {
    wchar_t* value = nullptr;
    if (FAILED(slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, wchar_t**)>(options, index)(options, &value))) return {};
    std::string text = utf8(value);
    // The getter passes ownership of its string to the caller, so it is freed once the text has
    // been copied.
    CoTaskMemFree(value);
    return text;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int, const wchar_t*, void* options, void* handler) {
    // The socket stays open once connected, so a second call in the same process is refused before
    // it can replace the thread, the window or the objects.
    if (g_socket != INVALID_SOCKET) return HRESULT_FROM_WIN32(ERROR_BUSY);  // one session per process
    if (!options || !handler) return E_INVALIDARG;
    // Whichever thread makes this call counts as the UI thread from here on, and it has to pump
    // messages for any callback to arrive.
    g_ui_thread = GetCurrentThreadId();
    // Comes before the reader starts, because later() posts to this window.
    make_poster();
    build_objects();
    if (!connect_driver()) return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);

    std::string arguments;
    void* options_iface = nullptr;
    using QI = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID&, void**);
    // The options are asked for their interface by IID and not used as they came. If they do not
    // have it, the arguments stay empty and the session still starts.
    if (SUCCEEDED(slot_fn<QI>(options, slot::QueryInterface)(options, kOptions, &options_iface)) && options_iface) {
        arguments = take_option(options_iface, slot::get_AdditionalBrowserArguments);
        call_release(options_iface);
    }
    // Sent before the reader starts, so no line from the driver is played before its greeting has
    // gone out.
    send_json({{"t", "hello"},
               {"arguments", arguments},
               {"default_background", utf8(env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR").c_str())}});
    if (!CreateThread(nullptr, 0, reader, nullptr, 0, nullptr)) return E_FAIL;

    // This reference bridges the time between returning S_OK and the queued call that delivers the
    // environment.
    call_addref(handler);
    later([handler] {
        slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, void*)>(handler, slot::Invoke)(handler, S_OK,
                                                                                           &g_environment);
        call_release(handler);
    });
    return S_OK;
}

// The library stays for the life of the process: its reader thread and window live on.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
