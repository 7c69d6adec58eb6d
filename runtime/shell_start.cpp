#include "runtime/shell_start.h"

#include <windows.h>
#include <exdisp.h>
#include <objbase.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "runtime/admin_only_program.h"
#include "runtime/com_ptr.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/process.h"
#include "runtime/setup_log.h"
#include "runtime/start_route.h"
#include "runtime/win_text.h"

namespace {

// The shell answers at once; one that does not within this long is taken as failed, not as absent, so
// that nothing is started elevated beside a desktop that is only slow.
constexpr std::chrono::seconds SHELL_LIMIT{30};

struct ShellAnswer {
    bool shell = false;  // the desktop shell was found
    std::string error;   // what failed after it was found; empty when it did what was asked
    std::string text;    // what it answered (the desktop folder)
};

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    explicit Variant(long number) : Variant() {
        v.vt = VT_I4;
        v.lVal = number;
    }
    explicit Variant(const std::string& text) : Variant() {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(widen(text).c_str());
    }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

struct Bstr {
    BSTR b = nullptr;
    explicit Bstr(const std::string& text) : b(SysAllocString(widen(text).c_str())) {}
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
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(windows.put()))))
        return a;
    Variant location(CSIDL_DESKTOP);
    Variant empty;
    long window = 0;
    ComPtr<IDispatch> desktop;
    if (windows->FindWindowSW(&location.v, &empty.v, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK ||
        !desktop)
        return a;
    a.shell = true;
    const auto failed = [&](const char* step, HRESULT hr) {
        a.error = std::string(step) + ": " + hresult_text(FAILED(hr) ? hr : E_NOINTERFACE);
        return a;
    };
    ComPtr<IServiceProvider> services;
    HRESULT hr = desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.put()));
    if (FAILED(hr) || !services) return failed("no service provider", hr);
    ComPtr<IShellBrowser> browser;
    hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(browser.put()));
    if (FAILED(hr) || !browser) return failed("no top-level browser", hr);
    ComPtr<IShellView> view;
    hr = browser->QueryActiveShellView(view.put());
    if (FAILED(hr) || !view) return failed("no active view", hr);
    ComPtr<IDispatch> background;
    hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put()));
    if (FAILED(hr) || !background) return failed("no view background", hr);
    ComPtr<IShellFolderViewDual> folder_view;
    hr = background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folder_view.put()));
    if (FAILED(hr) || !folder_view) return failed("no folder view", hr);
    ComPtr<IDispatch> application;
    hr = folder_view->get_Application(application.put());
    if (FAILED(hr) || !application) return failed("no Shell object", hr);
    hr = application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(out.put()));
    if (FAILED(hr) || !out) return failed("no Shell object", hr);
    return a;
}

// Runs the errand with the shell on a thread of its own, in an apartment of its own, so that the calls
// into another process never pump the caller's messages; waits for it within the limit.
ShellAnswer ask_shell(std::function<ShellAnswer(IShellDispatch2&)> errand) {
    auto promise = std::make_shared<std::promise<ShellAnswer>>();
    auto answer = promise->get_future();
    try {
        std::thread([promise, errand = std::move(errand)] {
            const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            ShellAnswer a;
            if (FAILED(co)) {
                a.shell = true;
                a.error = "COM could not be initialised: " + hresult_text(co);
            } else {
                ComPtr<IShellDispatch2> shell;
                a = reach_shell(shell);
                if (a.shell && a.error.empty()) a = errand(*shell.get());
                shell.reset();
                CoUninitialize();
            }
            promise->set_value(std::move(a));
        }).detach();
    } catch (const std::system_error& e) {
        return {true, std::string("no thread for the call: ") + e.what(), {}};
    }
    if (answer.wait_for(SHELL_LIMIT) != std::future_status::ready)
        return {true, "it did not answer within " + std::to_string(SHELL_LIMIT.count()) + "s", {}};
    return answer.get();
}

bool runs_as_system() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const OwnedHandle token(raw);
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) &&
           IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid);
}

bool runs_in_session_zero() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

}  // namespace

bool start_for_signed_in_user(const std::string& program, const std::string& raw_args, std::string_view what,
                              DWORD flags) {
    const std::string folder(program.substr(0, program.size() - last_path_component(program).size()));
    // Taken by value: a shell that does not answer in time leaves the call running after this returns.
    const ShellAnswer shell = ask_shell([program, raw_args, folder](IShellDispatch2& dispatch) {
        ShellAnswer a{true, {}, {}};
        const Bstr file(program);
        Variant args = raw_args.empty() ? Variant() : Variant(raw_args);
        Variant start_in(folder);
        Variant verb;
        Variant show(SW_SHOWNORMAL);
        const HRESULT hr = dispatch.ShellExecute(file.b, args.v, start_in.v, verb.v, show.v);
        if (FAILED(hr)) a.error = hresult_text(hr);
        return a;
    });
    if (shell.shell) {
        log_line(shell.error.empty() ? shell_started_line(what) : shell_failed_line(what, shell.error));
        return shell.error.empty();
    }

    StartFacts facts;
    facts.as_system = runs_as_system();
    facts.session_zero = runs_in_session_zero();
    std::string problem;
    std::optional<HeldProgram> held;
    if (!facts.as_system && !facts.session_zero) {
        if (auto checked = hold_admin_only_program(program)) {
            facts.admin_only_place = true;
            held = std::move(*checked);
        } else {
            problem = checked.error();
        }
    }
    if (start_route(facts) != StartRoute::ElevatedFromAdminPlace) {
        log_line(not_started_line(what, not_started_reason(facts, problem)));
        return false;
    }
    // Started by the path that was checked while it is still held.
    const bool started =
        raw_args.empty() ? start_detached(program, {}, flags) : start_detached_raw_args(program, raw_args, flags);
    log_line(started ? elevated_start_line(what, program)
                     : elevated_start_failed_line(what, program, last_os_error_text()));
    return started;
}

std::optional<std::string> shell_user_desktop() {
    const ShellAnswer shell = ask_shell([](IShellDispatch2& dispatch) {
        ShellAnswer a{true, {}, {}};
        Variant desktop(ssfDESKTOPDIRECTORY);
        ComPtr<Folder> folder;
        ComPtr<Folder2> named;
        ComPtr<FolderItem> self;
        Bstr path;
        if (FAILED(dispatch.NameSpace(desktop.v, folder.put())) || !folder ||
            FAILED(folder->QueryInterface(IID_Folder2, reinterpret_cast<void**>(named.put()))) || !named ||
            FAILED(named->get_Self(self.put())) || !self || FAILED(self->get_Path(&path.b)) || !path.b) {
            a.error = "no desktop folder";
            return a;
        }
        a.text = narrow(path.b);
        return a;
    });
    if (!shell.shell || !shell.error.empty() || shell.text.empty()) return std::nullopt;
    return shell.text;
}
