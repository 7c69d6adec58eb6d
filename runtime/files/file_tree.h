#pragma once
// Files and folders by UTF-8 path, through a few Windows calls: what the setup needs of the file system,
// without the library's file streams and path layer (which would bring its whole locale into the exe).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Folders are removed through tree_removal.h only (remove_tree and the forms on held folders).
#include "runtime/files/tree_removal.h"

// A folder (or a link to one).
bool is_folder(std::string_view path);
// Something other than a folder.
bool is_file(std::string_view path);
// The file's size; nothing when it cannot be read.
std::optional<std::uint64_t> file_size(std::string_view path);
// The whole file; nothing when it cannot be opened or read. Every kind of sharing is allowed, so a log
// still being written can be read.
std::optional<std::string> read_whole_file(std::string_view path);
// Makes the folder and every missing folder above it, by path (the benchmarks' folders; the setup makes its
// own through held folders, held_folder.h). True when the folder exists afterwards.
bool make_folders(std::string_view path);

struct FolderEntry {
    std::string name;  // UTF-8; names that are not valid Unicode are left out (their text would name another file)
    bool is_folder = false;
    bool is_link = false;
};
// What the folder holds ("." and ".." left out); empty when it cannot be listed.
std::vector<FolderEntry> folder_entries(std::string_view folder);
