// The LAME encoder: a tone pushed through it into the maker's dump filter
// makes an MP3 file that libavformat reads with the right rate, channels and
// duration (a VBR file's from its Xing tag), that decodes without errors to
// the tone, with the frame header bits the settings ask for; the settings
// are held and take effect at the next run.
#include "filters/thirdparty/Lame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "filters/maker/MakerFilters.h"
#include "platform/com/ComApi.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::IAudioEncoderProperties;

// This tone and the 1.7 kHz it is compared with both stay below 4 kHz, half of the lowest rate
// tested.
constexpr double kToneHz = 1000.0;

// `seconds` of a 1 kHz tone at half scale in every channel, as 16-bit PCM in
// chunks of a tenth of a second, each stamped with its time.
std::vector<Chunk> Tone(int rate, int channels, double seconds) {
    // Counted in samples per channel, as are `chunk`, `at` and `n`; channels and bytes come in
    // when the buffer is sized.
    const int total = static_cast<int>(rate * seconds);
    const int chunk = rate / 10;
    std::vector<Chunk> chunks;
    for (int at = 0; at < total; at += chunk) {
        // The last chunk is shorter when the total is not a multiple of a tenth of a second.
        const int n = std::min(chunk, total - at);
        Bytes bytes(static_cast<std::size_t>(n) * channels * 2);
        for (int i = 0; i < n; ++i) {
            // The phase comes from the position in the whole tone, at + i, and not in the chunk,
            // so the sine runs on over chunk borders without a jump that would add other
            // frequencies.
            const auto v = static_cast<int16_t>(
                16000 * std::sin(2 * std::numbers::pi * kToneHz * (at + i) / rate));
            // Samples are interleaved: sample 1 of the right channel in stereo starts at (1 * 2 +
            // 1) * 2 = byte 6.
            for (int c = 0; c < channels; ++c) std::memcpy(&bytes[(static_cast<std::size_t>(i) * channels + c) * 2], &v, 2);
        }
        // Widened before multiplying, since the product outgrows an int: 4410 * 10,000,000 / 44100
        // = 1,000,000 units, a tenth of a second.
        chunks.push_back(Chunk{std::move(bytes), static_cast<REFERENCE_TIME>(at) * UNITS / rate});
    }
    return chunks;
}

// What libavformat and libavcodec make of an MP3 file.
struct Mp3File {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    // The default is the value the tests reject, so a file that could not be read does not look as
    // if its tag had been found.
    AVDurationEstimationMethod method = AVFMT_DURATION_FROM_BITRATE;
    // 0 means that all packets decoded; -1 means that no decoder could be opened, which fails the
    // same check against 0.
    int decodeErrors = 0;
    std::vector<float> left;  // the first channel, decoded
    std::vector<BYTE> firstHeader;  // of the first audio frame
};

float SampleAt(const AVFrame* f, int channel, int i) {
    // Planar formats keep one array for each channel, so i indexes it directly. Packed ones
    // interleave all channels in the first array, hence i * channels + channel. The 16-bit forms
    // are scaled to the float range, -1 to 1.
    const int channels = f->ch_layout.nb_channels;
    switch (f->format) {
        case AV_SAMPLE_FMT_FLTP:
            return reinterpret_cast<const float*>(f->extended_data[channel])[i];
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(f->data[0])[i * channels + channel];
        case AV_SAMPLE_FMT_S16P:
            return reinterpret_cast<const int16_t*>(f->extended_data[channel])[i] / 32768.0f;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(f->data[0])[i * channels + channel] / 32768.0f;
        default:
            // An unexpected sample format reads as silence, which then fails the check for the
            // tone.
            return 0;
    }
}

Mp3File ReadMp3(const std::string& path) {
    Mp3File r;
    AVFormatContext* ic = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close here,
    // unlike in the next check.
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return r;
    if (avformat_find_stream_info(ic, nullptr) < 0 || ic->nb_streams != 1) {
        avformat_close_input(&ic);
        return r;
    }
    r.opened = true;
    const AVCodecParameters* par = ic->streams[0]->codecpar;
    r.codec = par->codec_id;
    r.rate = par->sample_rate;
    r.channels = par->ch_layout.nb_channels;
    // The container's duration is in units of AV_TIME_BASE, a microsecond.
    r.seconds = static_cast<double>(ic->duration) / AV_TIME_BASE;
    r.method = ic->duration_estimation_method;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    // Short-circuiting keeps the order: parameters are copied into a context that exists, and the
    // decoder is opened with them in place.
    if (dec != nullptr && avcodec_parameters_to_context(dec, par) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // One packet may yield no frame or several, so frames are taken until the decoder asks for
        // more input (EAGAIN) or is flushed (EOF). Any other error is counted once and ends this
        // round.
        auto drain = [&] {
            for (;;) {
                const int got = avcodec_receive_frame(dec, frame);
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
                if (got < 0) {
                    ++r.decodeErrors;
                    return;
                }
                for (int i = 0; i < frame->nb_samples; ++i) r.left.push_back(SampleAt(frame, 0, i));
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(ic, packet) >= 0) {
            if (r.firstHeader.empty() && packet->size >= 4) r.firstHeader.assign(packet->data, packet->data + 4);
            if (avcodec_send_packet(dec, packet) < 0) ++r.decodeErrors;
            av_packet_unref(packet);
            drain();
        }
        // A null packet tells the decoder that the input is over; the second drain then collects
        // the frames it still held back.
        avcodec_send_packet(dec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    } else {
        r.decodeErrors = -1;
    }
    // Reached also when no decoder was found; avcodec_free_context accepts a null context.
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return r;
}

// The power of the signal at `hz` (Goertzel), over the middle of the samples.
double PowerAt(const std::vector<float>& x, int rate, double hz) {
    // Just the middle half is measured, away from the start and the end, where the encoder's delay
    // and padding disturb the tone. With fewer than two samples the range is empty and the result
    // is 0 / 0, so the caller checks the length first.
    const std::size_t from = x.size() / 4;
    const std::size_t to = x.size() * 3 / 4;
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude follows from the last two states alone, without their phase. It is not
    // a calibrated power; it serves to compare two frequencies over the same samples.
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(to - from);
}

// The settings one row of a table gives.
struct Settings {
    // The defaults describe constant 128 kbit/s in joint stereo with a tag, so a row of the table
    // names just what differs. As the rows use it, channelMode 0 is stereo, 1 joint stereo and 3
    // mono.
    DWORD variable = 0;
    DWORD bitrate = 128;
    DWORD variableQ = 4;
    DWORD channelMode = 1;
    DWORD crc = 0;
    DWORD copyright = 0;
    DWORD original = 1;
    DWORD xingTag = 1;
};

// The bits of a Layer III frame header.
bool ProtectedByCrc(const std::vector<BYTE>& h) {
    return (h[1] & 0x01) == 0;  // 0: a CRC follows the header
}
bool Copyrighted(const std::vector<BYTE>& h) {
    return (h[3] & 0x08) != 0;
}
bool Original(const std::vector<BYTE>& h) {
    return (h[3] & 0x04) != 0;
}

void Apply(IAudioEncoderProperties* p, const Settings& s) {
    // Every field is set, including those at their default, so that the result does not depend on
    // what the filter starts with. A failed ASSERT leaves this function but not its caller.
    ASSERT_EQ(p->set_Variable(s.variable), S_OK);
    ASSERT_EQ(p->set_Bitrate(s.bitrate), S_OK);
    ASSERT_EQ(p->set_VariableQ(s.variableQ), S_OK);
    ASSERT_EQ(p->set_ChannelMode(s.channelMode), S_OK);
    ASSERT_EQ(p->set_CRCFlag(s.crc), S_OK);
    ASSERT_EQ(p->set_CopyrightFlag(s.copyright), S_OK);
    ASSERT_EQ(p->set_OriginalFlag(s.original), S_OK);
    ASSERT_EQ(p->set_XingTag(s.xingTag), S_OK);
}

// tone -> LAME -> Dump, one graph.
// Thread contract: the test's thread.
struct Chain {
    // Declared first and so destroyed last, after the pointers to its filters are released.
    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> lame;
    ComPtr<IAudioEncoderProperties> props;
    ComPtr<IBaseFilter> dump;
};

class LameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two registrations are needed: the dump filter is the maker's, the encoder a third
        // party's.
        RegisterMakerFilters();
        RegisterThirdPartyFilters();
        ASSERT_TRUE(folder.ok());
    }

    // Builds the chain for a tone; the encoder's settings are applied
    // between connecting its input and its output, as the component does.
    void Build(Chain& c, int rate, int channels, double seconds, const Settings& s, const std::string& name) {
        // The chain comes in by reference and is filled here, since ASSERT needs a function that
        // returns void.
        c.source = MakeCom<ScriptSource>(
            MakePcmAudioType(static_cast<WORD>(channels), static_cast<DWORD>(rate), 16), Tone(rate, channels, seconds));
        c.lame = CreateFilter(pixhaul::CLSID_LAMEDShowFilter);
        ASSERT_TRUE(c.lame);
        c.props = c.lame.As<IAudioEncoderProperties>();
        ASSERT_TRUE(c.props);
        c.dump = CreateFilter(pixhaul::CLSID_MWDump);
        ASSERT_TRUE(c.dump);
        ASSERT_EQ(c.dump.As<IFileSinkFilter>()->SetFileName(folder.Wide(name).c_str(), nullptr), S_OK);
        c.graph.Add(c.source.get(), u"Source");
        c.graph.Add(c.lame.get(), u"LAME");
        c.graph.Add(c.dump.get(), u"Dump");
        ASSERT_EQ(c.graph.Connect(c.source.get(), u"Out", c.lame.get(), u"In"), S_OK);
        // It cannot wait until the output is connected: a channel mode that changes the number of
        // channels is then refused with VFW_E_ALREADY_CONNECTED, which would break the row that
        // makes mono from stereo.
        Apply(c.props.get(), s);
        ASSERT_EQ(c.graph.Connect(c.lame.get(), u"Out", c.dump.get(), u"Input"), S_OK);
    }

    ScratchFolder folder;
};

TEST_F(LameTest, IsRegisteredByClassForUseByName) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_LAMEDShowFilter);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"LAME Audio Encoder");
    // With this merit the graph builder does not pick the encoder when it connects pins by itself;
    // it has to be created by its class.
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
}

TEST_F(LameTest, EncodesAToneIntoAFileThatReadsBackWithItsDurationRateAndChannels) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        Settings settings;
        // What the file must have, which differs from the input's channels when the mode folds
        // stereo into mono.
        int outChannels;
    };
    const Case cases[] = {
        {"CBR 128 stereo 44.1k", 44100, 2, {.channelMode = 0}, 2},
        {"VBR q2 mono 22.05k", 22050, 1, {.variable = 1, .variableQ = 2}, 1},
        {"joint stereo 48k CRC", 48000, 2, {.bitrate = 192, .channelMode = 1, .crc = 1}, 2},
        {"VBR q6 stereo 32k, copyright, a copy", 32000, 2,
         {.variable = 1, .variableQ = 6, .copyright = 1, .original = 0}, 2},
        {"mono mode from stereo 16k", 16000, 2, {.bitrate = 48, .channelMode = 3}, 1},
        {"CBR 64 stereo 8k, no tag", 8000, 2, {.bitrate = 64, .xingTag = 0}, 2},
    };
    // More than a second, because the check before the tone's measurement asks for more samples
    // than one second holds.
    constexpr double kSeconds = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        Build(chain, c.rate, c.channels, kSeconds, c.settings, "out.mp3");
        EXPECT_EQ(chain.graph.RunToCompletion(), EC_COMPLETE);
        ASSERT_EQ(chain.graph.control->Stop(), S_OK);

        const Mp3File f = ReadMp3(folder.Path("out.mp3"));
        ASSERT_TRUE(f.opened);
        EXPECT_EQ(f.codec, AV_CODEC_ID_MP3);
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.channels, c.outChannels);
        EXPECT_EQ(f.decodeErrors, 0);
        // A Layer III frame carries 1152 samples from 32 kHz up and 576 at the lower rates: about
        // 26 ms at 44.1 kHz and 36 ms at 16 kHz. The tolerances below are counted in these frames.
        const double frame = (c.rate >= 32000 ? 1152.0 : 576.0) / c.rate;
        const double decoded = static_cast<double>(f.left.size()) / c.rate;
        if (c.settings.xingTag != 0) {
            // The tag's frame count, not the bit rate, gives the duration
            // (the encoder's delay and padding are frames of the file), and
            // its delay and padding let the decoder drop exactly those.
            EXPECT_NE(f.method, AVFMT_DURATION_FROM_BITRATE);
            EXPECT_GE(f.seconds, kSeconds);
            // At 44.1 kHz this allows 1.5 + 0.013 + 0.052, about 1.565 s.
            EXPECT_LE(f.seconds, kSeconds + 576.0 / c.rate + 2 * frame);
            EXPECT_NEAR(decoded, kSeconds, frame);
        } else {
            // Without the tag the encoder's delay and padding are not described, so both lengths
            // get a wider margin: three frames, 216 ms at 8 kHz.
            EXPECT_NEAR(f.seconds, kSeconds, 3 * frame);
            EXPECT_NEAR(decoded, kSeconds, 3 * frame);
        }
        ASSERT_GT(f.left.size(), static_cast<std::size_t>(c.rate));
        // A factor of 100 in power is 20 dB. 1.7 kHz is no multiple of the tone, so the tone's own
        // harmonics do not raise the value it is compared with.
        EXPECT_GT(PowerAt(f.left, c.rate, kToneHz), 100 * PowerAt(f.left, c.rate, 1.7 * kToneHz));
        ASSERT_EQ(f.firstHeader.size(), 4u);
        EXPECT_EQ(ProtectedByCrc(f.firstHeader), c.settings.crc != 0);
        EXPECT_EQ(Copyrighted(f.firstHeader), c.settings.copyright != 0);
        EXPECT_EQ(Original(f.firstHeader), c.settings.original != 0);
    }
}

// The length of the Layer III frame whose header starts at p; 0 for none.
std::size_t FrameBytes(const BYTE* p) {
    static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kRates[4] = {44100, 48000, 32000, 0};
    // The first byte and the top of the second are the sync; the mask leaves out the lowest bit,
    // so that frames with and without a CRC both pass.
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;  // MPEG-1 Layer III only
    // The bit rate index is the top four bits of the third byte. Indexes 0 and 15 name no fixed
    // rate, so they map to 0 and the frame is refused.
    const int kbps = kMpeg1[p[2] >> 4];
    const int rate = kRates[(p[2] >> 2) & 3];
    if (kbps == 0 || rate == 0) return 0;
    // At 128 kbit/s and 44.1 kHz this is 144 * 128000 / 44100 = 417 bytes, or 418 when the padding
    // bit is set.
    return static_cast<std::size_t>(144 * kbps * 1000 / rate + ((p[2] >> 1) & 1));
}

TEST_F(LameTest, EachSampleIsOneWholeFrameTimedFromTheSampleCountFromTheFirstInputTime) {
    constexpr REFERENCE_TIME kBase = 5 * UNITS;
    std::vector<Chunk> tone = Tone(44100, 2, 1.0);
    // The whole tone is moved to 5 s, so that output times counted from zero and not from the
    // first input would be seen.
    for (Chunk& c : tone) *c.start += kBase;
    auto source = MakeCom<ScriptSource>(MakePcmAudioType(2, 44100, 16), std::move(tone));
    ComPtr<IBaseFilter> lame = CreateFilter(pixhaul::CLSID_LAMEDShowFilter);
    auto sink = MakeCom<push_test::CollectingSink>(false);
    TestGraph g;
    g.Add(source.get(), u"Source");
    g.Add(lame.get(), u"LAME");
    g.Add(sink.get(), u"Sink");
    ASSERT_EQ(g.Connect(source.get(), u"Out", lame.get(), u"In"), S_OK);
    ASSERT_EQ(lame.As<IAudioEncoderProperties>()->set_Variable(1), S_OK);
    ASSERT_EQ(g.Connect(lame.get(), u"Out", sink.get(), u"In"), S_OK);
    AmMediaType mt;
    ASSERT_EQ(PinNamed(sink.get(), u"In")->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MP3);
    const auto* format = mt.FormatAs<MPEGLAYER3WAVEFORMAT>();
    ASSERT_NE(format, nullptr);
    // The 18 bytes of WAVEFORMATEX and the 12 of MP3 fields that its cbSize announces.
    EXPECT_EQ(mt.cbFormat, 30u);
    EXPECT_EQ(format->wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(format->wfx.cbSize, 12);
    EXPECT_EQ(format->wID, MPEGLAYER3_ID_MPEG);
    EXPECT_EQ(format->nFramesPerBlock, 1);
    // With a variable rate the type gives the ceiling, 320,000 / 8 = 40,000 bytes a second.
    EXPECT_EQ(format->wfx.nAvgBytesPerSec, 320u * 1000 / 8) << "VBR: the maximum";

    EXPECT_EQ(g.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(g.control->Stop(), S_OK);
    const auto samples = sink->Samples();
    // A second of sound fills 44100 / 1152, about 38.3 frames; the tag's placeholder and the
    // encoder's delay bring the count above 40.
    ASSERT_GT(samples.size(), 40u);
    // The first frame is the tag's placeholder, of no duration.
    EXPECT_EQ(samples[0].start, kBase);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto& s = samples[k];
        ASSERT_GE(s.bytes.size(), 4u);
        // The length worked out from the header equals the sample's size, so a sample holds
        // neither part of a frame nor two of them.
        EXPECT_EQ(FrameBytes(s.bytes.data()), s.bytes.size()) << "sample " << k;
        EXPECT_TRUE(s.syncPoint) << "sample " << k;
        EXPECT_EQ(s.discontinuity, k == 0) << "sample " << k;
        if (k > 0) {
            // k - 1, because sample 0 is the placeholder: samples 0 and 1 both start at kBase, and
            // sample 3 starts 2 * 1152 * 10,000,000 / 44100 = 522,448 units later. Working from
            // the count each time keeps rounding from adding up.
            EXPECT_EQ(s.start, kBase + static_cast<REFERENCE_TIME>(k - 1) * 1152 * UNITS / 44100) << k;
        }
    }
}

TEST_F(LameTest, SettingsTakeEffectAtTheNextRunAndAreRefusedWhileRunning) {
    Chain chain;
    Build(chain, 44100, 2, 0.5, {.crc = 0}, "runs.mp3");
    EXPECT_EQ(chain.graph.RunToCompletion(), EC_COMPLETE);
    // The end of the stream does not stop the graph, so until Stop below the encoder still counts
    // as running and refuses the change.
    EXPECT_EQ(chain.props->set_CRCFlag(1), E_UNEXPECTED);
    // Starts at a value no flag can have, so a getter that wrote nothing would be noticed.
    DWORD flag = 9;
    ASSERT_EQ(chain.props->get_CRCFlag(&flag), S_OK);
    EXPECT_EQ(flag, 0u);
    ASSERT_EQ(chain.graph.control->Stop(), S_OK);
    Mp3File f = ReadMp3(folder.Path("runs.mp3"));
    ASSERT_EQ(f.firstHeader.size(), 4u);
    EXPECT_FALSE(ProtectedByCrc(f.firstHeader));
    EXPECT_FALSE(Copyrighted(f.firstHeader));

    // A new source: a source sends its script once.
    ASSERT_EQ(chain.graph.graph->RemoveFilter(chain.source.get()), S_OK);
    chain.source = MakeCom<ScriptSource>(MakePcmAudioType(2, 44100, 16), Tone(44100, 2, 0.5));
    chain.graph.Add(chain.source.get(), u"Source 2");
    ASSERT_EQ(chain.graph.Connect(chain.source.get(), u"Out", chain.lame.get(), u"In"), S_OK);
    // The graph is stopped but both pins are connected: these flags do not alter the output's
    // type, so they are accepted here, unlike the mode and rate at the end of this test.
    ASSERT_EQ(chain.props->set_CRCFlag(1), S_OK);
    ASSERT_EQ(chain.props->set_CopyrightFlag(7), S_OK);
    ASSERT_EQ(chain.props->get_CopyrightFlag(&flag), S_OK);
    EXPECT_EQ(flag, 1u) << "a flag is 1 or 0";
    EXPECT_EQ(chain.graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(chain.graph.control->Stop(), S_OK);
    // The second run wrote the same file name, so these checks see its output and not the first
    // run's.
    f = ReadMp3(folder.Path("runs.mp3"));
    ASSERT_EQ(f.firstHeader.size(), 4u);
    EXPECT_TRUE(ProtectedByCrc(f.firstHeader));
    EXPECT_TRUE(Copyrighted(f.firstHeader));
    EXPECT_EQ(f.decodeErrors, 0);

    // The connected output's type has the channels and the rate.
    EXPECT_EQ(chain.props->set_ChannelMode(3), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(chain.props->set_SampleRate(22050), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(chain.props->set_ChannelMode(0), S_OK) << "stereo is still two channels";
}

TEST_F(LameTest, SettersCheckTheirValuesAndGettersAnswerTheSource) {
    ComPtr<IBaseFilter> lame = CreateFilter(pixhaul::CLSID_LAMEDShowFilter);
    auto props = lame.As<IAudioEncoderProperties>();
    ASSERT_TRUE(props);
    // Each value lies just off what is allowed: 100 is no Layer III bit rate, the quality scales
    // end at 9, the channel modes at 3, and 44000 is no MPEG rate.
    EXPECT_EQ(props->set_Bitrate(100), E_INVALIDARG);
    EXPECT_EQ(props->set_VariableMax(1000), E_INVALIDARG);
    EXPECT_EQ(props->set_Quality(10), E_INVALIDARG);
    EXPECT_EQ(props->set_VariableQ(10), E_INVALIDARG);
    EXPECT_EQ(props->set_ChannelMode(4), E_INVALIDARG);
    EXPECT_EQ(props->set_SampleRate(44000), E_INVALIDARG);
    EXPECT_EQ(props->get_Bitrate(nullptr), E_POINTER);
    DWORD v = 0;
    // The source's properties come from the input's connection, so without one there is an error
    // and not a zero.
    EXPECT_EQ(props->get_SourceChannels(&v), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(props->set_VoiceMode(1), S_OK);
    ASSERT_EQ(props->get_VoiceMode(&v), S_OK);
    EXPECT_EQ(v, 1u) << "held, though libmp3lame has no voice mode";

    // The script is empty because the connection alone supplies the type; this graph is not run.
    auto source = MakeCom<ScriptSource>(MakePcmAudioType(1, 24000, 16), std::vector<Chunk>{});
    TestGraph g;
    g.Add(source.get(), u"Source");
    g.Add(lame.get(), u"LAME");
    ASSERT_EQ(g.Connect(source.get(), u"Out", lame.get(), u"In"), S_OK);
    ASSERT_EQ(props->get_SourceChannels(&v), S_OK);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(props->get_SourceSampleRate(&v), S_OK);
    EXPECT_EQ(v, 24000u);
    ASSERT_EQ(props->get_SampleRate(&v), S_OK);
    EXPECT_EQ(v, 24000u) << "the input's rate, none being set";
}

TEST_F(LameTest, TakesOnly16BitMonoOrStereoPcmAtTheMpegRates) {
    struct Case {
        const char* name;
        AmMediaType type;
        bool accepted;
    };
    AmMediaType floats = MakePcmAudioType(2, 44100, 32);
    floats.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    const Case cases[] = {
        {"16-bit stereo 44.1k", MakePcmAudioType(2, 44100, 16), true},
        {"16-bit mono 8k", MakePcmAudioType(1, 8000, 16), true},
        {"8-bit", MakePcmAudioType(2, 44100, 8), false},
        {"24-bit", MakePcmAudioType(2, 48000, 24), false},
        {"three channels", MakePcmAudioType(3, 48000, 16), false},
        {"96 kHz", MakePcmAudioType(2, 96000, 16), false},
        {"7 kHz", MakePcmAudioType(1, 7000, 16), false},
        {"float", floats, false},
    };
    for (const Case& c : cases) {
        // A new, unconnected encoder for each row, so the answer depends on the offered type
        // alone.
        ComPtr<IBaseFilter> lame = CreateFilter(pixhaul::CLSID_LAMEDShowFilter);
        // The comparison is with S_OK itself because QueryAccept may refuse with S_FALSE, which is
        // a success code.
        EXPECT_EQ(PinNamed(lame.get(), u"In")->QueryAccept(&c.type) == S_OK, c.accepted) << c.name;
    }
}

TEST_F(LameTest, StopWithoutEndOfStreamWritesTheRestAndTheTagThroughTheWritersStream) {
    constexpr int kFrames = 26;  // 40 ms each, 1764 samples a channel at 44.1 kHz
    Chain chain;
    chain.graph.UseManualClock();
    // The size is in bytes: 1764 samples of two channels of two bytes each make 7056 for each 40
    // ms buffer.
    chain.source = ScriptSource::Live(MakePcmAudioType(2, 44100, 16), 1764 * 4);
    chain.lame = CreateFilter(pixhaul::CLSID_LAMEDShowFilter);
    chain.dump = CreateFilter(pixhaul::CLSID_MWDump);
    ASSERT_EQ(chain.dump.As<IFileSinkFilter>()->SetFileName(folder.Wide("live.mp3").c_str(), nullptr), S_OK);
    chain.graph.Add(chain.source.get(), u"Source");
    chain.graph.Add(chain.lame.get(), u"LAME");
    chain.graph.Add(chain.dump.get(), u"Dump");
    ASSERT_EQ(chain.graph.Connect(chain.source.get(), u"Out", chain.lame.get(), u"In"), S_OK);
    ASSERT_EQ(chain.lame.As<IAudioEncoderProperties>()->set_Variable(1), S_OK);
    ASSERT_EQ(chain.graph.Connect(chain.lame.get(), u"Out", chain.dump.get(), u"Input"), S_OK);
    // Run may return S_FALSE while the graph is still getting under way, so any success code will
    // do.
    ASSERT_TRUE(SUCCEEDED(chain.graph.control->Run()));
    // The loop starts at 1 because the first buffer needs no advance of the clock: 25 advances
    // give 26 buffers. A pending advise means that the source is waiting for its next time and so
    // has handed over the buffer before.
    for (int i = 1; i < kFrames; ++i) {
        ASSERT_TRUE(chain.graph.clock->WaitForPendingAdvises(1, kPatienceMs));
        chain.graph.clock->Advance(kFrame);
    }
    ASSERT_TRUE(chain.graph.clock->WaitForPendingAdvises(1, kPatienceMs)) << "the last frame is in";
    // The source has sent no end of stream, so what the encoder still holds, and the tag, must be
    // written because of this Stop.
    ASSERT_EQ(chain.graph.control->Stop(), S_OK);

    const Mp3File f = ReadMp3(folder.Path("live.mp3"));
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.decodeErrors, 0);
    EXPECT_NE(f.method, AVFMT_DURATION_FROM_BITRATE) << "the tag is in";
    const double seconds = kFrames * 0.04;
    // 26 * 0.04 = 1.04 s is 45,864 samples a channel; the result may be off by one frame of 1152,
    // so losing more than that at Stop fails.
    EXPECT_NEAR(static_cast<double>(f.left.size()) / 44100, seconds, 1152.0 / 44100) << "the rest is in";
}

}  // namespace
}  // namespace filters
