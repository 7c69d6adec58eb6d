// What the next start does with what a run of another version of the setup left: a record in the setup's
// key in the earlier form (the copy's path alone), in a later version's form, or damaged, keeps its copy
// and changes nothing of the installation, and no run takes the record's place, nor does a removal; a copy
// folder no record names (an earlier version's run died between making it and naming it) goes at the next
// start. The legacy clean-up's taskkill is a stand-in that ends at once.
#include <gtest/gtest.h>

#include "e2e_update_util.h"
#include "install_wine_util.h"
// After windows.h, which the helpers bring.
#include <sddl.h>
#include "runtime/files/work_folder.h"

namespace {

using namespace startup_test;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

constexpr const char* kSetupKey = "Software\\QUARN GAME Setup";

std::string journal() { return value_of(HKEY_LOCAL_MACHINE, kSetupKey, "PreviousCopy").value_or(""); }

TEST(RunRecords, ARecordOfAnotherFormKeepsItsCopyAndChangesNothing) {
    const struct {
        const char* name;
        std::string (*text)(const std::string& current, const fs::path& copy);
    } cases[] = {
        {"the earlier form, the copy's path alone",
         [](const std::string&, const fs::path& copy) { return path_text(copy); }},
        {"a later version's",
         [](const std::string& current, const fs::path&) {
             return "quarn-game run 9\n" + current.substr(current.find('\n') + 1) + "what\tcomes later\n";
         }},
        {"damaged", [](const std::string& current, const fs::path&) { return current.substr(0, current.size() / 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Planted p = plant(L"C:\\Games\\Other Record");
        const fs::path copy = update_cut_short(p);
        ASSERT_FALSE(copy.empty());
        const std::string record = c.text(journal(), copy);
        set_values(HKEY_LOCAL_MACHINE, kSetupKey, {{"PreviousCopy", record}});
        const Tree half_written = tree_of(p.folder), copied = tree_of(copy);
        const Values entry = key_values(HKEY_LOCAL_MACHINE, kNewEntry);
        const auto unchanged = [&] {
            EXPECT_EQ(journal(), record) << "the record was changed";
            EXPECT_TRUE(path_exists(copy) && tree_of(copy) == copied) << "the copy was changed";
            EXPECT_TRUE(tree_of(p.folder) == half_written) << "the installation was changed";
            EXPECT_TRUE(key_values(HKEY_LOCAL_MACHINE, kNewEntry) == entry) << "the uninstall entry was changed";
        };

        EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir="}), 0);
        const auto restore = lines_starting(log_from(5), "restore: ");
        ASSERT_EQ(restore.size(), 1u) << ::testing::PrintToString(log_from(5));
        EXPECT_TRUE(ends_with(restore[0], "and nothing is put back or removed")) << restore[0];
        unchanged();

        // No run takes the record's place: the update and the unattended install say why and change nothing.
        EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir=C:\\Games\\Other Record"}), 0);
        const auto failed = lines_starting(log_from(5), "silent update: FAILED: ");
        ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(log_from(5));
        EXPECT_TRUE(contains(failed[0], "a record of an earlier run that this setup cannot act on") &&
                    ends_with(failed[0], "; nothing was changed"))
            << failed[0];
        unchanged();
        const std::string_view tail = "; nothing was changed";
        const std::string cause = failed[0].substr(23, failed[0].size() - 23 - tail.size());
        const InstallRun install = run_setup(setup_exe(), {"--install", "--dir=C:\\Games\\Other Record"});
        EXPECT_EQ(install.code, 1603);
        EXPECT_TRUE(has_line(install.lines, "QUARN GAME: FAILED: " + cause)) << ::testing::PrintToString(install.lines);
        unchanged();
        // Nor does the removal take the installation away: the record may name it, and a copy put back later
        // would bring back what it had removed.
        const InstallRun removal = run_setup(setup_exe(), {"--uninstall"});
        EXPECT_EQ(removal.code, 1603);
        EXPECT_TRUE(has_line(removal.lines, "QUARN GAME: FAILED: " + cause + "; nothing was removed"))
            << ::testing::PrintToString(removal.lines);
        unchanged();

        remove_key(HKEY_LOCAL_MACHINE, kSetupKey);
        std::error_code ec;
        fs::remove_all(copy, ec);
    }
}

// A folder shaped as a copy, made as the setup makes one (administrators and SYSTEM only) or as anyone
// would.
fs::path plant_copy_folder(const fs::path& place, const wchar_t* hex, bool setup_own) {
    const fs::path folder = place / (std::wstring(L"QuarnGame-previous-") + hex);
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(WORK_FOLDER_SDDL, SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), setup_own ? &sa : nullptr)) << path_text(folder);
    LocalFree(sd);
    write_file(folder / L"files" / L"QUARN GAME.exe", "a copied exe");
    return folder;
}

TEST(RunRecords, ACopyFolderNoRecordNamesGoesAtTheNextStart) {
    use_prefix_local_profile();
    const fs::path temp = system_temp_folder();
    const fs::path unnamed = plant_copy_folder(temp, L"0123456789abcdef0123456789abcdef", true);
    const fs::path others = plant_copy_folder(temp, L"fedcba9876543210fedcba9876543210", false);

    EXPECT_EQ(run_program(setup_exe(), {"--update", "--dir="}), 0);
    EXPECT_FALSE(path_exists(unnamed)) << "the copy folder no record names is still there";
    EXPECT_TRUE(path_exists(others / L"files" / L"QUARN GAME.exe")) << "a folder the setup did not make was touched";
    std::error_code ec;
    fs::remove_all(others, ec);
}

}  // namespace
