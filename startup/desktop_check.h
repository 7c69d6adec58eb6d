#pragma once
// Whether anybody can see a window this process makes. A deployment tool runs the setup as SYSTEM in
// session 0, on a window station nobody looks at: a wizard there would wait for a click that never comes,
// until the tool's own time limit ends the job without a word.
#include <optional>
#include <string>

// Why no one can see a window here ("session 0", "the window station ... is not visible"); nothing when
// someone can. The test build may answer for the machine (QUARN_TEST_DESKTOP: session0 or invisible).
std::optional<std::string> unseen_desktop();
