#pragma once
// The application's uninstall entry as the copy keeps it: every value with its own type and bytes, read
// before the run and written back exactly after a failed one.
#include <windows.h>

#include <optional>
#include <vector>

#include "runtime/base/expected.h"
#include "stages/app/restore_plan.h"

// The entry's values; nothing when there is no entry. Error: the system's code.
Expected<std::optional<std::vector<EntryValue>>, LONG> read_uninstall_entry();
// The entry made to hold exactly these values (whatever a failed run added goes), or, with nothing, gone.
LONG write_uninstall_entry(const std::optional<std::vector<EntryValue>>& values);
