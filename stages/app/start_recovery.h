#pragma once
// What a start does, under the run lock and before anything else, with what a run before it left in the
// setup's key: a run that ended before it was done (it crashed, was ended, or the power went) is taken up
// by the runner and finished or undone as it would have been; a record this setup cannot act on (the
// earliest form, a later version's, a damaged one) is kept with its copy and nothing of that installation is
// changed. Then every copy folder that no record names goes. Logs what it found and did.
#include <optional>
#include <string>

void recover_previous_installation();
// Why no new run may take the journal's place (a copy an earlier run could not put back yet, a live run,
// a record this setup cannot act on); nothing when none stands in the way. A journal left only to go is
// finished now.
std::optional<std::string> journal_in_the_way();
