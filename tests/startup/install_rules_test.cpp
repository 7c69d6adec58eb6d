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
        {"QUARN GAME did not close", InstallEnd::AppRunning, {}, std::nullopt, 170},
        {"the Visual C++ runtime is missing", InstallEnd::MissingRuntime, {}, std::nullopt, 1157},
    };
    for (const auto& c : cases) EXPECT_EQ(install_exit_code(c.end, c.msi_runs, c.failed_run), c.expected) << c.name;
}

// A condition that passes must not read as done, as a restart, as "retry when the other installation
// ends" or as Windows Installer's "nothing to remove", nor as another condition of ours.
TEST(InstallExitCode, ConditionsThatPassHaveCodesNoToolMisreads) {
    const int read_otherwise[] = {0, 1641, 1707, 3010, 1618, 1605, 1614, 1603, 1639, 1602};
    for (const InstallEnd end : {InstallEnd::AppRunning, InstallEnd::MissingRuntime}) {
        const int code = install_exit_code(end, {RunResult::exited(3010)});
        for (const int other : read_otherwise) EXPECT_NE(code, other);
    }
    EXPECT_NE(install_exit_code(InstallEnd::AppRunning, {}), install_exit_code(InstallEnd::MissingRuntime, {}));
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

namespace {

// What reaches msiexec /x from the setup's key must be a product code and nothing more.
TEST(InstalledProducts, OnlyAProductCodeIsTaken) {
    EXPECT_TRUE(is_product_code("{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371}"));
    EXPECT_TRUE(is_product_code("{6f1d1c0a-3b7e-4f52-9a0d-2c51a7e0b371}"));
    for (const char* bad : {"", "6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371", "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B37}",
                            "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B3711}", "{6F1D1C0A 3B7E-4F52-9A0D-2C51A7E0B371}",
                            "{6F1D1C0G-3B7E-4F52-9A0D-2C51A7E0B371}", "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371} /qn",
                            "{6F1D1C0A-3B7E-4F52-9A0D-2C51A7E0B371\"}"})
        EXPECT_FALSE(is_product_code(bad)) << bad;
}

}  // namespace
