#include "stages/app/app.h"

#include <windows.h>

#include "runtime/environment/outside.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/admin_only_program.h"
#include "runtime/processes/process.h"
#include "runtime/text/win_text.h"
#include "stages/app/singbox_version.h"

namespace {
// Printing its version is instant; a tool that hangs gives no version.
constexpr std::chrono::seconds SINGBOX_LIMIT{30};
}  // namespace

void run_singbox_probe(PagePost post) {
    // Looked up here rather than by the system's program search, which tries the setup's own folder and
    // the current folder (often Downloads) before PATH, and in PATH's folders on local fixed disks only.
    // It runs elevated, so a copy that an ordinary user could have put there or changed is passed over;
    // the first other one is run, held while it runs.
    std::string version;
    for (const std::string& candidate : singbox_candidates(search_path_entries())) {
        const DWORD attributes = GetFileAttributesW(widen(candidate).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const auto held = hold_admin_only_program(candidate);
        if (!held) {
            log_line("sing-box probe: skipped " + candidate + ": " + held.error());
            continue;
        }
        if (auto run = run_captured(candidate, {"version"}, SINGBOX_LIMIT); run && run->exit_code == 0)
            version = singbox_version_word(run->output);
        break;
    }
    post(singbox_script(version));
}
