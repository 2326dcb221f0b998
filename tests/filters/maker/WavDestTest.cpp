// The maker's WAV writer into the File writer: PCM and compressed audio
// read back with libavformat (codec, channels, rate, duration), the sizes in
// the header after the end of the stream and after a Stop in the middle,
// silence for a lost buffer, two runs, and RF64 past the size limit.
#include "filters/maker/WavDest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "platform/dshow/stock/FileWriter.h"
#include "tests/platform/dshow/stock/AvReadBack.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;

AmMediaType Wave(WORD tag, WORD channels, DWORD rate, WORD bits) {
    // The block is first filled as PCM and then retagged, so its byte rate and block size stay PCM
    // arithmetic. That holds for A-law, one byte a sample (8000 bytes a second for 8 kHz mono),
    // but would not for a format that packs samples into larger blocks.
    AmMediaType mt = MakePcmAudioType(channels, rate, bits);
    mt.FormatAs<WAVEFORMATEX>()->wFormatTag = tag;
    // The subtype has to carry the same tag as the format block, or the two halves of the type
    // would disagree.
    mt.subtype = FourCCGuid(tag);
    return mt;
}

// `count` buffers of `ms` milliseconds at `bytesPerSec`, skipping `lost`;
// buffer n holds the byte n + 1.
std::vector<Chunk> Buffers(int count, int ms, DWORD bytesPerSec, std::set<int> lost = {}) {
    std::vector<Chunk> chunks;
    for (int n = 0; n < count; ++n) {
        // A lost buffer leaves a hole in the times, not a shift: with 3 lost out of 6, buffers 0,
        // 1, 2, 4 and 5 keep their own start times.
        if (lost.count(n) != 0) continue;
        // Multiplying before dividing keeps the size exact: 16000 bytes a second for 100 ms is
        // 1600 bytes. The fill starts at 1, so no buffer in these tests can pass for 16-bit
        // silence.
        chunks.push_back(Chunk{Bytes(static_cast<std::size_t>(bytesPerSec) * ms / 1000, static_cast<BYTE>(n + 1)),
                               n * ms * MILLISECONDS, true});
    }
    return chunks;
}

uint32_t U32At(const Bytes& bytes, std::size_t at) {
    uint32_t v = 0;
    // Too close to the end gives 0, so a truncated file fails a comparison and is not read past
    // its end. The copy takes the host's byte order, which must be little-endian as RIFF sizes
    // are.
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The offset of a chunk's code in a RIFF file, or npos.
std::size_t ChunkAt(const Bytes& bytes, std::string_view code) {
    // The first 12 bytes are the RIFF code, its size and the form type; chunks start after them.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        // The code is compared before the size is used, so "data" is found even when its size
        // field holds 0xFFFFFFFF, as in RF64.
        if (std::equal(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) return at;
        // A chunk is padded to an even length that its size does not count: a size of 5 moves on
        // by 8 + 6 bytes.
        at += 8 + ((U32At(bytes, at + 4) + 1) & ~1u);
    }
    return std::string::npos;
}

// source -> WAV Dest -> File writer.
// Thread contract: the test's thread.
struct WavGraph {
    // A constructor cannot use ASSERT, so every step here is an EXPECT and a failure does not stop
    // the ones after it.
    WavGraph(AmMediaType type, std::vector<Chunk> chunks, const std::string& file) : path(file) {
        source = MakeCom<ScriptSource>(std::move(type), std::move(chunks));
        dest = CreateFilter(pixhaul::CLSID_WavDest);
        writer = CreateFilter(CLSID_FileWriter);
        EXPECT_TRUE(dest && writer);
        graph.Add(source.get(), u"Source");
        graph.Add(dest.get(), u"WAV Dest");
        graph.Add(writer.get(), u"File writer");
        EXPECT_EQ(graph.Connect(source.get(), u"Out", dest.get(), u"In"), S_OK);
        EXPECT_EQ(graph.Connect(dest.get(), u"Out", writer.get(), u"in"), S_OK);
        EXPECT_EQ(writer.As<IFileSinkFilter>()->SetFileName(Utf8ToWide(path).c_str(), nullptr), S_OK);
    }
    void Record() {
        // The graph is run to its end and then stopped, so that callers read the file once the
        // writer has finished with it.
        EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.control->Stop(), S_OK);
    }

    std::string path;
    // Declared before the filter pointers, so on destruction those are released first and the
    // graph last.
    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> dest;
    ComPtr<IBaseFilter> writer;
};

// The maker's filters registered as the component does.
class WavDestTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMakerFilters();
        ASSERT_TRUE(folder.ok());
    }
    ScratchFolder folder;
};

TEST_F(WavDestTest, IsRegisteredByTheMakersRegistration) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_WavDest);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"WAV Dest");
    ComPtr<IBaseFilter> dest = CreateFilter(pixhaul::CLSID_WavDest);
    ASSERT_TRUE(dest);
    EXPECT_EQ(PinNames(dest.get()), (std::vector<std::u16string>{u"In", u"Out"}));
    // A video type must be refused on the input, as the filter takes audio.
    AmMediaType video = MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame);
    EXPECT_NE(PinNamed(dest.get(), u"In")->QueryAccept(&video), S_OK);
}

TEST_F(WavDestTest, WritesEachFormatWithItsSizesAndTheReaderSeesItsTrueDuration) {
    const struct Case {
        const char* name;
        WORD tag, channels;
        DWORD rate;
        WORD bits;
        // The numbers of the buffers left out of the six; an empty set sends them all.
        std::set<int> lost;
        AVCodecID codec;
    } cases[] = {
        {"Pcm16Stereo", WAVE_FORMAT_PCM, 2, 44100, 16, {}, AV_CODEC_ID_PCM_S16LE},
        {"Pcm8Mono", WAVE_FORMAT_PCM, 1, 8000, 8, {}, AV_CODEC_ID_PCM_U8},
        {"ALaw", WAVE_FORMAT_ALAW, 1, 8000, 8, {}, AV_CODEC_ID_PCM_ALAW},
        {"Pcm16LostBuffer", WAVE_FORMAT_PCM, 1, 16000, 16, {3}, AV_CODEC_ID_PCM_S16LE},
        {"Pcm8LostBuffer", WAVE_FORMAT_PCM, 1, 8000, 8, {2}, AV_CODEC_ID_PCM_U8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AmMediaType type = Wave(c.tag, c.channels, c.rate, c.bits);
        const DWORD bytesPerSec = type.FormatAs<WAVEFORMATEX>()->nAvgBytesPerSec;
        WavGraph g(type, Buffers(6, 100, bytesPerSec, c.lost), folder.Path(std::string(c.name) + ".wav"));
        g.Record();
        const std::string& path = g.path;

        const Bytes bytes = ReadFileBytes(path).value_or(Bytes{});
        // Six tenths of a second, whether or not a buffer was lost: at 16 kHz, 16-bit mono, that
        // is 19200 bytes, although five buffers bring just 16000.
        const std::size_t dataBytes = 6 * bytesPerSec / 10;  // the lost buffer as silence
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // The RIFF size leaves out its own code and size field, hence the 8. The value is known
        // only after the last byte, so equality shows that the header was patched.
        EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
        const std::size_t data = ChunkAt(bytes, "data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(U32At(bytes, data + 4), dataBytes);
        const std::size_t fact = ChunkAt(bytes, "fact");
        // A fact chunk is expected for A-law and must be absent for PCM.
        EXPECT_EQ(fact != std::string::npos, c.tag != WAVE_FORMAT_PCM);
        if (fact != std::string::npos) {
            // The sample count follows the chunk's 8-byte header: 6 * 8000 / 10 = 4800 for the
            // A-law case.
            EXPECT_EQ(U32At(bytes, fact + 8), 6u * c.rate / 10);
        }

        const readback::File file = readback::Read(path, true);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.format, "wav");
        ASSERT_EQ(file.streams.size(), 1u);
        const readback::Stream& s = file.streams[0];
        EXPECT_EQ(s.codec, c.codec);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.sampleRate, static_cast<int>(c.rate));
        // A lost buffer that was simply skipped would read back as 0.5 s.
        EXPECT_NEAR(file.duration, 0.6, 1e-3);
        std::vector<uint8_t> sound;
        for (const readback::Packet& p : s.packets)
            sound.insert(sound.end(), p.data.begin(), p.data.end());
        ASSERT_EQ(sound.size(), dataBytes);
        // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit silence is zero. The A-law
        // case loses no buffer, so its value here is not compared.
        const uint8_t silence = c.bits == 8 && c.tag == WAVE_FORMAT_PCM ? 0x80 : 0x00;
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(sound[static_cast<std::size_t>(n) * bytesPerSec / 10 + 1],
                      c.lost.count(n) != 0 ? silence : static_cast<uint8_t>(n + 1))
                << "buffer " << n;
    }
}

TEST_F(WavDestTest, AStopBeforeTheEndOfTheStreamStillPatchesTheSizes) {
    WavGraph g(Wave(WAVE_FORMAT_PCM, 1, 8000, 16), Buffers(50, 100, 16000), folder.Path("stop.wav"));
    const std::string& path = g.path;
    g.source->gate = std::make_shared<SendGate>();
    ASSERT_EQ(g.graph.control->Run(), S_OK);
    // Seven of the fifty buffers go through, and the wait makes sure they arrived before Stop.
    // They are 7 * 1600 = 11200 bytes, 0.7 s at 16000 bytes a second.
    g.source->gate->Allow(7);
    ASSERT_TRUE(g.source->gate->WaitDelivered(7));
    ASSERT_EQ(g.graph.control->Stop(), S_OK);
    const readback::File file = readback::Read(path);
    ASSERT_TRUE(file.opened);
    EXPECT_NEAR(file.duration, 0.7, 1e-3);
    const Bytes bytes = ReadFileBytes(path).value_or(Bytes{});
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
}

TEST_F(WavDestTest, EachRunWritesAWholeNewFile) {
    WavGraph g(Wave(WAVE_FORMAT_PCM, 2, 8000, 16), Buffers(10, 100, 32000), folder.Path("runs.wav"));
    const std::string& path = g.path;
    g.Record();
    EXPECT_NEAR(readback::Read(path).duration, 1.0, 1e-3);
    ASSERT_EQ(g.graph.graph->RemoveFilter(g.source.get()), S_OK);
    // The second run is shorter than the first, 3 buffers against 10, so anything left over from
    // the first file would make the size check below fail. The file name is not set again.
    g.source = MakeCom<ScriptSource>(Wave(WAVE_FORMAT_PCM, 2, 8000, 16), Buffers(3, 100, 32000));
    g.graph.Add(g.source.get(), u"Source 2");
    ASSERT_EQ(g.graph.Connect(g.source.get(), u"Out", g.dest.get(), u"In"), S_OK);
    g.Record();
    const Bytes bytes = ReadFileBytes(path).value_or(Bytes{});
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    EXPECT_NEAR(readback::Read(path).duration, 0.3, 1e-3);
}

// Past the limit the file is RF64, its true sizes in ds64.
TEST_F(WavDestTest, PastTheSizeLimitTheFileBecomesRf64) {
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past);
        WavGraph g(Wave(WAVE_FORMAT_PCM, 2, 48000, 16), Buffers(20, 100, 192000),  // 384 000 bytes
                   folder.Path(past ? "big.wav" : "small.wav"));
        const std::string& path = g.path;
        // The 384,000 bytes of sound lie between the two limits: 256 << 10 is 262,144 and 1 << 20
        // is 1,048,576. The same input therefore tests both sides.
        ASSERT_EQ(SetWavDestSizeLimit(g.dest.get(), past ? 256 << 10 : 1 << 20), S_OK);
        g.Record();
        const Bytes bytes = ReadFileBytes(path).value_or(Bytes{});
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), past ? "RF64" : "RIFF");
        // The place that holds a JUNK chunk in the small file holds ds64 in the big one, so the
        // chunks after it need not move.
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), past ? "ds64" : "JUNK");
        const std::size_t data = ChunkAt(bytes, "data");
        ASSERT_NE(data, std::string::npos);
        // In RF64 a 32-bit size of all ones says that the true size is in ds64.
        EXPECT_EQ(U32At(bytes, data + 4), past ? 0xFFFFFFFFu : 384000u);
        if (past) {  // ds64: the RIFF size, the data size, the sample count
            // After the ds64 code at 12 and its size at 16 come 64-bit fields at 20, 28 and 36.
            // Their low halves are enough for a file this small. The sample count is 384,000 / 4 =
            // 96,000, four bytes making one stereo sample.
            EXPECT_EQ(U32At(bytes, 20), bytes.size() - 8);
            EXPECT_EQ(U32At(bytes, 28), 384000u);
            EXPECT_EQ(U32At(bytes, 36), 96000u);
        }
        const readback::File file = readback::Read(path);
        ASSERT_TRUE(file.opened);
        EXPECT_NEAR(file.duration, 2.0, 1e-3);
        ASSERT_EQ(file.streams.size(), 1u);
        EXPECT_EQ(file.streams[0].channels, 2);
    }
}

}  // namespace
}  // namespace filters
