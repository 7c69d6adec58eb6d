#pragma once
// The stages as every run without the page takes them (the unattended install and the native wizard):
// the wizard's order and rules, each stage's outcome told in one line, and nothing that is the caller's
// own (prerequisites, the folder check before it starts, what ends the run). The header is portable.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/page/page_post.h"
#include "runtime/processes/run_result.h"

// What runs from now on, for a view of the run.
enum class RoadStep {
    CheckingWireSock,
    InstallingWireSock,
    PurgingWireSock,       // after the first failed install: every WireSock trace goes
    ReinstallingWireSock,  // the one more install after the purge
    InstallingDriver,
    InstallingApp,
};

struct RoadWatch {
    std::function<void(const std::string& line)> tell;  // a stage's outcome, its product first
    PagePost progress;                                  // the stages' bar lines
    std::function<void(RoadStep)> step;                 // nothing: not watched
    std::function<bool()> go_on;                        // asked before each further step; nothing: always
};

struct RoadRun {
    const RoadWatch& watch;
    std::vector<RunResult> msi_runs;  // every msiexec run of the stages, in order
};

struct StageEnd {
    enum class Kind { Done, Failed, Stopped };  // Stopped: go_on said no, and the stage went no further
    Kind kind = Kind::Done;
    std::optional<RunResult> failed_msi_run;  // Failed: the stage's last msiexec run, when it ran one
    std::string failure_text;                 // Failed: what the user is told, in the stage's own words
};

// Checked and used when in place; otherwise installed, and after a failure purged and installed once more.
StageEnd wiresock_road(RoadRun& run);
// Optional: whatever it comes to, the run goes on. leave_out: not run at all.
void driver_road(RoadRun& run, bool leave_out);
// Into folder, which becomes the folder the installer used after a success.
StageEnd app_road(RoadRun& run, std::string& folder);
