// Opens the setup log the way start-up does and writes lines, so a test can look at the file a whole
// process leaves behind (the log's folder and file are fixed once per process).
//   log_child plain     the header, an empty message, "done"
//   log_child twice     opens the log twice, then "done"
//   log_child threads   16 threads writing 300 lines each at once
//   log_child skipped   opens no log; leaves the line "skipped" in the skipped-runs log
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log/setup_log.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "plain";
    if (mode == "skipped") {
        log_skipped_run("skipped");
        return 0;
    }
    open_setup_log();
    if (mode == "twice") open_setup_log();
    if (mode == "threads") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 300; ++i)
                    log_line("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, 'x'));
            });
        for (auto& th : threads) th.join();
        return 0;
    }
    log_line("");
    log_line("done");
    return 0;
}
