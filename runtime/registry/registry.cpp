// The one registry layer: opening keys, reading and writing strings and numbers.
#include "runtime/registry/registry.h"

#include "runtime/registry/registry_decode.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

// The whole value, however long: grow and ask again while Windows says the data has grown.
LONG query_raw(HKEY key, std::string_view name, DWORD& type, std::string& data) {
    const std::wstring wname = widen(name);
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    for (int tries = 0; tries < 8; ++tries) {
        data.assign(size, '\0');
        DWORD got = size;
        rc = RegQueryValueExW(key, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_SUCCESS) {
            data.resize(got);
            return rc;
        }
        if (rc != ERROR_MORE_DATA) return rc;
        size = got > size ? got : size * 2 + 2;
    }
    return ERROR_MORE_DATA;
}

}  // namespace

Expected<RegKey, LONG> open_key(HKEY parent, std::string_view path, REGSAM access) {
    HKEY k = nullptr;
    const LONG rc = RegOpenKeyExW(parent, widen(path).c_str(), 0, access, &k);
    if (rc != ERROR_SUCCESS) return Expected<RegKey, LONG>::failure(rc);
    return RegKey(k);
}

Expected<RegKey, LONG> open_key(const RegKey& parent, std::string_view path, REGSAM access) {
    return open_key(parent.get(), path, access);
}

namespace {

// Reads the raw value and decodes it; a value the decoder refuses is of an unsupported type or size.
template <class T, class Decode>
Expected<T, LONG> read_value(const RegKey& key, std::string_view name, Decode decode) {
    DWORD type = 0;
    std::string data;
    const LONG rc = query_raw(key.get(), name, type, data);
    if (rc != ERROR_SUCCESS) return Expected<T, LONG>::failure(rc);
    std::optional<T> value = decode(type, data);
    if (!value) return Expected<T, LONG>::failure(ERROR_UNSUPPORTED_TYPE);
    return std::move(*value);
}

}  // namespace

Expected<std::string, LONG> read_string(const RegKey& key, std::string_view name) {
    return read_value<std::string>(key, name, decode_registry_string);
}

Expected<std::uint32_t, LONG> read_dword(const RegKey& key, std::string_view name) {
    return read_value<std::uint32_t>(key, name, decode_registry_dword);
}

LONG set_string(const RegKey& key, std::string_view name, std::string_view text) {
    const std::string data = encode_registry_string(text);
    return RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

LONG delete_value(const RegKey& key, std::string_view name) { return RegDeleteValueW(key.get(), widen(name).c_str()); }

LONG delete_tree(HKEY parent, std::string_view path) {
    // Given a subkey name, RegDeleteTreeW removes the key itself along with everything below it.
    return RegDeleteTreeW(parent, widen(path).c_str());
}

std::vector<Expected<std::string, LONG>> list_subkeys(const RegKey& key) {
    std::vector<Expected<std::string, LONG>> out;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // key names are at most 255 characters
        DWORD len = 256;
        const LONG rc = RegEnumKeyExW(key.get(), index, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            out.push_back(Expected<std::string, LONG>::failure(rc));
            if (index > 100000) break;  // a key that keeps failing must not loop for ever
            continue;
        }
        const std::wstring_view w(name, len);
        const std::string text = narrow(w);
        // A name holding unpaired surrogates is not valid text.
        if (contains(text, "\xEF\xBF\xBD") && widen(text) != w) {
            out.push_back(Expected<std::string, LONG>::failure(ERROR_NO_UNICODE_TRANSLATION));
            continue;
        }
        out.push_back(text);
    }
    return out;
}
