#pragma once
// The unattended removal (--uninstall): QUARN GAME by its kept uninstaller, then WireSock and the driver
// each only when this setup installed it (and not with --keep-vpn); each step told in the setup log and on
// a console, and the exit code deployment tools read, as the unattended install gives it.
#include "startup/args.h"

// With the run lock held and the setup log open: the whole removal; its exit code.
int run_uninstall(const start_mode::Uninstall& options);
