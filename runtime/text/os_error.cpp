// Error texts of system errors.
#include "runtime/text/os_error.h"

#include "runtime/text/log_form.h"
#include "runtime/text/text.h"
#include "runtime/text/win_text.h"

namespace {

// The system's message for the code, without its closing line break; empty when it has none.
std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string message;
    if (n && buf) message = narrow(std::wstring_view(buf, n));
    if (buf) LocalFree(buf);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

}  // namespace

std::string os_error_text(DWORD code) {
    const std::string message = system_message(code);
    return os_error_form(message.empty() ? "Unknown error" : message, static_cast<std::int32_t>(code));
}

std::string last_os_error_text() { return os_error_text(GetLastError()); }

std::string hresult_text(HRESULT hr) {
    const std::string code = hex_code(static_cast<std::uint32_t>(hr));
    std::string message = system_message(static_cast<DWORD>(hr));
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (message.empty()) return std::string("error ") + code;
    return message + " (" + code + ")";
}
