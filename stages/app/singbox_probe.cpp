#include "stages/app/app.h"

#include <windows.h>

#include "runtime/env.h"
#include "runtime/process.h"
#include "runtime/win_text.h"
#include "stages/app/singbox_version.h"

namespace {
// Printing its version is instant; a tool that hangs gives no version.
constexpr std::chrono::seconds SINGBOX_LIMIT{30};
}  // namespace

void run_singbox_probe(PagePost post) {
    // Looked up here rather than by the system's program search, which tries the setup's own folder and
    // the current folder (often Downloads) before PATH. The first file found is the one run, as a search
    // would.
    std::string version;
    for (const std::string& candidate : singbox_candidates(get_env("PATH").value_or(""))) {
        const DWORD attributes = GetFileAttributesW(widen(candidate).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (auto run = run_captured(candidate, {"version"}, SINGBOX_LIMIT); run && run->exit_code == 0)
            version = singbox_version_word(run->output);
        break;
    }
    post(singbox_script(version));
}
