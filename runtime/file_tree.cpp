#include "runtime/file_tree.h"

#include <windows.h>

#include "runtime/handle.h"

namespace {

void remove_below_and_self(const std::filesystem::path& dir) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveDirectoryW(dir.c_str());
        return;
    }
    WIN32_FIND_DATAW fd;
    FindHandle find = own_find(FindFirstFileW((dir / L"*").c_str(), &fd));
    if (find) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::filesystem::path child = dir / name;
            const bool is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool is_link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (is_dir && !is_link) {
                remove_below_and_self(child);
            } else if (is_dir) {
                RemoveDirectoryW(child.c_str());
            } else {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesW(child.c_str(), fd.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &fd));
    }
    find.reset();  // the folder cannot go while it is still being listed
    RemoveDirectoryW(dir.c_str());
}
}  // namespace

bool remove_tree(const std::filesystem::path& dir) {
    remove_below_and_self(dir);
    return GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}
