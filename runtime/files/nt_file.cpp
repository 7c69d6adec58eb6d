// NtCreateFile: opening a name relative to a held folder's handle, following no link on the way.
#include "runtime/files/nt_file.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/text/os_error.h"

namespace {

template <class Fn>
Fn ntdll_export(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

constexpr LONG NT_STATUS_OBJECT_NAME_INVALID = static_cast<LONG>(0xC0000033);
constexpr LONG NT_STATUS_PROCEDURE_NOT_FOUND = static_cast<LONG>(0xC000007A);

}  // namespace

LONG nt_create(OwnedHandle& out, HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG share,
               ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR sd) {
    out.reset();
    static const auto create = ntdll_export<decltype(&NtCreateFile)>("NtCreateFile");
    if (!create) return NT_STATUS_PROCEDURE_NOT_FOUND;
    if (name.size() > 0x7FFF) return NT_STATUS_OBJECT_NAME_INVALID;  // a UNICODE_STRING counts bytes in 16 bits
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = root;
    attributes.ObjectName = &text;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = sd;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status = create(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                   disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status >= 0) out.reset(h);
    return status;
}

LONG nt_rename(HANDLE entry, HANDLE root, std::wstring_view name, bool replace) {
    using SetFn = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
    static const auto set = ntdll_export<SetFn>("NtSetInformationFile");
    if (!set) return NT_STATUS_PROCEDURE_NOT_FOUND;
    if (name.size() > 0x7FFF) return NT_STATUS_OBJECT_NAME_INVALID;
    // FILE_RENAME_INFORMATION; SetFileInformationByHandle would not pass the root on under Wine.
    struct Rename {
        BOOLEAN replace;
        HANDLE root;
        ULONG length;
        WCHAR name[1];
    };
    std::vector<unsigned char> buffer(offsetof(Rename, name) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<Rename*>(buffer.data());
    info->replace = replace;
    info->root = root;
    info->length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->name, name.data(), info->length);
    constexpr auto FILE_RENAME_INFORMATION = static_cast<FILE_INFORMATION_CLASS>(10);
    IO_STATUS_BLOCK io{};
    return set(entry, &io, info, static_cast<ULONG>(buffer.size()), FILE_RENAME_INFORMATION);
}

LONG nt_find_entry(HANDLE dir, std::wstring_view mask, void* buffer, ULONG size) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG,
                                     FILE_INFORMATION_CLASS, BOOLEAN, UNICODE_STRING*, BOOLEAN);
    static const auto query = ntdll_export<QueryFn>("NtQueryDirectoryFile");
    if (!query) return NT_STATUS_PROCEDURE_NOT_FOUND;
    if (mask.size() > 0x7FFF) return NT_STATUS_OBJECT_NAME_INVALID;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(mask.data());
    text.Length = static_cast<USHORT>(mask.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    constexpr auto FILE_ID_BOTH_DIRECTORY_INFORMATION = static_cast<FILE_INFORMATION_CLASS>(37);
    IO_STATUS_BLOCK io{};
    return query(dir, nullptr, nullptr, nullptr, &io, buffer, size, FILE_ID_BOTH_DIRECTORY_INFORMATION, TRUE, &text,
                 TRUE);
}

bool nt_file_index(HANDLE h, std::uint64_t& index) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
    static const auto query = ntdll_export<QueryFn>("NtQueryInformationFile");
    constexpr auto FILE_INTERNAL_INFORMATION = static_cast<FILE_INFORMATION_CLASS>(6);
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER value{};
    if (!query || query(h, &io, &value, sizeof value, FILE_INTERNAL_INFORMATION) < 0) return false;
    index = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

std::string nt_status_text(LONG status) {
    using ToDosErrorFn = ULONG(WINAPI*)(NTSTATUS);
    static const auto to_dos = ntdll_export<ToDosErrorFn>("RtlNtStatusToDosError");
    return os_error_text(to_dos ? to_dos(status) : ERROR_PROC_NOT_FOUND);
}
