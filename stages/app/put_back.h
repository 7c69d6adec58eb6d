#pragma once
// Putting an installation back as its copy holds it: the folder (or, when the run made it, its removal) and
// then the uninstall entry. It goes through held folders only: a link in the installation (one made while
// the installer ran, or since) is removed as a link, never gone through. A put back cut short is put back
// again from where it stopped: a file already moved back is no longer in the copy.
#include <string>

#include "runtime/base/expected.h"
#include "stages/app/run_state.h"

// Needs the trusted copy (hold_trusted_copy) and, when the folder existed, the installation held. Error:
// the first thing that could not be put back; the rest is still tried.
Status<std::string> put_back(RunState& state);
