#include "startup/desktop_check.h"

#include <windows.h>

#include "runtime/environment/outside.h"
#include "runtime/text/win_text.h"

std::optional<std::string> unseen_desktop() {
    DWORD session = 0;
    if (const auto answer = test_setting("DESKTOP")) {
        if (*answer == "session0") return "it runs in session 0, where no one signs in";
        if (*answer == "invisible") return "its window station (test) is not visible";
    }
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0)
        return "it runs in session 0, where no one signs in";
    const HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        wchar_t name[256] = L"";
        GetUserObjectInformationW(station, UOI_NAME, name, sizeof name, nullptr);
        return "its window station (" + narrow(name) + ") is not visible";
    }
    return std::nullopt;
}
