#pragma once
#include <optional>
#include <string>

// Wizard mode, from the prerequisite checks to the event loop. Returns the exit code when it returns.
// Given why the run lock was refused (the page's text), the page opens on its failure view with it, and
// every job it asks for but saving the log answers with that failure again: nothing runs without the lock.
int run_wizard(const std::optional<std::string>& lock_refused = std::nullopt);
