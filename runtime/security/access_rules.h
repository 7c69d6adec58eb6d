#pragma once
// Who may change a file or a folder, judged from its owner and access list: the setup runs as an
// administrator and must trust only what no ordinary user can change. Portable: the Windows side
// (access_check.h) reads the owner and the entries; the right bits are Windows' own values.
#include <cstdint>
#include <optional>
#include <vector>

// The trustees the rules tell apart; every other account or group is Other.
enum class Trustee { System, Administrators, TrustedInstaller, CreatorOwner, Other };

struct AccessEntry {
    bool allow = true;  // an access-allowed entry; denials never widen access, so they are not weighed
    Trustee who = Trustee::Other;
    std::uint32_t mask = 0;
    bool inherit_only = false;  // for what is made inside only, not the object itself
};

struct AccessFacts {
    Trustee owner = Trustee::Other;
    bool has_list = true;  // no access list at all lets everyone do everything
    std::vector<AccessEntry> entries;
};

inline constexpr std::uint32_t RIGHT_ADD_FILE = 0x2;       // a folder's FILE_ADD_FILE (FILE_WRITE_DATA)
inline constexpr std::uint32_t RIGHT_ADD_SUBFOLDER = 0x4;  // FILE_ADD_SUBDIRECTORY (FILE_APPEND_DATA)
inline constexpr std::uint32_t RIGHT_DELETE_CHILD = 0x40;  // FILE_DELETE_CHILD
inline constexpr std::uint32_t RIGHT_DELETE = 0x10000;
inline constexpr std::uint32_t RIGHT_WRITE_DAC = 0x40000;
inline constexpr std::uint32_t RIGHT_WRITE_OWNER = 0x80000;
inline constexpr std::uint32_t RIGHT_GENERIC_ALL = 0x10000000;
inline constexpr std::uint32_t RIGHT_GENERIC_WRITE = 0x40000000;

// An administrator's own kind of trustee: SYSTEM, Administrators or TrustedInstaller.
bool is_admin_trustee(Trustee who);

// Whether anyone but SYSTEM, Administrators and TrustedInstaller may put something into the object, take
// something out, delete or rename it, or change its access list or owner. An owner of another kind counts
// as such a writer: an owner may always rewrite the access list.
bool others_may_change(const AccessFacts& facts);

// Whether anyone but SYSTEM, Administrators and TrustedInstaller may delete or rename what a folder holds
// (delete-child, or the right to grant it: the access list, the owner, full control).
bool others_may_remove_children(const AccessFacts& facts);

// Whether the object carries the access the setup gives its own folders: owner Administrators, and an
// access list whose every grant is for SYSTEM or Administrators (nobody else may even look in).
bool is_setup_own_access(const AccessFacts& facts);

// What the setup does with a folder of its own that it finds already there (the run lock's, under Program
// Files). Only an administrator could have made it, so one that is not as the setup makes it is taken back:
// its owner and access list are set as the setup gives them, through the handle it holds, and it is looked
// at again. What still is not the setup's own then, or is a link (what it leads to is not the setup's to
// rewrite), is never used, and no run goes on without it.
enum class OwnFolderStep { Use, TakeBack, Stop };
struct OwnFolderFound {
    bool link = false;
    std::optional<AccessFacts> access;  // nothing when it could not be read
    bool taken_back = false;            // seen again after a take-back
};
OwnFolderStep own_folder_step(const OwnFolderFound& found);
