// Files and folders by UTF-8 path, through a few Windows calls.
#include "runtime/files/file_tree.h"

#include <windows.h>

#include "runtime/base/handle.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

namespace {

std::wstring join_wide(const std::wstring& folder, const std::wstring& name) {
    std::wstring out = folder;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/' && !(out.size() == 2 && out[1] == L':')) out += L'\\';
    return out + name;
}

DWORD attributes_of(std::string_view path) { return GetFileAttributesW(widen(path).c_str()); }

}  // namespace

bool is_folder(std::string_view path) {
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_file(std::string_view path) {
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::string> read_whole_file(std::string_view path) {
    OwnedHandle file =
        own_file(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string bytes;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buf, n);
    }
}

bool make_folders(std::string_view path) {
    if (is_folder(path)) return true;
    // Each folder from the root down; one that exists already is passed over.
    const std::size_t root = path_root_length(path);
    for (std::size_t i = root; i <= path.size(); ++i) {
        if (i < path.size() && !is_path_separator(path[i])) continue;
        if (i == root) continue;
        CreateDirectoryW(widen(path.substr(0, i)).c_str(), nullptr);
    }
    return is_folder(path);
}

std::vector<FolderEntry> folder_entries(std::string_view folder) {
    std::vector<FolderEntry> out;
    WIN32_FIND_DATAW fd;
    const FindHandle find = own_find(FindFirstFileW(join_wide(widen(folder), L"*").c_str(), &fd));
    if (!find) return out;
    do {
        const std::wstring_view name(fd.cFileName);
        if (name == L"." || name == L"..") continue;
        std::string text = narrow(name);
        if (widen(text) != name) continue;
        out.push_back({std::move(text), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(find.get(), &fd));
    return out;
}
