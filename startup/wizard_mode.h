#pragma once
// Wizard mode, from the prerequisite checks to the event loop. Returns the exit code when it returns.
int run_wizard();
