#include "runtime/log_bundle.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "runtime/env.h"
#include "runtime/file_tree.h"
#include "runtime/handle.h"
#include "runtime/log_bundle_content.h"
#include "runtime/nt_file.h"
#include "runtime/os_error.h"
#include "runtime/path_rules.h"
#include "runtime/setup_log.h"
#include "runtime/shell_start.h"
#include "runtime/text.h"
#include "runtime/win_text.h"

namespace {

std::string bundle_name_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return log_bundle_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
}

// The whole file; the setup log is still open for writing, so every kind of sharing is allowed.
BundleSection read_section(const std::string& path) {
    BundleSection section{path, true, {}};
    OwnedHandle file =
        own_file(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {section.path, false, last_os_error_text()};
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return {section.path, false, last_os_error_text()};
        if (n == 0) break;
        section.bytes_or_error.append(buf, n);
    }
    return section;
}

std::vector<std::string> msi_logs(const std::string& folder) {
    std::vector<std::string> paths;
    // Names that are not valid text are left out: they would only come back as replacement characters.
    for (const FolderEntry& entry : folder_entries(folder))
        if (is_msi_log_name(entry.name)) paths.push_back(join_path(folder, entry.name));
    sort_bundle_paths(paths);
    return paths;
}

std::vector<std::string> destinations() {
    std::vector<std::string> out;
    // The signed-in user's own desktop, where that person looks: under over-the-shoulder elevation the
    // profile this process runs with is another account's.
    if (auto shell = shell_user_desktop()) out.push_back(std::move(*shell));
    if (const auto profile = get_env("USERPROFILE")) {
        for (const auto& desktop : {join_path(*profile, "Desktop"), join_path(*profile, "OneDrive\\Desktop")})
            if (is_folder(desktop) && (out.empty() || to_lower_full(out.front()) != to_lower_full(desktop)))
                out.push_back(desktop);
    }
    out.push_back(log_folder());
    return out;
}

// A new file in the folder, made through a handle on the folder opened as itself: a desktop is a folder
// its user can change, so no link there may send the elevated write elsewhere. A file already of that name
// is deleted as itself first (a link goes, not what it points to). One write, as the bundle is built whole.
bool write_new_file_in(const std::string& folder, const std::string& name, std::string_view content) {
    auto held = hold_folder(folder, false);
    if (!held) return false;
    const std::wstring wide = widen(name);
    OwnedHandle file;
    const auto create = [&] {
        return nt_create(file, held->get(), wide, FILE_GENERIC_WRITE, FILE_SHARE_READ, FILE_CREATE,
                         FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    };
    LONG status = create();
    if (status < 0 && has_entry(held->get(), name) && delete_file_in(held->get(), name)) status = create();
    if (status < 0) return false;
    DWORD written = 0;
    return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

}  // namespace

Expected<std::string> write_log_bundle() {
    const std::string name = bundle_name_now();
    std::vector<BundleSection> sections{read_section(setup_log_path())};
    // The run before's log and the lines of runs that did not go on, when there are any.
    for (const auto& kept : {previous_setup_log_path(), skipped_runs_log_path()})
        if (path_exists(kept)) sections.push_back(read_section(kept));
    for (const auto& log : msi_logs(log_folder())) sections.push_back(read_section(log));
    const std::string content = assemble_log_bundle(sections);

    for (const auto& folder : destinations()) {
        if (write_new_file_in(folder, name, content)) {
            const std::string saved = join_path(folder, name);
            log_line("log bundle written: " + saved);
            return saved;
        }
    }
    return Expected<std::string>::failure("could not write the log file");
}

void run_log_bundle(PagePost post) {
    auto saved = write_log_bundle();
    if (!saved) {
        post("window.__logSaved(false,'" + escape_js(saved.error()) + "')");
        return;
    }
    // Explorer re-parses its own command line: the argument goes verbatim, with the path quoted. As the
    // signed-in user, like everything the setup shows.
    (void)start_for_signed_in_user(explorer_path(), "/select,\"" + *saved + "\"", "Explorer", 0);
    post("window.__logSaved(true,'" + escape_js(*saved) + "')");
}
