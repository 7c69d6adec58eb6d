#pragma once
// The unattended install (--install): the wizard's stages in the wizard's order and with its rules,
// without a window; each stage's outcome told in the setup log and on a console, and an exit code that
// deployment tools and package managers read.
#include <optional>
#include <string>

#include "startup/args.h"

// --help, or an invalid command line: the usage (after the reason) on the console; 0 or 1639.
int show_usage(const StartMode& mode);
// The wizard where no one would see it (why: unseen_desktop's answer): one line in the skipped-runs log
// and on the console; 1639.
int wizard_not_shown(const std::string& why);
// With the setup log open: a --log= file that could not be used, said in the log and on the console.
void report_log_file();
// Another setup still held the run lock after the wait, or the lock was refused (why): one console line; 1618.
int install_not_run(const std::optional<std::string>& refused);
// With the run lock held and the setup log open: the whole install; its exit code.
int run_install(const start_mode::Install& install);
