// The RIFF writer: small writes are gathered and large ones go straight to
// the output, so a frame costs few output writes; sizes patched wherever
// their bytes are (still gathered, or written), odd chunks padded; the
// first failure of the output stops it.
#include "platform/dshow/stock/RiffWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace win {
namespace {

// An output in memory that counts its writes and fails those past `failFrom`.
// Thread contract: the test's thread.
class MemoryOutput final : public RiffOutput {
public:
    HRESULT WriteAt(uint64_t offset, const void* data, std::size_t size) override {
        if (++writes > failFrom) return STG_E_MEDIUMFULL;
        if (bytes.size() < offset + size) bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
        return S_OK;
    }
    std::vector<BYTE> bytes;
    int writes = 0;
    int failFrom = 1 << 30;
};

uint32_t U32At(const std::vector<BYTE>& bytes, std::size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

constexpr DWORD kList = MAKEFOURCC('L', 'I', 'S', 'T');
constexpr DWORD kMovi = MAKEFOURCC('m', 'o', 'v', 'i');
constexpr DWORD kData = MAKEFOURCC('0', '0', 'd', 'c');

TEST(RiffWriter, PatchesSizesWhetherTheirBytesAreGatheredOrWrittenAndPadsOddChunks) {
    // The list's size field is written out by the big chunk before its end
    // patches it; the small chunk's stays gathered until the flush.
    for (const std::size_t big : {std::size_t{10}, std::size_t{100000}}) {
        SCOPED_TRACE(big);
        MemoryOutput out;
        RiffWriter w(out, 4096);
        const uint64_t list = w.BeginList(kList, kMovi);
        const uint64_t first = w.BeginChunk(kData);
        w.Append(std::vector<BYTE>(big, 0xAB));
        w.EndChunk(first);
        const uint64_t odd = w.BeginChunk(kData);
        w.Append("abc", 3);
        w.EndChunk(odd);
        w.EndChunk(list);
        ASSERT_EQ(w.Flush(), S_OK);

        const std::size_t oddAt = 12 + 8 + big;
        ASSERT_EQ(out.bytes.size(), oddAt + 8 + 4);  // "abc" and one byte of padding
        EXPECT_EQ(U32At(out.bytes, 4), out.bytes.size() - 8);
        EXPECT_EQ(U32At(out.bytes, 16), big);
        EXPECT_EQ(U32At(out.bytes, oddAt + 4), 3u);
        EXPECT_EQ(std::string(out.bytes.end() - 4, out.bytes.end()), std::string("abc\0", 4));
        EXPECT_EQ(w.Position(), out.bytes.size());
    }
}

TEST(RiffWriter, ALargeSampleCostsTwoOutputWritesAndSmallOnesAreGathered) {
    MemoryOutput out;
    RiffWriter w(out, 64 * 1024);
    for (int i = 0; i < 20; ++i) {
        const uint64_t c = w.BeginChunk(kData);
        w.Append(std::vector<BYTE>(1000, 1));
        w.EndChunk(c);
    }
    EXPECT_EQ(out.writes, 0) << "twenty small chunks fit the buffer";
    // A frame's chunk as the AVI writer makes it: its size known up front.
    w.AppendU32(kData);
    w.AppendU32(1 << 20);
    w.Append(std::vector<BYTE>(1 << 20, 2));
    EXPECT_EQ(out.writes, 2) << "what was gathered with the header, then the frame";
}

TEST(RiffWriter, TheFirstFailureOfTheOutputStopsEveryLaterWrite) {
    MemoryOutput out;
    out.failFrom = 0;
    RiffWriter w(out, 64);
    w.Append(std::vector<BYTE>(1000, 1));
    EXPECT_EQ(w.Status(), STG_E_MEDIUMFULL);
    w.Append(std::vector<BYTE>(1000, 1));
    EXPECT_EQ(w.Flush(), STG_E_MEDIUMFULL);
    EXPECT_EQ(out.writes, 1);
    w.Reset();  // a new file starts clean
    EXPECT_EQ(w.Status(), S_OK);
    EXPECT_EQ(w.Position(), 0u);
}

}  // namespace
}  // namespace win
