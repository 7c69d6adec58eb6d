// Takes the setup's run lock the way a run does, so a test can have several runs contend for it.
//   lock_child WAIT_MS HOLD_MS REPORT
// Waits up to WAIT_MS for the lock, leaving REPORT.tried once a first try has not got it; writes to
// REPORT "held", "busy" or "refused", then "waited=<ms>" (or "waited=-"), "abandoned=<0|1>" and
// "why=<what was taken back, or why the lock was refused>" (or "why=-"), one per line; holding it, sleeps
// HOLD_MS and lets go.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/processes/run_lock.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    bool tried = false;
    const RunLockTake take = take_run_lock(std::chrono::milliseconds(std::atol(argv[1])), [&] {
        if (!tried)
            if (FILE* f = std::fopen((std::string(argv[3]) + ".tried").c_str(), "w")) std::fclose(f);
        tried = true;
        return true;
    });
    // Written whole and then renamed, so that a reader never sees half a report.
    const std::string partial = std::string(argv[3]) + ".partial";
    if (FILE* f = std::fopen(partial.c_str(), "w")) {
        const std::string why = take.refused ? *take.refused : take.taken_back.value_or("-");
        std::fprintf(f, "%s\nwaited=%s\nabandoned=%d\nwhy=%s\n",
                     take.held      ? "held"
                     : take.refused ? "refused"
                                    : "busy",
                     take.waited ? std::to_string(take.waited->count()).c_str() : "-", take.abandoned ? 1 : 0,
                     why.c_str());
        std::fclose(f);
        MoveFileExA(partial.c_str(), argv[3], MOVEFILE_REPLACE_EXISTING);
    }
    if (!take.held) return 1;
    Sleep(static_cast<DWORD>(std::atol(argv[2])));
    release_run_lock();
    return 0;
}
