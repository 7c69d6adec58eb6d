#pragma once
// QUARN GAME removed without a window: the kept uninstaller, copied first into the run's admin-only working
// folder (the installation lies in a folder users may be able to change), run silently in place of the
// installation so that its end is its work's end, its effect checked, and what it left of its own removed
// through held folders.
#include <string>

struct AppRemoval {
    enum class End { Removed, NothingInstalled, Running, Failed };
    End end = End::Failed;
    std::string folder;  // the installation's folder (empty when nothing was installed)
    std::string detail;  // Removed: what stayed in the folder, if anything; Running, Failed: why
};

// Logs its steps ("app uninstall: "). A running application is given the silent update's time to close and
// is never ended by force.
AppRemoval uninstall_application();
