// The audio compressors in real graphs: a sine through every codec at
// several rates and channel counts, read back by libavcodec's decoders
// (frequency, level, duration), the formats listed once the input is
// connected and chosen as the ACM encoder chain chooses them, and the
// times of the output across a lost input buffer.
#include "platform/dshow/codecs/AudioCompressors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/dshow/codecs/CodecClassIds.h"
#include "platform/dshow/codecs/Compressor.h"
#include "tests/platform/dshow/codecs/CompressorTestSupport.h"

namespace win {
namespace {

using namespace codec_test;

// Sends a generated tone through real filter graphs, one codec at a time, and judges the codec by
// what a decoder hears in its output. Sine makes the input blocks, RunThroughCompressor plays
// them, and its callback calls ChooseAsTheAcmChainDoes between the connection of the input and
// that of the output, since the formats are listed just from then on. Decode turns the collected
// samples into channel 0 as numbers around zero, and Measure reduces those to a frequency and a
// level. The listing test builds its graph by hand and never runs it; the gap test leaves one
// block out and looks at times alone.
constexpr double kTone = 440.0;
constexpr double kAmplitude = 0.5;
constexpr int kBlocks = 10;  // of 100 ms each

// One second of the tone as PCM, in blocks of 100 ms with their times; the
// block numbered `lost` is left out.
std::vector<Block> Sine(DWORD rate, WORD channels, WORD bits, int lost = -1) {
    std::vector<Block> blocks;
    // Whole samples per block, so the rate should divide by 10: 22050 gives 2205, but 11025 would
    // give 1102 and the sound would run slightly short of the block times.
    const int perBlock = static_cast<int>(rate / 10);
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<BYTE> bytes;
        for (int i = 0; i < perBlock; ++i) {
            // Counting from the start of the whole sound keeps the phase continuous from block to
            // block; a restart at each block would add false zero crossings.
            const double t = static_cast<double>(b * perBlock + i) / rate;
            const double v = kAmplitude * std::sin(2 * std::numbers::pi * kTone * t);
            for (WORD c = 0; c < channels; ++c) {
                if (bits == 8) {
                    // 8-bit PCM is unsigned with silence at 128, so this tone stays within 65 to
                    // 192.
                    bytes.push_back(static_cast<BYTE>(std::lround(128 + 127 * v)));
                } else {
                    // Every width other than 8 lands here and is written as two bytes, low byte
                    // first, so `bits` has to be 8 or 16.
                    const auto s = static_cast<int16_t>(std::lround(32767 * v));
                    bytes.push_back(static_cast<BYTE>(s & 0xFF));
                    bytes.push_back(static_cast<BYTE>((s >> 8) & 0xFF));
                }
            }
        }
        // The loop counts a lost block too, so later blocks keep their times and phase. With lost
        // = 5, block 4 ends at 500 ms and the next one pushed starts at 600 ms; its last field is
        // false as for any block but the first, so its times alone tell of the gap.
        if (b != lost) blocks.push_back(Block{std::move(bytes), b * UNITS / 10, (b + 1) * UNITS / 10, b == 0});
    }
    return blocks;
}

struct AudioCodecCase {
    const char* name;
    CLSID clsid;
    // The name asked of EncoderAvailable; a codec with none is never skipped.
    const char* encoder;  // none for PCM
    AVCodecID decoder;    // AV_CODEC_ID_NONE: PCM, by its bits
    // An absolute distance from kAmplitude, not a percentage: 0.3 for GSM accepts 0.2 to 0.8,
    // while 0.02 for PCM accepts 0.48 to 0.52.
    double levelTolerance;
};

const AudioCodecCase kPcm{"PCM", CLSID_AcmPcm, nullptr, AV_CODEC_ID_NONE, 0.02};
const AudioCodecCase kIma{"IMA ADPCM", CLSID_AcmImaAdpcm, "adpcm_ima_wav", AV_CODEC_ID_ADPCM_IMA_WAV, 0.05};
const AudioCodecCase kMs{"Microsoft ADPCM", CLSID_AcmMsAdpcm, "adpcm_ms", AV_CODEC_ID_ADPCM_MS, 0.05};
const AudioCodecCase kALaw{"CCITT A-Law", CLSID_AcmALaw, "pcm_alaw", AV_CODEC_ID_PCM_ALAW, 0.03};
const AudioCodecCase kMuLaw{"CCITT u-Law", CLSID_AcmMuLaw, "pcm_mulaw", AV_CODEC_ID_PCM_MULAW, 0.03};
const AudioCodecCase kGsm{"GSM 6.10", CLSID_AcmGsm610, "libgsm_ms", AV_CODEC_ID_GSM_MS, 0.3};
const AudioCodecCase kMp3{"MPEG Layer-3", CLSID_AcmMpegLayer3, "libmp3lame", AV_CODEC_ID_MP3, 0.1};

// 8 bits are unsigned and the wider widths signed little-endian; a width not named here is read as
// 16 bits.
AVCodecID PcmDecoder(WORD bits) {
    switch (bits) {
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_PCM_S16LE;
    }
}

// The ACM encoder chain's choice: the first listed type of the rate and
// channels whose bits are the setting's or 0 (ADPCM's are 4).
HRESULT ChooseAsTheAcmChainDoes(IAMStreamConfig* config, DWORD rate, WORD channels, WORD bits) {
    int count = 0;
    int size = 0;
    // The configuring callback gets a null pointer if the output pin has no IAMStreamConfig, and
    // that must come back as a failure, not a crash.
    if (config == nullptr || FAILED(config->GetNumberOfCapabilities(&count, &size))) return E_FAIL;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        AUDIO_STREAM_CONFIG_CAPS caps;
        // An index past the end answers S_FALSE, which is a success code, so the comparison is
        // with S_OK and not FAILED.
        if (config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)) != S_OK) return E_FAIL;
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
        // S_FALSE stands for "not this entry" and keeps the loop going. The first entry that
        // matches decides, even when SetFormat refuses it; a later match is not tried after a
        // failure.
        HRESULT hr = S_FALSE;
        // Zero bits match any setting: a request for GSM at 8000 Hz, mono, 16 bits takes the entry
        // whose wBitsPerSample is 0.
        if (wfx->nSamplesPerSec == rate && wfx->nChannels == channels &&
            (wfx->wBitsPerSample == bits || wfx->wBitsPerSample == 0))
            hr = config->SetFormat(mt);
        // Freed before the return below, so that a match does not leak the type.
        DeleteMediaType(mt);
        if (hr != S_FALSE) return hr;
    }
    return E_FAIL;
}

// What the decoder gave, as channel 0 in floats.
struct Sound {
    std::vector<double> left;
    // Stays 0 when Decode gives up early; the caller's check of the rate then stops the test
    // before Measure divides by it.
    int rate = 0;
    int channels = 0;
};

// Opens a decoder from the wave format of the output connection alone, as a reader of the stream
// would, and collects channel 0. A missing format or a failed open or decode returns an empty
// Sound.
Sound Decode(AVCodecID id, const AmMediaType& type, const std::vector<CollectingSink::Sample>& samples) {
    Sound sound;
    const auto* wfx = type.FormatAs<WAVEFORMATEX>();
    if (wfx == nullptr) return sound;
    if (id == AV_CODEC_ID_NONE) id = PcmDecoder(wfx->wBitsPerSample);
    DecoderPtr ctx(avcodec_alloc_context3(avcodec_find_decoder(id)));
    // Raw PCM and ADPCM packets carry no rate, channel count or block size of their own, so the
    // decoder has to be told them from the format before it is opened.
    ctx->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
    av_channel_layout_default(&ctx->ch_layout, wfx->nChannels);
    ctx->block_align = wfx->nBlockAlign;
    ctx->bits_per_coded_sample = wfx->wBitsPerSample;
    // The cbSize bytes behind the WAVEFORMATEX are the codec's own setup data. They go into an
    // av_mallocz buffer because the context frees it with libavcodec's allocator, and the zeroed
    // padding is there for decoders that read past the end.
    if (wfx->cbSize > 0) {
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(wfx->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, type.pbFormat + sizeof(WAVEFORMATEX), wfx->cbSize);
        ctx->extradata_size = wfx->cbSize;
    }
    if (avcodec_open2(ctx.get(), ctx->codec, nullptr) < 0) return sound;
    std::vector<FramePtr> frames;
    if (!DecodeAll(ctx.get(), samples, frames)) return sound;
    // Read after decoding, because a decoder such as MP3's takes these from the stream and may
    // replace what it was told above.
    sound.rate = ctx->sample_rate;
    sound.channels = ctx->ch_layout.nb_channels;
    for (const FramePtr& f : frames) {
        const auto format = static_cast<AVSampleFormat>(f->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        // Planar frames keep each channel in its own plane, interleaved ones alternate. In packed
        // stereo, sample 3 of channel 0 is at index 6; in planar stereo it is at index 3 of
        // data[0].
        const int step = planar ? 1 : sound.channels;
        for (int i = 0; i < f->nb_samples; ++i) {
            const uint8_t* p = f->data[0];
            const int at = i * step;
            double v = 0;
            // Folding planar formats to their packed names lets one case serve both, FLTP being
            // read as FLT.
            switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_U8:
                    v = (p[at] - 128) / 128.0;
                    break;
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const int16_t*>(p)[at] / 32768.0;
                    break;
                // 24-bit PCM arrives here too: libavcodec widens it into the top bits of 32, so
                // the same divisor holds.
                case AV_SAMPLE_FMT_S32:
                    v = reinterpret_cast<const int32_t*>(p)[at] / 2147483648.0;
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<const float*>(p)[at];
                    break;
                // An unexpected sample format yields silence, which then fails the frequency and
                // level checks.
                default:
                    break;
            }
            sound.left.push_back(v);
        }
    }
    return sound;
}

// The tone's frequency (from the zero crossings) and amplitude (from the
// RMS) over the middle of the sound, away from the codecs' lead-in and tail.
void Measure(const Sound& s, double& frequency, double& amplitude) {
    // The sound needs at least 5 samples, so that `from` is 1 or more and the loop can look at i -
    // 1. For 8000 samples the window is 1600 to 6400.
    const std::size_t from = s.left.size() / 5;
    const std::size_t to = s.left.size() * 4 / 5;
    int crossings = 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        // Zero counts as positive, so a sample of exactly 0 on the way through is one crossing and
        // not two.
        if ((s.left[i - 1] < 0) != (s.left[i] < 0)) ++crossings;
        sum += s.left[i] * s.left[i];
    }
    const double seconds = static_cast<double>(to - from) / s.rate;
    // A sine crosses zero twice a cycle: 528 crossings in 0.6 s make 264 cycles, or 440 Hz.
    frequency = crossings / 2.0 / seconds;
    // The peak of a sine is its RMS times the square root of 2, so 0.3536 gives 0.5.
    amplitude = std::sqrt(sum / static_cast<double>(to - from)) * std::numbers::sqrt2;
}

TEST(AudioCompressors, EachCodecCarriesTheToneAtItsRateAndChannels) {
    // The conversions go both ways in rate, channels and bits, so the compressor's resampling and
    // mixing are exercised along with the encoding.
    const struct {
        AudioCodecCase codec;
        DWORD inRate;
        WORD inChannels;
        WORD inBits;
        DWORD outRate;
        WORD outChannels;
        WORD outBits;
    } cases[] = {
        {kPcm, 48000, 2, 16, 22050, 1, 8},   {kPcm, 44100, 1, 16, 44100, 2, 24}, {kPcm, 22050, 1, 8, 48000, 1, 32},
        {kIma, 44100, 2, 16, 44100, 2, 4},  {kIma, 48000, 1, 16, 8000, 1, 4},  {kMs, 22050, 2, 16, 22050, 2, 4},
        {kMs, 44100, 1, 8, 11025, 1, 4},    {kALaw, 8000, 1, 16, 8000, 1, 8},  {kALaw, 44100, 2, 16, 44100, 2, 8},
        {kMuLaw, 22050, 1, 16, 8000, 1, 8}, {kGsm, 44100, 2, 16, 8000, 1, 16},  {kMp3, 44100, 2, 16, 44100, 2, 16},
        {kMp3, 48000, 1, 16, 22050, 1, 16},
    };
    for (const auto& c : cases) {
        // A codec whose encoder is absent is passed over silently; the test can pass with fewer
        // codecs than the table has.
        if (c.codec.encoder != nullptr && !EncoderAvailable(c.codec.encoder)) continue;
        const std::string what = std::string(c.codec.name) + " " + std::to_string(c.inRate) + "/" +
                                 std::to_string(c.inChannels) + " -> " + std::to_string(c.outRate) + "/" +
                                 std::to_string(c.outChannels) + "/" + std::to_string(c.outBits);
        // Starts as a failure, so a callback that never runs is noticed.
        HRESULT chosen = E_FAIL;
        const ChainResult r = RunThroughCompressor(c.codec.clsid, MakePcmAudioType(c.inChannels, c.inRate, c.inBits),
                                                   Sine(c.inRate, c.inChannels, c.inBits), [&](IAMStreamConfig* config) {
                                                       chosen = ChooseAsTheAcmChainDoes(config, c.outRate,
                                                                                        c.outChannels, c.outBits);
                                                   });
        EXPECT_EQ(chosen, S_OK) << what;
        ASSERT_TRUE(r.connected) << what;
        EXPECT_EQ(r.code, EC_COMPLETE) << what;
        const auto* wfx = r.outputType.FormatAs<WAVEFORMATEX>();
        ASSERT_NE(wfx, nullptr) << what;
        EXPECT_EQ(wfx->nSamplesPerSec, c.outRate) << what;
        EXPECT_EQ(wfx->nChannels, c.outChannels) << what;
        ASSERT_FALSE(r.samples.empty()) << what;

        const Sound s = Decode(c.codec.decoder, r.outputType, r.samples);
        ASSERT_EQ(s.rate, static_cast<int>(c.outRate)) << what;
        EXPECT_EQ(s.channels, c.outChannels) << what;
        // One second, give or take a block or the encoder's lead-in.
        const double seconds = static_cast<double>(s.left.size()) / s.rate;
        EXPECT_NEAR(seconds, 1.0, 0.1) << what;
        double frequency = 0;
        double amplitude = 0;
        Measure(s, frequency, amplitude);
        // Two percent is 8.8 Hz. One crossing more or less in the 0.6 s window moves the result by
        // about 0.8 Hz, so the counting itself cannot use up the margin.
        EXPECT_NEAR(frequency, kTone, kTone * 0.02) << what;
        EXPECT_NEAR(amplitude, kAmplitude, c.codec.levelTolerance) << what;

        // Times count the samples from the first input's time.
        EXPECT_EQ(r.samples.front().timeResult, S_OK) << what;
        EXPECT_EQ(r.samples.front().start, 0) << what;
        EXPECT_TRUE(r.samples.front().discontinuity) << what;
        // Equal starts are allowed, going back is not.
        for (std::size_t i = 1; i < r.samples.size(); ++i) {
            EXPECT_GE(r.samples[i].start, r.samples[i - 1].start) << what;
            EXPECT_TRUE(r.samples[i].syncPoint) << what;
        }
        EXPECT_NEAR(static_cast<double>(r.samples.back().start) / UNITS, 1.0, 0.1) << what;
    }
}

TEST(AudioCompressors, TheFormatsAreListedOnceTheInputIsConnectedTheInputsOwnFirst) {
    // The first entry repeats the input's rate and channels except for GSM, where a 44100 Hz
    // stereo input is answered with 8000 Hz mono.
    const struct {
        AudioCodecCase codec;
        DWORD rate;
        WORD channels;
        DWORD firstRate;
        WORD firstChannels;
        WORD firstBits;
        WORD blockAlign;
        WORD cbSize;
    } cases[] = {
        {kPcm, 32000, 1, 32000, 1, 16, 2, 0},     {kIma, 44100, 2, 44100, 2, 4, 2048, 2},
        {kMs, 22050, 1, 22050, 1, 4, 512, 32},    {kALaw, 11025, 2, 11025, 2, 8, 2, 0},
        {kMuLaw, 16000, 1, 16000, 1, 8, 1, 0},    {kGsm, 44100, 2, 8000, 1, 0, 65, 2},
        {kMp3, 44100, 2, 44100, 2, 0, 1, 12},
    };
    for (const auto& c : cases) {
        if (c.codec.encoder != nullptr && !EncoderAvailable(c.codec.encoder)) continue;
        ComPtr<IGraphBuilder> graph = push_test::NewGraph();
        // No blocks are needed, as the graph is connected but never run.
        ComPtr<BlockSource> source = MakeCom<BlockSource>(MakePcmAudioType(c.channels, c.rate, 16), std::vector<Block>{});
        ComPtr<IBaseFilter> codec = stock_test::NewFilter(c.codec.clsid);
        ASSERT_TRUE(codec) << c.codec.name;
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(codec.get(), u"Codec");
        ComPtr<IAMStreamConfig> config = stock_test::PinOf(codec.get(), PINDIR_OUTPUT).As<IAMStreamConfig>();
        ASSERT_TRUE(config) << c.codec.name;
        // Not 0, so that the 0 expected below must have been written by the call.
        int count = -1;
        int size = 0;
        AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config->GetFormat(&mt), VFW_E_NOT_CONNECTED) << c.codec.name;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(count, 0) << c.codec.name;
        EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));

        ASSERT_EQ(graph->ConnectDirect(push_test::PinOf(source.get(), u"Out").get(),
                                       stock_test::PinOf(codec.get(), PINDIR_INPUT).get(), nullptr),
                  S_OK);
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_GT(count, 0) << c.codec.name;
        AUDIO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
        EXPECT_EQ(wfx->nSamplesPerSec, c.firstRate) << c.codec.name;
        EXPECT_EQ(wfx->nChannels, c.firstChannels) << c.codec.name;
        EXPECT_EQ(wfx->wBitsPerSample, c.firstBits) << c.codec.name;
        EXPECT_EQ(wfx->nBlockAlign, c.blockAlign) << c.codec.name;
        EXPECT_EQ(wfx->cbSize, c.cbSize) << c.codec.name;
        // Decode relies on this: it copies cbSize bytes from behind the header.
        EXPECT_EQ(mt->cbFormat, sizeof(WAVEFORMATEX) + c.cbSize) << c.codec.name;
        EXPECT_EQ(caps.MinimumSampleFrequency, c.firstRate) << c.codec.name;
        EXPECT_GT(wfx->nAvgBytesPerSec, 0u) << c.codec.name;
        DeleteMediaType(mt);
        EXPECT_EQ(config->GetStreamCaps(count, &mt, reinterpret_cast<BYTE*>(&caps)), S_FALSE);

        // A format it does not list is refused; the last listed is taken and
        // is then the only type the output offers.
        AmMediaType odd = MakePcmAudioType(2, 12345, 16);
        EXPECT_EQ(config->SetFormat(&odd), VFW_E_INVALIDMEDIATYPE) << c.codec.name;
        ASSERT_EQ(config->GetStreamCaps(count - 1, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        // Copied before mt is deleted, because the checks down to the end of the loop compare
        // against it.
        AmMediaType last(*mt);
        DeleteMediaType(mt);
        EXPECT_EQ(config->SetFormat(&last), S_OK) << c.codec.name;
        ASSERT_EQ(config->GetFormat(&mt), S_OK);
        EXPECT_TRUE(IsEqualMediaType(*mt, last)) << c.codec.name;
        DeleteMediaType(mt);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(stock_test::PinOf(codec.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.put()), S_OK);
        ULONG got = 0;
        // Room for two, so that a second offered type would show as got == 2.
        AM_MEDIA_TYPE* offered[2] = {};
        types->Next(2, offered, &got);
        ASSERT_EQ(got, 1u) << c.codec.name;
        EXPECT_TRUE(IsEqualMediaType(*offered[0], last)) << c.codec.name;
        DeleteMediaType(offered[0]);
    }
}

TEST(AudioCompressors, ALostInputBufferShowsAsAGapInTheOutputsTimes) {
    for (const AudioCodecCase& codec : {kPcm, kIma, kMp3}) {
        if (codec.encoder != nullptr && !EncoderAvailable(codec.encoder)) continue;
        // Block 5 is missing, the sound from 500 to 600 ms. No callback is given, so the output
        // connects without a format having been set.
        const ChainResult r = RunThroughCompressor(codec.clsid, MakePcmAudioType(1, 44100, 16), Sine(44100, 1, 16, 5));
        ASSERT_TRUE(r.connected) << codec.name;
        ASSERT_FALSE(r.samples.empty()) << codec.name;
        // The sound after the gap starts 100 ms later than the count of
        // samples before it says.
        REFERENCE_TIME largestStep = 0;
        for (std::size_t i = 1; i < r.samples.size(); ++i)
            largestStep = std::max(largestStep, r.samples[i].start - r.samples[i - 1].start);
        const REFERENCE_TIME last = r.samples.back().start;
        // A step is normally the length of one output sample, and the gap adds 100 ms to it:
        // samples of 26 ms would step by 126 ms once. The comparison is strict because blocks of
        // 100 ms step by exactly that without any gap.
        EXPECT_GT(largestStep, UNITS / 10) << codec.name;
        // Just 900 ms of sound went in. Times that merely counted samples would end around 0.9 s
        // at the latest, so a last start near 1 s shows that the gap was kept.
        EXPECT_NEAR(static_cast<double>(last) / UNITS, 1.0, 0.1) << codec.name;
    }
}

}  // namespace
}  // namespace win
