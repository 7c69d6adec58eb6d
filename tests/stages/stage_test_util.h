#pragma once
// Helpers for the stage tests under Wine: the page calls a job posts, the setup-log lines it writes,
// and environment fixtures (the shared helpers are in tests/harness).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/registry/registry.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"
#include "tests/harness/wine_test_util.h"
#include "wizard/event_proxy.h"

inline const bool kStageDesktopFirst = take_desktop_first();

// The script lines posted on the proxy so far, in order.
inline std::vector<std::string> posted_scripts(const EventProxy& proxy) {
    std::vector<std::string> out;
    for (auto& e : take_events(*proxy.queue))
        if (auto* s = std::get_if<wizard_event::Script>(&e)) out.push_back(s->text);
    return out;
}

// The messages of the setup-log lines written since the mark was taken.
class LogMark {
public:
    LogMark() {
        static const bool opened = (open_setup_log(), true);
        (void)opened;
        start_ = read_file(setup_log_path()).size();
    }
    std::vector<std::string> lines() const { return log_messages(read_file(setup_log_path()).substr(start_)); }
    std::size_t count_starting(std::string_view prefix) const { return lines_starting(lines(), prefix).size(); }
    bool has(std::string_view line) const { return has_line(lines(), line); }

private:
    std::size_t start_ = 0;
};

inline void unset_env(const char* name) { SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

// Sets a variable for the scope and puts back what was there.
class EnvScope {
public:
    EnvScope(const char* name, std::optional<std::string> value) : name_(name), old_(get_env(name)) {
        value ? (void)set_env(name, *value) : unset_env(name);
    }
    ~EnvScope() { old_ ? (void)set_env(name_, *old_) : unset_env(name_.c_str()); }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// No temporary folder can take a working folder, so nothing can be written: this run's folder is
// ended first, so that the next write has to make a new one.
struct UnwritableTemp {
    UnwritableTemp() { end_work_folder(); }
    NoWorkingFolderPossible blocked;
};

// A working file's path in this run's private working folder.
inline std::filesystem::path working_file(const wchar_t* name) {
    auto folder = work_folder();
    return folder ? path_from(*folder) / name : std::filesystem::path(name);
}
