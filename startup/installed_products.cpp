#include "startup/installed_products.h"

#include <windows.h>

#include "runtime/log/setup_log.h"
#include "runtime/payloads/payloads.h"
#include "runtime/registry/registry.h"
#include "runtime/text/win_text.h"
#include "startup/install_rules.h"

namespace {

constexpr const char* SETUP_KEY = "Software\\QUARN GAME Setup";
constexpr const char* UNINSTALL_ROOT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

const char* value_name(InstalledPackage package) {
    return package == InstalledPackage::WireSock ? "WireSockProductCode" : "PacketFilterProductCode";
}

PayloadId payload_of(InstalledPackage package) {
    return package == InstalledPackage::WireSock ? PayloadId::WireSockMsi : PayloadId::PacketFilterMsi;
}

const char* log_prefix(InstalledPackage package) {
    return package == InstalledPackage::WireSock ? "wiresock: " : "packet filter: ";
}

}  // namespace

bool product_registered(const std::string& product_code) {
    return static_cast<bool>(open_key(HKEY_LOCAL_MACHINE, UNINSTALL_ROOT + product_code, KEY_READ));
}

void record_installed_product(InstalledPackage package) {
    const std::string code = payload_product_code(payload_of(package));
    const std::string prefix = log_prefix(package);
    if (!is_product_code(code) || !product_registered(code)) {
        log_line(prefix + "the carried package's product " + code + " is not registered; nothing recorded");
        return;
    }
    HKEY raw = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(SETUP_KEY).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &raw, nullptr);
    if (rc == ERROR_SUCCESS) {
        const RegKey key(raw);
        rc = set_string(key, value_name(package), code);
        if (rc == ERROR_SUCCESS) RegFlushKey(key.get());
    }
    log_line(prefix + "recorded as installed by this setup (" + code + ")" +
             (rc == ERROR_SUCCESS ? "" : ": not written (error " + std::to_string(rc) + ")"));
}

std::optional<std::string> recorded_product(InstalledPackage package) {
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto code = read_string(*key, value_name(package));
    if (!code || !is_product_code(*code)) return std::nullopt;
    return std::move(*code);
}

void forget_product(InstalledPackage package) {
    auto key = open_key(HKEY_LOCAL_MACHINE, SETUP_KEY, KEY_SET_VALUE);
    if (!key) return;
    delete_value(*key, value_name(package));
    RegFlushKey(key->get());
}
