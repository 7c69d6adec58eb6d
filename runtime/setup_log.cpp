#include "runtime/setup_log.h"

#include <windows.h>

#include <mutex>

#include "runtime/constants.h"
#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/handle.h"
#include "runtime/log_form.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/registry.h"
#include "runtime/win_text.h"

namespace {

struct SetupLog {
    std::once_flag folder_once;
    std::string folder;
    std::mutex mutex;
    OwnedHandle file;  // set at most once
};

SetupLog& state() {
    static SetupLog* s = new SetupLog;  // never destroyed: worker threads may log during exit
    return *s;
}

std::string windows_description() {
    auto key = open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ);
    if (!key) return "unknown (" + os_error_text(static_cast<DWORD>(key.error())) + ")";
    auto product = read_string(*key, "ProductName");
    auto build = read_string(*key, "CurrentBuild");
    auto ubr = read_dword(*key, "UBR");
    return (product ? *product : std::string()) + " (build " + (build ? *build : std::string()) + "." +
           std::to_string(ubr ? *ubr : 0) + ")";
}

// "[time] message" and its line feed, at the local time now.
std::string line_now(std::string_view message) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string line =
        format_log_line(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, message);
    line.push_back('\n');
    return line;
}

// Others may read, write and delete the log while it is open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The run before's log goes aside first; when it cannot (the one before that is held open, say), this
// run's lines follow it rather than replace it.
OwnedHandle open_fresh_log(const std::string& path) {
    const std::wstring wide = widen(path);
    const bool kept = MoveFileExW(wide.c_str(), widen(previous_setup_log_path()).c_str(), MOVEFILE_REPLACE_EXISTING) ||
                      GetLastError() == ERROR_FILE_NOT_FOUND;
    OwnedHandle file = own_file(CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                                            kept ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file && !kept) SetFilePointer(file.get(), 0, nullptr, FILE_END);
    return file;
}

std::string exe_description() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "Err(" + last_os_error_text() + ")";
        if (n < buf.size()) return "Ok(" + quoted_form(narrow(std::wstring_view(buf.data(), n))) + ")";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string log_folder() {
    SetupLog& s = state();
    std::call_once(s.folder_once, [&] {
        const auto local = env_folder("LOCALAPPDATA");
        if (!local && get_env("LOCALAPPDATA")) {
            // Set but unusable (empty, or not valid Unicode): like a folder that cannot be made.
            s.folder = temp_folder();
            return;
        }
        const std::string wanted = join_path(local ? *local : temp_folder(), "QuarnGame\\logs\\setup");
        s.folder = make_folders(wanted) ? wanted : temp_folder();
    });
    return s.folder;
}

std::string setup_log_path() { return join_path(log_folder(), "setup.log"); }
std::string previous_setup_log_path() { return join_path(log_folder(), "setup.previous.log"); }
std::string skipped_runs_log_path() { return join_path(log_folder(), "setup.skipped.log"); }

std::string msi_log_path(std::string_view tag) { return join_path(log_folder(), "msi-" + std::string(tag) + ".log"); }

void open_setup_log() {
    const std::string path = setup_log_path();
    {
        SetupLog& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A second open keeps the first handle, and must not empty the file under it: that would leave
        // the first handle writing past the new end, into a run of zero bytes.
        if (!s.file) s.file = open_fresh_log(path);
    }
    log_line(std::string("QUARN GAME Setup v") + APP_VERSION);
    log_line("log file   : " + path);
    log_line("windows    : " + windows_description());
    log_line("exe        : " + exe_description());
    log_line("user       : " + get_env("USERNAME").value_or(""));
}

void log_line(std::string_view message) {
    const std::string line = line_now(message);
    SetupLog& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.file) return;
    DWORD written = 0;
    WriteFile(s.file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void log_skipped_run(std::string_view message) {
    const std::string line = line_now(message);
    // Appended whole, so that the lines of runs giving up at the same time never mix.
    OwnedHandle file = own_file(CreateFileW(widen(skipped_runs_log_path()).c_str(), FILE_APPEND_DATA, SHARE_ALL,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
