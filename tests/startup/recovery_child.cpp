// A second run's start as far as it deals with what an earlier run left: the recovery, and nothing else. It
// takes no lock, so that a test can have it meet the record of a run that is still alive (a setup would wait
// for that run's lock first).
//   recovery_child REPORT
// Writes "returned" to REPORT once the recovery has returned.
#include <cstdio>

#include "stages/app/start_recovery.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    recover_previous_installation();
    if (FILE* f = std::fopen(argv[1], "wb")) {
        std::fputs("returned\n", f);
        std::fclose(f);
    }
    return 0;
}
