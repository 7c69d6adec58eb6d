// The Windows side of the children's environment: the machine's own variables read through userenv, made
// into the block a child is started with.
#include "runtime/processes/child_world.h"

#include <windows.h>
#include <userenv.h>

#include "runtime/base/handle.h"
#include "runtime/environment/env.h"
#include "runtime/files/work_folder.h"
#include "runtime/log/setup_log.h"
#include "runtime/processes/child_environment.h"
#include "runtime/text/os_error.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

// userenv, found once at the first child's start: loaded from the system folder, not imported (an import
// could be resolved from the exe's own folder, and the silent update's start has no use for it sooner).
struct UserEnv {
    UniqueModule dll;
    decltype(&CreateEnvironmentBlock) create_block = nullptr;
    decltype(&DestroyEnvironmentBlock) destroy_block = nullptr;
    std::string error;  // why it cannot be used, when it cannot
};

UserEnv load_userenv() {
    UserEnv u;
    u.dll = UniqueModule(LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (u.dll) {
        u.create_block = reinterpret_cast<decltype(&CreateEnvironmentBlock)>(
            reinterpret_cast<void*>(GetProcAddress(u.dll.get(), "CreateEnvironmentBlock")));
        u.destroy_block = reinterpret_cast<decltype(&DestroyEnvironmentBlock)>(
            reinterpret_cast<void*>(GetProcAddress(u.dll.get(), "DestroyEnvironmentBlock")));
    }
    if (!u.create_block || !u.destroy_block) u.error = last_os_error_text();
    return u;
}

// The machine's own variables, as the system builds them for no particular user (no token, nothing
// inherited from this process): the machine's settings and the system's own values, none of the user's.
// An entry that UTF-8 cannot carry unchanged is left out. None, with why in `error`, when it cannot be read.
std::vector<std::string> machine_variables(std::string& error) {
    static const UserEnv u = load_userenv();
    std::vector<std::string> entries;
    void* block = nullptr;
    if (!u.error.empty() || !u.create_block(&block, nullptr, FALSE)) {
        error = u.error.empty() ? last_os_error_text() : u.error;
        return entries;
    }
    for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += wcslen(p) + 1) {
        const std::wstring_view wide(p);
        std::string text = narrow(wide);
        if (widen(text) == wide) entries.push_back(std::move(text));
    }
    u.destroy_block(block);
    return entries;
}

}  // namespace

std::wstring child_environment_block(const std::string& name) {
    ChildPlaces places{system_folder(), windows_folder(), std::nullopt};
    std::string missing;
    {
        auto work = work_folder();
        if (work)
            places.temp = std::move(*work);
        else
            missing = "the run's working folder cannot be had (" + work.error() + ")";
    }
    std::string error;
    const std::vector<std::string> machine = machine_variables(error);
    if (!error.empty())
        log_line(name + ": the machine's environment cannot be read (" + error +
                 "): it gets only Path, TEMP, TMP, SystemRoot, windir and ComSpec");
    const std::vector<std::string> entries = child_environment(machine, places);
    std::wstring block;
    for (const std::string& entry : entries) {
        if (!missing.empty() && entry.size() > 5 && to_lower_full(entry.substr(0, 5)) == "temp=")
            log_line(name + ": " + missing + ": its TEMP and TMP are the machine's own, " + entry.substr(5));
        block += widen(entry);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

