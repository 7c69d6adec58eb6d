#pragma once
// One owner type for every Windows handle: closed exactly once, never copied, and closing leaves the
// thread's last error as it was.
#include <windows.h>

#include <utility>

template <class T, auto Close, T Empty>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Empty)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Empty));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Empty; }
    T release() { return std::exchange(h_, Empty); }
    void reset(T h = Empty) {
        if (h_ != Empty) {
            const DWORD saved = GetLastError();
            Close(h_);
            SetLastError(saved);
        }
        h_ = h;
    }
    // For APIs that fill in a handle: the old one is closed first.
    T* put() {
        reset();
        return &h_;
    }

private:
    T h_ = Empty;
};

namespace handle_detail {
inline void close_handle(HANDLE h) { CloseHandle(h); }
inline void close_key(HKEY k) { RegCloseKey(k); }
inline void free_module(HMODULE m) { FreeLibrary(m); }
inline void close_find(HANDLE h) { FindClose(h); }
inline void destroy_window(HWND w) { DestroyWindow(w); }
inline void local_free(void* p) { LocalFree(p); }
}  // namespace handle_detail

// Process, thread, event, pipe and file handles (empty = null).
using OwnedHandle = UniqueHandle<HANDLE, handle_detail::close_handle, nullptr>;
using UniqueModule = UniqueHandle<HMODULE, handle_detail::free_module, nullptr>;
// A directory search (FindFirstFile); see own_find.
using FindHandle = UniqueHandle<HANDLE, handle_detail::close_find, nullptr>;
// Memory the system handed over to be freed with LocalFree (security descriptors, SID texts).
using LocalMemory = UniqueHandle<void*, handle_detail::local_free, nullptr>;
// A window of ours, destroyed with its owner.
using UniqueWindow = UniqueHandle<HWND, handle_detail::destroy_window, nullptr>;

// CreateFile reports failure as INVALID_HANDLE_VALUE rather than null.
inline OwnedHandle own_file(HANDLE h) { return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }
// So does FindFirstFile.
inline FindHandle own_find(HANDLE h) { return FindHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }
