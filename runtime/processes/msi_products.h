#pragma once
// What Windows Installer itself lists as installed for the machine. Its records of per-machine products
// are written by its service and only administrators can change them, unlike an uninstall entry under
// the user's hive or a per-user product, part of whose registration lies in that user's hive.
#include <string>
#include <vector>

#include "runtime/base/expected.h"

// One product as Windows Installer reports it; a property it gives no value for is empty.
struct MsiProduct {
    std::string code;     // the product code, as Windows Installer writes it: a GUID in braces
    std::string name;     // ProductName
    std::string maker;    // Publisher
    std::string version;  // VersionString
};

// Windows side (msi.dll, loaded from the system folder at the first call: nothing that never asks loads
// it). Every product installed per machine, in the order Windows Installer enumerates them. Error: why
// Windows Installer could not be asked, or where its enumeration broke off.
Expected<std::vector<MsiProduct>> machine_msi_products();
