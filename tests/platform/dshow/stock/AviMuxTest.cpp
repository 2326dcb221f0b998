// The AVI Mux into the File writer: every file is read back with libavformat
// (streams, codecs, packets, key frames, durations as the file states them),
// across the OpenDML RIFF boundary, with the streams put on one timeline
// (late starts, dropped frames and lost audio filled), the master stream,
// full interleaving, Stop in the middle of heavy writing, two runs, a path
// that cannot be written and a type-1 DV stream.
#include "platform/dshow/stock/AviMux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/Interfaces_Mux.h"
#include "platform/dshow/stock/FileWriter.h"
#include "tests/platform/dshow/stock/AvReadBack.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// The FourCCKeysFromSyncPoints case expects the reader to report AV_CODEC_ID_NONE for this code,
// so no codec knowledge can stand in for the key flags the mux wrote.
constexpr DWORD kOwnCodec = MAKEFOURCC('P', 'X', 'H', 'L');  // a FOURCC no reader knows

// One stream to record. Build moves the two parts into a ScriptSource, and the place in the vector
// decides both the mux input and the stream's index in the file.
struct Input {
    AmMediaType type;
    std::vector<Chunk> chunks;
};

AmMediaType Video(const GUID& subtype, LONG w, LONG h, WORD bits, REFERENCE_TIME frame = kFrame) {
    return MakeVideoInfoType(subtype, w, h, bits, frame);
}

// Builds the plain VIDEOINFOHEADER type first and takes frame time and bitmap header from it, so
// the two forms describe the same picture. Its copy then gets the larger block; formattype and the
// block must change together, because the one says how to read the other.
AmMediaType VideoInfo2(const GUID& subtype, LONG w, LONG h, WORD bits) {
    const AmMediaType plain = Video(subtype, w, h, bits);
    const auto* vih = plain.FormatAs<VIDEOINFOHEADER>();
    VIDEOINFOHEADER2 vih2;
    vih2.AvgTimePerFrame = vih->AvgTimePerFrame;
    vih2.bmiHeader = vih->bmiHeader;
    vih2.dwPictAspectRatioX = 4;
    vih2.dwPictAspectRatioY = 3;
    AmMediaType mt = plain;
    mt.formattype = FORMAT_VideoInfo2;
    mt.SetFormat(&vih2, sizeof vih2);
    return mt;
}

// Starts from PCM and changes the tag and the subtype together. The byte rate and block size stay
// those of PCM, which also fit A-law and mu-law at 8 bits: 8000 samples of one byte are 8000 bytes
// a second.
AmMediaType Wave(WORD tag, WORD channels, DWORD rate, WORD bits) {
    AmMediaType mt = MakePcmAudioType(channels, rate, bits);
    auto* wfx = mt.FormatAs<WAVEFORMATEX>();
    wfx->wFormatTag = tag;
    mt.subtype = FourCCGuid(tag);
    return mt;
}

// The fixed sample size is that of one 720x576 DV frame at 25 per second: 12 sequences of 150
// blocks of 80 bytes make 144000. The DV test checks the encoder's first frame against the same
// number before it uses this type.
AmMediaType DvInterleaved() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Interleaved;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_DvInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 144000;
    DVINFO info;
    mt.SetFormat(&info, sizeof info);
    return mt;
}

// MP3 as an ACM codec gives it: MPEGLAYER3WAVEFORMAT (WAVEFORMATEX and 12
// bytes), 128 kbit/s at 44.1 kHz stereo.
AmMediaType Mp3() {
    WAVEFORMATEX wfx;
    wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.nAvgBytesPerSec = 16000;
    wfx.nBlockAlign = 1;
    wfx.cbSize = 12;
    // blockSize follows from the bit rate: 144 * 128000 / 44100 is 417.96, cut to 417 without
    // padding. Mp3Frames makes its frames the same length, and the two must stay equal.
    const WORD id = 1, blockSize = 417, framesPerBlock = 1, codecDelay = 1393;
    const DWORD flags = 2;  // no padding
    // The offsets below are those of the packed structure: WAVEFORMATEX ends at byte 18, then come
    // the id at 18, the flags at 20, the block size at 24, the frames per block at 26 and the
    // delay at 28. That ends at byte 30, which is 18 plus the 12 stated in cbSize.
    Bytes format(sizeof wfx + 12);
    std::memcpy(format.data(), &wfx, sizeof wfx);
    std::memcpy(format.data() + 18, &id, 2);
    std::memcpy(format.data() + 20, &flags, 4);
    std::memcpy(format.data() + 24, &blockSize, 2);
    std::memcpy(format.data() + 26, &framesPerBlock, 2);
    std::memcpy(format.data() + 28, &codecDelay, 2);
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = FourCCGuid(WAVE_FORMAT_MPEGLAYER3);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.SetFormat(format.data(), static_cast<ULONG>(format.size()));
    return mt;
}

// `count` MPEG-1 layer III frames of silence (a header and zero side
// information), one a buffer.
std::vector<Chunk> Mp3Frames(int count) {
    std::vector<Chunk> chunks;
    for (int n = 0; n < count; ++n) {
        Bytes frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;  // MPEG-1 layer III, no CRC
        frame[2] = 0x90;  // 128 kbit/s, 44.1 kHz, no padding
        frame[3] = 0x00;  // stereo
        // A layer III frame holds 1152 samples, so frame 1 starts at 261224 units, about 26.1 ms.
        // Multiplying before dividing keeps the rounding from adding up over the frames.
        chunks.push_back(Chunk{frame, n * 1152 * UNITS / 44100, true});
    }
    return chunks;
}

// `count` frames of `size` bytes at 25 per second from `first` (in frames),
// skipping the numbers in `dropped`; a sync point every `keyEvery`. The
// bytes stay below 0x20, so no chunk looks like a RIFF code.
std::vector<Chunk> Frames(int count, std::size_t size, int first = 0, std::set<int> dropped = {},
                          int keyEvery = 1) {
    std::vector<Chunk> chunks;
    for (int n = 0; n < count; ++n) {
        if (dropped.count(n) != 0) continue;
        // The time comes from the frame's number and not from how many were sent, so a dropped
        // number leaves a gap. With first = 5 and 4 dropped, n = 3 stands at frame 8 and n = 5 at
        // frame 10. The sync point also goes by the number.
        chunks.push_back(Chunk{Bytes(size, static_cast<BYTE>(n % 16 + 1)), (first + n) * kFrame, n % keyEvery == 0});
    }
    return chunks;
}

// `count` audio buffers of `ms` milliseconds at `bytesPerSec`, from `firstMs`,
// skipping the numbers in `lost`; each holds the byte `value`.
std::vector<Chunk> Buffers(int count, int ms, DWORD bytesPerSec, int firstMs = 0, std::set<int> lost = {},
                           BYTE value = 0x11) {
    std::vector<Chunk> chunks;
    // 192000 bytes a second for 100 ms give 19200 bytes. The division has to come out even and on
    // a whole sample, or the buffers would be shorter than the distance between their times.
    const std::size_t size = static_cast<std::size_t>(bytesPerSec) * ms / 1000;
    for (int n = 0; n < count; ++n) {
        if (lost.count(n) != 0) continue;
        // As in Frames, a lost number keeps its place in time: with buffers of 100 ms and 4 lost,
        // nothing covers 400 to 500 ms.
        chunks.push_back(Chunk{Bytes(size, value), (firstMs + n * ms) * MILLISECONDS, true});
    }
    return chunks;
}

// Gives the mux's pin names with two digits, so 1 becomes "Input 01". It holds for 0 to 99; above
// that the first character would no longer be a digit.
std::u16string InputName(int n) {
    return u"Input " + std::u16string{static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
}

// How often `code` stands in the bytes, and where first (memmem: the files
// are megabytes, and the sanitizer builds run unoptimised).
std::size_t Occurrences(const Bytes& bytes, std::string_view code, std::size_t* first = nullptr) {
    std::size_t count = 0;
    const BYTE* at = bytes.data();
    const BYTE* end = bytes.data() + bytes.size();
    while (const void* found = memmem(at, static_cast<std::size_t>(end - at), code.data(), code.size())) {
        const BYTE* hit = static_cast<const BYTE*>(found);
        // The offset is written at the first hit and left untouched when there is none, so callers
        // set it beforehand and look at the count before they use it.
        if (count++ == 0 && first != nullptr) *first = static_cast<std::size_t>(hit - bytes.data());
        // Going on one byte after the hit, not after the whole code, also counts overlapping hits.
        // At the end of the bytes the remaining length is zero and memmem finds nothing, which
        // ends the loop.
        at = hit + 1;
    }
    return count;
}

// sources -> AVI Mux -> File writer.
// Thread contract: the test's thread.
struct MuxGraph {
    // Connects the mux to the writer before there is an input or a file name; both come later from
    // Build or the test. The checks are EXPECT because googletest's fatal ASSERT cannot be used in
    // a constructor.
    MuxGraph() {
        mux = CreateFilter(CLSID_AviDest);
        writer = CreateFilter(CLSID_FileWriter);
        EXPECT_TRUE(mux && writer);
        graph.Add(mux.get(), u"AVI Mux");
        graph.Add(writer.get(), u"File writer");
        EXPECT_EQ(graph.Connect(mux.get(), u"AVI Out", writer.get(), u"in"), S_OK);
        config = mux.As<IConfigAviMux>();
        interleaving = mux.As<IConfigInterleaving>();
    }

    // A source a stream, into the inputs in order; the file `name`.
    void Build(std::vector<Input> inputs, const std::u16string& name) {
        for (Input& in : inputs)
            Add(MakeCom<ScriptSource>(std::move(in.type), std::move(in.chunks)));
        ASSERT_EQ(writer.As<IFileSinkFilter>()->SetFileName(name.c_str(), nullptr), S_OK);
    }
    void Add(ComPtr<ScriptSource> source) {
        // The mux offers a new free input once the last one is connected, so the next source goes
        // to the pin numbered one past those already held. Source n thus becomes stream n - 1 in
        // the file, and `sources` must match what is connected.
        const int n = static_cast<int>(sources.size()) + 1;
        ASSERT_EQ(graph.Add(source.get(), (u"Source " + InputName(n)).c_str()), S_OK);
        ASSERT_EQ(graph.Connect(source.get(), u"Out", mux.get(), InputName(n).c_str()), S_OK);
        sources.push_back(std::move(source));
    }
    // Runs to the end of every stream and stops.
    void Record() {
        EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
        // The tests read the file back after this Stop, not at EC_COMPLETE.
        EXPECT_EQ(graph.control->Stop(), S_OK);
    }
    // The same, the first source's first sample arriving before any other:
    // the sources send far faster than real time, and a stream a second
    // ahead of the others would not wait for theirs.
    void RecordFirstSampleFirst() {
        // The gates have to be in place before Run, or a source could send before it is held back.
        // There must be a first source with at least one sample, since the wait below is for its
        // delivery.
        for (auto& source : sources)
            source->gate = std::make_shared<SendGate>();
        ASSERT_EQ(graph.control->Run(), S_OK);
        sources[0]->gate->Allow(1);
        ASSERT_TRUE(sources[0]->gate->WaitDelivered(1));
        for (auto& source : sources)
            source->gate->Open();
        // The graph is already running here, so Record has only to see it through to completion
        // and stop it.
        Record();
    }

    TestGraph graph;
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> writer;
    ComPtr<IConfigAviMux> config;
    ComPtr<IConfigInterleaving> interleaving;
    std::vector<ComPtr<ScriptSource>> sources;
};

// Reads a file the mux wrote; it must be an AVI file.
readback::File ReadAvi(const std::string& path, bool keepData = false) {
    // EXPECT lets the function return its value even when the file did not open. Callers therefore
    // check the number of streams before they index into them.
    readback::File file = readback::Read(path, keepData);
    EXPECT_TRUE(file.opened) << path;
    EXPECT_EQ(file.format, "avi");
    return file;
}

class AviMuxTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so the tests share no files. A fatal failure
    // here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder.ok()); }
    ScratchFolder folder;
};

TEST_F(AviMuxTest, IsRegisteredAndKeepsOneFreeInputAndItsSettings) {
    MuxGraph g;
    IBaseFilter* mux = g.mux.get();
    IConfigAviMux* config = g.config.get();
    IConfigInterleaving* interleaving = g.interleaving.get();
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_AviDest);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"AVI Mux");
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);

    EXPECT_EQ(PinNames(mux), (std::vector<std::u16string>{u"AVI Out", u"Input 01"}));
    // The script is empty because the graph never runs in this test; connecting the type is enough
    // to make the next free input appear.
    g.Build({Input{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), {}}}, folder.Wide("pins.avi"));
    EXPECT_EQ(PinNames(mux), (std::vector<std::u16string>{u"AVI Out", u"Input 01", u"Input 02"}));
    // A type it cannot store is refused.
    AmMediaType text;
    text.majortype = MEDIATYPE_Text;
    EXPECT_NE(PinNamed(mux, u"Input 02")->QueryAccept(&text), S_OK);
    AmMediaType noRate = Wave(WAVE_FORMAT_PCM, 1, 8000, 8);
    // With a byte rate of zero, the length of the sound could not be worked out from its size.
    noRate.FormatAs<WAVEFORMATEX>()->nAvgBytesPerSec = 0;
    EXPECT_NE(PinNamed(mux, u"Input 02")->QueryAccept(&noRate), S_OK);

    // The variables start with values other than the expected ones, so a getter that returned S_OK
    // without writing anything would be caught. The same goes for the mode, period and preroll
    // below.
    LONG master = 7;
    BOOL oldIndex = FALSE;
    ASSERT_EQ(config->GetMasterStream(&master), S_OK);
    ASSERT_EQ(config->GetOutputCompatibilityIndex(&oldIndex), S_OK);
    EXPECT_EQ(master, -1);
    EXPECT_EQ(oldIndex, TRUE);
    // -1 is a legal value and stands for no master stream, so -2 is the first one out of range.
    EXPECT_EQ(config->SetMasterStream(-2), E_INVALIDARG);

    InterleavingMode mode = INTERLEAVE_NONE;
    REFERENCE_TIME period = 0;
    REFERENCE_TIME preroll = -1;
    ASSERT_EQ(interleaving->get_Mode(&mode), S_OK);
    ASSERT_EQ(interleaving->get_Interleaving(&period, &preroll), S_OK);
    EXPECT_EQ(mode, INTERLEAVE_CAPTURE);
    EXPECT_EQ(period, UNITS);
    EXPECT_EQ(preroll, 0);
    // The modes run from 0 (INTERLEAVE_NONE) to 3 (INTERLEAVE_NONE_BUFFERED), so 4 is the first
    // number past them.
    EXPECT_EQ(interleaving->put_Mode(static_cast<InterleavingMode>(4)), E_INVALIDARG);
    const REFERENCE_TIME zero = 0;
    EXPECT_EQ(interleaving->put_Interleaving(&zero, nullptr), E_INVALIDARG);
}

struct Want {
    AVMediaType type;
    AVCodecID codec;
    std::size_t units;  // video packets, or audio bytes
    double seconds;
    int keyEvery = 1;  // video: packet n is a key frame when n % keyEvery == 0
};

struct LayoutCase {
    const char* name;
    std::vector<Input> inputs;
    std::vector<Want> want;
};

TEST_F(AviMuxTest, WritesEachStreamLayoutAsTheReaderSeesIt) {
    // The frame sizes are those of the pictures: RGB24 at 8x4 is 8 * 3 * 4 = 96 bytes, YUY2 at
    // 16x8 is 16 * 2 * 8 = 256. The wanted values follow from the scripts: 10 frames at 25 per
    // second last 0.4 s, 4 buffers of 100 ms at 192000 bytes a second hold 76800 bytes, and 10 MP3
    // frames hold 4170 bytes and last 10 * 1152 / 44100 = 0.261 s.
    const LayoutCase cases[] = {
        {"RgbVideoAlone",
         {{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(10, 96)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO, 10, 0.4}}},
        {"Yuy2AndPcmStereo",
         {{Video(MEDIASUBTYPE_YUY2, 16, 8, 16), Frames(10, 256)}, {Wave(WAVE_FORMAT_PCM, 2, 48000, 16), Buffers(4, 100, 192000)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO, 10, 0.4}, {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE, 76800, 0.4}}},
        {"VideoInfo2AndPcm8Mono",
         {{VideoInfo2(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(5, 96)}, {Wave(WAVE_FORMAT_PCM, 1, 8000, 8), Buffers(2, 100, 8000)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO, 5, 0.2}, {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_U8, 1600, 0.2}}},
        // A codec of its own: the key frames are the samples' sync points.
        {"FourCCKeysFromSyncPoints",
         {{Video(FourCCGuid(kOwnCodec), 8, 4, 24), Frames(9, 77, 0, {}, 3)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, 9, 0.36, 3}}},
        {"ALawAndMuLaw",
         {{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(5, 96)},
          {Wave(WAVE_FORMAT_ALAW, 1, 8000, 8), Buffers(2, 100, 8000)},
          {Wave(WAVE_FORMAT_MULAW, 1, 8000, 8), Buffers(2, 100, 8000)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO, 5, 0.2},
          {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_ALAW, 1600, 0.2},
          {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_MULAW, 1600, 0.2}}},
        {"Mp3", {{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(5, 96)}, {Mp3(), Mp3Frames(10)}},
         {{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO, 5, 0.2}, {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, 4170, 0.261}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MuxGraph g;
        const std::string name = std::string(c.name) + ".avi";
        g.Build(c.inputs, folder.Wide(name));
        g.Record();
        const readback::File file = ReadAvi(folder.Path(name));
        ASSERT_EQ(file.streams.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            const Want& w = c.want[i];
            const readback::Stream& s = file.streams[i];
            EXPECT_EQ(s.type, w.type);
            EXPECT_EQ(s.codec, w.codec);
            EXPECT_NEAR(s.duration, w.seconds, 1e-3);
            if (w.type == AVMEDIA_TYPE_VIDEO) {
                ASSERT_EQ(s.packets.size(), w.units);
                for (std::size_t n = 0; n < s.packets.size(); ++n) {
                    // With keyEvery = 3, packets 0, 3 and 6 of the nine must be key frames and the
                    // others must not; with the default of 1 each packet must be one.
                    EXPECT_EQ(s.packets[n].key, n % static_cast<std::size_t>(w.keyEvery) == 0) << n;
                    EXPECT_NEAR(s.Seconds(s.packets[n].pts), 0.04 * static_cast<double>(n), 1e-6) << n;
                }
            } else {
                // Sound is compared by its total bytes, so the test does not depend on how it is
                // cut into packets.
                EXPECT_EQ(s.Bytes(), w.units);
                EXPECT_GT(s.channels, 0);
                EXPECT_GT(s.sampleRate, 0);
            }
        }
        // libavformat gives an AVI file the duration of its video stream.
        EXPECT_NEAR(file.duration, c.want[0].seconds, 0.01);
    }
}

TEST_F(AviMuxTest, GoesOnInOpenDmlRiffsPastTheSizeLimitWithTheOldIndexOnlyInTheFirst) {
    for (BOOL oldIndex : {TRUE, FALSE}) {
        SCOPED_TRACE(oldIndex);
        const std::string name = oldIndex ? "odml-idx1.avi" : "odml.avi";
        MuxGraph g;
        // One MiB brings the RIFF boundary within a small file. 100 frames of 48000 bytes and 40
        // buffers of 1600 make 4864000 bytes, more than four times the limit, so the first RIFF
        // must be followed by at least four AVIX ones.
        ASSERT_EQ(SetAviMuxRiffLimit(g.mux.get(), 1 << 20), S_OK);
        ASSERT_EQ(g.config->SetOutputCompatibilityIndex(oldIndex), S_OK);
        g.Build({{Video(MEDIASUBTYPE_RGB24, 160, 100, 24), Frames(100, 48000)},
                 {Wave(WAVE_FORMAT_PCM, 1, 8000, 16), Buffers(40, 100, 16000)}},
                folder.Wide(name));
        g.Record();

        // A file that cannot be read becomes empty bytes, which then fail the AVIX count.
        const Bytes bytes = ReadFileBytes(folder.Path(name)).value_or(Bytes{});
        std::size_t firstAvix = 0;
        std::size_t firstIdx1 = 0;
        EXPECT_GE(Occurrences(bytes, "AVIX", &firstAvix), 4u);
        EXPECT_EQ(Occurrences(bytes, "idx1", &firstIdx1), oldIndex ? 1u : 0u);
        // Without the old index firstIdx1 is still 0, and comparing it would prove nothing.
        if (oldIndex) {
            EXPECT_LT(firstIdx1, firstAvix);
        }

        const readback::File file = ReadAvi(folder.Path(name));
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_EQ(file.streams[0].packets.size(), 100u);
        EXPECT_NEAR(file.streams[0].duration, 4.0, 1e-3);
        EXPECT_TRUE(std::all_of(file.streams[0].packets.begin(), file.streams[0].packets.end(),
                                [](const readback::Packet& p) { return p.key; }));
        EXPECT_EQ(file.streams[1].Bytes(), 40u * 1600u);
        EXPECT_NEAR(file.streams[1].duration, 4.0, 1e-3);
        EXPECT_NEAR(file.duration, 4.0, 0.01);
    }
}

// What stands in the audio where nothing came: silence of the format.
TEST_F(AviMuxTest, ALateStartADroppedFrameAndALostBufferKeepTheStreamsOnOneTimeline) {
    struct Case {
        const char* name;
        int videoFirst;  // frames
        std::set<int> dropped;
        int audioFirstMs;
        std::set<int> lost;
        WORD bits;
        std::vector<int64_t> videoPts;  // frames
        std::vector<std::pair<int, int>> silentMs;  // audio ranges that must be silence
    };
    // In the first case, frames 5 to 14 with number 4 dropped leave a hole at 5 + 4 = 9, which is
    // the number absent from videoPts. In the third, losing buffer 4 must give silence from 400 to
    // 500 ms.
    const Case cases[] = {
        {"VideoLateAndAFrameDropped", 5, {4}, 0, {}, 16, {5, 6, 7, 8, 10, 11, 12, 13, 14}, {}},
        {"AudioLate16Bit", 0, {}, 300, {}, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{0, 300}}},
        {"AudioBufferLost8Bit", 0, {}, 0, {4}, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{400, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxGraph g;
        const DWORD bytesPerSec = 8000u * c.bits / 8;
        // A late start is taken off the count, so the sound ends at 1.5 s in each case: starting
        // at 300 ms leaves 12 buffers.
        const int audioBuffers = (1500 - c.audioFirstMs) / 100;  // up to 1.5 s
        const std::string name = std::string(c.name) + ".avi";
        g.Build({{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(10, 96, c.videoFirst, c.dropped)},
                 {Wave(WAVE_FORMAT_PCM, 1, 8000, c.bits),
                  Buffers(audioBuffers, 100, bytesPerSec, c.audioFirstMs, c.lost)}},
                folder.Wide(name));
        // In the first case the video sample that arrives first is stamped 200 ms, while the audio
        // starts at 0. The mux must not take the first arrival as its zero, or the video would be
        // read back from frame 0 instead of 5.
        g.RecordFirstSampleFirst();

        const readback::File file = ReadAvi(folder.Path(name), true);
        ASSERT_EQ(file.streams.size(), 2u);
        const readback::Stream& v = file.streams[0];
        std::vector<int64_t> pts;
        // Times are turned back into frame numbers by rounding, since a product just under a whole
        // number would otherwise be cut to the frame before.
        for (const readback::Packet& p : v.packets)
            pts.push_back(std::llround(v.Seconds(p.pts) * 25));
        EXPECT_EQ(pts, c.videoPts);
        EXPECT_NEAR(v.duration, 0.04 * static_cast<double>(c.videoPts.back() + 1), 1e-3);

        // The audio runs from the common zero to its last buffer's end.
        const readback::Stream& a = file.streams[1];
        EXPECT_NEAR(a.duration, 1.5, 1e-3);
        std::vector<uint8_t> sound;
        for (const readback::Packet& p : a.packets)
            sound.insert(sound.end(), p.data.begin(), p.data.end());
        // This is fatal because the loop below indexes into the bytes: 24000 of them at 16 bits,
        // 12000 at 8 bits.
        ASSERT_EQ(sound.size(), 1.5 * bytesPerSec);
        // 8-bit PCM is unsigned and rests at its middle, 0x80; 16-bit PCM is signed and rests at
        // zero.
        const uint8_t silence = c.bits == 8 ? 0x80 : 0x00;
        // Steps of 50 ms look at the start and the middle of each 100 ms buffer. The silent ranges
        // leave out their end, so with {0, 300} the probe at 250 ms must be silent and the one at
        // 300 ms must be sound. At 8 bits, 450 ms is byte 3600.
        for (std::size_t ms = 0; ms < 1500; ms += 50) {
            const bool silent = std::any_of(c.silentMs.begin(), c.silentMs.end(), [&](const auto& r) {
                return static_cast<int>(ms) >= r.first && static_cast<int>(ms) < r.second;
            });
            EXPECT_EQ(sound[ms * bytesPerSec / 1000], silent ? silence : 0x11) << ms << " ms";
        }
    }
}

// Compressed audio cannot be filled with silence: its header says where it
// starts instead.
TEST_F(AviMuxTest, CompressedAudioThatStartsLateSaysWhereItStarts) {
    MuxGraph g;
    g.Build({{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(10, 96)},
             {Wave(WAVE_FORMAT_ALAW, 1, 8000, 8), Buffers(5, 100, 8000, 300)}},
            folder.Wide("alaw.avi"));
    // The video's first sample, at time zero, goes ahead so that the audio is late against a
    // timeline that has already begun.
    g.RecordFirstSampleFirst();
    const readback::File file = ReadAvi(folder.Path("alaw.avi"));
    ASSERT_EQ(file.streams.size(), 2u);
    const readback::Stream& a = file.streams[1];
    ASSERT_FALSE(a.packets.empty());
    EXPECT_NEAR(a.Seconds(a.packets[0].pts), 0.3, 1e-3);
    // Five buffers of 800 bytes and nothing more: the 300 ms before them were not filled. The
    // duration still counts the late start, 0.3 + 0.5 = 0.8 s.
    EXPECT_EQ(a.Bytes(), 4000u);
    EXPECT_NEAR(a.duration, 0.8, 1e-3);
}

TEST_F(AviMuxTest, TheMasterStreamsDurationIsTheOneTheVideoFollows) {
    // With the audio as master, the ten video frames are spread over its 0.5 s, which is 20 frames
    // a second instead of 25; no frame is added or dropped. No master, or the video itself as
    // master, leaves both lengths as they came.
    const struct {
        LONG master;
        double videoSeconds;
        double audioSeconds;
    } cases[] = {{-1, 0.4, 0.5}, {1, 0.5, 0.5}, {0, 0.4, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        MuxGraph g;
        // The master is set before any source is connected, so the mux has to accept the number of
        // a stream that does not exist yet.
        ASSERT_EQ(g.config->SetMasterStream(c.master), S_OK);
        const std::string name = "master" + std::to_string(c.master) + ".avi";
        g.Build({{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(10, 96)},
                 {Wave(WAVE_FORMAT_PCM, 1, 8000, 16), Buffers(5, 100, 16000)}},
                folder.Wide(name));
        g.Record();
        const readback::File file = ReadAvi(folder.Path(name));
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_EQ(file.streams[0].packets.size(), 10u);
        EXPECT_NEAR(file.streams[0].duration, c.videoSeconds, 1e-3);
        EXPECT_NEAR(file.streams[1].duration, c.audioSeconds, 1e-3);
    }
}

// A second of audio arrives before any video: written as it comes, the file
// holds it all first; fully interleaved, the chunks go in time order.
TEST_F(AviMuxTest, FullInterleavingWritesTheChunksInTimeOrder) {
    for (InterleavingMode mode : {INTERLEAVE_NONE, INTERLEAVE_FULL}) {
        SCOPED_TRACE(mode);
        MuxGraph g;
        ASSERT_EQ(g.interleaving->put_Mode(mode), S_OK);
        // Both streams last one second: 25 frames of 40 ms and 10 buffers of 100 ms. Video is
        // added first and is therefore stream 0.
        auto video = MakeCom<ScriptSource>(Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(25, 96));
        auto audio = MakeCom<ScriptSource>(Wave(WAVE_FORMAT_PCM, 1, 8000, 16), Buffers(10, 100, 16000));
        video->gate = std::make_shared<SendGate>();
        audio->gate = std::make_shared<SendGate>();
        g.Add(video);
        g.Add(audio);
        const std::string name = "interleave" + std::to_string(mode) + ".avi";
        ASSERT_EQ(g.writer.As<IFileSinkFilter>()->SetFileName(folder.Wide(name).c_str(), nullptr), S_OK);
        ASSERT_EQ(g.graph.control->Run(), S_OK);
        audio->gate->Allow(11);  // every buffer and the end of the stream
        // The video gate is still shut here, so in full mode too the mux must take ten audio
        // buffers without making their source wait for video.
        ASSERT_TRUE(audio->gate->WaitDelivered(10));
        video->gate->Open();
        LONG code = 0;
        EXPECT_EQ(g.graph.events->WaitForCompletion(kPatienceMs, &code), S_OK);
        ASSERT_EQ(g.graph.control->Stop(), S_OK);

        const readback::File file = ReadAvi(folder.Path(name));
        ASSERT_EQ(file.streams.size(), 2u);
        ASSERT_EQ(file.streams[0].packets.size(), 25u);
        ASSERT_EQ(file.streams[1].Bytes(), 16000u);
        struct Placed {
            int64_t pos;
            double seconds;
            int stream;
        };
        std::vector<Placed> placed;
        for (int i = 0; i < 2; ++i)
            for (const readback::Packet& p : file.streams[static_cast<std::size_t>(i)].packets)
                placed.push_back(Placed{p.pos, file.streams[static_cast<std::size_t>(i)].Seconds(p.pts), i});
        // Sorting by the position in the file shows the order in which the chunks were written,
        // whatever order the reader returned them in.
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
        if (mode == INTERLEAVE_NONE) {
            EXPECT_TRUE(std::all_of(placed.begin(), placed.begin() + 10, [](const Placed& p) { return p.stream == 1; }));
        } else {
            // A chunk may start up to 0.1 s, one audio buffer, before the one ahead of it in the
            // file. Audio at 0.3 s after video at 0.36 s passes, because 0.4 is not below 0.36.
            for (std::size_t i = 1; i < placed.size(); ++i)
                EXPECT_GE(placed[i].seconds + 0.1, placed[i - 1].seconds) << i;
            // Both streams start at zero, and on this tie the lower stream number must come first.
            EXPECT_EQ(placed.front().stream, 0);
        }
    }
}

TEST_F(AviMuxTest, StopDuringHeavyWritingLeavesACompleteFile) {
    MuxGraph g;
    auto video = MakeCom<ScriptSource>(Video(MEDIASUBTYPE_RGB24, 160, 200, 24), Frames(300, 96000));
    video->gate = std::make_shared<SendGate>();
    g.Add(video);
    ASSERT_EQ(g.writer.As<IFileSinkFilter>()->SetFileName(folder.Wide("stop.avi").c_str(), nullptr), S_OK);
    ASSERT_EQ(g.graph.control->Run(), S_OK);
    // Allowing 150 of the 300 frames keeps the source from reaching its end, so Stop cuts the
    // stream short however fast the machine is. Waiting for 40 makes sure there is something in
    // the file by then.
    video->gate->Allow(150);
    ASSERT_TRUE(video->gate->WaitDelivered(40));
    ASSERT_EQ(g.graph.control->Stop(), S_OK);  // the source is still sending

    const readback::File file = ReadAvi(folder.Path("stop.avi"));
    ASSERT_EQ(file.streams.size(), 1u);
    const std::size_t frames = file.streams[0].packets.size();
    EXPECT_GE(frames, 40u);
    EXPECT_LT(frames, 300u);
    // How many frames get in depends on timing, so the durations are checked against the number
    // read back and not against a fixed value. They agree only if Stop brought the headers in line
    // with what was written.
    EXPECT_NEAR(file.streams[0].duration, 0.04 * static_cast<double>(frames), 1e-3);
    EXPECT_NEAR(file.duration, 0.04 * static_cast<double>(frames), 0.01);
}

TEST_F(AviMuxTest, EachRunWritesAWholeNewFile) {
    MuxGraph g;
    g.Build({{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(10, 96)}}, folder.Wide("runs.avi"));
    g.Record();
    // The first file is read before the second run, which writes to the same name.
    EXPECT_EQ(ReadAvi(folder.Path("runs.avi")).streams.at(0).packets.size(), 10u);

    // A source plays its script once: the second run gets a new one, with sound.
    ASSERT_EQ(g.graph.graph->RemoveFilter(g.sources[0].get()), S_OK);
    // The old source has left the graph, so the list must be emptied too; otherwise Add would go
    // on counting and ask for "Input 02" for the new video.
    g.sources.clear();
    g.Add(MakeCom<ScriptSource>(Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(4, 96)));
    // Two buffers of 80 ms are 1280 bytes each and end at 160 ms, together with the four video
    // frames.
    g.Add(MakeCom<ScriptSource>(Wave(WAVE_FORMAT_PCM, 1, 8000, 16), Buffers(2, 80, 16000)));
    g.Record();
    const readback::File second = ReadAvi(folder.Path("runs.avi"));
    ASSERT_EQ(second.streams.size(), 2u);
    EXPECT_EQ(second.streams[0].packets.size(), 4u);
    EXPECT_NEAR(second.streams[0].duration, 0.16, 1e-3);
    EXPECT_EQ(second.streams[1].Bytes(), 2u * 1280u);
}

TEST_F(AviMuxTest, AFileThatCannotBeMadeFailsTheStartAndLeavesNothing) {
    MuxGraph g;
    // The scratch folder has no "missing" folder in it. Build still expects SetFileName to
    // succeed, so the failure has to come from Run.
    g.Build({{Video(MEDIASUBTYPE_RGB24, 8, 4, 24), Frames(3, 96)}}, folder.Wide("missing/out.avi"));
    EXPECT_FALSE(SUCCEEDED(g.graph.control->Run()));
    EXPECT_EQ(g.graph.control->Stop(), S_OK);
    // Neither the file nor its folder may have been created along the way.
    EXPECT_TRUE(folder.Names().empty());
}

// Type-1 DV: one 'iavs' stream of whole DV frames.
TEST_F(AviMuxTest, InterleavedDvIsOneIavsStreamOfDvFrames) {
    devices::PictureEncoder::Settings settings;
    settings.codec = "dvvideo";
    HRESULT hr = S_OK;
    auto encoder = devices::PictureEncoder::Create(settings, hr);
    ASSERT_TRUE(encoder);
    std::vector<Chunk> frames;
    devices::Picture picture(720, 576);
    for (int n = 0; n < 10; ++n) {
        devices::DrawTestPattern(picture, n);
        ASSERT_EQ(encoder->Encode(picture), S_OK);
        // The chunk is made from the encoder's output before that output is cleared for the next
        // picture.
        frames.push_back(Chunk{encoder->Output(), n * kFrame, true});
        encoder->Output().clear();
    }
    ASSERT_EQ(frames[0].bytes.size(), 144000u);

    MuxGraph g;
    g.Build({{DvInterleaved(), frames}}, folder.Wide("dv.avi"));
    g.Record();
    const Bytes bytes = ReadFileBytes(folder.Path("dv.avi")).value_or(Bytes{});
    EXPECT_EQ(Occurrences(bytes, "iavsdvsd"), 1u);  // strh: the type and the handler

    const readback::File file = ReadAvi(folder.Path("dv.avi"));
    // libavformat can split a type-1 stream into its picture and its sound, so more than one
    // stream is allowed here; the picture is expected to come first.
    ASSERT_GE(file.streams.size(), 1u);
    const readback::Stream& v = file.streams[0];
    EXPECT_EQ(v.type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.codec, AV_CODEC_ID_DVVIDEO);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(v.packets.size(), 10u);
    EXPECT_NEAR(file.duration, 0.4, 0.01);
}

}  // namespace
}  // namespace win
