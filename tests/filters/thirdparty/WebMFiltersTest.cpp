// The VP8 and Vorbis encoders, the WebM and Matroska muxers and the Ogg
// multiplexer, each pushed through into a file that libavformat and
// libavcodec read back: the picture the right way up in every input layout,
// the settings held for the next run and the bitrate they ask for, the
// duration, cues and seek head written at Stop, and a lost audio buffer
// kept as silence.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHThirdPartyAPI6.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/stock/VideoConversion.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::probe::ProbedFile;
using pixhaul::probe::ProbeFile;

// Each test builds a filter graph, runs it and judges only the file it leaves in a scratch folder.
// HalfWhite, Frames and Tone make the timed chunks a ScriptSource plays, while a live source
// produces its own under a clock the test moves by hand. BuildVideo wires the video chain and
// leaves its filters in the fixture, so a test can still reach the encoder afterwards. Files are
// opened only after Stop, because that is when the muxers finish them. The last test needs no
// graph and just asks the muxers' pins about media types.
constexpr LONG kW = 64;
constexpr LONG kH = 48;
constexpr int kFrames = 20;

// A picture white in its top half and black in its bottom half, in the
// layout of `format`.
Bytes HalfWhite(VideoFormat format) {
    const auto w = static_cast<std::size_t>(kW);
    const auto h = static_cast<std::size_t>(kH);
    Bytes b;
    // Takes a row counted from the top of the picture, so a layout stored bottom-up has to turn
    // its memory row round first.
    const auto top = [&](std::size_t row) { return row < h / 2; };
    switch (format) {
        case VideoFormat::I420:
        case VideoFormat::NV12:
            // Both 4:2:0 layouts take 64 * 48 * 3 / 2 = 4608 bytes: 3072 of luma, then 1536 of
            // chroma. With all chroma at the neutral 128, it makes no difference whether U and V
            // are separate planes or interleaved.
            b.assign(w * h * 3 / 2, 128);
            for (std::size_t y = 0; y < h; ++y)
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(y * w), w, top(y) ? 235 : 16);
            break;
        case VideoFormat::YUY2:
            b.resize(w * h * 2);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    // YUY2 alternates luma and chroma bytes, so the even byte carries the
                    // brightness and the odd one stays neutral.
                    b[(y * w + x) * 2] = top(y) ? 235 : 16;
                    b[(y * w + x) * 2 + 1] = 128;
                }
            break;
        case VideoFormat::RGB24:
        case VideoFormat::RGB32: {
            const std::size_t bpp = format == VideoFormat::RGB24 ? 3 : 4;
            // Rows are packed without padding. That suits a 64 pixel width, where an RGB24 row is
            // 192 bytes and already the multiple of four a DIB row needs; another width could need
            // a padded stride. Memory row 0 stands for picture row 47 and is black, memory row 47
            // for picture row 0 and is white.
            b.resize(w * h * bpp);
            // Bottom-up: the first row in memory is the picture's last.
            for (std::size_t row = 0; row < h; ++row)
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(row * w * bpp), w * bpp,
                            top(h - 1 - row) ? 255 : 0);
            break;
        }
        // Any other format gives an empty buffer.
        default:
            break;
    }
    return b;
}

std::vector<Chunk> Frames(const Bytes& picture, int count) {
    std::vector<Chunk> chunks;
    // Every chunk holds its own copy of the picture, and chunk n starts at n * kFrame, so the
    // stream has no gaps.
    for (int n = 0; n < count; ++n) chunks.push_back(Chunk{picture, n * kFrame, false});
    return chunks;
}

// `seconds` of a tone at half scale, stereo 16-bit, in tenths of a second,
// each stamped with its time; the tenth numbered `lost` is left out.
std::vector<Chunk> Tone(int rate, double seconds, int lost = -1) {
    std::vector<Chunk> chunks;
    const int chunk = rate / 10;
    // At 44100 Hz a chunk is 4410 samples, and two seconds give k = 0 to 19, since 20 * 4410 =
    // 88200 is no longer below the limit.
    for (int k = 0; k * chunk < static_cast<int>(rate * seconds); ++k) {
        // Only the chunk is skipped; k still counts it, so later stamps keep their places. Losing
        // chunk 10 leaves a hole from 1.0 to 1.1 s.
        if (k == lost) continue;
        Bytes bytes(static_cast<std::size_t>(chunk) * 4);
        for (int i = 0; i < chunk; ++i) {
            // The phase comes from the sample's position in the whole tone, so the wave runs on
            // smoothly from chunk to chunk and resumes in step after a lost one.
            const auto v = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * (k * chunk + i) / rate));
            std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &v, 2);
            std::memcpy(&bytes[static_cast<std::size_t>(i) * 4 + 2], &v, 2);
        }
        // Multiplying before dividing keeps the stamp exact: k = 11 gives 11 * 4410 * 10,000,000 /
        // 44100 = 11,000,000 units, or 1.1 s.
        chunks.push_back(Chunk{std::move(bytes), static_cast<REFERENCE_TIME>(k) * chunk * UNITS / rate, true});
    }
    return chunks;
}

class WebMFiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterThirdPartyFilters();
        ASSERT_TRUE(folder.ok());
    }

    // source -> VP8 Encoder -> muxer -> File Writer; the encoder's settings
    // are set once its input is connected.
    void BuildVideo(TestGraph& g, ScriptSource* source, const CLSID& muxer, const std::string& file,
                    const std::function<void(pixhaul::IVP8Encoder&)>& settings = nullptr) {
        // Tests that call this in a loop replace the previous pass's filters here, after that
        // pass's graph has gone out of scope.
        vp8 = CreateFilter(pixhaul::CLSID_VP8Encoder);
        mux = CreateFilter(muxer);
        writer = CreateFilter(CLSID_FileWriter);
        ASSERT_TRUE(vp8 && mux && writer);
        ASSERT_EQ(writer.As<IFileSinkFilter>()->SetFileName(folder.Wide(file).c_str(), nullptr), S_OK);
        g.Add(source, u"Source");
        g.Add(vp8.get(), u"VP8");
        g.Add(mux.get(), u"Mux");
        g.Add(writer.get(), u"Writer");
        ASSERT_EQ(g.Connect(source, u"Out", vp8.get(), u"In"), S_OK);
        // The callback runs before the encoder's output is connected. The reference it gets comes
        // from a temporary pointer, so it must not be kept beyond the call.
        if (settings) settings(*vp8.As<pixhaul::IVP8Encoder>());
        // The two muxers name their pins differently: the WebM one has a pin for video, the
        // Matroska one numbers its inputs.
        ASSERT_EQ(g.Connect(vp8.get(), u"Out", mux.get(), muxer == pixhaul::CLSID_WebmMuxer ? u"Video" : u"Input 01"),
                  S_OK);
        ASSERT_EQ(g.Connect(mux.get(), u"Output", writer.get(), u"in"), S_OK);
    }

    // Declared first and so destroyed last: the folder outlives the filters that write into it.
    ScratchFolder folder;
    ComPtr<IBaseFilter> vp8;
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> writer;
};

TEST_F(WebMFiltersTest, EveryInputLayoutIsEncodedTheRightWayUpIntoAWebMFile) {
    const struct {
        VideoFormat format;
        GUID subtype;
        WORD bits;
    } cases[] = {
        {VideoFormat::I420, MEDIASUBTYPE_I420, 12}, {VideoFormat::NV12, MEDIASUBTYPE_NV12, 12},
        {VideoFormat::YUY2, MEDIASUBTYPE_YUY2, 16}, {VideoFormat::RGB24, MEDIASUBTYPE_RGB24, 24},
        {VideoFormat::RGB32, MEDIASUBTYPE_RGB32, 32},
    };
    // All passes write the same file name, so each result has to be read before the next pass
    // begins.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TestGraph g;
        auto source =
            MakeCom<ScriptSource>(MakeVideoInfoType(c.subtype, kW, kH, c.bits, kFrame), Frames(HalfWhite(c.format), kFrames));
        BuildVideo(g, source.get(), pixhaul::CLSID_WebmMuxer, "layout.webm",
                   [](pixhaul::IVP8Encoder& e) { EXPECT_EQ(e.SetDeadline(1), S_OK); });
        ASSERT_EQ(g.RunToCompletion(), EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);

        // If no frame is decoded, top stays at -1 and fails its check. The check on bottom alone
        // would let -1 through.
        int top = -1;
        int bottom = -1;
        pixhaul::probe::DecodeCallbacks read;
        read.onFrame = [&](const AVStream&, const AVFrame& f) {
            // Reads one luma sample at column 32 of rows 12 and 36, the middle of each half and
            // well away from the edge at row 24. Rows are stepped by linesize, which may be wider
            // than the picture. Each frame overwrites the last, so the final one is judged.
            top = f.data[0][static_cast<std::ptrdiff_t>(f.linesize[0]) * (kH / 4) + kW / 2];
            bottom = f.data[0][static_cast<std::ptrdiff_t>(f.linesize[0]) * (kH * 3 / 4) + kW / 2];
        };
        ASSERT_TRUE(pixhaul::probe::DecodeFile(folder.Path("layout.webm"), read));
        // Nominal luma is 235 and 16; the limits leave room for lossy coding, yet a picture upside
        // down fails both.
        EXPECT_GT(top, 200);
        EXPECT_LT(bottom, 40);
        const ProbedFile file = ProbeFile(folder.Path("layout.webm"));
        EXPECT_EQ(file.format, "matroska,webm");
        ASSERT_EQ(file.streams.size(), 1u);
        const auto& v = file.streams[0];
        EXPECT_EQ(v.codec, AV_CODEC_ID_VP8);
        EXPECT_EQ(v.width, kW);
        EXPECT_EQ(v.height, kH);
        EXPECT_EQ(v.packets, kFrames);
        EXPECT_GE(v.keyPackets, 1);
        EXPECT_EQ(v.decodeErrors, 0);
        EXPECT_FALSE(file.durationFromBitrate);
        // 20 frames of 0.04 s make 0.8 s. The tolerance is just over one frame, so a file that
        // leaves out the last frame's length still passes.
        EXPECT_NEAR(file.duration, kFrames * 0.04, 0.05);
    }
}

TEST_F(WebMFiltersTest, Vp8SettingsAreCheckedHeldForTheNextRunAndTheBitrateHolds) {
    // This encoder is never connected; it serves only to try the setters' ranges.
    auto probe = CreateFilter(pixhaul::CLSID_VP8Encoder);
    auto settings = probe.As<pixhaul::IVP8Encoder>();
    ASSERT_TRUE(settings);
    const struct {
        const char* name;
        HRESULT (pixhaul::IVP8Encoder::*set)(int);
        int value;
        HRESULT result;
    } cases[] = {
        {"deadline best", &pixhaul::IVP8Encoder::SetDeadline, 0, S_OK},
        {"deadline default", &pixhaul::IVP8Encoder::SetDeadline, -1, S_OK},
        {"deadline -2", &pixhaul::IVP8Encoder::SetDeadline, -2, E_INVALIDARG},
        {"threads 0", &pixhaul::IVP8Encoder::SetThreadCount, 0, E_INVALIDARG},
        {"threads 4", &pixhaul::IVP8Encoder::SetThreadCount, 4, S_OK},
        {"bitrate 0", &pixhaul::IVP8Encoder::SetTargetBitrate, 0, E_INVALIDARG},
        {"end usage CBR", &pixhaul::IVP8Encoder::SetEndUsage, 1, S_OK},
        {"end usage 2", &pixhaul::IVP8Encoder::SetEndUsage, 2, E_INVALIDARG},
    };
    // The cases share one encoder and run in order, so the thread count read back below is the 4
    // that was accepted after 0 was refused.
    for (const auto& c : cases) EXPECT_EQ(((*settings).*(c.set))(c.value), c.result) << c.name;
    int threads = 0;
    EXPECT_EQ(settings->GetThreadCount(&threads), S_OK);
    EXPECT_EQ(threads, 4);

    // A moving gradient with some grain at 320 x 240: the file is as big
    // as the target bitrate says.
    std::mt19937 random(7);
    // Built once with a fixed seed, so both bitrates are measured on the same pictures.
    std::vector<Chunk> frames;
    for (int n = 0; n < 50; ++n) {
        Bytes picture(320 * 240 * 3 / 2, 128);
        // The sum wraps at 256: x = 319, y = 239, n = 49 without grain gives 754, stored as 242.
        // The 4 * n term moves the pattern four pixels a frame, and the grain gives the encoder
        // detail to spend bits on.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                picture[static_cast<std::size_t>(y * 320 + x)] = static_cast<BYTE>(x + y + 4 * n + random() % 8);
        frames.push_back(Chunk{std::move(picture), n * kFrame, false});
    }
    std::vector<double> kbps;
    for (const int target : {200, 2000}) {
        TestGraph g;
        auto source = MakeCom<ScriptSource>(MakeVideoInfoType(MEDIASUBTYPE_I420, 320, 240, 12, kFrame), frames);
        const std::string name = "grain" + std::to_string(target) + ".webm";
        BuildVideo(g, source.get(), pixhaul::CLSID_WebmMuxer, name, [&](pixhaul::IVP8Encoder& e) {
            EXPECT_EQ(e.SetDeadline(1), S_OK);
            EXPECT_EQ(e.SetEndUsage(1), S_OK);
            EXPECT_EQ(e.SetTargetBitrate(target), S_OK);
            EXPECT_EQ(e.SetThreadCount(2), S_OK);
        });
        // Pausing first makes the encoder active, which is when it must refuse a new bitrate. The
        // size check also covers the refusal: 999 kbit/s would lie outside the range allowed for
        // either target.
        ASSERT_EQ(g.control->Pause(), S_OK);
        EXPECT_EQ(vp8.As<pixhaul::IVP8Encoder>()->SetTargetBitrate(999), E_UNEXPECTED);
        ASSERT_EQ(g.RunToCompletion(), EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        // Bytes to kilobits over the 50 * 0.04 = 2 s of video: a 50,000 byte file counts as 200
        // kbit/s. The container's own bytes are included.
        kbps.push_back(static_cast<double>(std::filesystem::file_size(folder.Path(name))) * 8 / 1000 / 2.0);
    }
    // Two seconds of CBR, the first key frame included, near what was asked.
    EXPECT_NEAR(kbps[0], 200, 100) << kbps[1];
    EXPECT_NEAR(kbps[1], 2000, 800);
}

// A live source under the manual clock, stopped without end of stream.
TEST_F(WebMFiltersTest, AMuxerStoppedWithoutEndOfStreamWritesDurationCuesAndSeekHead) {
    for (const CLSID muxer : {pixhaul::CLSID_WebmMuxer, pixhaul::CLSID_MatroskaMuxer}) {
        TestGraph g;
        // The clock is chosen before the graph runs, so the source's waits are on the clock the
        // loop below moves.
        g.UseManualClock();
        auto source = ScriptSource::Live(MakeVideoInfoType(MEDIASUBTYPE_I420, kW, kH, 12, kFrame), kW * kH * 3 / 2);
        const std::string name = muxer == pixhaul::CLSID_WebmMuxer ? "live.webm" : "live.mkv";
        BuildVideo(g, source.get(), muxer, name, [](pixhaul::IVP8Encoder& e) { EXPECT_EQ(e.SetDeadline(1), S_OK); });
        ASSERT_EQ(g.control->Run(), S_OK);
        for (int n = 0; n < 50; ++n) {
            // Time moves only once the source is waiting on the clock, so each step releases one
            // frame whatever the speed of the threads.
            ASSERT_TRUE(g.clock->WaitForPendingAdvises(1, kPatienceMs));
            g.clock->Advance(kFrame);
        }
        // A new wait shows that the source has finished with the last step, so Stop does not cut
        // into that frame's delivery.
        ASSERT_TRUE(g.clock->WaitForPendingAdvises(1, kPatienceMs));
        ASSERT_EQ(g.control->Stop(), S_OK);

        const ProbedFile file = ProbeFile(folder.Path(name));
        ASSERT_TRUE(file.opened);
        EXPECT_FALSE(file.durationFromBitrate);
        EXPECT_NEAR(file.duration, 2.0, 0.1);
        ASSERT_EQ(file.streams.size(), 1u);
        // One frame either way is allowed at the ends of the run.
        EXPECT_NEAR(file.streams[0].packets, 50, 1);
        EXPECT_EQ(file.streams[0].decodeErrors, 0);
        // The reader finds the cues through the seek head as it opens the file.
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(avformat_open_input(&ctx, folder.Path(name).c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
        // Entries must already be in the index after opening, before any seek is made.
        EXPECT_GT(avformat_index_get_entries_count(ctx->streams[0]), 0);
        avformat_close_input(&ctx);
    }
}

// source -> Vorbis Encoder -> Ogg Multiplexer, which writes the file: a
// tone with a tenth of a second lost, to its end; a live source, stopped.
TEST_F(WebMFiltersTest, OggVorbisKeepsALostBufferAsSilenceAndEndsWithItsLastPageWhenStopped) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live, stopped" : "a tone to its end");
        TestGraph g;
        const AmMediaType pcm = MakePcmAudioType(2, 44100, 16);
        ComPtr<ScriptSource> source;
        if (live) {
            g.UseManualClock();
            // 44100 / 25 = 1764 samples of four bytes, so a buffer is 7056 bytes and lasts 0.04 s,
            // the same as one video frame.
            source = ScriptSource::Live(pcm, 44100 / 25 * 4);
        } else {
            source = MakeCom<ScriptSource>(pcm, Tone(44100, 2.0, 10));
        }
        auto vorbis = CreateFilter(pixhaul::CLSID_VorbisEncoder);
        auto ogg = CreateFilter(pixhaul::CLSID_OggMultiplexer);
        ASSERT_TRUE(vorbis && ogg);
        // The multiplexer is itself the file sink, so this graph has no File Writer.
        ASSERT_EQ(ogg.As<IFileSinkFilter>()->SetFileName(folder.Wide("tone.ogg").c_str(), nullptr), S_OK);
        g.Add(source.get(), u"Source");
        g.Add(vorbis.get(), u"Vorbis");
        g.Add(ogg.get(), u"Ogg");
        ASSERT_EQ(g.Connect(source.get(), u"Out", vorbis.get(), u"In"), S_OK);
        auto settings = vorbis.As<pixhaul::IVorbisEncodeSettings>();
        // The quality has to be set before the output is connected; after that the encoder refuses
        // a change.
        ASSERT_EQ(settings->SetQuality(40), S_OK);
        ASSERT_EQ(g.Connect(vorbis.get(), u"Out", ogg.get(), u"Vorbis In"), S_OK);
        // The connected type carries the headers of these settings.
        EXPECT_EQ(settings->SetQuality(90), VFW_E_ALREADY_CONNECTED);
        if (live) {
            ASSERT_EQ(g.control->Run(), S_OK);
            for (int n = 0; n < 50; ++n) {
                ASSERT_TRUE(g.clock->WaitForPendingAdvises(1, kPatienceMs));
                g.clock->Advance(kFrame);
            }
            ASSERT_TRUE(g.clock->WaitForPendingAdvises(1, kPatienceMs));
        } else {
            ASSERT_EQ(g.RunToCompletion(), EC_COMPLETE);
        }
        ASSERT_EQ(g.control->Stop(), S_OK);

        const ProbedFile file = ProbeFile(folder.Path("tone.ogg"));
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.format, "ogg");
        ASSERT_EQ(file.streams.size(), 1u);
        const auto& a = file.streams[0];
        EXPECT_EQ(a.codec, AV_CODEC_ID_VORBIS);
        EXPECT_EQ(a.sampleRate, 44100);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.decodeErrors, 0);
        // The tenth left out is there as silence: two seconds, not 1.9. A
        // stopped run loses what the encoder still held (under a block).
        EXPECT_NEAR(static_cast<double>(a.decodedSamples) / 44100, 2.0, live ? 0.06 : 0.03);
        // Both tolerances are smaller than the lost tenth, so a file that closed the gap and came
        // out at 1.9 s would fail.
        EXPECT_NEAR(file.duration, 2.0, live ? 0.06 : 0.03);
        // The last page carries the end-of-stream flag.
        std::ifstream in(folder.Path("tone.ogg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Every Ogg page begins with this capture pattern, so the last match marks the final page.
        const std::size_t last = bytes.rfind("OggS");
        ASSERT_NE(last, std::string::npos);
        // Byte 5 of a page header, after the four-byte pattern and a version byte, holds the
        // flags; bit 0x04 marks the end of the stream.
        EXPECT_NE(bytes[last + 5] & 0x04, 0);
    }
}

TEST_F(WebMFiltersTest, TheMuxersTakeOnlyWhatTheirContainerHolds) {
    auto webm = CreateFilter(pixhaul::CLSID_WebmMuxer);
    auto mkv = CreateFilter(pixhaul::CLSID_MatroskaMuxer);
    ASSERT_TRUE(webm && mkv);
    const AmMediaType vp80 = MakeVideoInfoType(pixhaul::MEDIASUBTYPE_VP80, kW, kH, 24, kFrame);
    const AmMediaType mjpeg = MakeVideoInfoType(MEDIASUBTYPE_MJPG, kW, kH, 24, kFrame);
    const AmMediaType pcm = MakePcmAudioType(2, 44100, 16);
    const struct {
        const char* name;
        // The table only borrows its filters and types; the locals above own them and outlive it.
        IBaseFilter* mux;
        const char16_t* pin;
        const AmMediaType* type;
        bool accepted;
    } cases[] = {
        {"webm video: vp8", webm.get(), u"Video", &vp80, true},
        {"webm video: mjpeg", webm.get(), u"Video", &mjpeg, false},
        {"webm audio: pcm", webm.get(), u"Audio", &pcm, false},
        {"webm audio: vp8", webm.get(), u"Audio", &vp80, false},
        {"matroska: mjpeg", mkv.get(), u"Input 01", &mjpeg, true},
        {"matroska: pcm", mkv.get(), u"Input 01", &pcm, true},
    };
    for (const auto& c : cases) {
        ComPtr<IPin> pin = PinNamed(c.mux, c.pin);
        ASSERT_TRUE(pin) << c.name;
        // Compared with S_OK itself because a pin may refuse with S_FALSE, which is a success code
        // and would pass a SUCCEEDED test.
        EXPECT_EQ(pin->QueryAccept(c.type) == S_OK, c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace filters
