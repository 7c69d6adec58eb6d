// The shipped setup started as it is in a signed-in user's session: from their Downloads folder, with an
// environment holding their own values. The setup moves to the system folder at once, and the tool its
// silent update asks (attrib, run on an old installer's hidden uninstaller after the installer: a stand-in
// that records what it was given and where the program that started it stands) gets the machine's world,
// none of the user's.
#include "startup_wine_util.h"

namespace {

// The application is handed to the desktop shell at the end: Wine's stays up while this runs.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktopShell);

using namespace startup_test;

}  // namespace

TEST(ChildWorldEndToEnd, TheSetupAndWhatItStartsLeaveTheUsersWorldBehind) {
    const fs::path downloads = use_prefix_local_profile() / L"Downloads";
    const std::string user = path_text(downloads.parent_path());
    ASSERT_TRUE(replace_system_tool("attrib", build_file("QUARN_STANDIN_TOOL")));
    write_file(L"C:\\Games\\QUARN GAME\\_uninstall.exe", "old uninstaller");
    const MachineVariable machine("QUARN_MACHINE_SET", "by an administrator");
    // What a standard user (or a program of theirs) can put in the environment the setup starts with.
    const std::pair<const char*, std::string> planted[] = {
        {"QUARN_PLANTED", "1"},
        {"PSModulePath", user + "\\Documents\\WindowsPowerShell\\Modules"},
        {"PATH", user + "\\bin;" + get_env("PATH").value_or("")},
        {"TEMP", path_text(downloads)},
        {"TMP", path_text(downloads)},
    };
    for (const auto& [name, value] : planted) ASSERT_TRUE(set_env(name, value));

    const fs::path setup = build_file("QUARN_SETUP_EXE");
    std::wstring cmd = widen(build_command_line(path_text(setup), {"--update", "--dir=C:\\Games\\QUARN GAME"}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(setup.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, downloads.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    const OwnedHandle run(pi.hProcess);
    ASSERT_EQ(WaitForSingleObject(run.get(), 180000), WAIT_OBJECT_0);

    const std::string printed = read_file(path_from(system_folder()) / L"attrib-world.txt");
    const auto world = world_of(printed);
    const auto value = [&](const char* name) { return world.contains(name) ? world.at(name) : "<unset>"; };
    const std::string sys = to_lower_full(system_folder());
    EXPECT_EQ(to_lower_full(value("PARENT-CWD")), sys) << "the setup's own current folder";
    EXPECT_EQ(to_lower_full(value("cwd")), sys);
    EXPECT_EQ(value("QUARN_PLANTED"), "<unset>");
    EXPECT_EQ(value("QUARN_MACHINE_SET"), "by an administrator");
    EXPECT_EQ(value("PATH"), system_folder() + ";" + windows_folder() + ";" + system_folder() + "\\Wbem");
    // The run's own working folder, which only administrators can use.
    const std::string work = to_lower_full(path_text(system_temp_folder() / L"QuarnGame-work-"));
    EXPECT_TRUE(starts_with(to_lower_full(value("TEMP")), work)) << value("TEMP");
    EXPECT_EQ(value("TMP"), value("TEMP"));
    for (const auto& [name, text] : world)
        EXPECT_FALSE(contains(to_lower_full(text), to_lower_full(user))) << name << "=" << text;
    EXPECT_TRUE(has_line(setup_log_messages(), "silent update: installer finished: Ok(ExitStatus(ExitStatus(0)))"))
        << ::testing::PrintToString(setup_log_messages());
}
