#include <windows.h>

#include <chrono>
#include <chrono>

#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/tree_removal.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/command_runner.h"
#include "runtime/processes/msi.h"
#include "runtime/processes/process.h"
#include "runtime/text/log_form.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/progress_ticker.h"
#include "stages/wiresock/wiresock.h"

namespace {

constexpr std::chrono::seconds REMOVAL_LIMIT{600};
constexpr std::chrono::milliseconds FINAL_PAUSE{500};
// Each service control call answers at once; one that hangs counts as not run.
constexpr std::chrono::seconds SC_LIMIT{60};

void purge_services() {
    const std::string sc = system_tool_path("sc");
    auto query = run_captured(sc, {"query", "type=", "all", "state=", "all"}, SC_LIMIT);
    if (!query) return;  // no tool: nothing stopped, nothing logged
    for (const auto& name : parse_service_names(query->output)) {
        if (!purge_service_matches(name)) continue;
        log_line("purge: service " + name + " stopped and deleted");
        run_captured(sc, {"stop", name}, SC_LIMIT);
        run_captured(sc, {"delete", name}, SC_LIMIT);
    }
}

void purge_folders() {
    // The machine's folders as the system names them; one it names none for is not searched.
    for (const MachineFolder which : {MachineFolder::ProgramFiles, MachineFolder::ProgramData}) {
        const auto base = machine_folder(which);
        if (!base) continue;
        const std::string& base_text = *base;
        for (const FolderEntry& entry : folder_entries(base_text)) {
            if (!purge_folder_matches(entry.name)) continue;
            const std::string full = join_path(base_text, entry.name);
            // A file of that name is not ours to delete. A link is removed as a link, never followed.
            const bool removed = entry.is_folder && remove_tree(full);
            log_line("purge: folder " + full + " removed: " + bool_form(removed));
        }
    }
}

}  // namespace

WireSockPurgeResult purge_wiresock(const PagePost& progress) {
    WireSockPurgeResult result;
    log_line("wiresock: full removal asked by the user");
    progress(purge_progress_script(2));

    if (const auto per_user = list_per_user_wiresock_entries(); !per_user.empty()) log_line(per_user_line(per_user));
    std::vector<WireSockProduct> products;
    for (auto& p : list_wiresock_products())
        if (mentions_wiresock(p.name)) products.push_back(std::move(p));
    const float n = static_cast<float>(products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        const auto& p = products[i];
        log_line(purge_product_line(p));
        ProgressTicker t;
        t.kind = TickerKind::Purge;
        t.base = static_cast<float>(i) / n * 70.0f;
        t.divisor = n;
        const std::string index = std::to_string(i);
        const std::string tag = "wiresock-purge-" + index;
        result.msi_runs.push_back(
            run_command({"purge[" + index + "]", MSIEXEC, msi_remove_args(p.key, msi_run_log_path(tag)), REMOVAL_LIMIT,
                         ticker_on_wait(t, progress)}));
        keep_msi_log(tag);
    }
    progress(purge_progress_script(74));

    purge_services();
    progress(purge_progress_script(86));

    purge_folders();

    std::vector<std::string> still;
    for (const auto& p : list_wiresock_products())
        if (mentions_wiresock(p.name)) still.push_back(p.name);
    log_line(purge_done_line(still));
    result.clean = still.empty();
    return result;
}

void run_wiresock_purge(PagePost post) {
    const WireSockPurgeResult result = purge_wiresock(post);
    post(purge_progress_script(100));
    Sleep(static_cast<DWORD>(FINAL_PAUSE.count()));
    post(purged_script(result.clean));
}
