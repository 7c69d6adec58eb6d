// Windows CNG (bcrypt.dll, loaded from the system folder only).
#include "runtime/security/cng.h"

#include <bcrypt.h>

#include <charconv>
#include <memory>
#include <vector>

#include "runtime/base/handle.h"
#include "runtime/text/os_error.h"

namespace {

// The few CNG entry points used, found once. bcrypt is not imported: an import could be resolved from
// the exe's own folder, which others may write to.
struct Cng {
    UniqueModule dll;
    decltype(&BCryptOpenAlgorithmProvider) open_algorithm = nullptr;
    decltype(&BCryptCloseAlgorithmProvider) close_algorithm = nullptr;
    decltype(&BCryptCreateHash) create_hash = nullptr;
    decltype(&BCryptHashData) hash_data = nullptr;
    decltype(&BCryptFinishHash) finish_hash = nullptr;
    decltype(&BCryptDestroyHash) destroy_hash = nullptr;
    decltype(&BCryptGenRandom) gen_random = nullptr;
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    std::string error;  // why CNG cannot be used, when it cannot
};

template <class F>
bool find(HMODULE dll, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return fn != nullptr;
}

const Cng& cng() {
    static const std::unique_ptr<Cng> loaded = [] {
        auto c = std::make_unique<Cng>();
        c->dll = UniqueModule(LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        const HMODULE d = c->dll.get();
        if (!d || !find(d, "BCryptOpenAlgorithmProvider", c->open_algorithm) ||
            !find(d, "BCryptCloseAlgorithmProvider", c->close_algorithm) ||
            !find(d, "BCryptCreateHash", c->create_hash) || !find(d, "BCryptHashData", c->hash_data) ||
            !find(d, "BCryptFinishHash", c->finish_hash) || !find(d, "BCryptDestroyHash", c->destroy_hash) ||
            !find(d, "BCryptGenRandom", c->gen_random)) {
            c->error = last_os_error_text();
            return c;
        }
        if (c->open_algorithm(&c->sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            c->sha256 = nullptr;
            c->error = "the system's SHA-256 provider could not be opened";
        }
        return c;
    }();
    return *loaded;
}

std::string status_text(const char* what, NTSTATUS status) {
    char code[16];
    const auto end = std::to_chars(code, code + sizeof code, static_cast<unsigned long>(status), 16).ptr;
    return std::string(what) + " failed with status 0x" + std::string(code, end);
}

}  // namespace

Expected<Sha256> sha256_of_file(HANDLE file) {
    const Cng& c = cng();
    if (!c.sha256) return Expected<Sha256>::failure(c.error);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (NTSTATUS s = c.create_hash(c.sha256, &hash, nullptr, 0, nullptr, 0, 0); s != 0)
        return Expected<Sha256>::failure(status_text("BCryptCreateHash", s));
    const auto destroy = [&c](BCRYPT_HASH_HANDLE h) { c.destroy_hash(h); };
    std::unique_ptr<void, decltype(destroy)> owned(hash, destroy);

    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return Expected<Sha256>::failure(last_os_error_text());
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return Expected<Sha256>::failure(last_os_error_text());
        if (got == 0) break;
        if (NTSTATUS s = c.hash_data(hash, buffer.data(), got, 0); s != 0)
            return Expected<Sha256>::failure(status_text("BCryptHashData", s));
    }
    Sha256 digest{};
    if (NTSTATUS s = c.finish_hash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0); s != 0)
        return Expected<Sha256>::failure(status_text("BCryptFinishHash", s));
    return digest;
}

Status<std::string> random_bytes(std::span<unsigned char> out) {
    const Cng& c = cng();
    if (!c.gen_random) return Status<std::string>::failure(c.error);
    if (NTSTATUS s = c.gen_random(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        s != 0)
        return Status<std::string>::failure(status_text("BCryptGenRandom", s));
    return {};
}
