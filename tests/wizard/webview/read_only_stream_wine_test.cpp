// The web view's response stream: the exact bytes, read in place (never copied), with the stream
// operations a runtime may use.
#include <gtest/gtest.h>

#include <windows.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/base/com_ptr.h"
#include "wizard/webview2/carried_assets.h"
#include "wizard/webview2/read_only_stream.h"

namespace {

std::string read_rest(IStream* s, ULONG chunk = 7) {
    std::string out;
    std::vector<char> buf(chunk);
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = s->Read(buf.data(), chunk, &got);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
        out.append(buf.data(), got);
        if (hr == S_FALSE || got == 0) return out;
    }
}

void seek(IStream* s, LONGLONG to, DWORD origin, ULONGLONG expect) {
    LARGE_INTEGER move;
    move.QuadPart = to;
    ULARGE_INTEGER at{};
    ASSERT_EQ(s->Seek(move, origin, &at), S_OK);
    EXPECT_EQ(at.QuadPart, expect);
}

}  // namespace

TEST(ReadOnlyStream, ReadsTheBytesInPlaceWithoutACopy) {
    unsigned char bytes[] = {'c', 'a', 'r', 'r', 'i', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'};
    ComPtr<IStream> s(read_only_stream(bytes));
    STATSTG stat{};
    ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, sizeof bytes);
    EXPECT_EQ(read_rest(s.get()), "carried bytes");
    // What the stream reads is the memory it was given: a change there shows in the next read.
    bytes[0] = 'C';
    seek(s.get(), 0, STREAM_SEEK_SET, 0);
    EXPECT_EQ(read_rest(s.get(), 64), "Carried bytes");
}

TEST(ReadOnlyStream, SeeksClonesAndRefusesWrites) {
    const std::string text = "0123456789";
    ComPtr<IStream> s(read_only_stream(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
    seek(s.get(), -3, STREAM_SEEK_END, 7);
    EXPECT_EQ(read_rest(s.get()), "789");
    seek(s.get(), 2, STREAM_SEEK_SET, 2);
    seek(s.get(), 2, STREAM_SEEK_CUR, 4);
    LARGE_INTEGER before;
    before.QuadPart = -5;
    EXPECT_TRUE(FAILED(s->Seek(before, STREAM_SEEK_SET, nullptr)));
    // A move past what a signed offset holds is refused and leaves the position where it was.
    LARGE_INTEGER beyond;
    beyond.QuadPart = std::numeric_limits<LONGLONG>::max();
    EXPECT_EQ(s->Seek(beyond, STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    seek(s.get(), 0, STREAM_SEEK_CUR, 4);

    ComPtr<IStream> twin;
    ASSERT_EQ(s->Clone(twin.put()), S_OK);
    EXPECT_EQ(read_rest(twin.get()), "456789");  // from the original's position, on its own
    EXPECT_EQ(read_rest(s.get()), "456789");

    ULONG written = 1;
    EXPECT_EQ(s->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
    ComPtr<ISequentialStream> sequential;
    EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(sequential.put())), S_OK);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(s->QueryInterface(IID_IStorage, reinterpret_cast<void**>(unknown.put())), E_NOINTERFACE);
}

TEST(ReadOnlyStream, CarriedImagesAndThePageBlock) {
    const auto logo = carried_assets().logo;
    ASSERT_FALSE(logo.empty());
    ComPtr<IStream> image(read_only_stream(logo));
    STATSTG stat{};
    ASSERT_EQ(image->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, logo.size());
    EXPECT_EQ(read_rest(image.get(), 4096), std::string(reinterpret_cast<const char*>(logo.data()), logo.size()));

    // The page's block lives as long as a stream over it, after its maker has let go.
    auto block = std::make_shared<const std::string>("<html>page</html>");
    ComPtr<IStream> page(read_only_stream(std::move(block)));
    EXPECT_EQ(read_rest(page.get()), "<html>page</html>");
}
