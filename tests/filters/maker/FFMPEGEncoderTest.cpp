// The maker's FFMPEG encoder: every output format written from scripted
// video and sound and read back by libavformat and libavcodec (container,
// codecs, sizes, frames, durations, decoding), the settings' zeros and
// values, the inputs it leaves out, an MP4 copied while it is still being
// written, and the settings record's own rules.
#include "filters/maker/FFMPEGEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "platform/com/BStr.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::probe::ProbedFile;
using pixhaul::probe::ProbeFile;

// Drives the encoder through a whole graph: VideoFrames and SoundBuffers script the input,
// EncoderGraph wires it to the filter, Send hands over the settings record, and ProbeFile reads
// back what was written. The order matters: Send has to come before the graph leaves the stopped
// state, because the encoder refuses a record while running. The tests that check a finished file
// probe it after Stop. Expected lengths follow from the scripts, so 60 frames at 30 a second and
// 20 buffers of 100 ms both make two seconds.
constexpr LONG kWidth = 160;
constexpr LONG kHeight = 120;
// In 100 ns units, rounded down: 10,000,000 / 30 = 333,333.
constexpr REFERENCE_TIME kFrameTime = UNITS / 30;
constexpr DWORD kRate = 44100;

// `frames` frames of YUY2, one each `frameTime`, each a flat grey of its own.
std::vector<Chunk> VideoFrames(int frames, REFERENCE_TIME frameTime = kFrameTime) {
    std::vector<Chunk> chunks;
    for (int n = 0; n < frames; ++n) {
        Bytes frame(static_cast<std::size_t>(kWidth * kHeight * 2));
        // YUY2 alternates a luma byte with a chroma byte, and chroma 128 is neutral, which keeps
        // the picture grey. Luma climbs by 3 a frame from 40, so neighbouring frames differ. The
        // cast wraps it in longer scripts: frame 71 has 253, frame 72 has 0.
        for (std::size_t i = 0; i < frame.size(); i += 2) {
            frame[i] = static_cast<BYTE>(40 + n * 3);
            frame[i + 1] = 128;
        }
        chunks.push_back(Chunk{std::move(frame), n * frameTime, true});
    }
    return chunks;
}

// `count` buffers of 100 ms of a 16-bit stereo square wave, skipping `lost`.
std::vector<Chunk> SoundBuffers(int count, std::set<int> lost = {}) {
    std::vector<Chunk> chunks;
    const std::size_t samples = kRate / 10;
    for (int n = 0; n < count; ++n) {
        // The later buffers keep the times of their own index, so leaving one out makes a gap in
        // the time stamps and does not shorten the script. Losing 8 and 9 leaves nothing between
        // 0.8 s and 1.0 s.
        if (lost.count(n) != 0) continue;
        Bytes buffer(samples * 4);
        for (std::size_t i = 0; i < samples; ++i) {
            // The sign flips after 50 samples, so a full wave is 100 samples, or 441 Hz at 44,100.
            // The count starts anew with each buffer.
            const int16_t v = (i / 50) % 2 == 0 ? 8000 : -8000;
            std::memcpy(&buffer[i * 4], &v, 2);
            std::memcpy(&buffer[i * 4 + 2], &v, 2);
        }
        chunks.push_back(Chunk{std::move(buffer), n * (UNITS / 10), true});
    }
    return chunks;
}

// A record with sound switched on (-1 is the OLE true) and the other fields zero, which leaves
// sizes, rates and TV system for the encoder to choose.
pixhaul::FFMPEGEncoderParams Params(uint32_t format) {
    pixhaul::FFMPEGEncoderParams p{};
    p.AudioEnabled = -1;
    p.OutputFormat = format;
    return p;
}

// Sends the record with the file name as the component does: a BSTR that
// is freed right after the call.
HRESULT Send(IBaseFilter* encoder, pixhaul::FFMPEGEncoderParams p, const std::u16string& file) {
    // The interface is fetched before the string is allocated, so the early return has nothing to
    // free. The record is taken by value, so the caller's copy never holds the pointer that is
    // freed here.
    ComPtr<pixhaul::IMWFFMPEGEncoder> intf;
    if (FAILED(encoder->QueryInterface(pixhaul::IID_IMWFFMPEGEncoder, intf.put_void()))) return E_NOINTERFACE;
    p.FileName = SysAllocString(file.c_str());
    const HRESULT hr = intf->SetEncoderParams(p);
    SysFreeString(p.FileName);
    return hr;
}

// video and audio scripts -> DS FFMPEG Encoder.
// Thread contract: the test's thread.
struct EncoderGraph {
    EncoderGraph(std::vector<Chunk> video, std::vector<Chunk> audio, REFERENCE_TIME frameTime = kFrameTime) {
        RegisterMakerFilters();
        encoder = CreateFilter(pixhaul::CLSID_FFMPEGEncoder);
        // EXPECT and not ASSERT, since googletest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(encoder);
        graph.Add(encoder.get(), u"DS FFMPEG Encoder");
        // An empty script means no source and an unconnected pin. That is how a test asks for
        // video alone or sound alone.
        if (!video.empty()) {
            // The frame time goes into the media type as well as the chunks' stamps. The two have
            // to agree, because the encoder picks NTSC or PAL from the input's rate when no TV
            // system is set.
            videoSource = MakeCom<ScriptSource>(MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, frameTime),
                                                std::move(video));
            graph.Add(videoSource.get(), u"Video");
            EXPECT_EQ(graph.Connect(videoSource.get(), u"Out", encoder.get(), u"Video"), S_OK);
        }
        if (!audio.empty()) {
            audioSource = MakeCom<ScriptSource>(MakePcmAudioType(2, kRate, 16), std::move(audio));
            graph.Add(audioSource.get(), u"Audio");
            EXPECT_EQ(graph.Connect(audioSource.get(), u"Out", encoder.get(), u"Audio"), S_OK);
        }
    }
    // Plays the scripts to their end and then stops the graph, so that the file is finished before
    // a test opens it.
    void Record() {
        EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.control->Stop(), S_OK);
    }

    // Declared first and so destroyed last, after the filter pointers below have been released.
    TestGraph graph;
    ComPtr<IBaseFilter> encoder;
    ComPtr<ScriptSource> videoSource;
    ComPtr<ScriptSource> audioSource;
};

class FFMPEGEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }  // the encoders' notes on their settings
    ScratchFolder scratch;
};

TEST_F(FFMPEGEncoderTest, EachOutputFormatWritesItsContainerAndCodecsForTwoSeconds) {
    const struct {
        uint32_t format;
        const char* file;
        const char* container;
        AVCodecID video;
        AVCodecID audio;
        int width, height;
    } cases[] = {
        {0, "a.flv", "flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, kWidth, kHeight},
        {1, "a.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, kWidth, kHeight},
        // A 30-frame input is NTSC: the discs' NTSC sizes.
        {2, "vcd.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 352, 240},
        {3, "a.vob", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, kWidth, kHeight},
        {4, "a.ts", "mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, kWidth, kHeight},
        {5, "svcd.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 480, 480},
        {6, "dvd.vob", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 720, 480},
        {7, "a.mp4", "mov", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, kWidth, kHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A lost fifth of a second in the middle of the sound becomes silence.
        EncoderGraph g(VideoFrames(60), SoundBuffers(20, {8, 9}));
        ASSERT_EQ(Send(g.encoder.get(), Params(c.format), scratch.Wide(c.file)), S_OK);
        g.Record();

        const ProbedFile file = ProbeFile(scratch.Path(c.file));
        ASSERT_TRUE(file.opened);
        // libavformat may name a demuxer by a list, such as "mov,mp4,m4a,...", and only the first
        // name is compared. Without a comma, find gives npos and substr keeps the whole name.
        EXPECT_EQ(file.format.substr(0, file.format.find(',')), c.container);
        EXPECT_NEAR(file.duration, 2.0, 0.12);
        // These counts are fatal checks because First is dereferenced below without a null test.
        ASSERT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 1);
        ASSERT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), 1);
        const auto* v = file.First(AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(v->codec, c.video);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        // NTSC's 29.97 a second may leave one of the sixty frames out.
        EXPECT_NEAR(v->decodedFrames, 60, 1);
        EXPECT_EQ(v->decodeErrors, 0);
        const auto* a = file.First(AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(a->codec, c.audio);
        EXPECT_EQ(a->decodeErrors, 0);
        ASSERT_GT(a->sampleRate, 0);
        // This is where the lost buffers show: if the gap were dropped and not filled, about 1.8 s
        // would be decoded, well outside the tolerance.
        EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 2.0, 0.06);
    }
}

TEST_F(FFMPEGEncoderTest, ZerosTakeTheInputAndValuesAreObeyed) {
    const struct {
        const char* name;
        pixhaul::FFMPEGEncoderParams params;
        REFERENCE_TIME frameTime;
        int width, height, sampleRate, channels, frames;
    } cases[] = {
        {"zeros", Params(7), kFrameTime, kWidth, kHeight, 44100, 2, 60},
        {"values",
         [] {
             // Built in a lambda called on the spot, so the case can start from Params and change
             // only the fields it is about.
             auto p = Params(7);
             p.VideoWidth = 320;
             p.VideoHeight = 240;
             p.AudioSampleRate = 48000;
             p.AudioChannels = 1;
             p.VideoBitrate = 500;
             p.AudioBitrate = 96;
             p.TVSystem = 1;  // PAL: 25 frames a second
             return p;
         }(),
         kFrameTime, 320, 240, 48000, 1, 50},
        // The disc formats' PAL sizes come with the TV system.
        {"dvd pal",
         [] {
             auto p = Params(6);
             p.TVSystem = 1;
             return p;
         }(),
         kFrameTime, 720, 576, 48000, 2, 50},
        // Without a TV system, a 25-frame input is PAL: the Video CD's PAL size.
        {"vcd from 25 frames", Params(2), UNITS / 25, 352, 288, 44100, 2, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two seconds of input at the case's own rate: 20,000,000 / 333,333 gives 60 frames, and
        // 20,000,000 / 400,000 gives 50. The expected count can differ, as when 60 frames go in
        // and PAL's 25 a second leave 50.
        EncoderGraph g(VideoFrames(static_cast<int>(2 * UNITS / c.frameTime), c.frameTime), SoundBuffers(20),
                       c.frameTime);
        // The cases share one file name, so each run has to replace the file of the run before.
        ASSERT_EQ(Send(g.encoder.get(), c.params, scratch.Wide("out.mp4")), S_OK);
        g.Record();
        const ProbedFile file = ProbeFile(scratch.Path("out.mp4"));
        ASSERT_TRUE(file.opened);
        const auto* v = file.First(AVMEDIA_TYPE_VIDEO);
        const auto* a = file.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        EXPECT_NEAR(v->decodedFrames, c.frames, 1);
        EXPECT_EQ(a->sampleRate, c.sampleRate);
        EXPECT_EQ(a->channels, c.channels);
        EXPECT_NEAR(file.duration, 2.0, 0.12);
    }
}

TEST_F(FFMPEGEncoderTest, AnUnconnectedOrDisabledInputIsLeftOutOfTheFile) {
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "audio disabled" : "audio not connected");
        EncoderGraph g(VideoFrames(30), connected ? SoundBuffers(10) : std::vector<Chunk>{});
        auto p = Params(4);
        // The two passes cover separate causes: first sound is enabled but has no source, then a
        // source is connected but sound is switched off. In the second the run must still complete
        // with that input attached.
        p.AudioEnabled = connected ? 0 : -1;
        ASSERT_EQ(Send(g.encoder.get(), p, scratch.Wide("video.ts")), S_OK);
        g.Record();
        const ProbedFile file = ProbeFile(scratch.Path("video.ts"));
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 1);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), 0);
    }
    // Sound alone.
    EncoderGraph g({}, SoundBuffers(10));
    ASSERT_EQ(Send(g.encoder.get(), Params(7), scratch.Wide("sound.mp4")), S_OK);
    g.Record();
    const ProbedFile file = ProbeFile(scratch.Path("sound.mp4"));
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 0);
    ASSERT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), 1);
    EXPECT_NEAR(file.duration, 1.0, 0.1);
}

TEST_F(FFMPEGEncoderTest, AnMp4CopiedBeforeStopPlaysUpToItsLastFragment) {
    auto gate = std::make_shared<SendGate>();
    EncoderGraph g(VideoFrames(150), {});
    // The gate has to be in place before Run, or frames could pass unchecked. It is shared because
    // the source uses it from the streaming thread while the test holds it too.
    g.videoSource->gate = gate;
    ASSERT_EQ(Send(g.encoder.get(), Params(7), scratch.Wide("cut.mp4")), S_OK);
    // Run is called directly and not through Record, which waits for completion: 60 of the 150
    // frames are held back, so the stream does not reach its end.
    ASSERT_EQ(g.graph.control->Run(), S_OK);
    gate->Allow(90);  // three seconds
    ASSERT_TRUE(gate->WaitDelivered(90));
    // What is on the disk now, as a crash would leave it.
    const std::optional<Bytes> bytes = ReadFileBytes(scratch.Path("cut.mp4"));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(WriteFileBytes(scratch.Path("copy.mp4"), *bytes));
    g.graph.control->Stop();

    const ProbedFile file = ProbeFile(scratch.Path("copy.mp4"));
    ASSERT_TRUE(file.opened);
    const auto* v = file.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, AV_CODEC_ID_H264);
    // Fewer than the 90 sent is accepted, since the newest frames may not be on the disk yet. One
    // second's worth must be there, and what is there must decode without errors.
    EXPECT_GE(v->decodedFrames, 30);
    EXPECT_EQ(v->decodeErrors, 0);
    // And the stopped file is whole.
    const ProbedFile whole = ProbeFile(scratch.Path("cut.mp4"));
    EXPECT_NEAR(whole.First(AVMEDIA_TYPE_VIDEO)->decodedFrames, 90, 1);
}

TEST_F(FFMPEGEncoderTest, AFileThatCannotBeMadeFailsTheRunAndLeavesNothing) {
    EncoderGraph g(VideoFrames(5), {});
    const std::filesystem::path missing = std::filesystem::path(scratch.Path("no such folder")) / "x.mp4";
    // Sending the record succeeds even though the folder is missing. The file is opened only when
    // the graph leaves the stopped state, so the failure appears at Pause.
    ASSERT_EQ(Send(g.encoder.get(), Params(7), Utf8ToWide(missing.string())), S_OK);
    EXPECT_TRUE(FAILED(g.graph.control->Pause()));
    g.graph.control->Stop();
    EXPECT_TRUE(scratch.Names().empty());
}

TEST_F(FFMPEGEncoderTest, TheRecordIsRefusedOutOfRangeOrWhileRunningAndItsNameIsCopied) {
    EncoderGraph g(VideoFrames(30), {});
    // One past the last output format, 7.
    auto bad = Params(8);
    EXPECT_EQ(Send(g.encoder.get(), bad, scratch.Wide("x.mp4")), E_INVALIDARG);
    bad = Params(7);
    bad.TVSystem = 4;
    EXPECT_EQ(Send(g.encoder.get(), bad, scratch.Wide("x.mp4")), E_INVALIDARG);

    // The name sent is the one written, although its string was freed.
    ASSERT_EQ(Send(g.encoder.get(), Params(7), scratch.Wide("named.mp4")), S_OK);
    // GetCurFile returns a string allocated for the caller, who releases it with CoTaskMemFree.
    LPOLESTR name = nullptr;
    ASSERT_EQ(g.encoder.As<IFileSinkFilter>()->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), scratch.Wide("named.mp4"));
    CoTaskMemFree(name);
    ASSERT_EQ(g.graph.control->Run(), S_OK);
    // The graph stays in the running state until Stop, even after the last frame, so this refusal
    // does not depend on how fast the 30 frames go through.
    EXPECT_EQ(Send(g.encoder.get(), Params(0), scratch.Wide("other.flv")), VFW_E_WRONG_STATE);
    // Starts at 0, which is not EC_COMPLETE, so running out of patience fails the check below.
    LONG code = 0;
    g.graph.events->WaitForCompletion(kPatienceMs, &code);
    EXPECT_EQ(code, EC_COMPLETE);
    g.graph.control->Stop();
    // A single name proves that neither the refused x.mp4 nor other.flv was ever created.
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"named.mp4"});
}

}  // namespace
}  // namespace filters
