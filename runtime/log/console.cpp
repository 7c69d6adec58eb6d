// Lines for a person at a console, from a program that has no console of its own (the setup is a windowed program).
#include "runtime/log/console.h"

#include <windows.h>

#include <string>

#include "runtime/base/handle.h"
#include "runtime/text/win_text.h"

namespace {

struct ConsoleOutput {
    HANDLE handle = nullptr;  // where the lines go; not ours to close unless held
    OwnedHandle held;         // CONOUT$ of the parent's console, opened here
    bool console = false;     // a console takes UTF-16 text; a pipe or file takes UTF-8 bytes
    bool chosen = false;
};

ConsoleOutput& output() {
    static ConsoleOutput out;
    return out;
}

}  // namespace

void open_console_output() {
    ConsoleOutput& out = output();
    if (out.chosen) return;
    out.chosen = true;
    const HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
    if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(inherited);
        DWORD mode = 0;
        if (type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK) {
            out.handle = inherited;
            return;
        }
        // A console this process already shares, or a device such as NUL that the output was sent to.
        if (type == FILE_TYPE_CHAR) {
            out.handle = inherited;
            out.console = GetConsoleMode(inherited, &mode) != 0;
            return;
        }
    }
    // Access denied: already attached to one (as a windowed program started from a Wine console is).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    out.held = own_file(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    out.handle = out.held.get();
    out.console = true;
}

bool console_output_open() { return output().handle != nullptr && output().handle != INVALID_HANDLE_VALUE; }

void console_line(std::string_view line) {
    const ConsoleOutput& out = output();
    if (out.handle == nullptr) return;
    const std::string text = std::string(line) + "\r\n";
    DWORD written = 0;
    if (out.console) {
        const std::wstring wide = widen(text);
        WriteConsoleW(out.handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}
