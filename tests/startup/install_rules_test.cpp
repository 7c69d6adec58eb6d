#include <gtest/gtest.h>

#include "startup/install_rules.h"

namespace {

struct ExitCase {
    const char* name;
    InstallEnd end;
    std::vector<RunResult> msi_runs;
    std::optional<RunResult> failed_run;
    int expected;
};

TEST(InstallExitCode, ReadsAsDeploymentToolsReadIt) {
    const RunResult ok = RunResult::exited(0), busy = RunResult::exited(1618), failed = RunResult::exited(1603),
                    restart = RunResult::exited(3010), restarting = RunResult::exited(1641),
                    timed_out = RunResult::timed_out("timed out after 120s (stuck / no response)");
    const std::vector<ExitCase> cases = {
        {"installed", InstallEnd::Installed, {ok, ok}, std::nullopt, 0},
        {"installed with no msiexec run at all", InstallEnd::Installed, {}, std::nullopt, 0},
        {"a run asked for a restart", InstallEnd::Installed, {ok, restart, ok}, std::nullopt, 3010},
        {"a run began a restart", InstallEnd::Installed, {restarting}, std::nullopt, 3010},
        {"an earlier failed attempt does not ask", InstallEnd::Installed, {failed, busy, ok}, std::nullopt, 0},
        {"failed", InstallEnd::Failed, {failed, failed}, failed, 1603},
        {"failed in a stage without msiexec", InstallEnd::Failed, {ok}, std::nullopt, 1603},
        {"failed at a time limit", InstallEnd::Failed, {timed_out}, timed_out, 1603},
        {"the failing stage's last run found Windows Installer busy", InstallEnd::Failed, {busy, busy}, busy, 1618},
        {"a busy run before the last one is a plain failure", InstallEnd::Failed, {busy, failed}, failed, 1603},
        {"a restart asked before a failure does not hide it", InstallEnd::Failed, {restart, failed}, failed, 1603},
        {"the run lock still held", InstallEnd::LockHeld, {}, std::nullopt, 1618},
        {"an invalid command line", InstallEnd::InvalidCommandLine, {}, std::nullopt, 1639},
    };
    for (const auto& c : cases) EXPECT_EQ(install_exit_code(c.end, c.msi_runs, c.failed_run), c.expected) << c.name;
}

TEST(InstallExitCode, EnglishPartOfABilingualMessage) {
    EXPECT_EQ(english_part("ویندوز منتظر ری\u200Cاستارت است.\nWindows needs a restart first. Restart, then run the "
                           "installer again."),
              "Windows needs a restart first. Restart, then run the installer again.");
    EXPECT_EQ(
        english_part("نصب کامل نشد:\n۱- ...\nWireSock could not be installed:\n1- Uninstall it first.\n\n2- Pause "
                     "your antivirus.\n"),
        "WireSock could not be installed: 1- Uninstall it first. 2- Pause your antivirus.");
    EXPECT_EQ(english_part("Could not unpack WireSock."), "Could not unpack WireSock.");
    EXPECT_EQ(english_part(""), "");
}

}  // namespace
