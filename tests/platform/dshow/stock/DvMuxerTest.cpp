// The DV Muxer: DV video and a tone interleaved into DV frames that
// libavformat's DV demuxer reads back as a video and an audio stream, with
// every frame and the tone, in step; a stretch of audio that never came is
// silence, and without audio the frames pass as they are.
#include "platform/dshow/stock/DvMuxer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/com/ComApi.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/DvFormat.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win {
namespace {

using push_test::BlockSource;
using push_test::CollectingSink;
using push_test::PinOf;

// Feeds the DV Muxer DV frames and a generated tone, joins the frames it puts out into one stream
// and has libavformat take that stream apart again. DvFrames and Tone make the stamped input, Mux
// builds and runs the graph, and ReadDv turns the result into stream counts and two channels of
// samples. PowerAt and Rms then judge those samples by time, which works because the muxed audio
// has no holes: a sample's index divided by the rate is its time. The last two tests cover a run
// without audio and the audio types the muxer accepts.
constexpr double kToneHz = 1000.0;

// `count` DV frames, stamped a DV period apart: the test pattern (PAL) or
// grey (NTSC).
std::vector<push_test::Block> DvFrames(bool ntsc, int count) {
    std::vector<push_test::Block> blocks;
    if (ntsc) {
        // One encoded frame serves for the whole NTSC stream; only the time stamps differ from
        // block to block.
        const std::vector<BYTE> grey = GreyDvFrame(true);
        for (int n = 0; n < count; ++n) blocks.push_back(push_test::Block{grey, DvFrameStart(true, n)});
        return blocks;
    }
    // The PAL frames are really encoded, and their pattern depends on the frame number, so frames
    // that were swapped or repeated would show in a byte comparison.
    devices::PictureEncoder::Settings settings;
    settings.codec = "dvvideo";
    HRESULT hr = S_OK;
    auto encoder = devices::PictureEncoder::Create(settings, hr);
    EXPECT_TRUE(encoder);
    // EXPECT_TRUE records the failure but does not leave the function, so this return keeps the
    // null encoder from being used. The caller then gets an empty list.
    if (!encoder) return blocks;
    devices::Picture picture(720, 576);
    for (int n = 0; n < count; ++n) {
        devices::DrawTestPattern(picture, n);
        EXPECT_EQ(encoder->Encode(picture), S_OK);
        // The block has to take the encoded bytes before the next line clears them.
        blocks.push_back(push_test::Block{encoder->Output(), DvFrameStart(false, n)});
        encoder->Output().clear();
    }
    return blocks;
}

// A 1 kHz tone at half scale from `from` to `to` seconds, in blocks of a
// tenth of a second stamped with their times.
std::vector<push_test::Block> Tone(int rate, int channels, double from, double to) {
    std::vector<push_test::Block> blocks;
    // Works in sample numbers from time zero, not from the start of this stretch. At 48 kHz a
    // start of 0.4 s is sample 19200.
    const auto first = static_cast<int64_t>(from * rate);
    const auto last = static_cast<int64_t>(to * rate);
    for (int64_t at = first; at < last; at += rate / 10) {
        // The last block is cut to what is left. For NTSC at 48 kHz, 25 frames last about 0.834 s
        // or 40040 samples: eight blocks of 4800 and one of about 1640.
        const int64_t n = std::min<int64_t>(rate / 10, last - at);
        std::vector<BYTE> bytes(static_cast<std::size_t>(n * channels * 2));
        for (int64_t i = 0; i < n; ++i) {
            // The phase follows the absolute sample number, so blocks join without a click and a
            // tone resumed after a gap is where an unbroken one would be.
            const auto v = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * kToneHz * (at + i) / rate));
            for (int c = 0; c < channels; ++c)
                std::memcpy(&bytes[static_cast<std::size_t>((i * channels + c) * 2)], &v, 2);
        }
        // Multiplies before dividing to keep the precision: sample 19200 at 48 kHz gives 4,000,000
        // units of 100 ns, which is 0.4 s.
        blocks.push_back(push_test::Block{std::move(bytes), at * UNITS / rate});
    }
    return blocks;
}

AmMediaType DvVideoType(bool ntsc) {
    return MakeDvVideoType(ntsc);
}

// What libavformat's DV demuxer makes of a stream of frames.
struct DvRead {
    // Stays false when the temporary file cannot be written or libavformat cannot open or analyse
    // it. The other fields then keep their zeros, so check this one first.
    bool opened = false;
    int videoStreams = 0;
    int audioStreams = 0;
    int videoFrames = 0;
    int rate = 0;
    int channels = 0;
    std::vector<float> left;  // the two audio channels
    std::vector<float> right;
};

// Goes through a temporary file because the demuxer is opened by path. The process id in the name
// keeps test processes running side by side apart; calls within one process reuse the name and
// must not overlap.
DvRead ReadDv(const std::vector<BYTE>& stream) {
    DvRead r;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pixhaul-dvmux-" + std::to_string(::getpid()) + ".dv")).string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return r;
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
    }
    AVFormatContext* ic = nullptr;
    // Names the DV demuxer outright instead of letting libavformat guess the format from the
    // contents.
    if (avformat_open_input(&ic, path.c_str(), av_find_input_format("dv"), nullptr) == 0 &&
        avformat_find_stream_info(ic, nullptr) >= 0) {
        r.opened = true;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVCodecParameters* par = ic->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) ++r.videoStreams;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                ++r.audioStreams;
                r.rate = par->sample_rate;
                r.channels = par->ch_layout.nb_channels;
            }
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(ic, packet) >= 0) {
            // Packets of the streams arrive interleaved, so each is sorted by the type of the
            // stream it belongs to.
            const AVCodecParameters* par = ic->streams[packet->stream_index]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) ++r.videoFrames;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_PCM_S16LE) {
                const int channels = par->ch_layout.nb_channels;
                // Steps by whole sample frames, 4 bytes for 16-bit stereo, and leaves out an
                // incomplete one at the end of a packet.
                for (int i = 0; i + 2 * channels <= packet->size; i += 2 * channels) {
                    int16_t v[2] = {};
                    std::memcpy(v, packet->data + i, 4);
                    // Scales to the range from -1 up to just under 1, so the tone's peak of 16000
                    // becomes about 0.488.
                    r.left.push_back(v[0] / 32768.0f);
                    r.right.push_back(v[1] / 32768.0f);
                }
            }
            // av_read_frame hands over a new reference each time, which must be released before
            // the packet is used again.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    // Also right after a failed open, which leaves the pointer null, and after a failed analysis,
    // where the context is still open.
    avformat_close_input(&ic);
    std::filesystem::remove(path);
    return r;
}

// The power at `hz` over samples [from, to) (Goertzel).
double PowerAt(const std::vector<float>& x, std::size_t from, std::size_t to, int rate, double hz) {
    // The angle the wanted frequency advances in one sample; 1 kHz at 48 kHz turns a full circle
    // in 48 samples.
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
        // A resonator tuned to `hz`: input at that frequency builds up in s1 and s2, while other
        // frequencies largely cancel over a long window.
        const double s = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // For a steady tone the result grows with the window's length, so compare only values taken
    // over the same window. The maximum with 1 avoids a division by zero when the window is empty.
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(std::max<std::size_t>(to - from, 1));
}

// Divides by the window asked for and not by the samples found, so a stream that ends early lowers
// the level and fails the check. `to` must not be below `from`, as the unsigned difference would
// wrap to a huge number.
double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

// video (and audio) -> DV Muxer -> sink.
// Thread contract: the test's thread.
struct MuxRun {
    std::vector<CollectingSink::Sample> samples;
    AmMediaType outputType;
    std::vector<BYTE> stream;  // every frame, in order
};

// Uses EXPECT throughout because gtest's ASSERT macros need a function that returns void. After a
// failed step the run still goes on, and the caller sees the consequences in the samples. Without
// an audio type the Audio pin stays unconnected and `audio` is ignored.
MuxRun Mux(bool ntsc, std::vector<push_test::Block> video, std::optional<AmMediaType> audioType,
           std::vector<push_test::Block> audio) {
    MuxRun run;
    auto videoSource = MakeCom<BlockSource>(DvVideoType(ntsc), std::move(video));
    ComPtr<IBaseFilter> mux;
    EXPECT_EQ(CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void()), S_OK);
    auto sink = MakeCom<CollectingSink>(false);
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(videoSource.get(), u"Video");
    graph->AddFilter(mux.get(), u"DV Mux");
    graph->AddFilter(sink.get(), u"Sink");
    // Video is connected before audio because the audio the muxer takes depends on the DV system:
    // 44.1 kHz is accepted with PAL but refused with NTSC.
    EXPECT_EQ(graph->ConnectDirect(PinOf(videoSource.get(), u"Out").get(), PinOf(mux.get(), u"Video").get(), nullptr),
              S_OK);
    ComPtr<BlockSource> audioSource;
    if (audioType) {
        audioSource = MakeCom<BlockSource>(*audioType, std::move(audio));
        graph->AddFilter(audioSource.get(), u"Audio");
        EXPECT_EQ(
            graph->ConnectDirect(PinOf(audioSource.get(), u"Out").get(), PinOf(mux.get(), u"Audio").get(), nullptr),
            S_OK);
    }
    // The output comes last, since its type describes both inputs, including the audio source pack
    // that the first test compares with the frames.
    EXPECT_EQ(graph->ConnectDirect(PinOf(mux.get(), u"Output").get(), PinOf(sink.get(), u"In").get(), nullptr), S_OK);
    PinOf(sink.get(), u"In")->ConnectionMediaType(&run.outputType);
    EXPECT_TRUE(push_test::RunToCompletion(graph.get()));
    run.samples = sink->Samples();
    // DV frames can simply be put end to end: raw DV has no file header or index, so this is what
    // the demuxer reads.
    for (const auto& s : run.samples) run.stream.insert(run.stream.end(), s.bytes.begin(), s.bytes.end());
    return run;
}

// Checks the muxer twice: first the samples and media type as the sink saw them, then the joined
// stream through libavformat. The second half does not rely on this project's own reading of DV.
TEST(DvMuxer, InterleavesAToneWithTheVideoIntoFramesTheDvDemuxerReadsBack) {
    struct Case {
        const char* name;
        bool ntsc;
        int rate;
        int channels;
        double audioFrom;  // seconds; the audio before is missing
        double gapFrom = 0;  // a stretch of missing audio, when gapTo > 0
        double gapTo = 0;
    };
    const Case cases[] = {
        {"PAL 48 kHz stereo", false, 48000, 2, 0},
        {"PAL 32 kHz stereo", false, 32000, 2, 0},
        {"PAL 44.1 kHz mono", false, 44100, 1, 0},
        {"NTSC 48 kHz stereo", true, 48000, 2, 0},
        {"PAL 48 kHz, audio from 0.4 s", false, 48000, 2, 0.4},
        {"PAL 32 kHz, no audio from 0.4 to 0.6 s", false, 32000, 2, 0, 0.4, 0.6},
    };
    constexpr int kFrames = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start of the frame after the last is the end of the stream: 1 s for PAL, and about
        // 0.834 s for NTSC with its 29.97 frames a second.
        const double seconds = static_cast<double>(DvFrameStart(c.ntsc, kFrames)) / UNITS;
        // With a gap, the first stretch ends where the gap begins; otherwise the tone runs to the
        // end of the video.
        std::vector<push_test::Block> audio = Tone(c.rate, c.channels, c.audioFrom, c.gapTo > 0 ? c.gapFrom : seconds);
        if (c.gapTo > 0) {
            // Nothing is sent for the gap. Only the time stamps show it: one block ends at 0.4 s
            // and the next starts at 0.6 s.
            std::vector<push_test::Block> rest = Tone(c.rate, c.channels, c.gapTo, seconds);
            audio.insert(audio.end(), rest.begin(), rest.end());
        }
        const MuxRun run = Mux(c.ntsc, DvFrames(c.ntsc, kFrames),
                               MakePcmAudioType(static_cast<WORD>(c.channels), static_cast<DWORD>(c.rate), 16),
                               std::move(audio));
        EXPECT_EQ(run.outputType.majortype, MEDIATYPE_Interleaved);
        EXPECT_EQ(run.outputType.subtype, MEDIASUBTYPE_dvsd);
        EXPECT_EQ(run.outputType.formattype, FORMAT_DvInfo);
        const auto* info = run.outputType.FormatAs<DVINFO>();
        ASSERT_NE(info, nullptr);
        EXPECT_NE(info->dwDVAAuxSrc, 0u) << "the audio source pack of the frames";
        EXPECT_NE(info->dwDVVAuxSrc, 0u);
        // Has to be an ASSERT, as the loop and the check after it index the samples.
        ASSERT_EQ(run.samples.size(), static_cast<std::size_t>(kFrames));
        for (int n = 0; n < kFrames; ++n) {
            const auto& s = run.samples[static_cast<std::size_t>(n)];
            EXPECT_EQ(s.start, DvFrameStart(c.ntsc, n));
            EXPECT_TRUE(s.syncPoint);
            EXPECT_EQ(s.bytes.size(), static_cast<std::size_t>(DvFrameBytes(c.ntsc)));
        }
        // The frames' own audio pack agrees with the type's.
        EXPECT_EQ(DvInfoOfFrame(run.samples[0].bytes.data(), run.samples[0].bytes.size()).dwDVAAuxSrc,
                  info->dwDVAAuxSrc);

        const DvRead r = ReadDv(run.stream);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.videoStreams, 1);
        EXPECT_EQ(r.audioStreams, 1);
        EXPECT_EQ(r.videoFrames, kFrames);
        EXPECT_EQ(r.rate, c.rate);
        // Two channels even for the mono case, whose signal has to be in both.
        EXPECT_EQ(r.channels, 2);
        // Every frame carries its period's samples.
        EXPECT_NEAR(static_cast<double>(r.left.size()), seconds * c.rate, 2.0);
        // Turns a time into a sample index. That holds only because silence fills what is missing;
        // if it were left out, later samples would move forward.
        const auto at = [&](double t) { return static_cast<std::size_t>(t * c.rate); };
        // The window stays 50 ms clear of both ends of the tone, so its edges do not affect the
        // level. With audio from 0.4 s it covers 0.45 to 0.95 s.
        const std::size_t from = at(c.audioFrom + 0.05);
        const std::size_t to = at((c.gapTo > 0 ? c.gapFrom : seconds) - 0.05);
        // Compares the tone with a frequency that is no multiple of it. Noise or samples in the
        // wrong order would spread power to both and miss the factor of 100.
        EXPECT_GT(PowerAt(r.left, from, to, c.rate, kToneHz), 100 * PowerAt(r.left, from, to, c.rate, 1.7 * kToneHz));
        // A sine's RMS is its peak divided by the square root of 2: 0.488 / 1.414 is about 0.345.
        EXPECT_NEAR(Rms(r.left, from, to), 16000 / 32768.0 / std::sqrt(2.0), 0.02) << "the tone's level";
        EXPECT_NEAR(Rms(r.right, from, to), 16000 / 32768.0 / std::sqrt(2.0), 0.02) << "mono goes into both";
        if (c.audioFrom > 0) {
            EXPECT_LT(Rms(r.left, 0, at(c.audioFrom - 0.01)), 1e-4) << "silence before the audio came";
        }
        if (c.gapTo > 0) {
            // If the muxer closed the gap instead of filling it, the tone would sound between 0.41
            // and 0.59 s and this would fail.
            EXPECT_LT(Rms(r.left, at(c.gapFrom + 0.01), at(c.gapTo - 0.01)), 1e-4) << "silence over the gap";
            EXPECT_NEAR(Rms(r.left, at(c.gapTo + 0.05), at(seconds - 0.05)), 16000 / 32768.0 / std::sqrt(2.0), 0.02)
                << "the tone after the gap, in its place";
        }
    }
}

// Frame for frame the bytes must be equal, so the muxer may not write even an empty audio pack
// into them.
TEST(DvMuxer, WithoutAudioTheFramesPassAsTheyAre) {
    constexpr int kFrames = 5;
    const std::vector<push_test::Block> frames = DvFrames(false, kFrames);
    // `frames` is passed by value, so the originals remain here to compare with. The missing audio
    // type leaves the Audio pin unconnected, and the muxer must not wait for it.
    const MuxRun run = Mux(false, frames, std::nullopt, {});
    ASSERT_EQ(run.samples.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(run.samples[static_cast<std::size_t>(n)].bytes, frames[static_cast<std::size_t>(n)].bytes) << n;
    const auto* info = run.outputType.FormatAs<DVINFO>();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->dwDVVAuxSrc, 0u);
}

// Asks the Audio pin with QueryAccept, so no audio source is needed and no graph is run. The
// registry entry is checked first, including that the muxer is not listed among the video
// compressors.
TEST(DvMuxer, TakesSixteenBitPcmAtTheDvRatesAndRefusesWhatItCannotWrite) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_DVMux);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"DV Muxer");
    EXPECT_FALSE(entry->InCategory(CLSID_VideoCompressorCategory));
    struct Case {
        const char* name;
        bool ntsc;
        AmMediaType audio;
        bool accepted;
    };
    const Case cases[] = {
        {"PAL 48k stereo", false, MakePcmAudioType(2, 48000, 16), true},
        {"PAL 32k mono", false, MakePcmAudioType(1, 32000, 16), true},
        {"PAL 22.05k", false, MakePcmAudioType(2, 22050, 16), false},
        {"PAL 8-bit", false, MakePcmAudioType(2, 48000, 8), false},
        {"NTSC 48k", true, MakePcmAudioType(2, 48000, 16), true},
        {"NTSC 44.1k", true, MakePcmAudioType(2, 44100, 16), false},
    };
    // Each case gets a new muxer and graph, because the video connected first decides which audio
    // is accepted.
    for (const Case& c : cases) {
        ComPtr<IBaseFilter> mux;
        ASSERT_EQ(CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void()), S_OK);
        // The source has no frames; only its type matters here.
        auto video = MakeCom<BlockSource>(DvVideoType(c.ntsc), std::vector<push_test::Block>{});
        ComPtr<IGraphBuilder> graph = push_test::NewGraph();
        graph->AddFilter(video.get(), u"Video");
        graph->AddFilter(mux.get(), u"DV Mux");
        ASSERT_EQ(graph->ConnectDirect(PinOf(video.get(), u"Out").get(), PinOf(mux.get(), u"Video").get(), nullptr),
                  S_OK);
        // Comparing the two booleans checks both directions: a wanted type that is refused fails
        // just like an unwanted one that is taken.
        EXPECT_EQ(PinOf(mux.get(), u"Audio")->QueryAccept(&c.audio) == S_OK, c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace win
