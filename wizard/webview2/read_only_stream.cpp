/*
 * Presents a fixed run of bytes as a COM stream with a movable read position. Both factories build
 * the same class at position 0; they differ in whether the stream holds a share of the block or
 * relies on the bytes outliving it. Read, CopyTo and Seek work from that one position, and Write
 * and SetSize are refused.
 */
#include "wizard/webview2/read_only_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "wizard/stream_seek.h"
#include "wizard/webview2/com_object.h"

namespace {

class ReadOnlyStream final : public ComObject<IStream> {
public:
    ReadOnlyStream(std::span<const unsigned char> bytes, std::shared_ptr<const std::string> owner, ULONGLONG at)
        : ComObject(IID_IStream), bytes_(bytes), owner_(std::move(owner)), at_(at) {}

    // Answers for ISequentialStream too, the interface Read and Write come from.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The base answers only for IUnknown and IStream. IStream derives from ISequentialStream,
        // so the same pointer serves; a null out falls through to the base, which returns
        // E_POINTER.
        if (out && IsEqualIID(riid, IID_ISequentialStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (!buffer && size != 0) return STG_E_INVALIDPOINTER;
        // Compared first because Seek may have left the position past the end, where the unsigned
        // subtraction would wrap to a huge count.
        const ULONGLONG left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(size, left));
        if (n != 0) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        if (read) *read = n;
        // With 10 bytes and the position at 8, a request for 4 copies 2, moves to 10 and returns
        // S_FALSE.
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        ULONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = at_; break;
            case STREAM_SEEK_END: base = bytes_.size(); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        // Without a target the call fails before at_ or the caller's position is touched.
        const auto target = seek_target(base, move.QuadPart);
        if (!target) return STG_E_INVALIDFUNCTION;
        at_ = *target;  // past the end is allowed; a read there gives nothing
        if (position) position->QuadPart = at_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        const ULONGLONG left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
        ULONGLONG n = std::min<ULONGLONG>(size.QuadPart, left), done = 0;
        HRESULT hr = S_OK;
        while (done < n) {
            // Write takes a 32-bit count while n has 64 bits, so pieces of at most 1 GiB keep the
            // cast from cutting it; 2.5 GiB goes out as 1, 1 and 0.5.
            const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(n - done, 1u << 30));
            ULONG put = 0;
            hr = target->Write(bytes_.data() + at_ + done, chunk, &put);
            done += put;
            // A short write that reports success also ends the loop; the caller sees it only by
            // written being smaller than read.
            if (FAILED(hr) || put != chunk) break;
        }
        at_ += n;  // what was read, whether or not the target took it all
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = done;
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};  // no name: the stream has none
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        stat->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
        return S_OK;
    }
    // A second stream over the same bytes, at the same position, moving on its own.
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        // The clone takes its own share of owner_, so a shared block outlives the release of this
        // stream.
        if (!out) return STG_E_INVALIDPOINTER;
        *out = new ReadOnlyStream(bytes_, owner_, at_);
        return S_OK;
    }

private:
    // Private, so the object lives on the heap and ends through Release.
    ~ReadOnlyStream() override = default;

    const std::span<const unsigned char> bytes_;
    const std::shared_ptr<const std::string> owner_;  // the block the bytes lie in, when the stream shares it
    ULONGLONG at_;
};

}  // namespace

IStream* read_only_stream(std::span<const unsigned char> bytes) { return new ReadOnlyStream(bytes, nullptr, 0); }

IStream* read_only_stream(std::shared_ptr<const std::string> block) {
    // The span points into the string itself; moving the shared_ptr below hands over ownership and
    // leaves the characters in place. The block must not be null.
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(block->data()), block->size());
    return new ReadOnlyStream(bytes, std::move(block), 0);
}
