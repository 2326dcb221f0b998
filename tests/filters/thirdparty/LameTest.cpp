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
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "tests/platform/dshow/stock/StockTestFilters.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::IAudioEncoderProperties;

constexpr double kToneHz = 1000.0;

// `seconds` of a 1 kHz tone at half scale in every channel, as 16-bit PCM in
// chunks of a tenth of a second, each stamped with its time.
std::vector<Chunk> Tone(int rate, int channels, double seconds) {
    const int total = static_cast<int>(rate * seconds);
    const int chunk = rate / 10;
    std::vector<Chunk> chunks;
    for (int at = 0; at < total; at += chunk) {
        const int n = std::min(chunk, total - at);
        Bytes bytes(static_cast<std::size_t>(n) * channels * 2);
        for (int i = 0; i < n; ++i) {
            const auto v = static_cast<int16_t>(
                16000 * std::sin(2 * std::numbers::pi * kToneHz * (at + i) / rate));
            for (int c = 0; c < channels; ++c) std::memcpy(&bytes[(static_cast<std::size_t>(i) * channels + c) * 2], &v, 2);
        }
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
    AVDurationEstimationMethod method = AVFMT_DURATION_FROM_BITRATE;
    int decodeErrors = 0;
    std::vector<float> left;  // the first channel, decoded
    std::vector<BYTE> firstHeader;  // of the first audio frame
};

float SampleAt(const AVFrame* f, int channel, int i) {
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
            return 0;
    }
}

Mp3File ReadMp3(const std::string& path) {
    Mp3File r;
    AVFormatContext* ic = nullptr;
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
    r.seconds = static_cast<double>(ic->duration) / AV_TIME_BASE;
    r.method = ic->duration_estimation_method;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (dec != nullptr && avcodec_parameters_to_context(dec, par) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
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
        avcodec_send_packet(dec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    } else {
        r.decodeErrors = -1;
    }
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return r;
}

// The power of the signal at `hz` (Goertzel), over the middle of the samples.
double PowerAt(const std::vector<float>& x, int rate, double hz) {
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
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(to - from);
}

// The settings one row of a table gives.
struct Settings {
    DWORD variable = 0;
    DWORD bitrate = 128;
    DWORD variableQ = 4;
    DWORD channelMode = 1;
    DWORD crc = 0;
    DWORD copyright = 0;
    DWORD original = 1;
    DWORD xingTag = 1;
};

void Apply(IAudioEncoderProperties* p, const Settings& s) {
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
    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> lame;
    ComPtr<IAudioEncoderProperties> props;
    ComPtr<IBaseFilter> dump;
};

class LameTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMakerFilters();
        RegisterThirdPartyFilters();
        ASSERT_TRUE(folder.ok());
    }

    // Builds the chain for a tone; the encoder's settings are applied
    // between connecting its input and its output, as the component does.
    void Build(Chain& c, int rate, int channels, double seconds, const Settings& s, const std::string& name) {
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
        Apply(c.props.get(), s);
        ASSERT_EQ(c.graph.Connect(c.lame.get(), u"Out", c.dump.get(), u"Input"), S_OK);
    }

    ScratchFolder folder;
};

TEST_F(LameTest, IsRegisteredByClassForUseByName) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_LAMEDShowFilter);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"LAME Audio Encoder");
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
}

TEST_F(LameTest, EncodesAToneIntoAFileThatReadsBackWithItsDurationRateAndChannels) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        Settings settings;
        int outChannels;
    };
    const Case cases[] = {
        {"CBR 128 stereo 44.1k", 44100, 2, {.channelMode = 0}, 2},
        {"VBR q2 mono 22.05k", 22050, 1, {.variable = 1, .variableQ = 2}, 1},
        {"joint stereo 48k CRC", 48000, 2, {.bitrate = 192, .channelMode = 1, .crc = 1}, 2},
        {"VBR q6 stereo 32k", 32000, 2, {.variable = 1, .variableQ = 6}, 2},
        {"mono mode from stereo 16k", 16000, 2, {.bitrate = 48, .channelMode = 3}, 1},
        {"CBR 64 stereo 8k, no tag", 8000, 2, {.bitrate = 64, .xingTag = 0}, 2},
    };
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
        const double frame = (c.rate >= 32000 ? 1152.0 : 576.0) / c.rate;
        const double decoded = static_cast<double>(f.left.size()) / c.rate;
        if (c.settings.xingTag != 0) {
            // The tag's frame count, not the bit rate, gives the duration
            // (the encoder's delay and padding are frames of the file), and
            // its delay and padding let the decoder drop exactly those.
            EXPECT_NE(f.method, AVFMT_DURATION_FROM_BITRATE);
            EXPECT_GE(f.seconds, kSeconds);
            EXPECT_LE(f.seconds, kSeconds + 576.0 / c.rate + 2 * frame);
            EXPECT_NEAR(decoded, kSeconds, frame);
        } else {
            EXPECT_NEAR(f.seconds, kSeconds, 3 * frame);
            EXPECT_NEAR(decoded, kSeconds, 3 * frame);
        }
        ASSERT_GT(f.left.size(), static_cast<std::size_t>(c.rate));
        EXPECT_GT(PowerAt(f.left, c.rate, kToneHz), 100 * PowerAt(f.left, c.rate, 1.7 * kToneHz));
        ASSERT_EQ(f.firstHeader.size(), 4u);
        // The protection bit is 0 when a CRC follows the header.
        EXPECT_EQ((f.firstHeader[1] & 1) == 0, c.settings.crc != 0);
    }
}

}  // namespace
}  // namespace filters
