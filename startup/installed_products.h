#pragma once
// What this setup installed besides QUARN GAME: the ProductCode of each carried package whose install
// succeeded, kept in the setup's machine key (which only administrators can write), each in a value of
// its own. A package the setup found and reused is not recorded, so a removal later leaves it; an
// installation made before the setup recorded anything keeps both.
#include <optional>
#include <string>

enum class InstalledPackage { WireSock, PacketFilter };

// After the package's install succeeded: the carried package's ProductCode is recorded, when Windows
// registers a product of that code (logged either way).
void record_installed_product(InstalledPackage package);
// The recorded ProductCode; nothing when none is (or the value is not one).
std::optional<std::string> recorded_product(InstalledPackage package);
// After the product has been removed (or was found gone).
void forget_product(InstalledPackage package);
// Whether Windows registers a product of that code (its uninstall entry, 64-bit view).
bool product_registered(const std::string& product_code);
