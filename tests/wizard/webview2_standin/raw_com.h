#pragma once
// Shared by the stand-in runtimes (standin.cpp, ../webview2_live/live.cpp): text at the UTF-16 edge,
// calling the setup's objects by slot number, and tables whose every slot starts as a trap. Nothing
// here comes from the setup's own interface declarations.
#include <windows.h>

#include <string>
#include <utility>

namespace raw_com {

inline constexpr int QueryInterface = 0, AddRef = 1, Release = 2, Invoke = 3;

inline std::string utf8(const wchar_t* w) {
    if (!w) return "(null)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}
inline std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}
inline std::wstring env(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

// A wildcard match as the runtime's request filters use it: '*' stands for any run of characters.
inline bool glob(const wchar_t* p, const wchar_t* s) {
    if (*p == 0) return *s == 0;
    if (*p == L'*') return glob(p + 1, s) || (*s && glob(p, s + 1));
    return *s && *p == *s && glob(p + 1, s + 1);
}

template <class Fn>
Fn slot_fn(void* obj, int index) {
    return reinterpret_cast<Fn>((*static_cast<void***>(obj))[index]);
}
inline HRESULT call_qi(void* obj, const GUID& iid, void** out) {
    return slot_fn<HRESULT(STDMETHODCALLTYPE*)(void*, const GUID&, void**)>(obj, QueryInterface)(obj, iid, out);
}
inline ULONG call_addref(void* obj) { return slot_fn<ULONG(STDMETHODCALLTYPE*)(void*)>(obj, AddRef)(obj); }
inline ULONG call_release(void* obj) { return slot_fn<ULONG(STDMETHODCALLTYPE*)(void*)>(obj, Release)(obj); }

// A fresh table of N slots, each the trap Trap<slot> until the object fills in what it implements.
template <template <int> class Trap, int... S>
void fill_traps(void** table, std::integer_sequence<int, S...>) {
    ((table[S] = reinterpret_cast<void*>(&Trap<S>::call)), ...);
}
template <int N, template <int> class Trap>
void** new_table() {
    void** table = new void*[N];
    fill_traps<Trap>(table, std::make_integer_sequence<int, N>{});
    return table;
}

}  // namespace raw_com
