#pragma once
// Windows Installer's own records of a product installed per machine, in the keys its service writes
// and msi.dll reads back (MsiEnumProductsEx, MsiGetProductInfoEx), with its uninstall entry beside them.
// The stand-in msiexec writes them for what it "installs" and erases them on /x; tests write them for a
// product that is to be in place without a package of its own. Win32 only: the stand-in tools use it too.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace installer_records {

// The client the stand-in msiexec "installs".
inline constexpr const wchar_t* STANDIN_CLIENT_CODE = L"{51A2D0C4-7E3B-4F19-8C6D-0B9E2A4F7C13}";

inline constexpr const wchar_t* UNINSTALL = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Windows Installer names its keys by the code's "packed" form: the first three groups reversed, the
// bytes of the last two with their two digits swapped. Empty for a text that is not a braced GUID.
inline std::wstring packed(const std::wstring& code) {
    if (code.size() != 38 || code.front() != L'{' || code.back() != L'}') return {};
    std::wstring hex;
    for (wchar_t c : code.substr(1, 36))
        if (c != L'-') hex.push_back(c);
    if (hex.size() != 32) return {};
    std::wstring out;
    for (auto [from, n] : {std::pair{0, 8}, std::pair{8, 4}, std::pair{12, 4}})
        for (int i = n - 1; i >= 0; --i) out.push_back(hex[from + i]);
    for (std::size_t i = 16; i < 32; i += 2) out += {hex[i + 1], hex[i]};
    return out;
}

inline std::wstring classes_key(const std::wstring& code) {
    return L"SOFTWARE\\Classes\\Installer\\Products\\" + packed(code);
}
inline std::wstring user_data_key(const std::wstring& code) {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" + packed(code);
}

inline void set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Sets values under HKLM\path, made if missing.
inline bool set_values(const std::wstring& path,
                       std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& [name, value] : values) set_text(key, name, value);
    RegCloseKey(key);
    return true;
}

// The product as Windows Installer lists it once installed per machine, and its uninstall entry.
inline bool record_product(const std::wstring& code, const std::wstring& name, const std::wstring& maker,
                           const std::wstring& version) {
    if (packed(code).empty()) return false;
    return set_values(classes_key(code), {{L"ProductName", name}}) &&
           set_values(user_data_key(code) + L"\\InstallProperties",
                      {{L"LocalPackage", L"C:\\Windows\\Installer\\" + packed(code) + L".msi"},
                       {L"DisplayName", name},
                       {L"DisplayVersion", version},
                       {L"Publisher", maker}}) &&
           set_values(UNINSTALL + code, {{L"DisplayName", name}, {L"DisplayVersion", version}, {L"Publisher", maker}});
}

// The version Windows Installer reports for a product already recorded (or installed by a package).
inline bool record_version(const std::wstring& code, const std::wstring& version) {
    return !packed(code).empty() &&
           set_values(user_data_key(code) + L"\\InstallProperties", {{L"DisplayVersion", version}});
}

inline void erase_key(const std::wstring& path) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

// The product gone, as after its removal.
inline void erase_product(const std::wstring& code) {
    if (!packed(code).empty()) {
        erase_key(classes_key(code));
        erase_key(user_data_key(code));
    }
    erase_key(UNINSTALL + code);
}

}  // namespace installer_records
