#pragma once
// What Windows cannot make under Wine, made the Unix way: Wine runs a test program in a Linux process, so
// a Linux system call can be made directly. A Unix symbolic link is what Wine shows as a link (a folder
// with the reparse-point attribute in listings), and renameat2 with RENAME_EXCHANGE swaps two names in one
// step, which no Windows call does. x86-64 Linux only, as the Wine tests are.
#include <windows.h>

#include <filesystem>
#include <string>

namespace unix_calls {

// Linux's registers are 64 bits wide; Windows' long is 32.
using word = long long;

inline word linux_call(word number, word a = 0, word b = 0, word c = 0, word d = 0, word e = 0) {
    word result;
    register word r10 asm("r10") = d;
    register word r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
}

constexpr word SYS_CHMOD = 90;
constexpr word SYS_CHOWN = 92;
constexpr word SYS_LINK = 86;
constexpr word SYS_SYMLINK = 88;
constexpr word SYS_UNLINK = 87;
constexpr word SYS_READLINK = 89;
constexpr word SYS_RENAMEAT2 = 316;
constexpr word AT_FDCWD = -100;
constexpr word RENAME_EXCHANGE = 2;

// The Unix path Wine maps a Windows path to; empty when it maps to none.
inline std::string unix_path(const std::filesystem::path& p) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    static const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return {};
    char* name = unix_name(p.c_str());
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// A Unix symbolic link at `link` to the absolute Unix path of `target`.
[[nodiscard]] inline bool make_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    const std::string from = unix_path(target), at = unix_path(link);
    return !from.empty() && !at.empty() &&
           linux_call(SYS_SYMLINK, reinterpret_cast<word>(from.c_str()), reinterpret_cast<word>(at.c_str())) == 0;
}

// Removes a link itself (Windows calls under Wine would reach what it points to).
inline bool remove_link(const std::filesystem::path& link) {
    const std::string at = unix_path(link);
    return !at.empty() && linux_call(SYS_UNLINK, reinterpret_cast<word>(at.c_str())) == 0;
}

// Whether a Unix symbolic link stands at `at` (Wine shows a link to a file as the file itself).
inline bool is_link(const std::filesystem::path& at) {
    const std::string p = unix_path(at);
    char target[4096];
    return !p.empty() && linux_call(SYS_READLINK, reinterpret_cast<word>(p.c_str()), reinterpret_cast<word>(target),
                                    sizeof target) >= 0;
}

// Sets the Unix permissions, which Wine shows as the access list others get (see access_check.h).
[[nodiscard]] inline bool chmod(const std::filesystem::path& p, int mode) {
    const std::string at = unix_path(p);
    return !at.empty() && linux_call(SYS_CHMOD, reinterpret_cast<word>(at.c_str()), mode) == 0;
}

// Gives it to another Unix account (the tests run as root). Wine shows a file of an account other than
// its own as owned by someone else, and cannot give it back: it never changes a Unix owner.
[[nodiscard]] inline bool chown(const std::filesystem::path& p, int uid, int gid) {
    const std::string at = unix_path(p);
    return !at.empty() && linux_call(SYS_CHOWN, reinterpret_cast<word>(at.c_str()), uid, gid) == 0;
}

// A second name `link` for the file `target` (a hard link), which no Windows call of a test makes here.
[[nodiscard]] inline bool hard_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    const std::string from = unix_path(target), at = unix_path(link);
    return !from.empty() && !at.empty() &&
           linux_call(SYS_LINK, reinterpret_cast<word>(from.c_str()), reinterpret_cast<word>(at.c_str())) == 0;
}

// Swaps the two names in one step. Takes Unix paths, so a loop of swaps makes no Windows call.
inline bool exchange(const std::string& a, const std::string& b) {
    return linux_call(SYS_RENAMEAT2, AT_FDCWD, reinterpret_cast<word>(a.c_str()), AT_FDCWD,
                      reinterpret_cast<word>(b.c_str()), RENAME_EXCHANGE) == 0;
}

}  // namespace unix_calls
