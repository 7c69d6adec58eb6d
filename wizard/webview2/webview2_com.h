/*
 * Gives the setup typed access to the WebView2 runtime through bare COM vtables. Control runs as a
 * chain: a completion handler delivers the environment, the environment creates a controller
 * asynchronously, and the controller hands out the web view, whose settings, scripts, filters and
 * event handlers are best put in place before Navigate. Handler interfaces are implemented on the
 * setup's side and called by the runtime, so they must be declared whole. Interfaces the runtime
 * implements may stop after the last method called, unless another interface derives from them.
 * The IIDs are not tied to the types by the compiler, so each QueryInterface must pair the
 * constant with the matching pointer type.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces the setup calls, and nothing more.
//
// The runtime only knows vtable slots, so each interface lists its methods in the runtime's published
// declaration order (IUnknown's three first, a property's getter before its setter). Methods we never
// call are kept as placeholders (unused_N, N = vtable slot) so that every method we do call lands on
// its slot; a placeholder is never called. No virtual destructor: it would add slots. GCC ignores
// __declspec(uuid), so the IIDs are plain constants.
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

namespace wv2 {

// Filled in by the add_ methods to identify one registration. The matching remove_ slots are
// placeholders here, so a token cannot be used to unregister until its slot is given a real
// signature.
struct EventRegistrationToken {
    // Opaque: its value has meaning only to the object that issued it.
    __int64 value;
};

// Four bytes, passed by value.
struct Color {
    // Alpha comes first in memory, so a GDI COLORREF cannot be copied over as it is. COLORREF
    // 0x00FF8040 holds red 0x40, green 0x80 and blue 0xFF; as an opaque Color it is {0xFF, 0x40,
    // 0x80, 0xFF}.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT: "all" is the enumeration's first value.
inline constexpr int WEB_RESOURCE_CONTEXT_ALL = 0;
// COREWEBVIEW2_MOVE_FOCUS_REASON: focus moved by the program.
inline constexpr int MOVE_FOCUS_REASON_PROGRAMMATIC = 0;

// The number only forms the name: (3) expands to unused_3(). The slot itself comes from the
// position among the declarations. Repeating a number that a base interface already used would
// override that method instead of adding a slot, and every later method would shift down by one.
// The empty parameter list is also not the real one, so under 32-bit stdcall a call would leave
// the stack unbalanced. To use a slot, replace its line with the full signature.
#define QUARN_WV2_PLACEHOLDER(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

// The interfaces name each other in their signatures, in places before the definition, and
// pointers to incomplete types are enough for that.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

// Receives the outcome of CreateCoreWebView2Controller. The runtime calls it later on the thread
// that asked, so that thread has to keep pumping messages or the call never arrives.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Check error_code before touching controller, which is not usable on failure. The pointer is
    // borrowed for the length of the call: keeping it needs an AddRef, otherwise the controller
    // may be gone once Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* controller) = 0;  // 3
};

// Ends at slot 4 because nothing here derives from it. Before adding a derived interface, slots 5
// to 7 must be declared, or its first method would land on slot 5 instead of 8.
struct ICoreWebView2Environment : IUnknown {
    // A success result means only that creation has started. The controller, or the reason there
    // is none, comes through handler.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    // Builds an answer for a WebResourceRequested event without any network traffic. headers is
    // one string with the header lines separated by newlines. The response comes back with a
    // reference the caller must release, also after it was passed to put_Response.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // 5 get_BrowserVersionString, 6 add_NewBrowserVersionAvailable, 7 remove_NewBrowserVersionAvailable
};

// Receives the outcome of creating the environment, the first asynchronous step; creating the
// controller can only start from here.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // As with the controller, environment is borrowed and valid only when error_code reports
    // success; AddRef it to keep it after the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* environment) = 0;  // 3
};

// Implemented by us; the runtime reads it.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The runtime takes ownership of the returned string and frees it with CoTaskMemFree, so an
    // implementation must hand out a fresh CoTaskMemAlloc copy on each call. Returning a literal
    // or a pointer into a member would make the runtime free memory that did not come from that
    // allocator. The same holds for the other two string getters.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;            // 3
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;            // 4
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                              // 5
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                              // 6
    // States the runtime version the program needs; creating the environment fails if the
    // installed runtime is older.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;        // 7
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;        // 8
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
    // The last slot of this interface. The runtime may call any of the eight accessors, so none of
    // them can be a placeholder or be left out.
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;   // 10
};

// Hosts the web view in a parent window: visibility, size, focus and lifetime are set here, page
// content through ICoreWebView2. It is declared up to its last slot, 25, because
// ICoreWebView2Controller2 continues at 26.
struct ICoreWebView2Controller : IUnknown {
    QUARN_WV2_PLACEHOLDER(3);                                           // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
    QUARN_WV2_PLACEHOLDER(5);                                           // get_Bounds
    // The rectangle is in the client coordinates of the parent window. The browser does not follow
    // the parent's size by itself, so this has to be called again whenever the parent is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;      // 6
    QUARN_WV2_PLACEHOLDER(7);                                           // get_ZoomFactor
    QUARN_WV2_PLACEHOLDER(8);                                           // put_ZoomFactor
    QUARN_WV2_PLACEHOLDER(9);                                           // add_ZoomFactorChanged
    QUARN_WV2_PLACEHOLDER(10);                                          // remove_ZoomFactorChanged
    QUARN_WV2_PLACEHOLDER(11);                                          // SetBoundsAndZoomFactor
    // Takes one of the MOVE_FOCUS_REASON values as an int, which has the size of the enumeration
    // in the runtime's interface.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;        // 12
    QUARN_WV2_PLACEHOLDER(13);                                          // add_MoveFocusRequested
    QUARN_WV2_PLACEHOLDER(14);                                          // remove_MoveFocusRequested
    QUARN_WV2_PLACEHOLDER(15);                                          // add_GotFocus
    QUARN_WV2_PLACEHOLDER(16);                                          // remove_GotFocus
    QUARN_WV2_PLACEHOLDER(17);                                          // add_LostFocus
    QUARN_WV2_PLACEHOLDER(18);                                          // remove_LostFocus
    QUARN_WV2_PLACEHOLDER(19);                                          // add_AcceleratorKeyPressed
    QUARN_WV2_PLACEHOLDER(20);                                          // remove_AcceleratorKeyPressed
    QUARN_WV2_PLACEHOLDER(21);                                          // get_ParentWindow
    QUARN_WV2_PLACEHOLDER(22);                                          // put_ParentWindow
    QUARN_WV2_PLACEHOLDER(23);                                          // NotifyParentWindowPositionChanged
    // Shuts the browser down explicitly. Releasing the last reference is not a dependable
    // substitute, since event handlers may hold references back to the web view; after Close,
    // calls on the web view fail.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                      // 24
    // Slot 25: on a 64-bit build the call goes through the pointer at byte 25 * 8 = 200 of the
    // vtable, so one missing line above would make it call Close instead. The web view is returned
    // with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;  // 25
};

// Must be obtained with QueryInterface and IID_Controller2. Casting an ICoreWebView2Controller
// pointer would compile, but on a runtime without this interface slot 27 would lie past the end of
// the vtable.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    QUARN_WV2_PLACEHOLDER(26);                                                      // get_DefaultBackgroundColor
    // Painted where the page has no background of its own, including before the first page has
    // loaded. Alpha must be 0 or 255; values between are refused.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;  // 27
};

// Nothing in it can be called, but its eight slots, 28 to 35, must stay: they put the first method
// of ICoreWebView2Controller4 on slot 36.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    QUARN_WV2_PLACEHOLDER(28);  // get_RasterizationScale
    QUARN_WV2_PLACEHOLDER(29);  // put_RasterizationScale
    QUARN_WV2_PLACEHOLDER(30);  // get_ShouldDetectMonitorScaleChanges
    QUARN_WV2_PLACEHOLDER(31);  // put_ShouldDetectMonitorScaleChanges
    QUARN_WV2_PLACEHOLDER(32);  // add_RasterizationScaleChanged
    QUARN_WV2_PLACEHOLDER(33);  // remove_RasterizationScaleChanged
    QUARN_WV2_PLACEHOLDER(34);  // get_BoundsMode
    QUARN_WV2_PLACEHOLDER(35);  // put_BoundsMode
};

// Newer runtimes only: asked for, and done without when missing.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    QUARN_WV2_PLACEHOLDER(36);                                                // get_AllowExternalDrop
    // FALSE keeps files and links dragged in from outside from being dropped on the page.
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;  // 37
};

// Switches for browser features. A change applies from the next top-level navigation, so set them
// before Navigate if they are to hold for the first page. All slots up to 20 are needed because
// ICoreWebView2Settings2 starts at 21.
struct ICoreWebView2Settings : IUnknown {
    QUARN_WV2_PLACEHOLDER(3);                                                    // get_IsScriptEnabled
    QUARN_WV2_PLACEHOLDER(4);                                                    // put_IsScriptEnabled
    QUARN_WV2_PLACEHOLDER(5);                                                    // get_IsWebMessageEnabled
    QUARN_WV2_PLACEHOLDER(6);                                                    // put_IsWebMessageEnabled
    QUARN_WV2_PLACEHOLDER(7);                                                    // get_AreDefaultScriptDialogsEnabled
    QUARN_WV2_PLACEHOLDER(8);                                                    // put_AreDefaultScriptDialogsEnabled
    QUARN_WV2_PLACEHOLDER(9);                                                    // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;  // 10
    QUARN_WV2_PLACEHOLDER(11);                                                   // get_AreDevToolsEnabled
    // Covers opening the developer tools from the context menu or by keyboard shortcut.
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;  // 12
    QUARN_WV2_PLACEHOLDER(13);                                                   // get_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;  // 14
    QUARN_WV2_PLACEHOLDER(15);                                                              // get_AreHostObjectsAllowed
    QUARN_WV2_PLACEHOLDER(16);                                                              // put_AreHostObjectsAllowed
    QUARN_WV2_PLACEHOLDER(17);                                                              // get_IsZoomControlEnabled
    // Concerns zooming by the user, such as Ctrl with the mouse wheel; the controller's zoom
    // factor is separate.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;           // 18
    QUARN_WV2_PLACEHOLDER(19);  // get_IsBuiltInErrorPageEnabled
    QUARN_WV2_PLACEHOLDER(20);  // put_IsBuiltInErrorPageEnabled
};

// Only bridges slots 21 and 22, so that ICoreWebView2Settings3 begins at 23.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    QUARN_WV2_PLACEHOLDER(21);  // get_UserAgent
    QUARN_WV2_PLACEHOLDER(22);  // put_UserAgent
};

// Newer runtimes only: asked for, and done without when missing.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    QUARN_WV2_PLACEHOLDER(23);  // get_AreBrowserAcceleratorKeysEnabled
    // FALSE turns off browser shortcuts such as reload, find and print, while ordinary editing
    // keys such as copy and paste keep working.
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;  // 24
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // id names the registered script and is what RemoveScriptToExecuteOnDocumentCreated takes. It
    // is borrowed, so copy it if it is needed after the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;  // 3
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // result_json is the script's value encoded as JSON, not plain text: the string ok arrives
    // with its quotes, as "ok", and a script without a value gives null as text. The pointer is
    // valid only during the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;  // 3
};

// Called when page script uses window.chrome.webview.postMessage; the sender is the web view and
// the message itself is read from args.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // 3
};

// Called for requests that match a filter added with AddWebResourceRequestedFilter. The answer has
// to be set on args before Invoke returns, since GetDeferral, which would allow a later one, is
// not declared.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // Gives the URI of the document that posted the message, which lets a handler ignore messages
    // from pages it does not expect. The caller frees the string with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;                 // 3
    QUARN_WV2_PLACEHOLDER(4);                                                         // get_WebMessageAsJson
    // Fails when the page posted something other than a string, such as an object or a number, so
    // check the result before using message. On success the caller frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;  // 5
};

// Called before a navigation goes ahead, redirects included, which is the moment when it can still
// be stopped through args.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};

// Called when the page wants a new window, for example through window.open or a link with a _blank
// target.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};

// Called when one of the browser's processes ends unexpectedly or stops responding.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The address about to be loaded; the caller frees the string with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;     // 3
    QUARN_WV2_PLACEHOLDER(4);                                       // get_IsUserInitiated
    QUARN_WV2_PLACEHOLDER(5);                                       // get_IsRedirected
    QUARN_WV2_PLACEHOLDER(6);                                       // get_RequestHeaders
    QUARN_WV2_PLACEHOLDER(7);                                       // get_Cancel
    // TRUE drops the navigation and leaves the current document in place. It must be set before
    // the handler returns.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
    // 9 get_NavigationId
};

// Here the setters come before their getters.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;       // 3
    QUARN_WV2_PLACEHOLDER(4);                                         // put_NewWindow
    QUARN_WV2_PLACEHOLDER(5);                                         // get_NewWindow
    // With TRUE and no window supplied through put_NewWindow, no popup opens. If it is left FALSE,
    // the runtime opens a window of its own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
    // 7 get_Handled, 8 get_IsUserInitiated, 9 GetDeferral, 10 get_WindowFeatures
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // Tells which process failed. The distinction matters because a lost browser process ends the
    // web view for good and needs a new controller, while a lost renderer can be recovered by
    // reloading.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    // The full address requested, to be matched against what the handler can serve; freed by the
    // caller with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    // 4 put_Uri, 5 get_Method, 6 put_Method, 7 get_Content, 8 put_Content, 9 get_Headers
};

// Only handed from the environment to the event's arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // Returns the request with a reference, so the caller must release it.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;    // 3
    QUARN_WV2_PLACEHOLDER(4);                                                                        // get_Response
    // Setting a response answers the request in place of the network. If none is set, the request
    // carries on as usual.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
    // 6 GetDeferral, 7 get_ResourceContext
};

// The page side of the browser. The declaration stops at slot 57, the last one called; a derived
// interface would first need slots 58 to 60 declared here.
struct ICoreWebView2 : IUnknown {
    // Returns the base settings interface with a reference to release. Newer switches are reached
    // from it by QueryInterface with IID_Settings3.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    QUARN_WV2_PLACEHOLDER(4);                                                              // get_Source
    // Returns once the navigation is under way, not when the page has loaded. Handlers, filters
    // and start-up scripts added after it may miss the first page.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
    QUARN_WV2_PLACEHOLDER(6);                                                              // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 7
    QUARN_WV2_PLACEHOLDER(8);   // remove_NavigationStarting
    QUARN_WV2_PLACEHOLDER(9);   // add_ContentLoading
    QUARN_WV2_PLACEHOLDER(10);  // remove_ContentLoading
    QUARN_WV2_PLACEHOLDER(11);  // add_SourceChanged
    QUARN_WV2_PLACEHOLDER(12);  // remove_SourceChanged
    QUARN_WV2_PLACEHOLDER(13);  // add_HistoryChanged
    QUARN_WV2_PLACEHOLDER(14);  // remove_HistoryChanged
    QUARN_WV2_PLACEHOLDER(15);  // add_NavigationCompleted
    QUARN_WV2_PLACEHOLDER(16);  // remove_NavigationCompleted
    QUARN_WV2_PLACEHOLDER(17);  // add_FrameNavigationStarting
    QUARN_WV2_PLACEHOLDER(18);  // remove_FrameNavigationStarting
    QUARN_WV2_PLACEHOLDER(19);  // add_FrameNavigationCompleted
    QUARN_WV2_PLACEHOLDER(20);  // remove_FrameNavigationCompleted
    QUARN_WV2_PLACEHOLDER(21);  // add_ScriptDialogOpening
    QUARN_WV2_PLACEHOLDER(22);  // remove_ScriptDialogOpening
    QUARN_WV2_PLACEHOLDER(23);  // add_PermissionRequested
    QUARN_WV2_PLACEHOLDER(24);  // remove_PermissionRequested
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;  // 25
    QUARN_WV2_PLACEHOLDER(26);                                                               // remove_ProcessFailed
    // The script runs in each new document before the page's own scripts, but not in one that is
    // already loaded. Registration finishes asynchronously, so wait for handler before navigating
    // if the first page depends on it.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    QUARN_WV2_PLACEHOLDER(28);  // RemoveScriptToExecuteOnDocumentCreated
    // Runs in the document loaded at that moment; the result arrives later through handler. Data
    // placed in the script text must be escaped as JavaScript.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
    QUARN_WV2_PLACEHOLDER(30);  // CapturePreview
    QUARN_WV2_PLACEHOLDER(31);  // Reload
    QUARN_WV2_PLACEHOLDER(32);  // PostWebMessageAsJson
    QUARN_WV2_PLACEHOLDER(33);  // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 34
    QUARN_WV2_PLACEHOLDER(35);  // remove_WebMessageReceived
    QUARN_WV2_PLACEHOLDER(36);  // CallDevToolsProtocolMethod
    QUARN_WV2_PLACEHOLDER(37);  // get_BrowserProcessId
    QUARN_WV2_PLACEHOLDER(38);  // get_CanGoBack
    QUARN_WV2_PLACEHOLDER(39);  // get_CanGoForward
    QUARN_WV2_PLACEHOLDER(40);  // GoBack
    QUARN_WV2_PLACEHOLDER(41);  // GoForward
    QUARN_WV2_PLACEHOLDER(42);  // GetDevToolsProtocolEventReceiver
    QUARN_WV2_PLACEHOLDER(43);  // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 44
    QUARN_WV2_PLACEHOLDER(45);  // remove_NewWindowRequested
    QUARN_WV2_PLACEHOLDER(46);  // add_DocumentTitleChanged
    QUARN_WV2_PLACEHOLDER(47);  // remove_DocumentTitleChanged
    QUARN_WV2_PLACEHOLDER(48);  // get_DocumentTitle
    QUARN_WV2_PLACEHOLDER(49);  // AddHostObjectToScript
    QUARN_WV2_PLACEHOLDER(50);  // RemoveHostObjectFromScript
    QUARN_WV2_PLACEHOLDER(51);  // OpenDevToolsWindow
    QUARN_WV2_PLACEHOLDER(52);  // add_ContainsFullScreenElementChanged
    QUARN_WV2_PLACEHOLDER(53);  // remove_ContainsFullScreenElementChanged
    QUARN_WV2_PLACEHOLDER(54);  // get_ContainsFullScreenElement
    // Registering the handler is not enough: without a filter that matches the request, it is not
    // called.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;  // 55
    QUARN_WV2_PLACEHOLDER(56);  // remove_WebResourceRequested
    // uri is a pattern in which * stands for any run of characters and ? for a single one. Add the
    // filter before Navigate, or the first page's own request goes past the handler.
    // resource_context takes WEB_RESOURCE_CONTEXT_ALL to match every kind of resource.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;  // 57
    // 58 RemoveWebResourceRequestedFilter, 59 add_WindowCloseRequested, 60 remove_WindowCloseRequested
};

#undef QUARN_WV2_PLACEHOLDER

// {b96d755e-0319-4e92-a296-23436f46a1fc}
inline constexpr IID IID_Environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}
inline constexpr IID IID_EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
inline constexpr IID IID_EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
inline constexpr IID IID_ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {4d00c0d1-9434-4eb6-8078-8697a560334f}
inline constexpr IID IID_Controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// {c979903e-d4ca-4228-92eb-47ee3fa96eab}
inline constexpr IID IID_Controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// {76eceacb-0462-4d94-ac83-423a6793775e}
inline constexpr IID IID_WebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
inline constexpr IID IID_Settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}
inline constexpr IID IID_AddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// {49511172-cc67-4bca-9923-137112f4c4cc}
inline constexpr IID IID_ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
inline constexpr IID IID_WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {ab00b74c-15f1-4646-80e8-e76341d25d71}
inline constexpr IID IID_WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
// {f9614724-5d2b-41dc-aef7-73d62b51543b}
inline constexpr IID IID_Controller3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
// {97d418d5-a426-4e49-a151-e1a10f327d9e}
inline constexpr IID IID_Controller4 = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
// {fdb5ab74-af33-4854-84f0-0a631deb5eba}
inline constexpr IID IID_Settings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
inline constexpr IID IID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}
inline constexpr IID IID_NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}
inline constexpr IID IID_ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

}  // namespace wv2
