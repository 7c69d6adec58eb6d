/*
 * Keeps the journal as one string value in a key under HKEY_LOCAL_MACHINE. save_journal replaces
 * the whole text each time, journal_text hands it back undecoded, and clear_journal removes the
 * value, then the key if that leaves it empty. Saving and clearing both flush the registry, so
 * that the journal on disk keeps up with the run.
 */
#include "stages/app/setup_key.h"

#include <windows.h>

#include "runtime/environment/outside.h"
#include "runtime/registry/registry.h"
#include "runtime/text/os_error.h"
#include "runtime/text/win_text.h"

namespace {

constexpr const char* SETUP_KEY = "Software\\QUARN GAME Setup";
constexpr const char* RUN_VALUE = "PreviousCopy";

Status<std::string> key_failure(LONG rc) {
    return Status<std::string>::failure("the setup's key: " + os_error_text(static_cast<DWORD>(rc)));
}

}  // namespace

Status<std::string> save_journal(const RunRecord& run) {
    end_here_in_test("before journal");
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(SETUP_KEY).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                              nullptr);
    if (rc == ERROR_SUCCESS) {
        const RegKey key(raw);
        rc = set_string(key, RUN_VALUE, encode_run_record(run));
        // RegFlushKey returns once the data is on disk; without it a power cut could lose a step
        // already begun.
        if (rc == ERROR_SUCCESS) rc = RegFlushKey(key.get());
    }
    if (rc != ERROR_SUCCESS) return key_failure(rc);
    end_here_in_test("after journal");
    return {};
}

Status<std::string> clear_journal() {
    end_here_in_test("before journal");
    if (auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_SET_VALUE | KEY_QUERY_VALUE)) {
        const LONG rc = delete_value(*key, RUN_VALUE);
        // A value that is already gone counts as cleared, so clearing can be repeated.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return key_failure(rc);
        DWORD subkeys = 0, values = 0;
        if (RegQueryInfoKeyW(key->get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            subkeys == 0 && values == 0) {
            key->reset();
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, widen(SETUP_KEY).c_str());
        }
    }
    // Flushed through the parent, since the setup's own key may just have been deleted.
    if (auto software = open_key(HKEY_LOCAL_MACHINE, "Software", KEY_QUERY_VALUE)) RegFlushKey(software->get());
    end_here_in_test("after journal");
    return {};
}

std::optional<std::string> journal_text() {
    // The start's one registry read when no run left anything.
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto text = read_string(*key, RUN_VALUE);
    // Only a missing value means no journal; another read error gives an empty text, so the caller
    // still learns that something is there.
    if (!text) return text.error() == ERROR_FILE_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    return std::move(*text);
}
