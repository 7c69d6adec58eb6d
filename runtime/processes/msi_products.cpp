// What Windows Installer itself lists as installed for the machine.
#include "runtime/processes/msi_products.h"

#include <windows.h>

#include <msi.h>

#include <memory>
#include <mutex>
#include <optional>

#include "runtime/base/handle.h"
#include "runtime/base/lock.h"
#include "runtime/text/os_error.h"
#include "runtime/text/win_text.h"

namespace {

// msi.dll is not imported: an import could be resolved from the exe's own folder, which others may write
// to, and the silent update, which never asks Windows Installer anything, would load it at its start.
struct Msi {
    UniqueModule dll;
    decltype(&MsiEnumProductsExW) enum_products = nullptr;
    decltype(&MsiGetProductInfoExW) product_info = nullptr;
    std::string error;  // why Windows Installer cannot be asked, when it cannot
};

const Msi& msi() {
    static const std::unique_ptr<Msi> loaded = [] {
        auto m = std::make_unique<Msi>();
        m->dll = UniqueModule(LoadLibraryExW(L"msi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (const HMODULE d = m->dll.get()) {
            m->enum_products = reinterpret_cast<decltype(&MsiEnumProductsExW)>(
                reinterpret_cast<void*>(GetProcAddress(d, "MsiEnumProductsExW")));
            m->product_info = reinterpret_cast<decltype(&MsiGetProductInfoExW)>(
                reinterpret_cast<void*>(GetProcAddress(d, "MsiGetProductInfoExW")));
        }
        if (!m->enum_products || !m->product_info) m->error = "msi.dll: " + last_os_error_text();
        return m;
    }();
    return *loaded;
}

// One property of a per-machine product; empty when Windows Installer has no value for it. Nothing when
// the product is no longer installed (it went while the list was read).
std::optional<std::string> property(const Msi& m, const wchar_t* code, const wchar_t* name) {
    DWORD size = 0;
    UINT rc = m.product_info(code, nullptr, MSIINSTALLCONTEXT_MACHINE, name, nullptr, &size);
    // The value can grow between asking its size and reading it: read again with the size it has now.
    for (int tries = 0; tries < 4 && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA); ++tries) {
        std::wstring value(size + 1, L'\0');
        DWORD got = size + 1;
        rc = m.product_info(code, nullptr, MSIINSTALLCONTEXT_MACHINE, name, value.data(), &got);
        if (rc == ERROR_SUCCESS) {
            value.resize(got);
            return narrow(value);
        }
        size = got;
    }
    if (rc == ERROR_UNKNOWN_PRODUCT) return std::nullopt;
    return std::string();
}

}  // namespace

Expected<std::vector<MsiProduct>> machine_msi_products() {
    const Msi& m = msi();
    if (!m.enum_products) return Expected<std::vector<MsiProduct>>::failure(m.error);
    // Windows Installer keeps the place of an enumeration between calls: one at a time in the process.
    static Lock one_at_a_time;
    std::lock_guard<Lock> lock(one_at_a_time);
    std::vector<MsiProduct> out;
    for (DWORD index = 0;; ++index) {
        wchar_t code[39] = {};
        MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
        const UINT rc =
            m.enum_products(nullptr, nullptr, MSIINSTALLCONTEXT_MACHINE, index, code, &context, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS)
            return Expected<std::vector<MsiProduct>>::failure("MsiEnumProductsExW: " + os_error_text(rc));
        auto name = property(m, code, INSTALLPROPERTY_PRODUCTNAME);
        auto maker = property(m, code, INSTALLPROPERTY_PUBLISHER);
        auto version = property(m, code, INSTALLPROPERTY_VERSIONSTRING);
        if (!name || !maker || !version) continue;
        out.push_back({narrow(code), std::move(*name), std::move(*maker), std::move(*version)});
    }
    return out;
}
