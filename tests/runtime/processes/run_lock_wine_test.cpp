// The run lock between whole processes: a run waits for the one that holds it, gives up at its bound,
// takes over from one that was killed, and takes back a lock folder that someone else made or refuses it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "runtime/base/handle.h"
#include "runtime/processes/cmdline.h"
#include "runtime/processes/run_lock.h"
#include "runtime/security/access_rules.h"
#include "tests/harness/unix_calls.h"
#include "tests/harness/wine_test_util.h"

namespace {

namespace fs = std::filesystem;

struct Report {
    std::string state;  // "held", "busy" or "refused"
    std::optional<long> waited;
    bool abandoned = false;
    std::string why;  // what was taken back, or why the lock was refused; "-" for neither
};

// One run of the lock child: waits up to wait_ms for the lock and holds it hold_ms.
class Contender {
public:
    Contender(long wait_ms, long hold_ms) : report_(unique_temp_folder("quarn-lock") / L"report.txt") {
        const std::string exe = path_text(test_program_folder() / L"quarn_lock_child.exe");
        std::wstring cmd =
            widen(build_command_line(exe, {std::to_string(wait_ms), std::to_string(hold_ms), path_text(report_)}));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(
            CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        process_.reset(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    ~Contender() {
        if (process_ && WaitForSingleObject(process_.get(), 60000) != WAIT_OBJECT_0)
            TerminateProcess(process_.get(), 9);
    }

    Report report() const {
        Report r;
        if (!appears(report_)) {
            ADD_FAILURE() << "no report";
            return r;
        }
        const auto lines = split_lines(read_file(report_));
        if (lines.size() < 4) {
            ADD_FAILURE() << read_file(report_);
            return r;
        }
        r.state = lines[0];
        if (lines[1] != "waited=-") r.waited = std::stol(lines[1].substr(7));
        r.abandoned = lines[2] == "abandoned=1";
        r.why = lines[3].substr(lines[3].find('=') + 1);
        return r;
    }
    HANDLE process() const { return process_.get(); }

private:
    static bool appears(const fs::path& p) {
        for (int i = 0; i < 1200 && !path_exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return path_exists(p);
    }
    fs::path report_;
    OwnedHandle process_;
};

fs::path program_files() { return path_from(get_env("ProgramFiles").value_or("C:\\Program Files")); }
fs::path lock_folder() { return program_files() / widen(RUN_LOCK_FOLDER_NAME); }

}  // namespace

TEST(RunLock, ASecondRunWaitsForTheFirstOrGivesUpAtItsBound) {
    Contender first(0, 15000);
    const Report held = first.report();
    EXPECT_EQ(held.state, "held");
    EXPECT_FALSE(held.waited);
    // The folder is the setup's own, and nobody else can open the held file, whatever they ask for.
    const auto facts = access_facts_at(lock_folder());
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_TRUE(is_setup_own_access(*facts));
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
        const OwnedHandle other = own_file(CreateFileW((lock_folder() / RUN_LOCK_FILE_NAME).c_str(), access,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(other) << access;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << access;
    }

    Contender patient(60000, 0);
    Contender impatient(1000, 0);
    const Report gave_up = impatient.report();
    EXPECT_EQ(gave_up.state, "busy");
    const Report waited = patient.report();
    EXPECT_EQ(waited.state, "held");
    ASSERT_TRUE(waited.waited);
    EXPECT_GE(*waited.waited, 1000);
    EXPECT_FALSE(waited.abandoned);  // the first let go of it as it ended
    EXPECT_EQ(waited.why, "-");
}

TEST(RunLock, ARunThatWasKilledDoesNotBlockTheNext) {
    Contender killed(0, 600000);
    ASSERT_EQ(killed.report().state, "held");
    const auto start = std::chrono::steady_clock::now();
    TerminateProcess(killed.process(), 1);
    Contender next(120000, 0);
    const Report r = next.report();
    EXPECT_EQ(r.state, "held");
    EXPECT_TRUE(r.abandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Only administrators can make a folder in Program Files, so one that is not as the setup makes it was made
// by someone else: it is taken back (its owner and access list set through the held folder) and the lock is
// taken in it; what cannot be taken back, and a lock file that is not a file of its own, refuse the lock.
// Never waited on (that would hold every run back for good), and never a run without the lock. Under Wine an
// access list is the Unix permissions and an owner the Unix owner, which Wine never changes: a folder of
// another Unix account stays someone else's.
TEST(RunLock, ALockFolderSomeoneElseMadeIsTakenBackOrRefused) {
    const fs::path elsewhere = unique_temp_folder("quarn-lock-target");
    const fs::path victim = unique_temp_folder("quarn-lock-victim") / L"someone's.txt";
    write_file(victim, "someone else's");
    const fs::path folder = lock_folder();
    const fs::path file = folder / RUN_LOCK_FILE_NAME;
    const auto made = [&] { return CreateDirectoryW(folder.c_str(), nullptr) != 0; };
    struct Plant {
        const char* name;
        std::function<bool()> make;
        const char* state;  // "held" or "refused"
        const char* seen;   // part of what the run tells of it
    };
    const Plant plants[] = {
        {"a folder others may look into", made, "held", "was made by someone else"},
        {"a folder others may write to", [&] { return made() && unix_calls::chmod(folder, 0777); }, "held",
         "was made by someone else"},
        {"a folder of another account", [&] { return made() && unix_calls::chown(folder, 65534, 65534); }, "refused",
         "could not be taken back"},
        {"a link to a folder elsewhere", [&] { return unix_calls::make_link(folder, elsewhere); }, "refused",
         "is a link"},
        {"a file",
         [&] { return CloseHandle(CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)); },
         "refused", "cannot be used"},
        // What the folder held when it was taken back is someone else's too: its lock file is never written.
        // (Wine shows a link to a file as the file itself, so only a second name is planted here.)
        {"a lock file that is another name of someone's file",
         [&] { return made() && unix_calls::hard_link(file, victim); }, "refused", "the lock file"},
    };
    const auto remove_plant = [&] {
        unix_calls::remove_link(file);
        unix_calls::remove_link(folder);
        std::error_code ec;
        fs::remove_all(folder, ec);
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.name);
        remove_plant();
        ASSERT_TRUE(p.make());
        const auto start = std::chrono::steady_clock::now();
        Contender run(60000, 0);
        const Report r = run.report();
        EXPECT_EQ(r.state, p.state);
        EXPECT_NE(r.why.find(p.seen), std::string::npos) << r.why;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "it was waited on";
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made through the link";
        EXPECT_EQ(read_file(victim), "someone else's");
        if (r.state == "held") {
            const auto facts = access_facts_at(folder);
            ASSERT_TRUE(facts) << facts.error();
            EXPECT_TRUE(is_setup_own_access(*facts)) << "not taken back";
        }
    }
    // Once it is gone, a run makes the folder as its own and takes the lock.
    remove_plant();
    Contender run(60000, 0);
    const Report r = run.report();
    EXPECT_EQ(r.state, "held");
    EXPECT_EQ(r.why, "-");
    const auto facts = access_facts_at(folder);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_TRUE(is_setup_own_access(*facts));
}
