// Starts a program as the setup starts an installer, and waits for ever, so that a test can end the
// starter the way a crash or End task would and see what becomes of the program.
//   spawn_child PROGRAM [ARGS...]
#include <windows.h>

#include <string>

#include "runtime/processes/cmdline.h"
#include "runtime/processes/process.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command_line = quote_windows_arg(argv[1]);
    for (int i = 2; i < argc; ++i) command_line += " " + quote_windows_arg(argv[i]);
    auto child = spawn_raw(argv[1], command_line, 0);
    if (!child) return 1;
    Sleep(INFINITE);
    return 0;
}
