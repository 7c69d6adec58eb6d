// A stand-in dwmapi.dll for the window-styling tests. Wine's own DWM functions accept every call and do
// nothing visible, so this one writes each call it receives, with its values, the window's system-menu
// and box bits and whether it is visible at that moment, to the file named by QUARN_DWM_RECORD.
// QUARN_DWM_NO_BACKDROP=1 makes it answer the backdrop attribute (38) as a system without it does.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void record(const std::string& line) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QUARN_DWM_RECORD", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

std::string hex(unsigned long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", v);
    return buf;
}

// WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX as the window has them when the call arrives, and its
// visibility.
std::string boxes(HWND hwnd) {
    return "boxes=" + hex(static_cast<unsigned long long>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & 0xB0000) +
           (IsWindowVisible(hwnd) ? " shown" : " hidden");
}

bool without_backdrop() {
    wchar_t value[8];
    const DWORD n = GetEnvironmentVariableW(L"QUARN_DWM_NO_BACKDROP", value, 8);
    return n == 1 && value[0] == L'1';
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
    std::string v = "size=" + std::to_string(size);
    if (value && size == sizeof(DWORD)) v = hex(*static_cast<const DWORD*>(value));
    record("set " + std::to_string(attribute) + " " + v + " " + boxes(hwnd));
    // Systems before the backdrop attribute refuse it as an unknown attribute.
    if (attribute == 38 && without_backdrop()) return E_INVALIDARG;
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND hwnd, const int* margins) {
    std::string m = "(null)";
    if (margins)
        m = std::to_string(margins[0]) + " " + std::to_string(margins[1]) + " " + std::to_string(margins[2]) + " " +
            std::to_string(margins[3]);
    record("extend " + m + " " + boxes(hwnd));
    return S_OK;
}

struct BlurBehind {
    DWORD flags;
    BOOL enable;
    HRGN region;
    BOOL transition_on_maximized;
};

extern "C" __declspec(dllexport) HRESULT WINAPI DwmEnableBlurBehindWindow(HWND hwnd, const BlurBehind* bb) {
    std::string b = "(null)";
    if (bb) {
        b = "flags=" + hex(bb->flags) + " enable=" + std::to_string(bb->enable) +
            " region=" + (bb->region ? "given" : "none");
    }
    record("blur " + b + " " + boxes(hwnd));
    return S_OK;
}
