// The setup log (with the run before's and the lines of runs that did not go on, when there are any) and every MSI
// log gathered into one text file, on the desktop when there is one.
#include "runtime/log_bundle/log_bundle.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/held_file_writes.h"
#include "runtime/files/held_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/log_bundle/log_bundle_content.h"
#include "runtime/processes/shell_start.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

std::string bundle_name_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return log_bundle_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
}

// The whole file, read through the held log folder; the setup log is still open for writing.
BundleSection read_section(const std::string& name) {
    const std::string path = join_path(log_folder(), name);
    auto bytes = read_log_file(name);
    if (!bytes) return {path, false, bytes.error()};
    return {path, true, std::move(*bytes)};
}

std::vector<std::string> msi_logs() {
    std::vector<std::string> names;
    // Names that are not valid text are left out: they would only come back as replacement characters.
    for (const std::string& name : log_folder_names())
        if (is_msi_log_name(name)) names.push_back(name);
    sort_bundle_paths(names);
    return names;
}

std::vector<std::string> destinations() {
    std::vector<std::string> out;
    // The signed-in user's own desktop, where that person looks: under over-the-shoulder elevation the
    // profile this process runs with is another account's.
    if (auto shell = shell_user_desktop()) out.push_back(std::move(*shell));
    // This account's desktop as the system names it (where OneDrive's backup has moved it, too).
    if (const auto desktop = user_folder(UserFolder::Desktop))
        if (is_folder(*desktop) && (out.empty() || to_lower_full(out.front()) != to_lower_full(*desktop)))
            out.push_back(*desktop);
    out.push_back(log_folder());
    return out;
}

}  // namespace

Expected<std::string> write_log_bundle() {
    const std::string name = bundle_name_now();
    std::vector<BundleSection> sections{read_section(std::string(last_path_component(setup_log_path())))};
    // The run before's log and the lines of runs that did not go on, when there are any.
    const auto names = log_folder_names();
    for (const auto& kept : {previous_setup_log_path(), skipped_runs_log_path()}) {
        const std::string name(last_path_component(kept));
        for (const auto& there : names)
            if (to_lower_full(there) == to_lower_full(name)) sections.push_back(read_section(name));
    }
    for (const auto& log : msi_logs()) sections.push_back(read_section(log));
    const std::string content = assemble_log_bundle(sections);
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(content.data()), content.size());

    for (const auto& folder : destinations()) {
        const std::string target = join_path(folder, name);
        // The user's own folders: written through the folder held as itself, never through a link.
        auto held = hold_or_make_folders(folder, FolderUse::Look);
        if (held && replace_file_in(*held, name, bytes)) {
            const std::string& saved = target;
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
    (void)start_for_signed_in_user(explorer_path(), "/select,\"" + *saved + "\"", "Explorer");
    post("window.__logSaved(true,'" + escape_js(*saved) + "')");
}
