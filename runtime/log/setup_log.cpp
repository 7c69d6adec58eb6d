// The process-wide setup log: its folder held as itself, its lines and the run before's log.
#include "runtime/log/setup_log.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "runtime/base/constants.h"
#include "runtime/base/handle.h"
#include "runtime/base/lock.h"
#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/held_file_writes.h"
#include "runtime/files/held_folder.h"
#include "runtime/files/nt_file.h"
#include "runtime/files/tree_removal.h"
#include "runtime/files/work_folder.h"
#include "runtime/registry/registry.h"
#include "runtime/text/log_form.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

namespace {

struct SetupLog {
    Lock folder_lock;  // the first caller of log_folder chooses the folder; any other waits for it
    bool folder_chosen = false;
    std::string folder;
    // The log folder, held for the whole run: it lies in the user's own profile, so every file in it is
    // opened, made and moved through this handle, never through a link the user put in the way.
    HeldFolder held;
    Lock mutex;
    OwnedHandle file;  // set at most once
    // use_log_file's: the file wanted, and after the folder's choice the name the log has in it (empty: the
    // usual names) and why the wanted file could not be used.
    std::string wanted_file;
    std::string file_name;
    std::optional<std::string> file_problem;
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

constexpr const char* LOG_NAME = "setup.log";
constexpr const char* PREVIOUS_LOG_NAME = "setup.previous.log";
constexpr const char* SKIPPED_LOG_NAME = "setup.skipped.log";

// The run before's log goes aside first; when it cannot (the one before that is held open, say), this
// run's lines follow it rather than replace it. A file named by --log= is added to as it is.
OwnedHandle open_fresh_log(const HeldFolder& folder, const std::string& own_name) {
    if (!folder.handle) return {};
    if (!own_name.empty()) {
        auto own = append_to_file_in(folder, own_name);
        return own ? std::move(*own) : OwnedHandle{};
    }
    // Opened by name rather than looked for in the folder's listing: the start of a run waits for this. A
    // link of that name is moved as itself, which changes nothing it points to.
    OwnedHandle before;
    const LONG status = nt_create(before, folder.handle.get(), widen(LOG_NAME), DELETE, SHARE_ALL, FILE_OPEN,
                                  FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE);
    const bool kept = status == NT_STATUS_OBJECT_NAME_NOT_FOUND ||
                      (status >= 0 && move_into(before.get(), folder, PREVIOUS_LOG_NAME, true));
    if (kept)
        if (auto fresh = create_file_in(folder, LOG_NAME, GENERIC_WRITE, SHARE_ALL)) return std::move(*fresh);
    auto appended = append_to_file_in(folder, LOG_NAME);
    return appended ? std::move(*appended) : OwnedHandle{};
}

Expected<std::string> read_to_end(HANDLE file) {
    std::string bytes;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) return Expected<std::string>::failure(last_os_error_text());
        if (n == 0) return bytes;
        bytes.append(buf, n);
    }
}

std::string msi_log_name(std::string_view tag) { return "msi-" + std::string(tag) + ".log"; }

// A log of the run's working folder, read whole through one handle opened on the file as itself; whoever
// still writes it (the Windows Installer service) may go on. Error: the system's text, or none when there
// is no such file.
Expected<std::string> read_working_log(const std::string& path) {
    using Result = Expected<std::string>;
    OwnedHandle file = own_file(CreateFileW(widen(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return Result::failure(error == ERROR_FILE_NOT_FOUND ? std::string() : os_error_text(error));
    }
    const auto facts = handle_facts(file.get());
    if (!facts) return Result::failure(last_os_error_text());
    if (facts->entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return Result::failure(os_error_text(ERROR_ACCESS_DENIED));
    return read_to_end(file.get());
}

// The file `name` of the held folder with exactly these bytes, written whole under a name of its own first
// and then renamed into place, so that a run cut off leaves the file before or the new one, never part of
// one. The rename replaces a file there, or a link to one, as a name (never writing through it); a link to a
// folder goes as itself first, and a real folder stays (an error).
Status<std::string> put_whole_file(const HeldFolder& folder, const std::string& name, std::string_view bytes) {
    using Result = Status<std::string>;
    const std::string part = name + ".part";
    auto file = create_file_in(folder, part, GENERIC_WRITE | DELETE, FILE_SHARE_READ);
    // One left by a run cut off goes first.
    if (!file && remove_entry(folder.handle.get(), part))
        file = create_file_in(folder, part, GENERIC_WRITE | DELETE, FILE_SHARE_READ);
    if (!file) return Result::failure(file.error());
    const auto drop = [&](std::string why) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(file->get(), FileDispositionInfo, &gone, sizeof gone);
        return Result::failure(std::move(why));
    };
    DWORD written = 0;
    if (!WriteFile(file->get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return drop(join_path(folder.path, part) + ": " + last_os_error_text());
    if (const auto there = find_listed(folder.handle.get(), name);
        there && (there->facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!(there->facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return drop(join_path(folder.path, name) + ": " + os_error_text(ERROR_ACCESS_DENIED));
        if (!remove_entry(folder.handle.get(), name))
            return drop(join_path(folder.path, name) + " is a link that could not be removed");
    }
    if (auto moved = move_into(file->get(), folder, name, true); !moved) return drop(moved.error());
    return {};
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

void use_log_file(std::string_view path) { state().wanted_file = std::string(path); }

std::optional<std::string> log_file_problem() {
    log_folder();
    return state().file_problem;
}

std::string log_folder() {
    SetupLog& s = state();
    const std::lock_guard<Lock> hold(s.folder_lock);
    if (!std::exchange(s.folder_chosen, true)) [&] {
        if (!s.wanted_file.empty()) {
            const std::string_view name = last_path_component(s.wanted_file);
            const std::string folder = s.wanted_file.substr(0, s.wanted_file.size() - name.size() - 1);
            // A drive's root is held as it is; any other folder is made, each part inside the one above.
            const std::string held_path = folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
            auto held = hold_or_make_folders(held_path, FolderUse::Look);
            if (held) {
                s.folder = held_path;
                s.held = std::move(*held);
                s.file_name = std::string(name);
                return;
            }
            s.file_problem = held.error();
        }
        // The account's folders as the system names them; without a usable LocalAppData the temporary
        // folder is the base, and when the log's own folder cannot be made, the log goes into it.
        const std::string temp = temp_folder();
        const auto local = user_folder(UserFolder::LocalAppData);
        for (const std::string& folder : {join_path(local ? *local : temp, "QuarnGame\\logs\\setup"), temp})
            if (auto held = hold_or_make_folders(folder, FolderUse::Look)) {
                s.folder = folder;
                s.held = std::move(*held);
                return;
            }
        s.folder = temp;
    }();
    return s.folder;
}

std::string setup_log_path() {
    const std::string folder = log_folder();
    return join_path(folder, state().file_name.empty() ? std::string(LOG_NAME) : state().file_name);
}
std::string previous_setup_log_path() { return join_path(log_folder(), PREVIOUS_LOG_NAME); }
std::string skipped_runs_log_path() {
    const std::string folder = log_folder();
    return join_path(folder, state().file_name.empty() ? std::string(SKIPPED_LOG_NAME) : state().file_name);
}

std::string msi_log_path(std::string_view tag) { return join_path(log_folder(), msi_log_name(tag)); }

std::string msi_run_log_path(std::string_view tag) {
    const auto folder = work_folder();
    if (!folder) {
        log_line("msi log " + msi_log_name(tag) + ": none this run (no working folder: " + folder.error() + ")");
        return {};
    }
    const std::string path = join_path(*folder, msi_log_name(tag));
    // The folder is this run's own: only an earlier run of the tag can have left a log there.
    DeleteFileW(widen(path).c_str());
    return path;
}

std::optional<std::string> keep_msi_log(std::string_view tag) {
    const std::string name = msi_log_name(tag);
    std::optional<std::string> bytes;
    if (const auto folder = work_folder()) {
        auto read = read_working_log(join_path(*folder, name));
        if (read)
            bytes = std::move(*read);
        else if (!read.error().empty())
            log_line("msi log " + name + ": could not be read (" + read.error() + ")");
    }
    log_folder();
    const SetupLog& s = state();
    if (!s.held.handle) return bytes;
    if (!bytes) {
        delete_file_in(s.held.handle.get(), name);
        return bytes;
    }
    if (auto put = put_whole_file(s.held, name, *bytes); !put)
        log_line("msi log " + name + ": not copied into the log folder (" + put.error() + ")");
    return bytes;
}

void open_setup_log() {
    const std::string path = setup_log_path();
    {
        SetupLog& s = state();
        std::lock_guard<Lock> lock(s.mutex);
        // A second open keeps the first handle, and must not empty the file under it: that would leave
        // the first handle writing past the new end, into a run of zero bytes.
        if (!s.file) s.file = open_fresh_log(s.held, s.file_name);
    }
    log_line(std::string("QUARN GAME Setup v") + APP_VERSION);
    log_line("log file   : " + path);
    log_line("windows    : " + windows_description());
    log_line("exe        : " + exe_description());
    log_line("user       : " + user_name_for_log());
}

void log_line(std::string_view message) {
    const std::string line = line_now(message);
    SetupLog& s = state();
    std::lock_guard<Lock> lock(s.mutex);
    if (!s.file) return;
    DWORD written = 0;
    WriteFile(s.file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

Expected<std::string> read_log_file(std::string_view name) {
    log_folder();
    const SetupLog& s = state();
    if (!s.held.handle) return Expected<std::string>::failure(os_error_text(ERROR_PATH_NOT_FOUND));
    const auto entry = find_listed(s.held.handle.get(), name);
    if (!entry) return Expected<std::string>::failure(os_error_text(ERROR_FILE_NOT_FOUND));
    // What the system says of a folder opened as a file.
    if (entry->facts.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Expected<std::string>::failure(os_error_text(ERROR_ACCESS_DENIED));
    auto file = open_file_in(s.held, *entry, GENERIC_READ, SHARE_ALL);
    if (!file) return Expected<std::string>::failure(file.error());
    return read_to_end(file->get());
}

std::vector<std::string> log_folder_names() {
    log_folder();
    std::vector<std::string> names;
    const SetupLog& s = state();
    const auto entries = s.held.handle ? list_folder(s.held.handle.get()) : std::nullopt;
    if (!entries) return names;
    for (const Listed& e : *entries) {
        std::string text = narrow(e.name);
        if (widen(text) == e.name) names.push_back(std::move(text));
    }
    return names;
}

void log_skipped_run(std::string_view message) {
    const std::string line = line_now(message);
    log_folder();
    // Appended whole, so that the lines of runs giving up at the same time never mix.
    const SetupLog& s = state();
    const std::string name = s.file_name.empty() ? std::string(SKIPPED_LOG_NAME) : s.file_name;
    auto file = s.held.handle ? append_to_file_in(s.held, name) : Expected<OwnedHandle>::failure("");
    DWORD written = 0;
    if (file) WriteFile(file->get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
