#include "stages/app/entry_copy.h"

#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"
#include "stages/app/uninstall_entries.h"

namespace {

using Values = std::vector<EntryValue>;

Expected<Values, LONG> read_values(const RegKey& key) {
    Values values;
    for (DWORD i = 0;; ++i) {
        std::wstring name(16384, L'\0');
        DWORD name_len = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        LONG rc = RegEnumValueW(key.get(), i, name.data(), &name_len, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) return values;
        if (rc != ERROR_SUCCESS) return Expected<Values, LONG>::failure(rc);
        std::string data(size, '\0');
        name_len = static_cast<DWORD>(name.size());
        rc = RegEnumValueW(key.get(), i, name.data(), &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size);
        if (rc != ERROR_SUCCESS) return Expected<Values, LONG>::failure(rc);
        data.resize(size);
        values.push_back({narrow(std::wstring_view(name.data(), name_len)), type, std::move(data)});
    }
}

}  // namespace

Expected<std::optional<Values>, LONG> read_uninstall_entry() {
    using Read = Expected<std::optional<Values>, LONG>;
    auto key = open_key(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY, KEY_QUERY_VALUE);
    if (!key) return std::optional<Values>();
    auto values = read_values(*key);
    if (!values) return Read::failure(values.error());
    return std::optional<Values>(std::move(*values));
}

LONG write_uninstall_entry(const std::optional<Values>& values) {
    if (!values) {
        const LONG rc = delete_tree(HKEY_LOCAL_MACHINE, CURRENT_UNINSTALL_KEY);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(CURRENT_UNINSTALL_KEY).c_str(), 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const RegKey key(raw);
    if (auto now = read_values(key))
        for (const EntryValue& v : *now) RegDeleteValueW(key.get(), widen(v.name).c_str());
    for (const EntryValue& v : *values) {
        rc = RegSetValueExW(key.get(), widen(v.name).c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size()));
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}
