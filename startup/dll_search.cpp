#include "startup/dll_search.h"

#include <string>

bool restrict_dll_search() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS) != 0;
}

UniqueModule load_system_library(std::wstring_view name) {
    const std::wstring n(name);
    return UniqueModule(LoadLibraryExW(n.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}
