// Starting a program as the signed-in user.
#include "runtime/processes/shell_start.h"

#include <windows.h>
#include <exdisp.h>
#include <objbase.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <chrono>

#include "runtime/base/com_ptr.h"
#include "runtime/base/handle.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/start_route.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

// The shell answers at once; one that does not within this long is given up on (and logged as failed),
// so that the setup never waits on it for ever.
constexpr std::chrono::seconds SHELL_LIMIT{30};

struct ShellAnswer {
    bool shell = false;  // the desktop shell was found
    bool done = false;   // and did what was asked
    std::string text;    // what failed, or what it answered (the desktop folder)
};

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    explicit Variant(long number) : Variant() {
        v.vt = VT_I4;
        v.lVal = number;
    }
    explicit Variant(const std::wstring& text) : Variant() {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text.c_str());
    }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

struct Bstr {
    BSTR b = nullptr;
    explicit Bstr(const std::wstring& text) : b(SysAllocString(text.c_str())) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

// The desktop shell's own automation object, reached as its desktop window hands it out:
// ShellWindows -> the desktop's browser -> its view -> the view's background -> the Shell object.
ShellAnswer reach_shell(ComPtr<IShellDispatch2>& out) {
    ShellAnswer a;
    ComPtr<IShellWindows> windows;
    HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                  reinterpret_cast<void**>(windows.put()));
    // No shell: none runs to register its windows (or the desktop answers that it has none). Any other
    // failure is a shell's that did not answer as asked. Either way nothing is started.
    if (hr == REGDB_E_CLASSNOTREG) return a;
    a.shell = true;
    Variant location(CSIDL_DESKTOP);
    Variant empty;
    long window = 0;
    ComPtr<IDispatch> desktop;
    if (SUCCEEDED(hr))
        hr = windows->FindWindowSW(&location.v, &empty.v, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put());
    if (hr == S_FALSE) {
        a.shell = false;
        return a;
    }
    // Each step's object, and the first step that gave none.
    ComPtr<IServiceProvider> services;
    ComPtr<IShellBrowser> browser;
    ComPtr<IShellView> view;
    ComPtr<IDispatch> background, application;
    ComPtr<IShellFolderViewDual> folder_view;
    const char* missing = nullptr;
    if (FAILED(hr) || !desktop)
        missing = "no desktop window";
    else if (FAILED(hr = desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.put()))))
        missing = "no service provider";
    else if (FAILED(hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                                reinterpret_cast<void**>(browser.put()))))
        missing = "no top-level browser";
    else if (FAILED(hr = browser->QueryActiveShellView(view.put())))
        missing = "no active view";
    else if (FAILED(
                 hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put()))))
        missing = "no view background";
    else if (FAILED(hr = background->QueryInterface(IID_IShellFolderViewDual,
                                                    reinterpret_cast<void**>(folder_view.put()))))
        missing = "no folder view";
    else if (FAILED(hr = folder_view->get_Application(application.put())) || !application ||
             FAILED(hr = application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(out.put()))))
        missing = "no Shell object";
    if (missing)
        a.text = concat({missing, ": ", hresult_text(FAILED(hr) ? hr : E_NOINTERFACE)});
    else
        a.done = true;
    return a;
}

// One call to the shell: what is asked, and the answer. Shared by the caller and the thread that makes the
// call, and freed by whichever lets go last: a shell that does not answer in time leaves the call running
// after the caller has moved on.
struct ShellCall {
    bool start = false;  // start program; otherwise ask for the desktop folder
    std::wstring program, raw_args, folder;
    ShellAnswer answer;
    LONG holders = 2;
};

void let_go(ShellCall* call) {
    if (InterlockedDecrement(&call->holders) == 0) delete call;
}

// What is asked of the shell once it is reached: a.done when it did it.
void errand(IShellDispatch2& shell, const ShellCall& call, ShellAnswer& a) {
    a.done = false;
    if (call.start) {
        const Bstr file(call.program);
        Variant args = call.raw_args.empty() ? Variant() : Variant(call.raw_args);
        Variant start_in(call.folder);
        Variant verb;
        Variant show(SW_SHOWNORMAL);
        const HRESULT hr = shell.ShellExecute(file.b, args.v, start_in.v, verb.v, show.v);
        a.done = SUCCEEDED(hr);
        if (!a.done) a.text = hresult_text(hr);
        return;
    }
    Variant desktop(ssfDESKTOPDIRECTORY);
    ComPtr<Folder> folder;
    ComPtr<Folder2> named;
    ComPtr<FolderItem> self;
    Bstr path;
    a.done = SUCCEEDED(shell.NameSpace(desktop.v, folder.put())) && folder &&
             SUCCEEDED(folder->QueryInterface(IID_Folder2, reinterpret_cast<void**>(named.put()))) && named &&
             SUCCEEDED(named->get_Self(self.put())) && self && SUCCEEDED(self->get_Path(&path.b)) && path.b;
    if (a.done) a.text = narrow(path.b);
}

DWORD WINAPI make_shell_call(void* param) {
    auto* call = static_cast<ShellCall*>(param);
    ShellAnswer& a = call->answer;
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(co)) {
        a = {true, false, concat({"COM could not be initialised: ", hresult_text(co)})};
    } else {
        {
            ComPtr<IShellDispatch2> shell;
            a = reach_shell(shell);
            if (a.done) errand(*shell.get(), *call, a);
        }
        CoUninitialize();
    }
    let_go(call);
    return 0;
}

// Makes the call on a thread of its own, in an apartment of its own, so that calls into another process
// never pump the caller's messages; waits for it within the limit.
ShellAnswer ask_shell(ShellCall* call) {
    const OwnedHandle thread(CreateThread(nullptr, 0, make_shell_call, call, 0, nullptr));
    if (!thread) {
        delete call;
        return {true, false, concat({"no thread for the call: ", last_os_error_text()})};
    }
    ShellAnswer a{true, false, "it did not answer within 30s"};
    static_assert(SHELL_LIMIT == std::chrono::seconds(30));
    if (WaitForSingleObject(thread.get(), static_cast<DWORD>(SHELL_LIMIT.count() * 1000)) == WAIT_OBJECT_0)
        a = std::move(call->answer);
    let_go(call);
    return a;
}

}  // namespace

bool start_for_signed_in_user(const std::string& program, const std::string& raw_args, std::string_view what) {
    // Its own folder is where it starts, as from a shortcut.
    const std::string folder(program.substr(0, program.size() - last_path_component(program).size()));
    const ShellAnswer shell = ask_shell(new ShellCall{true, widen(program), widen(raw_args), widen(folder), {}, 2});
    const StartOutcome outcome = start_outcome(shell.shell, shell.done);
    log_line(start_line(outcome, what, shell.text));
    return handed_over(outcome);
}

std::optional<std::string> shell_user_desktop() {
    const ShellAnswer shell = ask_shell(new ShellCall{false, {}, {}, {}, {}, 2});
    if (!shell.done || shell.text.empty()) return std::nullopt;
    return shell.text;
}
