#include "runtime/process.h"

#include <thread>

#include "runtime/cmdline.h"
#include "runtime/os_error.h"
#include "runtime/win_text.h"

namespace {

bool has_folder(const std::string& program) { return program.find_first_of("\\/") != std::string::npos; }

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

Expected<ChildProcess> create(const std::string& program, const std::string& command_line, DWORD flags,
                              STARTUPINFOW* si, bool inherit) {
    std::wstring app = has_folder(program) ? widen(program) : std::wstring();
    std::wstring cmd = widen(command_line);
    STARTUPINFOW plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, inherit, flags, nullptr,
                        nullptr, si ? si : &plain, &pi)) {
        return Expected<ChildProcess>::failure(last_os_error_text());
    }
    return ChildProcess{OwnedHandle(pi.hProcess), OwnedHandle(pi.hThread)};
}

Expected<std::int32_t> wait_exit(const ChildProcess& child) {
    auto ended = wait_for_exit(child);
    if (!ended) return Expected<std::int32_t>::failure(ended.error());
    return **ended;
}

}  // namespace

Expected<std::optional<std::int32_t>> wait_for_exit(const ChildProcess& child, std::chrono::milliseconds poll,
                                                    const std::function<bool()>& keep_waiting) {
    using Result = Expected<std::optional<std::int32_t>>;
    for (;;) {
        const DWORD wait = WaitForSingleObject(child.process.get(), keep_waiting ? 0 : INFINITE);
        if (wait == WAIT_FAILED) return Result::failure(last_os_error_text());
        if (wait == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (!GetExitCodeProcess(child.process.get(), &code)) return Result::failure(last_os_error_text());
            return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
        }
        if (!keep_waiting()) return std::optional<std::int32_t>();
        std::this_thread::sleep_for(poll);
    }
}

Expected<ChildProcess> spawn_raw(const std::string& program, const std::string& command_line, DWORD flags) {
    return create(program, command_line, flags, nullptr, FALSE);
}

Expected<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args) {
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
    auto child = create(program, build_command_line(program, args), CREATE_NO_WINDOW, &si, TRUE);
    if (!child) return Expected<CapturedRun>::failure(child.error());
    // Our copies of the child's ends must go, or the reads below never see the end of the streams.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    std::thread drain([h = err.read.get()] { read_all(h); });
    CapturedRun run;
    run.output = read_all(out.read.get());
    drain.join();
    auto code = wait_exit(*child);
    if (!code) return Expected<CapturedRun>::failure(code.error());
    run.exit_code = *code;
    return run;
}

Expected<std::int32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto child = create(program, build_command_line(program, args), CREATE_NO_WINDOW, nullptr, FALSE);
    if (!child) return Expected<std::int32_t>::failure(child.error());
    return wait_exit(*child);
}

bool start_detached(const std::string& program, const std::vector<std::string>& args, DWORD flags) {
    return static_cast<bool>(create(program, build_command_line(program, args), flags, nullptr, FALSE));
}

bool start_detached_raw_args(const std::string& program, const std::string& raw_args, DWORD flags) {
    return static_cast<bool>(create(program, quote_windows_arg(program) + " " + raw_args, flags, nullptr, FALSE));
}
