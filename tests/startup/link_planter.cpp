// Run by the stand-in application installer's link variant while it installs: plants a link at the first
// argument leading to the second, as another user could inside an installation that every authenticated
// user may change. Under Wine a link is a Unix symbolic link (a reparse point in Windows' listings).
#include "tests/harness/unix_calls.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    return unix_calls::make_link(argv[1], argv[2]) ? 0 : 1;
}
