// Starting child programs: each in a job of its own that ends with the setup, in the machine's world.
#include "runtime/processes/process.h"

#include <algorithm>
#include <cstddef>

#include "runtime/base/steady_clock.h"
#include "runtime/environment/env.h"
#include "runtime/environment/outside.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/child_job.h"
#include "runtime/processes/child_world.h"
#include "runtime/processes/cmdline.h"
#include "runtime/text/os_error.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

bool has_folder(const std::string& program) { return program.find_first_of("\\/") != std::string::npos; }

// The program itself: a bare name is a tool of the system folder. The system's own lookup would try the
// setup's folder (often Downloads), the current folder and the user's PATH first.
std::string program_path(const std::string& program) {
    if (has_folder(program)) return program;
    const bool exe = program.size() > 4 && to_lower_full(program.substr(program.size() - 4)) == ".exe";
    return join_path(system_folder(), exe ? program : program + ".exe");
}

struct Pipe {
    OwnedHandle read, write;
};

bool make_pipe(Pipe& p, bool inherit_read) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return false;
    p.read.reset(r);
    p.write.reset(w);
    // Only the child's end is inherited.
    SetHandleInformation(inherit_read ? p.write.get() : p.read.get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}

std::string read_all(HANDLE h) {
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

// One of the child's streams, read to its end on a thread of its own, so that neither stream can fill up
// and stall the child while the other is read.
struct StreamReader {
    HANDLE pipe = nullptr;
    std::string text;
    OwnedHandle thread;
};

DWORD WINAPI read_stream(void* reader) {
    auto& r = *static_cast<StreamReader*>(reader);
    r.text = read_all(r.pipe);
    return 0;
}

bool start_reading(StreamReader& r, HANDLE pipe) {
    r.pipe = pipe;
    r.thread.reset(CreateThread(nullptr, 0, read_stream, &r, 0, nullptr));
    return static_cast<bool>(r.thread);
}

// What the stream held, once it has ended.
std::string finish_reading(StreamReader& r) {
    if (r.thread) WaitForSingleObject(r.thread.get(), INFINITE);
    return std::move(r.text);
}

enum class JobKind {
    Installer,      // waited for; what it leaves behind once it has ended is let go (the installers, msiexec)
    EndsWithSetup,  // a tool asked for an answer: whatever it leaves behind ends with its run
};

// A tool's name as its log line gives it: the file name without ".exe".
std::string tool_name(const std::string& program) {
    std::string name(last_path_component(program));
    if (name.size() > 4 && to_lower_full(name.substr(name.size() - 4)) == ".exe") name.resize(name.size() - 4);
    return name;
}

bool set_job_limits(HANDLE job, DWORD flags) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = flags;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0;
}

ChildJobEntry job_entry() {
    static const ChildJobEntry entry = child_job_entry(windows_build());
    return entry;
}

// Before Windows 10, the job every child is born in: the setup's own, which ends with it (its one handle is
// the setup's). Made at the first child; none when the system gives none. A program that asks to leave it
// may (the web view's browser may ask); a child of the setup's never can, as its own job allows no leaving.
HANDLE setup_job() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made && (!set_job_limits(made, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK) ||
                     !AssignProcessToJobObject(made, GetCurrentProcess()))) {
            log_line("the setup could not be put in a job that ends with it (" + last_os_error_text() +
                     "): a child it is starting as it ends may be left behind");
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

Expected<ChildProcess> create(const std::string& program, const std::string& command_line, DWORD flags,
                              const STARTUPINFOW* si, bool inherit, JobKind kind,
                              const std::uint64_t (*policy)[2] = nullptr) {
    const std::wstring app = widen(program_path(program));
    std::wstring cmd = widen(command_line);
    ChildProcess child;
    child.name = tool_name(program);
    child.lets_go = kind == JobKind::Installer;
    // Ended when its last handle closes, which is ours alone (it is not inherited): with the setup, however
    // the setup ends. No breakaway: a program of the job that asks to leave it is refused.
    child.job.reset(CreateJobObjectW(nullptr, nullptr));
    if (child.job && !set_job_limits(child.job.get(), JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
        log_line(child.name + ": its job cannot be made to end with the setup (" + last_os_error_text() +
                 "); it is started without one");
        child.job.reset();
    }
    const bool at_birth = child.job && job_entry() == ChildJobEntry::AtBirth;
    if (!at_birth) setup_job();
    // Its job, and the mitigation policy it may be started under, as attributes of its creation.
    HANDLE job = child.job.get();
    DWORD64 words[2] = {policy ? (*policy)[0] : 0, policy ? (*policy)[1] : 0};
    const DWORD count = (at_birth ? 1 : 0) + (policy ? 1 : 0);
    SIZE_T size = 0;
    if (count) InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    std::vector<unsigned char> room(size);
    auto* list = count ? reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.data()) : nullptr;
    if (list && !InitializeProcThreadAttributeList(list, count, 0, &size))
        return Expected<ChildProcess>::failure(last_os_error_text());
    const struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() {
            if (list) DeleteProcThreadAttributeList(list);
        }
    } list_end{list};
    if ((at_birth &&
         !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr, nullptr)) ||
        (policy && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, words, sizeof words,
                                              nullptr, nullptr)))
        return Expected<ChildProcess>::failure(last_os_error_text());
    STARTUPINFOEXW ex{};
    if (si) ex.StartupInfo = *si;
    ex.StartupInfo.cb = list ? sizeof ex : sizeof ex.StartupInfo;
    ex.lpAttributeList = list;
    // Born inside the setup's job, it is held until it has joined its own, so that nothing it starts is left
    // outside that.
    const DWORD held = child.job && !at_birth ? CREATE_SUSPENDED : 0;
    // Nothing of the signed-in user's: the machine's environment, started in the system folder.
    std::wstring environment = child_environment_block(child.name);
    const std::wstring folder = widen(system_folder());
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, inherit,
                        flags | held | CREATE_UNICODE_ENVIRONMENT | (list ? EXTENDED_STARTUPINFO_PRESENT : 0),
                        environment.data(), folder.c_str(), &ex.StartupInfo, &pi)) {
        return Expected<ChildProcess>::failure(last_os_error_text());
    }
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    end_here_in_test("child made");
    if (!held) return child;
    // Without a job of its own it still runs; at a limit it alone can be ended then.
    if (!AssignProcessToJobObject(child.job.get(), pi.hProcess)) {
        log_line(child.name + ": could not be put in a job of its own (" + last_os_error_text() +
                 "): it may outlive the setup");
        child.job.reset();
    }
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        const std::string error = last_os_error_text();
        TerminateProcess(pi.hProcess, 1);
        return Expected<ChildProcess>::failure(error);
    }
    return child;
}

// How long the processes of an ended job get to be gone before the wait gives up on them.
constexpr std::chrono::seconds JOB_END_GRACE{10};

// How many processes of the job still run; none when that cannot be read.
DWORD active_processes(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return 0;
    return info.ActiveProcesses;
}

// Ends the child and every process of its job (exit code 1), and waits for them to be gone.
void end_everything(const ChildProcess& child) {
    if (!child.job || !TerminateJobObject(child.job.get(), 1)) TerminateProcess(child.process.get(), 1);
    WaitForSingleObject(child.process.get(), INFINITE);
    if (!child.job) return;
    const auto until = SteadyClock::now() + JOB_END_GRACE;
    while (active_processes(child.job.get()) > 0 && SteadyClock::now() < until) Sleep(20);
}

// The programs still in the job: their process IDs and image names ("?" where unreadable).
std::vector<std::pair<DWORD, std::string>> job_processes(HANDLE job) {
    std::vector<std::pair<DWORD, std::string>> out;
    // Room for far more programs than an installer leaves; the system says how many were listed.
    constexpr DWORD ROOM = 256;
    std::vector<ULONG_PTR> buffer(offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList) / sizeof(ULONG_PTR) + ROOM);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, buffer.size() * sizeof(ULONG_PTR),
                                   nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return out;
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList && i < ROOM; ++i) {
        const auto pid = static_cast<DWORD>(list->ProcessIdList[i]);
        std::string image = "?";
        const OwnedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        wchar_t path[MAX_PATH * 2];
        DWORD n = MAX_PATH * 2;
        if (p && QueryFullProcessImageNameW(p.get(), 0, path, &n))
            image = std::string(last_path_component(narrow(std::wstring_view(path, n))));
        out.emplace_back(pid, std::move(image));
    }
    return out;
}

// How long what an installer leaves gets to end by itself before it counts as left running: a console
// program's host (conhost) ends just after its program does.
constexpr std::chrono::seconds LEFTOVER_GRACE{2};

// An installer that ended by itself may leave helpers of its own to finish (a service's installer, a
// clean-up that waits for it to exit): they are let go with the job's end-with-the-setup lifted, and named
// in the log.
void let_go_of_leftovers(const ChildProcess& child) {
    if (!child.job) return;
    const auto until = SteadyClock::now() + LEFTOVER_GRACE;
    while (active_processes(child.job.get()) > 0 && SteadyClock::now() < until) Sleep(20);
    if (active_processes(child.job.get()) == 0) return;
    const auto left = job_processes(child.job.get());
    std::string names;
    for (const auto& [pid, image] : left)
        names += (names.empty() ? "" : ", ") + image + " (pid " + std::to_string(pid) + ")";
    // Before Windows 10 they were born in the setup's own job as well, which then no longer ends with it.
    const HANDLE outer = job_entry() == ChildJobEntry::InsideSetupJob ? setup_job() : nullptr;
    if (!set_job_limits(child.job.get(), 0) || (outer && !set_job_limits(outer, JOB_OBJECT_LIMIT_BREAKAWAY_OK))) {
        log_line(child.name + ": ended, and what it left running (" + names + ") could not be let go (" +
                 last_os_error_text() + "): it ends with the setup");
        return;
    }
    log_line(child.name + ": ended, leaving " + std::to_string(left.size()) +
             " program(s) of its own running: " + names + "; let go");
}

// Whole milliseconds, rounded up, for one wait; never INFINITE.
DWORD wait_millis(std::chrono::nanoseconds left) {
    if (left <= std::chrono::nanoseconds::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

std::chrono::nanoseconds tool_limit(std::chrono::nanoseconds shipped) {
    return setup_bound("TOOL_LIMIT_MS", std::chrono::duration_cast<std::chrono::milliseconds>(shipped));
}

// A tool's exit code, or why there is none; a time-out is logged.
Expected<std::int32_t> tool_outcome(const std::string& program, const RunResult& ended) {
    if (ended.end == RunEnd::TimedOut)
        log_line(tool_name(program) + ": " + ended.error + ", ended with everything it started");
    if (!ended.exit_code) return Expected<std::int32_t>::failure(ended.error);
    return *ended.exit_code;
}

}  // namespace

RunResult wait_within(const ChildProcess& child, std::chrono::nanoseconds limit, std::chrono::milliseconds poll,
                      const std::function<void(float share)>& on_poll) {
    using clock = SteadyClock;
    const auto start = clock::now();
    const float limit_secs = std::chrono::duration<float>(limit).count();
    bool looked = false;
    for (;;) {
        // Polled: one look at once, then every wait lasts an interval at most, on the child itself, so that
        // its end is seen as it happens rather than at the next look.
        DWORD timeout = wait_millis(limit - (clock::now() - start));
        if (poll.count() > 0) timeout = looked ? std::min(timeout, static_cast<DWORD>(poll.count())) : 0;
        looked = true;
        const DWORD wait = WaitForSingleObject(child.process.get(), timeout);
        // A child whose end cannot be known is ended with everything it started: its caller goes on (and may
        // put back what it changed) only once nothing of it runs.
        const auto failed = [&] {
            RunResult r = RunResult::failed(last_os_error_text());
            end_everything(child);
            return r;
        };
        if (wait == WAIT_FAILED) return failed();
        if (wait == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (!GetExitCodeProcess(child.process.get(), &code)) return failed();
            if (child.on_exit) child.on_exit(static_cast<std::int32_t>(code));
            if (child.lets_go) let_go_of_leftovers(child);
            return RunResult::exited(static_cast<std::int32_t>(code));
        }
        const auto elapsed = clock::now() - start;
        if (elapsed >= limit) {
            end_everything(child);
            return RunResult::timed_out(timeout_text(limit));
        }
        if (poll.count() == 0) continue;  // woken a little early
        if (on_poll) on_poll(std::chrono::duration<float>(elapsed).count() / limit_secs);
    }
}

Expected<ChildProcess> spawn_raw(const std::string& program, const std::string& command_line, DWORD flags) {
    return create(program, command_line, flags, nullptr, FALSE, JobKind::Installer);
}

Expected<ChildProcess> spawn_raw_mitigated(const std::string& program, const std::string& command_line, DWORD flags,
                                           const std::uint64_t (&policy)[2]) {
    return create(program, command_line, flags, nullptr, FALSE, JobKind::Installer, &policy);
}

Expected<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::nanoseconds shipped_limit) {
    const auto limit = tool_limit(shipped_limit);
    Pipe in, out, err;
    // The child gets the read end of its standard input and the write ends of its output streams.
    if (!make_pipe(in, true) || !make_pipe(out, false) || !make_pipe(err, false))
        return Expected<CapturedRun>::failure(last_os_error_text());
    in.write.reset();  // the child's standard input is empty and closed
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.read.get();
    si.hStdOutput = out.write.get();
    si.hStdError = err.write.get();
    auto child =
        create(program, build_command_line(program, args), CREATE_NO_WINDOW, &si, TRUE, JobKind::EndsWithSetup);
    if (!child) return Expected<CapturedRun>::failure(child.error());
    // Our copies of the child's ends must go, or the reads below never see the end of the streams.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    const auto deadline = SteadyClock::now() + limit;
    StreamReader output, dropped;
    RunResult ended = start_reading(output, out.read.get()) && start_reading(dropped, err.read.get())
                          ? wait_within(*child, limit)
                          : RunResult::failed(last_os_error_text());
    // The streams end with the last process that holds them, which may outlive the tool itself; one
    // whose wait failed is ended, or its streams would never end.
    const auto still_open = [&](const StreamReader& stream) {
        return WaitForSingleObject(stream.thread.get(), wait_millis(deadline - SteadyClock::now())) ==
               WAIT_TIMEOUT;
    };
    if (ended.end == RunEnd::Exited && (still_open(output) || still_open(dropped))) {
        end_everything(*child);
        ended = RunResult::timed_out(timeout_text(limit));
    } else if (ended.end == RunEnd::Failed) {
        end_everything(*child);
    }
    CapturedRun run;
    run.output = finish_reading(output);
    finish_reading(dropped);
    const auto code = tool_outcome(program, ended);
    if (!code) return Expected<CapturedRun>::failure(code.error());
    run.exit_code = *code;
    return run;
}

Expected<std::int32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::nanoseconds shipped_limit) {
    const auto limit = tool_limit(shipped_limit);
    auto child =
        create(program, build_command_line(program, args), CREATE_NO_WINDOW, nullptr, FALSE, JobKind::EndsWithSetup);
    if (!child) return Expected<std::int32_t>::failure(child.error());
    return tool_outcome(program, wait_within(*child, limit));
}
