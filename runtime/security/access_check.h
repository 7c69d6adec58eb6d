#pragma once
// Reads who may change an object (its owner and access list) into the portable form of access_rules.h.
//
// Wine keeps no access lists on files: it makes one up from the Unix permissions, with its one account
// (always an administrator) as the owner in full control and everyone else given what the permissions
// for others allow. Under Wine that account is read as Administrators, so the checks judge what Wine
// can show: a folder others may write to on the Unix side reads as one users may change, and a file of
// another Unix account as someone else's. Setting an access list there changes the Unix permissions; an
// owner is never changed.
#include <windows.h>

#include "runtime/base/expected.h"
#include "runtime/security/access_rules.h"

// The owner and access list of the file or folder held by h (opened with READ_CONTROL). Error: the
// system's error text.
Expected<AccessFacts> access_facts(HANDLE h);
