#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <memory>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/log/setup_log.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"
#include "stages/wiresock/signature_rule.h"
#include "stages/wiresock/wiresock.h"

static_assert(trust_answer::NO_SIGNATURE == TRUST_E_NOSIGNATURE);
static_assert(trust_answer::SUBJECT_FORM_UNKNOWN == TRUST_E_SUBJECT_FORM_UNKNOWN);
static_assert(trust_answer::PROVIDER_UNKNOWN == TRUST_E_PROVIDER_UNKNOWN);
static_assert(trust_answer::ACTION_UNKNOWN == TRUST_E_ACTION_UNKNOWN);
static_assert(trust_answer::BAD_DIGEST == TRUST_E_BAD_DIGEST);
static_assert(trust_answer::BAD_MESSAGE == CRYPT_E_BAD_MSG);
static_assert(trust_answer::FILE_ERROR == CRYPT_E_FILE_ERROR);
static_assert(trust_answer::EXPLICIT_DISTRUST == TRUST_E_EXPLICIT_DISTRUST);
static_assert(trust_answer::REVOKED == CERT_E_REVOKED);
static_assert(trust_answer::BAD_ALGORITHM == NTE_BAD_ALGID);

namespace {

// wintrust, found at the first check: loaded from the system folder, not imported (an import could be
// resolved from the exe's own folder, and nothing else the setup does needs it).
struct WinTrust {
    UniqueModule dll;
    decltype(&WinVerifyTrust) verify = nullptr;
    std::string error;  // why it cannot be used, when it cannot
};

const WinTrust& wintrust() {
    static const std::unique_ptr<WinTrust> loaded = [] {
        auto w = std::make_unique<WinTrust>();
        w->dll = UniqueModule(LoadLibraryExW(L"wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (w->dll)
            w->verify = reinterpret_cast<decltype(&WinVerifyTrust)>(
                reinterpret_cast<void*>(GetProcAddress(w->dll.get(), "WinVerifyTrust")));
        if (!w->verify) w->error = last_os_error_text();
        return w;
    }();
    return *loaded;
}

// The system's trust check of the file's Authenticode signature against the machine's trusted roots. It
// is asked in this process, not through a program started for it, and offline (no revocation lists, no
// retrieval from the network), so it answers at once. The file is opened first and shared with no writer
// while it is checked. nullopt, with why in `why`, when the check cannot be asked.
std::optional<std::int32_t> trust_answer_for(const std::string& binary, std::string& why) {
    const WinTrust& trust = wintrust();
    if (!trust.verify) {
        why = trust.error;
        return std::nullopt;
    }
    const std::wstring path = widen(binary);
    const OwnedHandle file = own_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        why = last_os_error_text();
        return std::nullopt;
    }
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = path.c_str();
    info.hFile = file.get();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG answer = trust.verify(no_window, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    trust.verify(no_window, &action, &data);
    return static_cast<std::int32_t>(answer);
}

}  // namespace

bool signature_test_passes(const std::string& binary) {
    std::string why;
    const auto answer = trust_answer_for(binary, why);
    if (answer && !trust_check_answered(answer)) why = os_error_text(static_cast<DWORD>(*answer));
    if (!trust_check_answered(answer))
        log_line("wiresock check: the signature of " + binary + " could not be checked (" + why +
                 "): counted as not signed");
    return signature_passes(answer);
}

WireSockDecision check_wiresock(bool under_wine) {
    if (under_wine) return wine_decision();
    CheckProbes probes;
    probes.installed_version = [] { return installed_client_version(); };
    probes.binary_present = [] { return client_binary_present(); };
    probes.signature_test = []() -> std::optional<bool> {
        const auto dir = client_install_dir();
        if (!dir) return std::nullopt;
        return signature_test_passes(join_path(*dir, "bin\\wiresock-client.exe"));
    };
    probes.log = [](const std::string& line) { log_line(line); };
    const WireSockDecision decision = decide_wiresock(probes);
    log_line(check_log_line(decision));
    return decision;
}

void run_wiresock_check(PagePost post) { post(check_script(check_wiresock(running_under_wine()))); }
