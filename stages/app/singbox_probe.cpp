#include "stages/app/app.h"

#include "runtime/process.h"
#include "stages/app/singbox_version.h"

void run_singbox_probe(PagePost post) {
    // By bare name: whatever the standard program lookup finds.
    std::string version;
    if (auto run = run_captured("sing-box", {"version"}); run && run->exit_code == 0)
        version = singbox_version_word(run->output);
    post(singbox_script(version));
}
