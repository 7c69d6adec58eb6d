// The run lock between whole processes: a run waits for the one that holds it, gives up at its bound,
// takes over from one that was killed, and never trusts an object that someone else put under its name.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "runtime/cmdline.h"
#include "runtime/handle.h"
#include "runtime/run_lock.h"
#include "tests/harness/wine_test_util.h"

namespace {

struct Report {
    std::string state;  // "held" or "busy"
    std::optional<long> waited;
    bool abandoned = false;
    std::string squatter;  // "-" for none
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

    // Once a first try has not got the lock.
    void wait_until_tried() const { ASSERT_TRUE(appears(report_.wstring() + L".tried")); }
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
        r.squatter = lines[3].substr(9);
        return r;
    }
    HANDLE process() const { return process_.get(); }

private:
    static bool appears(const std::filesystem::path& p) {
        for (int i = 0; i < 1200 && !path_exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return path_exists(p);
    }
    std::filesystem::path report_;
    OwnedHandle process_;
};

std::string descriptor_text(HANDLE object) {
    void* sd = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return "unreadable";
    LocalMemory owned(sd);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return "unconvertible";
    LocalMemory owned_text(text);
    return narrow(text);
}

}  // namespace

TEST(RunLock, ASecondRunWaitsForTheFirstOrGivesUpAtItsBound) {
    Contender first(0, 15000);
    const Report held = first.report();
    EXPECT_EQ(held.state, "held");
    EXPECT_FALSE(held.waited);
    // The lock object lets administrators and SYSTEM in, no one else.
    OwnedHandle lock(OpenMutexW(READ_CONTROL, FALSE, RUN_LOCK_NAME));
    ASSERT_TRUE(lock);
    EXPECT_EQ(descriptor_text(lock.get()), "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    lock.reset();

    Contender patient(60000, 0);
    Contender impatient(1000, 0);
    const Report gave_up = impatient.report();
    EXPECT_EQ(gave_up.state, "busy");
    const Report waited = patient.report();
    EXPECT_EQ(waited.state, "held");
    ASSERT_TRUE(waited.waited);
    EXPECT_GE(*waited.waited, 1000);
    EXPECT_FALSE(waited.abandoned);  // the first let go of it as it ended
    EXPECT_EQ(waited.squatter, "-");
}

TEST(RunLock, ARunThatWasKilledDoesNotBlockTheNext) {
    Contender killed(0, 600000);
    ASSERT_EQ(killed.report().state, "held");
    // Held open here, the lock outlives its killed holder, as it does for a run that waits on it.
    OwnedHandle witness(OpenMutexW(SYNCHRONIZE, FALSE, RUN_LOCK_NAME));
    ASSERT_TRUE(witness);
    const auto start = std::chrono::steady_clock::now();
    TerminateProcess(killed.process(), 1);
    Contender next(120000, 0);
    const Report r = next.report();
    EXPECT_EQ(r.state, "held");
    EXPECT_TRUE(r.abandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// An ordinary user can take the name before any setup: whatever stands there, no run trusts it (a
// free mutex would otherwise let every run in at once), each counts it as a busy lock, and a run that
// waits takes the lock once the name is free.
TEST(RunLock, AnObjectNoSetupMadeIsNeverTrusted) {
    struct Squat {
        const char* name;
        std::function<HANDLE()> make;
        std::string seen;  // how the run's report names it
    };
    const auto free_mutex = [](const wchar_t* sddl) {
        return [sddl] {
            void* sd = nullptr;
            EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
            LocalMemory owned(sd);
            SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
            return CreateMutexW(&sa, FALSE, RUN_LOCK_NAME);
        };
    };
    const Squat squats[] = {
        {"another kind of object", [] { return CreateEventW(nullptr, TRUE, TRUE, RUN_LOCK_NAME); },
         "an object the setup cannot use: "},
        {"a free mutex of an ordinary user", free_mutex(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)"),
         "a mutex owned by S-1-5-21-1-2-3-1001"},
        {"a mutex that shuts administrators out", free_mutex(L"O:S-1-5-21-1-2-3-1001D:(D;;GA;;;BA)(A;;GA;;;WD)"),
         "an object the setup cannot use: "},
    };
    for (const Squat& s : squats) {
        SCOPED_TRACE(s.name);
        OwnedHandle squat(s.make());
        ASSERT_TRUE(squat);
        Contender bounded(1000, 0);
        const Report busy = bounded.report();
        EXPECT_EQ(busy.state, "busy");
        EXPECT_TRUE(busy.squatter.starts_with(s.seen)) << busy.squatter;

        Contender patient(120000, 0);
        patient.wait_until_tried();
        squat.reset();
        const Report taken = patient.report();
        EXPECT_EQ(taken.state, "held");
        EXPECT_TRUE(taken.waited);
        EXPECT_TRUE(taken.squatter.starts_with(s.seen)) << taken.squatter;
    }
}
