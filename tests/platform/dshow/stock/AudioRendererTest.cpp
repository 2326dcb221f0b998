// The audio renderer: the formats it takes, volume and balance and what they
// do to the audio it consumes, its pace on the clock, its clock and where it
// is registered.
#include "platform/dshow/stock/AudioRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/DeviceEnum.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win {
namespace {

using push_test::Block;
using push_test::BlockSource;

// Plays generated square waves through a real graph and checks what the renderer reports about
// them through LastLevels. SquareBlock builds the bytes, WaveType and Pcm describe them, and
// Playback joins a BlockSource to an AudioRenderer on a ManualClock that starts at kRunAt. A test
// sets volume and balance after the connection and before the run, since a block is measured when
// it is consumed. Blocks stamped 0 are due at the start and need no Advance, while later ones wait
// until a test moves the clock. The range and type tests query a lone renderer, and the last three
// go through the graph's own clock choice, Render and the device enumerator.
constexpr REFERENCE_TIME kRunAt = 500 * UNITS;
// 480 frames at 48000 Hz last exactly this long, so 480-frame blocks stamped at multiples of it
// lie end to end.
constexpr REFERENCE_TIME kBlock = 10 * MILLISECONDS;

// A PCM or float type with an arbitrary layout (MakePcmAudioType makes only
// consistent integer ones).
AmMediaType WaveType(WORD tag, WORD channels, DWORD rate, WORD bits, WORD blockAlign) {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    // Any tag but float gets the PCM subtype, WAVE_FORMAT_EXTENSIBLE included. A case that needs
    // tag and subtype to disagree overwrites the subtype afterwards.
    mt.subtype = tag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = blockAlign;
    WAVEFORMATEX wfx;
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    // Taken as given rather than worked out from channels and bits, so a case can describe a
    // layout that contradicts itself.
    wfx.nBlockAlign = blockAlign;
    wfx.nAvgBytesPerSec = rate * blockAlign;
    wfx.wBitsPerSample = bits;
    mt.SetFormat(&wfx, sizeof wfx);
    return mt;
}

AmMediaType Pcm(WORD channels, WORD bits, bool isFloat = false) {
    // The product comes before the division: six channels of 24 bits give 6 * 24 / 8 = 18 bytes a
    // frame.
    return WaveType(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, channels, 48000, bits,
                    static_cast<WORD>(channels * bits / 8));
}

// One sample of `value` (-1..1) in the layout of the format.
void PutSample(std::vector<BYTE>& out, double value, WORD bits, bool isFloat) {
    if (isFloat) {
        // Float samples are not limited here, so a peak of 1.5 reaches the renderer as 1.5 and the
        // clipping case tests the renderer rather than this helper.
        const auto f = static_cast<float>(value);
        const auto* p = reinterpret_cast<const BYTE*>(&f);
        out.insert(out.end(), p, p + 4);
        return;
    }
    switch (bits) {
        case 8:
            // 8-bit PCM is unsigned around 128: 1.0 becomes 255, -1.0 becomes 1 and silence is
            // 128.
            out.push_back(static_cast<BYTE>(128 + std::lround(value * 127)));
            break;
        case 16: {
            // lround rounds halves away from zero, so 0.5 and -0.5 become 16384 and -16384 and
            // both halves of the wave have the same peak.
            const auto v = static_cast<int16_t>(std::lround(value * 32767));
            const auto* p = reinterpret_cast<const BYTE*>(&v);
            out.insert(out.end(), p, p + 2);
            break;
        }
        case 24: {
            // The low three bytes go out least significant first. 0.5 gives 4194304, written 00 00
            // 40, and -0.5 gives 00 00 C0: the dropped fourth byte holds nothing but copies of the
            // sign.
            const auto v = static_cast<int32_t>(std::lround(value * 8388607));
            out.push_back(static_cast<BYTE>(v));
            out.push_back(static_cast<BYTE>(v >> 8));
            out.push_back(static_cast<BYTE>(v >> 16));
            break;
        }
        default: {
            // The scale is the largest int32_t, which a double holds exactly, so both 1.0 and -1.0
            // stay in range.
            const auto v = static_cast<int32_t>(std::lround(value * 2147483647.0));
            const auto* p = reinterpret_cast<const BYTE*>(&v);
            out.insert(out.end(), p, p + 4);
        }
    }
}

// A block of `frames` frames whose channel c swings between +peaks[c] and -peaks[c].
std::vector<BYTE> SquareBlock(int frames, const std::vector<double>& peaks, WORD bits, bool isFloat) {
    std::vector<BYTE> out;
    // Channels are interleaved within a frame and the sign flips from frame to frame. A single
    // whole frame already carries the full peak of each channel, so the expected level does not
    // depend on the block's length.
    for (int f = 0; f < frames; ++f)
        for (double p : peaks)
            PutSample(out, f % 2 == 0 ? p : -p, bits, isFloat);
    return out;
}

// source -> audio renderer in a graph on a manual clock.
// Thread contract: one test thread.
struct Playback {
    Playback(AmMediaType type, std::vector<Block> blocks) {
        source = MakeCom<BlockSource>(std::move(type), std::move(blocks));
        renderer = MakeCom<AudioRenderer>();
        graph = push_test::NewGraph();
        clock = MakeCom<ManualClock>(kRunAt);
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(renderer.get(), u"Renderer");
        // A constructor cannot use the ASSERT macros, so the result is kept and each test checks
        // it before it runs the graph.
        connected = graph->ConnectDirect(
            push_test::PinOf(source.get(), u"Out").get(),
            push_test::PinOf(renderer.get(), u"Audio Input pin (rendered)").get(), nullptr);
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEventEx>();
    }
    ~Playback() {
        // Stop runs in the destructor's body, while the members still hold the filters and the
        // clock. It also covers a test that leaves early through a failed ASSERT with the graph
        // still running.
        if (control) control->Stop();
    }
    bool RunToCompletion() {
        // Run may answer S_FALSE while the graph is still changing state, so only a failure code
        // counts as an error here.
        if (FAILED(control->Run())) return false;
        LONG code = 0;
        // Both halves matter: a timeout after 10 seconds fails the first, and a run that ends
        // through an error or abort event fails the second.
        return events->WaitForCompletion(10000, &code) == S_OK && code == EC_COMPLETE;
    }

    ComPtr<BlockSource> source;
    ComPtr<AudioRenderer> renderer;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ManualClock> clock;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    HRESULT connected = E_FAIL;
};

TEST(AudioRenderer, VolumeAndBalanceKeepToTheirRanges) {
    // Volume takes -10000 to 0 and balance takes -10000 to 10000, so one value can be good for one
    // and refused by the other.
    struct Case {
        LONG value;
        HRESULT volume;
        HRESULT balance;
    };
    const Case cases[] = {
        {0, S_OK, S_OK},
        {-10000, S_OK, S_OK},
        {-1, S_OK, S_OK},
        {1, E_INVALIDARG, S_OK},
        {-10001, E_INVALIDARG, E_INVALIDARG},
        {10000, E_INVALIDARG, S_OK},
        {10001, E_INVALIDARG, E_INVALIDARG},
        {-5000, S_OK, S_OK},
    };
    ComPtr<AudioRenderer> renderer = MakeCom<AudioRenderer>();
    ComPtr<IBasicAudio> audio = renderer.As<IBasicAudio>();
    ASSERT_TRUE(audio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Lies inside both ranges and differs from the case values and from zero, so a refused
        // value can be told from one that was stored or reset. For 10000 the volume must read back
        // -1234 and the balance 10000.
        const LONG sentinel = -1234;
        audio->put_Volume(sentinel);
        audio->put_Balance(sentinel);
        EXPECT_EQ(audio->put_Volume(c.value), c.volume);
        EXPECT_EQ(audio->put_Balance(c.value), c.balance);
        LONG volume = 0;
        LONG balance = 0;
        ASSERT_EQ(audio->get_Volume(&volume), S_OK);
        ASSERT_EQ(audio->get_Balance(&balance), S_OK);
        // A refused value leaves the setting as it was.
        EXPECT_EQ(volume, c.volume == S_OK ? c.value : sentinel);
        EXPECT_EQ(balance, c.balance == S_OK ? c.value : sentinel);
    }
    EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
    EXPECT_EQ(audio->get_Balance(nullptr), E_POINTER);
}

TEST(AudioRenderer, TakesIntegerAndFloatPcmOfOneToEightChannelsOnly) {
    struct Case {
        const char* name;
        AmMediaType type;
        bool accepted;
    };
    // Apart from its tag this is a consistent 16-bit stereo type, so the tag is what gets it
    // refused.
    AmMediaType extensible = WaveType(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16, 4);
    AmMediaType shortBlock = Pcm(2, 16);
    // wBitsPerSample starts at byte 14 of the structure, so a format block of 14 bytes ends just
    // before it.
    shortBlock.cbFormat = 14;
    AmMediaType floatAsPcm = WaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, 8);
    floatAsPcm.subtype = MEDIASUBTYPE_PCM;
    AmMediaType video = MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 8, 24, UNITS / 25);
    // The refused rows mostly bend one thing. Stereo at 16 bits needs a block align of 4, and the
    // rows with 2 and 0 keep all else valid. The 12-bit row is given a whole 4 bytes, so its
    // sample size is at issue.
    const Case cases[] = {
        {"8-bit mono", Pcm(1, 8), true},
        {"16-bit stereo", Pcm(2, 16), true},
        {"24-bit 5.1", Pcm(6, 24), true},
        {"32-bit 7.1", Pcm(8, 32), true},
        {"float stereo", Pcm(2, 32, true), true},
        {"nine channels", Pcm(9, 16), false},
        {"no channels", WaveType(WAVE_FORMAT_PCM, 0, 48000, 16, 0), false},
        {"12 bits", WaveType(WAVE_FORMAT_PCM, 2, 48000, 12, 4), false},
        {"64-bit float", WaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64, 16), false},
        {"block align too small", WaveType(WAVE_FORMAT_PCM, 2, 48000, 16, 2), false},
        {"block align zero", WaveType(WAVE_FORMAT_PCM, 2, 48000, 16, 0), false},
        {"no sample rate", WaveType(WAVE_FORMAT_PCM, 2, 0, 16, 4), false},
        {"extensible tag", extensible, false},
        {"format block too short", shortBlock, false},
        {"float tag with PCM subtype", floatAsPcm, false},
        {"video", video, false},
    };
    ComPtr<AudioRenderer> renderer = MakeCom<AudioRenderer>();
    ComPtr<IPin> pin = push_test::PinOf(renderer.get(), u"Audio Input pin (rendered)");
    ASSERT_TRUE(pin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact S_FALSE is asked for, so an error code does not pass as a refusal.
        EXPECT_EQ(pin->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE);
    }
}

// What the renderer measures of one block: volume and balance applied to
// each format it takes.
TEST(AudioRenderer, AppliesVolumeAndBalanceToTheAudioItConsumes) {
    // Volume and balance count hundredths of a decibel: -600 is -6 dB, an amplitude factor of
    // about 0.501, and -2000 is -20 dB, a factor of 0.1.
    const double minus6dB = std::pow(10.0, -6.0 / 20.0);
    const double minus20dB = 0.1;
    struct Case {
        const char* name;
        WORD channels;
        WORD bits;
        bool isFloat;
        LONG volume;
        LONG balance;
        std::vector<double> in;        // the block's peak per channel
        std::vector<double> expected;  // what the renderer measures
    };
    // A positive balance turns down the left channel and a negative one the right, on top of the
    // volume. With volume -600 and balance 2000, a peak of 0.8 becomes 0.8 * 0.501 * 0.1, about
    // 0.040, on the left and about 0.401 on the right. The end value 10000 silences a side
    // completely rather than leaving -100 dB.
    const Case cases[] = {
        {"16-bit at full volume", 2, 16, false, 0, 0, {0.5, 0.25}, {0.5, 0.25}},
        {"16-bit at -6 dB", 2, 16, false, -600, 0, {0.5, 0.5}, {0.5 * minus6dB, 0.5 * minus6dB}},
        {"silence at -10000", 2, 16, false, -10000, 0, {0.9, 0.9}, {0.0, 0.0}},
        {"balance right silences the left", 2, 16, false, 0, 10000, {0.5, 0.5}, {0.0, 0.5}},
        {"balance left at -20 dB on the right", 2, 16, false, 0, -2000, {0.5, 0.5}, {0.5, 0.5 * minus20dB}},
        {"volume and balance together",
         2,
         16,
         false,
         -600,
         2000,
         {0.8, 0.8},
         {0.8 * minus6dB * minus20dB, 0.8 * minus6dB}},
        {"balance leaves mono alone", 1, 16, false, 0, 10000, {0.5}, {0.5}},
        {"8-bit", 1, 8, false, -600, 0, {1.0}, {minus6dB}},
        {"24-bit 5.1, balance on the front pair only",
         6,
         24,
         false,
         0,
         10000,
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
         {0.0, 0.5, 0.5, 0.5, 0.5, 0.5}},
        {"32-bit", 2, 32, false, -2000, 0, {0.5, 1.0}, {0.05, 0.1}},
        {"float", 2, 32, true, -600, 0, {0.25, 0.75}, {0.25 * minus6dB, 0.75 * minus6dB}},
        {"float past full scale is clipped", 1, 32, true, 0, 0, {1.5}, {1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback play(Pcm(c.channels, c.bits, c.isFloat),
                      {Block{SquareBlock(480, c.in, c.bits, c.isFloat), REFERENCE_TIME{0}}});
        ASSERT_EQ(play.connected, S_OK);
        ASSERT_EQ(play.renderer->put_Volume(c.volume), S_OK);
        ASSERT_EQ(play.renderer->put_Balance(c.balance), S_OK);
        ASSERT_TRUE(play.RunToCompletion());
        const AudioLevels levels = play.renderer->LastLevels();
        EXPECT_EQ(levels.blocks, 1u);
        // Fatal on a mismatch, because the loop below indexes the peaks by channel.
        ASSERT_EQ(levels.channels, c.channels);
        // The margin covers rounding when the sample is written and again when it is scaled. At 16
        // bits it is 2/32768, about 0.00006, and at 8 bits 2/128, about 0.016.
        const double lsb = c.isFloat ? 1e-6 : 2.0 / (1 << (c.bits - 1));
        for (std::size_t ch = 0; ch < c.expected.size(); ++ch)
            EXPECT_NEAR(levels.peak[ch], c.expected[ch], lsb + 1e-6) << "channel " << ch;
    }
}

TEST(AudioRenderer, ConsumesEachBlockWhenTheClockReachesIt) {
    constexpr int kBlocks = 4;
    std::vector<Block> blocks;
    for (int i = 0; i < kBlocks; ++i)  // each block louder than the one before
        blocks.push_back(Block{SquareBlock(480, {0.1 * (i + 1), 0.1 * (i + 1)}, 16, false), i * kBlock});
    Playback play(Pcm(2, 16), std::move(blocks));
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.control->Run(), S_OK);

    // Starts at 1 because block 0 is due as soon as the graph runs and needs no step of the clock.
    for (int i = 1; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        // Block i waits on the clock: the blocks before it are all consumed.
        ASSERT_TRUE(play.clock->WaitForPendingAdvises(1, 10000));
        // Read after the wait above, which shows that the renderer has dealt with the earlier
        // blocks. Without it the read would race with the streaming.
        AudioLevels levels = play.renderer->LastLevels();
        EXPECT_EQ(levels.blocks, static_cast<uint64_t>(i));
        EXPECT_NEAR(levels.peak[0], 0.1 * i, 1e-3);
        // Short of its time it still waits.
        play.clock->Advance(kBlock - 1);
        // For block 1 the clock now stands at 99999 of the 100000 units it needs, so a request
        // must still be pending and the count unchanged.
        ASSERT_TRUE(play.clock->WaitForPendingAdvises(1, 10000));
        EXPECT_EQ(play.renderer->LastLevels().blocks, static_cast<uint64_t>(i));
        // The last unit brings the block due. The wait at the top of the next round gives the
        // renderer time to consume it.
        play.clock->Advance(1);
    }
    LONG code = 0;
    // The clock has moved three blocks, 30 ms, which is when the last block starts. Completion is
    // expected with the clock standing there.
    ASSERT_EQ(play.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(play.renderer->LastLevels().blocks, static_cast<uint64_t>(kBlocks));
    EXPECT_NEAR(play.renderer->LastLevels().peak[1], 0.1 * kBlocks, 1e-3);
}

TEST(AudioRenderer, DropsATornLastFrame) {
    // 3 bytes of 16-bit stereo: no whole frame, nothing read past the block.
    std::vector<BYTE> torn = SquareBlock(10, {0.5, 0.5}, 16, false);
    // Ten frames take 40 bytes, so the block is 43 bytes long. The filler would read as 0x7F7F, a
    // level of about 0.996 on the left, so counting the torn frame would push the peak well past
    // 0.5.
    torn.resize(torn.size() + 3, 0x7F);
    Playback play(Pcm(2, 16), {Block{torn, REFERENCE_TIME{0}}});
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_TRUE(play.RunToCompletion());
    EXPECT_NEAR(play.renderer->LastLevels().peak[0], 0.5, 1e-3);
    EXPECT_NEAR(play.renderer->LastLevels().peak[1], 0.5, 1e-3);
}

TEST(AudioRenderer, TheGraphRunsOnTheRenderersClockWhenNoneIsChosen) {
    ComPtr<BlockSource> source = MakeCom<BlockSource>(
        Pcm(2, 16), std::vector<Block>{Block{SquareBlock(48, {0.5, 0.5}, 16, false), 0}});
    ComPtr<AudioRenderer> renderer = MakeCom<AudioRenderer>();
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Renderer");
    ASSERT_EQ(
        graph->ConnectDirect(push_test::PinOf(source.get(), u"Out").get(),
                             push_test::PinOf(renderer.get(), u"Audio Input pin (rendered)").get(), nullptr),
        S_OK);
    // The graph looks for a clock among the filters it holds, so the renderer has to be added
    // first.
    ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(graph.As<IMediaFilter>()->GetSyncSource(clock.put()), S_OK);
    EXPECT_EQ(clock.get(), renderer.As<IReferenceClock>().get());
    REFERENCE_TIME a = 0;
    REFERENCE_TIME b = 0;
    ASSERT_EQ(clock->GetTime(&a), S_OK);
    ASSERT_EQ(clock->GetTime(&b), S_OK);
    // Two readings in quick succession may be equal, so the clock is required not to run backwards
    // rather than to advance.
    EXPECT_GE(b, a);

    // It plays on it, and the graph lets go of it when it goes.
    LONG code = 0;
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    ASSERT_EQ(graph.As<IMediaEventEx>()->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(renderer->LastLevels().blocks, 1u);
    graph.As<IMediaControl>()->Stop();
}

TEST(AudioRenderer, RenderingAnAudioPinFindsIt) {
    ComPtr<BlockSource> source = MakeCom<BlockSource>(
        Pcm(2, 16), std::vector<Block>{Block{SquareBlock(48, {0.5, 0.5}, 16, false), 0}});
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    ComPtr<IPin> out = push_test::PinOf(source.get(), u"Out");
    // No renderer was added, so the graph has to find one itself. Render also has success codes
    // other than S_OK, hence SUCCEEDED.
    ASSERT_TRUE(SUCCEEDED(graph->Render(out.get())));
    ComPtr<IPin> peer = push_test::PeerOf(out.get());
    ASSERT_TRUE(peer);
    PIN_INFO info;
    ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
    ComPtr<IBaseFilter> renderer;
    // QueryPinInfo hands out a counted reference in pFilter. Attach takes it over without counting
    // again, so it is released once.
    renderer.Attach(info.pFilter);
    CLSID clsid = GUID_NULL;
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_DSoundRender);
    EXPECT_TRUE(renderer.As<IBasicAudio>());
}

TEST(AudioRenderer, TheAudioRendererDevicesBindToIt) {
    devices::InstallAudioDeviceFilters();
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devEnum.put_void()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    // For an empty category the enumerator answers S_FALSE and gives no object, so asking for S_OK
    // also protects the loop below.
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_AudioRendererCategory, monikers.put(), 0), S_OK);
    int bound = 0;
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK) break;
        ComPtr<IBaseFilter> filter;
        // A device that does not bind is passed over here, which is why the count is checked after
        // the loop.
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()))) continue;
        ComPtr<IBasicAudio> audio = filter.As<IBasicAudio>();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->put_Volume(-600), S_OK);
        // A positive volume is refused through the device too, so the range rule holds however the
        // filter was created.
        EXPECT_EQ(audio->put_Volume(100), E_INVALIDARG);
        CLSID clsid = GUID_NULL;
        filter->GetClassID(&clsid);
        // The devices report a class ID of their own, unlike the CLSID_DSoundRender that Render
        // finds.
        EXPECT_EQ(clsid, devices::CLSID_VirtualAudioRenderer);
        ++bound;
    }
    EXPECT_GE(bound, 2);
}

}  // namespace
}  // namespace win
