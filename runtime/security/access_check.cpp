// Reads who may change an object (its owner and access list) into the portable form of access_rules.h.
#include "runtime/security/access_check.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string_view>

#include "runtime/base/handle.h"
#include "runtime/text/os_error.h"
#include "runtime/text/win_text.h"

namespace {

// NT SERVICE\TrustedInstaller: a service SID, which IsWellKnownSid does not know.
constexpr std::wstring_view TRUSTED_INSTALLER_SID = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Under Wine, its one account, the process's own user; nothing elsewhere (see the header).
const std::string& wine_account() {
    static const std::string account = [] {
        std::string text;
        // Wine itself, whatever a test build plays: only Wine's files carry no access lists.
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return text;
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return text;
        const OwnedHandle token(raw);
        alignas(TOKEN_USER) unsigned char buffer[256];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            const LocalMemory owned(sid);
            text = narrow(sid);
        }
        return text;
    }();
    return account;
}

Trustee trustee_of(PSID sid) {
    if (!sid || !IsValidSid(sid)) return Trustee::Other;
    if (IsWellKnownSid(sid, WinLocalSystemSid)) return Trustee::System;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Trustee::Administrators;
    if (IsWellKnownSid(sid, WinCreatorOwnerSid)) return Trustee::CreatorOwner;
    wchar_t* raw = nullptr;
    if (!ConvertSidToStringSidW(sid, &raw)) return Trustee::Other;
    const LocalMemory text(raw);
    if (TRUSTED_INSTALLER_SID == raw) return Trustee::TrustedInstaller;
    if (!wine_account().empty() && narrow(raw) == wine_account()) return Trustee::Administrators;
    return Trustee::Other;
}

}  // namespace

Expected<AccessFacts> access_facts(HANDLE h) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                     nullptr, &dacl, nullptr, &raw);
    if (rc != ERROR_SUCCESS) return Expected<AccessFacts>::failure(os_error_text(rc));
    const LocalMemory descriptor(raw);
    AccessFacts facts;
    facts.owner = trustee_of(owner);
    facts.has_list = dacl != nullptr;
    if (!dacl) return facts;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return Expected<AccessFacts>::failure(last_os_error_text());
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        AccessEntry e;
        e.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            e.mask = allowed->Mask;
            e.who = trustee_of(const_cast<DWORD*>(&allowed->SidStart));
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                   header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
                   header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE) {
            e.allow = false;
        } else {
            // A kind of entry not read here (object, callback, conditional): taken as granting anyone
            // everything, so that nothing unread is trusted.
            e.mask = ~std::uint32_t{0};
        }
        facts.entries.push_back(e);
    }
    return facts;
}
