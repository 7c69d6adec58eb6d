#include <windows.h>

#include "runtime/setup_log.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    open_setup_log();
    return 0;
}
