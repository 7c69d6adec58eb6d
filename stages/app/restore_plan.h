#pragma once
// The copy of an installation taken before the installer runs, written down, and the plan that puts the
// folder back from it. Portable: the file system and the registry are the Windows side's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/app/run_outcome.h"

// One thing inside a folder, by its path below the folder (backslashes, as Windows spells it).
struct TreeItem {
    enum class Kind { File, Folder, Link };
    std::string path;
    Kind kind = Kind::File;
    std::uint32_t attributes = 0;
    FileStamp stamp;  // files only
    bool operator==(const TreeItem&) const = default;
};

// One value of the uninstall entry, as the registry holds it.
struct EntryValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;  // raw bytes
    bool operator==(const EntryValue&) const = default;
};

// What the copy holds, kept in its folder so that a run that crashed can be undone by the next one. It is
// written once, before anything is copied, and never changed: the setup's key keeps its digest, so the
// next start takes it only as it was written.
struct CopyRecord {
    std::string folder;           // the install folder
    bool folder_existed = false;  // a first install into a new folder removes the folder on failure
    bool entry_existed = false;
    std::vector<EntryValue> entry;
    std::vector<TreeItem> items;  // parents before their contents
    bool operator==(const CopyRecord&) const = default;
};

std::string encode_copy_record(const CopyRecord& record);
// Nothing when the text is not a whole record.
std::optional<CopyRecord> decode_copy_record(std::string_view text);

// What puts the folder back as the copy holds it.
struct RestorePlan {
    std::vector<std::string> remove;        // there now, not in the copy (or of another kind or spelling): whole
    std::vector<std::string> make_folders;  // parents first
    std::vector<std::string> put_back;      // files whose size or modification time moved, or that are gone
    std::vector<std::string> compare;       // files whose change time alone moved: put back if their bytes differ
};

// Names match as Windows matches them, without regard to letter case; one spelt differently is removed and
// put back, so the names come back exactly. Links are neither copied nor put back, only one the copy did
// not have is removed (as a link).
RestorePlan restore_plan(const std::vector<TreeItem>& copied, const std::vector<TreeItem>& now);
