// Starting child programs: captured output, exit codes, start failures, and time limits that end a
// program together with everything it started.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "runtime/environment/env.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/cmdline.h"
#include "runtime/processes/process.h"
#include "runtime/text/os_error.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateSetupLog("quarn-process"));

std::string child() { return path_text(test_program_folder() / L"quarn_test_child.exe"); }
constexpr std::chrono::minutes kGenerous{5};

// The folder first on PATH for the scope.
struct EnvScopePath {
    explicit EnvScopePath(const std::string& folder) : old(get_env("PATH").value_or("")) {
        set_env("PATH", folder + ";" + old);
    }
    ~EnvScopePath() { set_env("PATH", old); }
    std::string old;
};

// The two processes of a "hang" or "leave" run of the child (itself and the copy it started), opened
// as soon as the child has named them.
struct Pair {
    OwnedHandle program, copy;
};

Pair open_pair(const std::filesystem::path& ids_file) {
    Pair pair;
    for (int i = 0; i < 400; ++i) {
        unsigned long program = 0, copy = 0;
        if (std::istringstream(read_file(ids_file)) >> program >> copy) {
            pair.program.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, program));
            pair.copy.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, copy));
            return pair;
        }
        Sleep(50);
    }
    ADD_FAILURE() << "the child never named its processes";
    return pair;
}

// Gone, or going: a job that ends with its run is ended as the run returns.
bool ends(const OwnedHandle& process) { return WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0; }

}  // namespace

TEST(Process, CapturedRunsReturnStandardOutputAndTheExitCode) {
    auto printed = run_captured(child(), {"print", "sing-box version 1.8.0"}, kGenerous);
    ASSERT_TRUE(printed.has_value()) << printed.error();
    EXPECT_EQ(printed->output, "sing-box version 1.8.0");
    EXPECT_EQ(printed->exit_code, 0);

    auto failed = run_captured(child(), {"exit", "3"}, kGenerous);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exit_code, 3);
    EXPECT_EQ(failed->output, "");

    // A system tool by full path, with an argument holding spaces.
    auto echoed = run_captured(path_text(system_tool_path("cmd")), {"/c", "echo QUARN GAME.exe"}, kGenerous);
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_TRUE(contains(echoed->output, "QUARN GAME.exe")) << echoed->output;
}

TEST(Process, StartFailuresCarryTheSystemErrorText) {
    for (const char* program : {"C:\\no such folder\\tool.exe", "quarn-no-such-tool"}) {
        auto r = run_captured(program, {"version"}, kGenerous);
        ASSERT_FALSE(r.has_value()) << program;
        EXPECT_TRUE(contains(r.error(), "(os error 2)") || contains(r.error(), "(os error 3)")) << r.error();
    }
    auto waited = run_and_wait(child(), {"exit", "1603"}, kGenerous);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(*waited, 1603);
}

// A bare name is a tool of the system folder only, never a program of that name beside the setup (its
// Downloads folder), in its current folder or on the user's PATH, where the system's own lookup looks first.
TEST(Process, BareNamesAreSystemToolsOnly) {
    // Beside this test program, and on its PATH.
    EnvScopePath on_path(path_text(test_program_folder()));
    auto planted = run_captured("quarn_test_child", {"exit", "7"}, kGenerous);
    EXPECT_FALSE(planted.has_value()) << "the program beside the caller ran";
    auto echoed = run_captured("cmd.exe", {"/c", "echo from the system folder"}, kGenerous);
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_TRUE(contains(echoed->output, "from the system folder")) << echoed->output;
}

// Every way a program is waited for, with a program that never ends or one that ends but leaves a copy
// of itself running: at the limit the whole tree is ended; a tool's copy never outlives the run (it
// may hold the output the run waits for), while an installer's may.
TEST(Process, TimeLimitsEndEverythingAProgramStarted) {
    // Long enough for the child to start its copy and name both on a loaded machine.
    const std::chrono::seconds limit{8};
    const std::string timed_out = "timed out after 8s (stuck / no response)";
    struct Case {
        const char* name;
        std::function<std::string(const std::string& ids)> run;  // the outcome: "exit N" or the error
        std::string outcome;
        bool copy_outlives;
    };
    const auto tool = [&](bool capture, const char* mode) {
        return [=](const std::string& ids) {
            if (capture) {
                auto r = run_captured(child(), {mode, ids}, limit);
                return r ? "exit " + std::to_string(r->exit_code) : r.error();
            }
            auto r = run_and_wait(child(), {mode, ids}, limit);
            return r ? "exit " + std::to_string(*r) : r.error();
        };
    };
    const auto installer = [&](const char* mode) {
        return [=](const std::string& ids) {
            auto started =
                spawn_raw(child(), quote_windows_arg(child()) + " " + mode + " " + quote_windows_arg(ids), 0);
            if (!started) return started.error();
            const RunResult r = wait_within(*started, limit, std::chrono::milliseconds(100));
            return r.exit_code ? "exit " + std::to_string(*r.exit_code) : r.error;
        };
    };
    // The installer's end cannot be waited for (its handle lacks the right): it is ended, not left running.
    const auto unwaitable = [&](const std::string& ids) {
        auto started = spawn_raw(child(), quote_windows_arg(child()) + " hang " + quote_windows_arg(ids), 0);
        if (!started) return started.error();
        for (int i = 0; i < 400 && read_file(path_from(ids)).empty(); ++i) Sleep(50);  // both are running
        HANDLE blind = nullptr;
        DuplicateHandle(GetCurrentProcess(), started->process.get(), GetCurrentProcess(), &blind,
                        PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
        started->process.reset(blind);
        return wait_within(*started, limit).error;
    };
    const Case cases[] = {
        {"captured, never ends", tool(true, "hang"), timed_out, false},
        {"installer, its end cannot be waited for", unwaitable, os_error_text(ERROR_ACCESS_DENIED), false},
        {"captured, its copy holds the output", tool(true, "leave"), timed_out, false},
        {"waited, never ends", tool(false, "hang"), timed_out, false},
        {"waited, leaves a copy behind", tool(false, "leave"), "exit 0", false},
        {"installer, never ends", installer("hang"), timed_out, false},
        {"installer, leaves a copy behind", installer("leave"), "exit 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ids = unique_temp_folder("quarn-ids") / L"ids.txt";
        std::string outcome;
        const auto start = std::chrono::steady_clock::now();
        std::thread run([&] { outcome = c.run(path_text(ids)); });
        const Pair pair = open_pair(ids);
        run.join();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome, c.outcome);
        ASSERT_TRUE(pair.program && pair.copy);
        EXPECT_TRUE(ends(pair.program));
        if (c.copy_outlives) {
            EXPECT_EQ(WaitForSingleObject(pair.copy.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
            TerminateProcess(pair.copy.get(), 0);
        } else {
            EXPECT_TRUE(ends(pair.copy));
        }
        if (c.outcome == timed_out) {
            EXPECT_GE(took, limit);
            EXPECT_LT(took, limit + std::chrono::seconds(30));
        }
    }
    // A tool's time-out is logged under its name; an installer's is its caller's to log. An installer that
    // ended by itself has what it left let go, by name.
    const auto lines = lines_starting(log_messages(read_file(setup_log_path())), "quarn_test_child: ");
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              std::vector<std::string>(3, "quarn_test_child: " + timed_out + ", ended with everything it started"));
    EXPECT_TRUE(starts_with(lines[3],
                            "quarn_test_child: ended, leaving 1 program(s) of its own running: "
                            "quarn_test_child.exe (pid "))
        << lines[3];
    EXPECT_TRUE(ends_with(lines[3], "); let go")) << lines[3];
}

// The setup ended from outside (a crash, End task) while an installer runs: the installer and what it
// started end with it, also a program that asked to leave the installer's job.
TEST(Process, NoInstallerOutlivesTheSetup) {
    const auto ids = unique_temp_folder("quarn-ids") / L"ids.txt";
    const std::string starter = path_text(test_program_folder() / L"quarn_spawn_child.exe");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = widen(quote_windows_arg(starter) + " " + quote_windows_arg(child()) + " escape " +
                             quote_windows_arg(path_text(ids)));
    ASSERT_TRUE(
        CreateProcessW(widen(starter).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    const OwnedHandle setup(pi.hProcess);
    const Pair pair = open_pair(ids);
    ASSERT_TRUE(pair.program && pair.copy);
    EXPECT_TRUE(ends_with(read_file(ids), " 0")) << "a program of the installer left its job";
    EXPECT_EQ(WaitForSingleObject(pair.program.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    TerminateProcess(setup.get(), 1);
    EXPECT_TRUE(ends(pair.program)) << "the installer outlived the setup";
    EXPECT_TRUE(ends(pair.copy)) << "what the installer started outlived the setup";
    TerminateProcess(pair.program.get(), 0);
    TerminateProcess(pair.copy.get(), 0);
}

// The elevated setup runs in a signed-in user's session, from their folder, with an environment built
// from their values: none of it reaches what the setup starts. Every way a program is started gets the
// machine's own variables, the system folders as its search path, the run's working folder as its
// temporary folder (one that outlives the run, the machine's own), and the system folder as its current one.
TEST(Process, ChildrenGetTheMachinesWorldNotTheUsers) {
    const std::string machine_name = "QUARN_MACHINE_" + std::to_string(GetCurrentProcessId());
    const MachineVariable machine(machine_name, "set by an administrator");
    const auto user = unique_temp_folder("quarn-user-world");
    const std::string user_text = path_text(user);
    const auto old_path = get_env("PATH").value_or("");
    const std::pair<const char*, std::string> planted[] = {
        {"QUARN_PLANTED", "1"},
        {"PSModulePath", user_text + "\\Documents\\WindowsPowerShell\\Modules"},
        {"PATH", user_text + "\\bin;" + old_path},
        {"TEMP", user_text},
        {"TMP", user_text},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : planted) {
        saved.emplace_back(name, get_env(name));
        ASSERT_TRUE(set_env(name, value));
    }
    wchar_t own_cwd[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH + 1, own_cwd);
    ASSERT_TRUE(SetCurrentDirectoryW(user.c_str()));

    const auto work = work_folder();
    ASSERT_TRUE(work.has_value()) << work.error();
    const auto file = [&](const char* name) { return path_text(user / widen(name)); };
    struct Case {
        const char* how;
        std::function<std::string()> world;  // what the child printed
        std::string temp;
    };
    const auto from_file = [](const std::string& f) {
        for (int i = 0; i < 200 && read_file(path_from(f)).empty(); ++i) Sleep(50);
        return read_file(path_from(f));
    };
    const Case cases[] = {
        {"captured",
         [&] {
             auto r = run_captured(child(), {"world", "-"}, kGenerous);
             return r ? r->output : r.error();
         },
         *work},
        {"waited",
         [&] {
             (void)run_and_wait(child(), {"world", file("waited.txt")}, kGenerous);
             return from_file(file("waited.txt"));
         },
         *work},
        {"installer",
         [&] {
             auto started = spawn_raw(child(), quote_windows_arg(child()) + " world " + file("installer.txt"), 0);
             if (started) (void)wait_within(*started, kGenerous);
             return from_file(file("installer.txt"));
         },
         *work},
    };
    const std::string sys = system_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string printed = c.world();
        const auto world = world_of(printed);
        EXPECT_EQ(to_lower_full(world.contains("cwd") ? world.at("cwd") : ""), to_lower_full(sys)) << printed;
        EXPECT_FALSE(world.contains("QUARN_PLANTED")) << printed;
        EXPECT_EQ(world.contains(machine_name) ? world.at(machine_name) : "", "set by an administrator");
        EXPECT_EQ(world.contains("PATH") ? world.at("PATH") : "", sys + ";" + windows_folder() + ";" + sys + "\\Wbem");
        EXPECT_EQ(to_lower_full(world.contains("TEMP") ? world.at("TEMP") : ""), to_lower_full(c.temp));
        EXPECT_EQ(to_lower_full(world.contains("TMP") ? world.at("TMP") : ""), to_lower_full(c.temp));
        EXPECT_EQ(to_lower_full(world.contains("SYSTEMROOT") ? world.at("SYSTEMROOT") : ""),
                  to_lower_full(windows_folder()));
        EXPECT_EQ(to_lower_full(world.contains("WINDIR") ? world.at("WINDIR") : ""), to_lower_full(windows_folder()));
        EXPECT_EQ(to_lower_full(world.contains("COMSPEC") ? world.at("COMSPEC") : ""),
                  to_lower_full(sys + "\\cmd.exe"));
        // Nothing the user planted, under any name.
        for (const auto& [name, value] : world)
            EXPECT_FALSE(contains(to_lower_full(value), to_lower_full(user_text))) << name << "=" << value;
    }
    SetCurrentDirectoryW(own_cwd);
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

// With the machine's temporary folders unusable there is no working folder: a child then gets the
// machine's own temporary folder, and the log says so under the program's name.
TEST(Process, WithoutAWorkingFolderAChildGetsTheMachinesTemporaryFolder) {
    end_work_folder();
    std::string printed;
    {
        NoWorkingFolderPossible blocked;
        auto r = run_captured(child(), {"world", "-"}, kGenerous);
        ASSERT_TRUE(r.has_value()) << r.error();
        printed = r->output;
        end_work_folder();
    }
    const auto world = world_of(printed);
    const std::string machine_temp = windows_folder() + "\\temp";
    EXPECT_EQ(to_lower_full(world.contains("TEMP") ? world.at("TEMP") : ""), to_lower_full(machine_temp)) << printed;
    EXPECT_EQ(to_lower_full(world.contains("TMP") ? world.at("TMP") : ""), to_lower_full(machine_temp)) << printed;
    const auto lines = lines_starting(log_messages(read_file(setup_log_path())), "quarn_test_child: the run's");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(to_lower_full(lines[0]),
              to_lower_full("quarn_test_child: the run's working folder cannot be had (" +
                            os_error_text(ERROR_PATH_NOT_FOUND) + "): its TEMP and TMP are the machine's own, " +
                            machine_temp));
}

// A polled wait sees the program's end as it happens, not at the next look: with an interval far longer
// than the program runs, the wait returns with its exit code after the one look at the start.
TEST(Process, APolledWaitEndsWithTheProgramNotAtTheNextLook) {
    auto started = spawn_raw(child(), quote_windows_arg(child()) + " sleep 1500", 0);
    ASSERT_TRUE(started.has_value()) << started.error();
    int looks = 0;
    const RunResult r = wait_within(*started, std::chrono::hours(2), std::chrono::hours(1), [&](float) { ++looks; });
    ASSERT_TRUE(r.exit_code.has_value()) << r.error;
    EXPECT_EQ(*r.exit_code, 0);
    EXPECT_EQ(looks, 1);
}
