#pragma once
// The journal of a run in the setup's machine key, HKLM\Software\QUARN GAME Setup, value "PreviousCopy":
// only administrators can write there, so what it says of a run is the setup's own. The key also keeps
// what else the setup records (the packages it installed); the journal's value is there only while a run's is.
#include <optional>
#include <string>

#include "runtime/base/expected.h"
#include "stages/app/run_record.h"

// One value, written whole and flushed before the run goes on: a crash leaves the write before or this one,
// never half of it. Error: the key could not be written.
Status<std::string> save_journal(const RunRecord& run);
// The journal goes, and the key with it when nothing else is in it. Flushed too.
Status<std::string> clear_journal();
// The journal as the key holds it; nothing when there is none. A value that is no text reads as a text that
// no form of record is.
std::optional<std::string> journal_text();
