#include "startup/dll_search.h"

#include <windows.h>

bool restrict_dll_search() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS) != 0;
}
