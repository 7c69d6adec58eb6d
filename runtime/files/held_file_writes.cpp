// Whole files written into held folders: a file put in place of what had its name, a file appended to.
#include "runtime/files/held_file_writes.h"

#include <windows.h>

#include "runtime/files/tree_removal.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"

namespace {
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}  // namespace

Status<std::string> replace_file_in(const HeldFolder& folder, std::string_view name,
                                    std::span<const unsigned char> bytes) {
    using Result = Status<std::string>;
    // A folder of that name is not a file to replace; anything else there goes as itself.
    if (const auto there = find_listed(folder.handle.get(), name)) {
        if ((there->facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY)
            return Result::failure(join_path(folder.path, name) + ": " + os_error_text(ERROR_ACCESS_DENIED));
        if (!remove_entry(folder.handle.get(), name))
            return Result::failure(join_path(folder.path, name) + ": " + os_error_text(ERROR_SHARING_VIOLATION));
    }
    auto file = create_file_in(folder, name, GENERIC_WRITE, FILE_SHARE_READ);
    if (!file) return Result::failure(file.error());
    DWORD written = 0;
    if (!WriteFile(file->get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return Result::failure(join_path(folder.path, name) + ": " + last_os_error_text());
    return {};
}

Expected<OwnedHandle> append_to_file_in(const HeldFolder& folder, std::string_view name) {
    for (int tries = 0; tries < 2; ++tries) {
        if (const auto entry = find_listed(folder.handle.get(), name)) {
            auto file = open_file_in(folder, *entry, FILE_APPEND_DATA, SHARE_ALL);
            if (!file) return file;
            const auto facts = handle_facts(file->get());
            if (!facts || facts->entry.links != 1)
                return Expected<OwnedHandle>::failure(join_path(folder.path, name) + " has other names, which are never written through");
            return file;
        }
        auto made = create_file_in(folder, name, FILE_APPEND_DATA, SHARE_ALL);
        if (made) return made;  // else made by another run meanwhile: opened as above
    }
    return Expected<OwnedHandle>::failure(join_path(folder.path, name) + ": " + os_error_text(ERROR_FILE_EXISTS));
}

