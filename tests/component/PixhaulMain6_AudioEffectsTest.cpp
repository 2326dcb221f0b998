// The component's audio effects and audio frames end to end: the virtual
// microphone's tone through the effect chain into a WAV file (read back by
// libavformat) and into OnAudioFrame, on a manual clock; and the effect
// list's operations, idle and during a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "graph/PHClasses6_AudioEffectsHost.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/FilterGraph.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/ToneMeasure.h"

namespace pixhaul::run_test {
namespace {

constexpr win::REFERENCE_TIME kSecond = 10'000'000;

using tone::AmplitudeAt;

// One buffer OnAudioFrame gave.
struct Frame {
    std::vector<uint8_t> bytes;
    int32_t rate, channels, bits, start, stop;
};

// A component recording the microphone to a WAV file on a manual clock,
// with its audio frames collected.
class AudioEffectsRunTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Mode(TMWMode::Mode_Audio_Capture);
        component->set_Output_Format(TMWOutputFormat::Format_PCM_ACM);
        component->set_Audio_Codec_Name(u"PCM");
        component->set_Audio_PlayAudio(false);
        component->set_Output_Filename(scratch.File("sound.wav"));
        component->OnAudioFrame = [this](uint8_t* data, int32_t size, int32_t rate, int32_t channels, int32_t bits,
                                          int32_t start, int32_t stop) {
            std::lock_guard lock(framesMutex);
            frames.push_back({std::vector<uint8_t>(data, data + size), rate, channels, bits, start, stop});
        };
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
    }
    void TearDown() override {
        win::SetDefaultGraphClock(nullptr);
        ComponentRunTest::TearDown();
    }

    // Moves the clock on by `seconds` in 50 ms steps, each once the source
    // waits again.
    void Advance(double seconds) {
        const auto end = clock->Time() + static_cast<win::REFERENCE_TIME>(seconds * kSecond);
        while (clock->Time() < end) {
            ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs)) << "at " << clock->Time();
            clock->Advance(kSecond / 20);
        }
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    }
    std::vector<Frame> Frames() {
        std::lock_guard lock(framesMutex);
        return frames;
    }
    // The first channel of 16-bit frames, as floats.
    static std::vector<float> FirstChannel(const std::vector<Frame>& got, std::size_t from = 0) {
        std::vector<float> x;
        for (std::size_t i = from; i < got.size(); ++i) {
            const Frame& f = got[i];
            const std::size_t step = static_cast<std::size_t>(f.channels) * 2;
            for (std::size_t at = 0; at + step <= f.bytes.size(); at += step) {
                int16_t s;
                std::memcpy(&s, &f.bytes[at], 2);
                x.push_back(s / 32768.0f);
            }
        }
        return x;
    }
    // The level of the 440 Hz tone in the recorded file's first channel, by
    // libavformat and libavcodec.
    double FileToneLevel() {
        std::vector<float> x;
        int rate = 0;
        probe::DecodeCallbacks read;
        read.onFrame = [&](const AVStream& st, const AVFrame& frame) {
            rate = st.codecpar->sample_rate;
            if (frame.format != AV_SAMPLE_FMT_S16) return;
            const auto* s = reinterpret_cast<const int16_t*>(frame.data[0]);
            const int channels = frame.ch_layout.nb_channels;
            for (int i = 0; i < frame.nb_samples; ++i) x.push_back(s[i * channels] / 32768.0f);
        };
        if (!probe::DecodeFile(win::WideToUtf8(component->Output_Filename()), read) || rate == 0) return -1;
        // Whole periods of the last half second.
        const std::size_t n = static_cast<std::size_t>(rate / 2);
        if (x.size() < n) return -1;
        return AmplitudeAt(std::vector<float>(x.end() - static_cast<std::ptrdiff_t>(n), x.end()), 440, rate);
    }

    win::ComPtr<win::ManualClock> clock;
    std::mutex framesMutex;
    std::vector<Frame> frames;
};

constexpr double kTone = win::devices::AudioCaptureFilter::kToneAmplitude;

TEST_F(AudioEffectsRunTest, TheMicrophonesToneGoesThroughTheChainToTheFileAndTheFrames) {
    component->set_Audio_Effects_Enabled(true);
    component->set_Audio_Frame_Capture_Enabled(true);
    component->Audio_Effects_Add(TMWAudioEffectType::AE_Amplify, true);
    component->Audio_Effects_Amplify(0, 50, false);
    component->Audio_Effects_Add(TMWAudioEffectType::AE_HighPass, true);
    component->Audio_Effects_HighPass(1, 100, false);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(Reaches(Graph(), u"Audio Effects", u"Sample Grabber"));
    Advance(2.0);
    component->Stop();

    const std::vector<Frame> got = Frames();
    ASSERT_GE(got.size(), 30u);
    // The format read from the grabber's connection, and times that follow
    // on in milliseconds.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rate, 44100);
        EXPECT_EQ(got[i].channels, 2);
        EXPECT_EQ(got[i].bits, 16);
        EXPECT_EQ(got[i].stop - got[i].start, 50) << i;
        if (i > 0) {
            EXPECT_EQ(got[i].start, got[i - 1].stop) << i;
        }
    }
    EXPECT_EQ(got[0].start, 0);
    // Halved by the amplifier, untouched by a high-pass far below the tone.
    const std::vector<float> x = FirstChannel(got, got.size() - 10);
    EXPECT_NEAR(AmplitudeAt(x, 440, 44100), kTone / 2, 0.01);
    EXPECT_NEAR(FileToneLevel(), kTone / 2, 0.01);
}

// Effects survive the run: the next run re-adds them to a new filter with
// every setting, and a change while idle reaches it.
TEST_F(AudioEffectsRunTest, EffectsSurviveStopAndIdleChangesReachTheNextRun) {
    component->set_Audio_Effects_Enabled(true);
    component->Audio_Effects_Add(TMWAudioEffectType::AE_Amplify, true);
    component->Audio_Effects_Amplify(0, 25, false);
    for (int run = 0; run < 2; ++run) {
        if (run == 1) component->Audio_Effects_Amplify(0, 150, false);
        component->Start();
        Advance(1.0);
        ASSERT_TRUE(component->AudioEffectsHost->IntfAvailable);
        EXPECT_EQ(component->AudioEffectsHost->Filters_Get(0)->Amplify_Volume(), run == 0 ? 25 : 150);
        component->Stop();
        EXPECT_EQ(component->Audio_Effects_Count(), 1);
        EXPECT_FALSE(component->AudioEffectsHost->IntfAvailable);
        EXPECT_NEAR(FileToneLevel(), kTone * (run == 0 ? 0.25 : 1.5), 0.01) << run;
    }
}

TEST_F(AudioEffectsRunTest, ChangesDuringARunReachTheRunningFilter) {
    component->set_Audio_Effects_Enabled(true);
    component->set_Audio_Frame_Capture_Enabled(true);
    component->Audio_Effects_Add(TMWAudioEffectType::AE_Amplify, true);
    component->Audio_Effects_Amplify(0, 100, false);
    component->Start();
    Advance(0.5);
    component->Audio_Effects_Amplify(0, 0, false);  // live: silence from now on
    Advance(0.5);
    // Added during the run: in the running filter at once.
    component->Audio_Effects_Add(TMWAudioEffectType::AE_Tempo, true);
    win::ComPtr<IDCDSPFilterInterface> chain = component->AudioEffectsHost->DSPIntf;
    int32_t count = 0;
    chain->GetFilterCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(component->AudioEffectsHost->Filters_Get(1)->FTempo);
    // Switched off for this run only.
    component->Audio_Effects_Enable(0, false);
    EXPECT_FALSE(component->AudioEffectsHost->Filters_Get(0)->Enabled());
    Advance(0.5);
    // Cleared during the run: the list empties, the filter keeps its effects.
    component->Audio_Effects_Clear();
    EXPECT_EQ(component->Audio_Effects_Count(), 0);
    chain->GetFilterCount(&count);
    EXPECT_EQ(count, 2);
    component->Stop();
    const std::vector<Frame> got = Frames();
    ASSERT_GE(got.size(), 25u);
    const auto level = [&](std::size_t from, std::size_t n) {
        return AmplitudeAt(FirstChannel(std::vector<Frame>(got.begin() + static_cast<std::ptrdiff_t>(from),
                                                           got.begin() + static_cast<std::ptrdiff_t>(from + n))),
                           440, 44100);
    };
    EXPECT_NEAR(level(2, 6), kTone, 0.01);  // before the change
    EXPECT_LT(level(12, 6), 1e-4);          // silenced while running
    EXPECT_NEAR(level(got.size() - 5, 4), kTone, 0.02);  // the amplifier off again
}

// The callback reports the data, not the buffer, and rounds its times to
// the nearest millisecond, a half to the even neighbour.
TEST_F(ComponentRunTest, AudioFrameCallbackReportsTheDataLengthAndMilliseconds) {
    auto allocator = win::MakeCom<win::MemAllocator>();
    win::ALLOCATOR_PROPERTIES want{1, 4096, 1, 0};
    win::ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), win::S_OK);
    ASSERT_EQ(allocator->Commit(), win::S_OK);
    component->AudioFrameSampleRate = 22050;
    component->AudioFrameChannels = 1;
    component->AudioFrameBits = 8;
    std::vector<std::vector<int32_t>> seen;
    win::BYTE* expected = nullptr;
    bool samePointer = false;
    component->OnAudioFrame = [&](uint8_t* data, int32_t size, int32_t rate, int32_t channels, int32_t bits,
                                  int32_t start, int32_t stop) {
        samePointer = data == expected;
        seen.push_back({size, rate, channels, bits, start, stop});
    };
    const struct {
        win::REFERENCE_TIME start, stop;
        int32_t startMs, stopMs;
    } cases[] = {{25'000, 35'000, 2, 4}, {12'345, 44'999, 1, 4}, {-15'000, 5'000, -2, 0}};
    for (const auto& c : cases) {
        win::ComPtr<win::IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), win::S_OK);
        sample->GetPointer(&expected);
        sample->SetActualDataLength(1000);
        win::REFERENCE_TIME start = c.start;
        win::REFERENCE_TIME stop = c.stop;
        sample->SetTime(&start, &stop);
        EXPECT_EQ(component->AudioFrameCallback->SampleCB(0, sample.get()), win::S_OK);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (std::vector<int32_t>{1000, 22050, 1, 8, c.startMs, c.stopMs}));
        EXPECT_TRUE(samePointer);
    }
    // Without a handler, or without a sample, nothing happens.
    component->OnAudioFrame = nullptr;
    EXPECT_EQ(component->AudioFrameCallback->SampleCB(0, nullptr), win::S_OK);
    EXPECT_EQ(component->AudioFrameCallback->BufferCB(0, nullptr, 0), win::S_OK);
    allocator->Decommit();
}

// ---- The list's operations ----------------------------------------------------------------

TEST_F(ComponentRunTest, AudioEffectOperationsActOnTheEntryAtTheirIndexOnly) {
    TMWPixhaul6& c = *component;
    c.Audio_Effects_Add(TMWAudioEffectType::AE_Equalizer, true);
    c.Audio_Effects_Add(TMWAudioEffectType::AE_EchoDelay, false);
    c.Audio_Effects_Add(TMWAudioEffectType::AE_Phaser, false);
    ASSERT_EQ(c.Audio_Effects_Count(), 3);
    TMWDSPFilter& eq = *c.AudioEffectsHost->Filters_Get(0);
    EXPECT_EQ(eq.Type_, TDCFilterType::ftEqualizer);
    EXPECT_TRUE(eq.EnabledDefault);
    EXPECT_EQ(eq.StartTime, -1);
    c.Audio_Effects_Amplify(5, 100, true);  // no entry 5: nothing, no failure
    c.Audio_Effects_Amplify(-1, 100, true);
    c.Audio_Effects_EchoDelay(1, 30, 500, false, true, 2);
    TMWDSPFilter& echo = *c.AudioEffectsHost->Filters_Get(1);
    c.Audio_Effects_Phaser(2, 300, 1, 2, 0.5, true, 4, 90);
    c.Audio_Effects_SetCurrentChannel(2, 1);
    EXPECT_EQ(c.AudioEffectsHost->Filters_Get(2)->Channel, 1);
    EXPECT_EQ(c.Audio_Effects_Equalizer_Presets_GetCount(), 19);
    EXPECT_EQ(c.Audio_Effects_Equalizer_Presets_GetItem(-1), u"");
    EXPECT_EQ(c.Audio_Effects_Equalizer_Presets_GetItem(19), u"");
    EXPECT_EQ(c.Audio_Effects_Equalizer_Presets_GetItem(18), u"Techno");
    EXPECT_EQ(c.Audio_Effects_Equalizer_Band_Get(0, 3), 0);  // idle: no live equaliser
    EXPECT_EQ(c.Audio_Effects_DynamicAmplify_GetCurrentAmp(7), 0);

    // The stored values reach a filter of the next graph: attach the host to
    // a filter of its own and let it send everything.
    auto graph = win::ComPtr<win::IFilterGraph2>();
    win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                          graph.put_void());
    c.Audio_Effects_Equalizer_Preset_Set(0, u"Pop");
    ASSERT_TRUE(c.AudioEffectsHost->Init(graph.get()));
    ASSERT_TRUE(c.AudioEffectsHost->InitIntf());
    c.AudioEffectsHost->Filters_Fill();
    const int pop[] = {10, -15, -25, -25, -15, 10, 20, 20, 10, 10};
    for (int band = 0; band < 10; ++band) EXPECT_EQ(c.Audio_Effects_Equalizer_Band_Get(0, band), pop[band]) << band;
    EXPECT_TRUE(eq.Enabled());
    EXPECT_EQ(eq.Equalizer_FFTSize(), TDCFFTSize::fts2);
    EXPECT_FALSE(eq.Equalizer_Separate());
    EXPECT_EQ(echo.EchoDelay_DelayAmp(), 30u);
    EXPECT_EQ(echo.EchoDelay_Delay(), 500u);
    EXPECT_FALSE(echo.EchoDelay_Highpass());
    EXPECT_TRUE(echo.EchoDelay_KillMain());
    EXPECT_EQ(echo.EchoDelay_NumDelays(), 2);
    EXPECT_FALSE(echo.Enabled());
    TMWDSPFilter& phaser = *c.AudioEffectsHost->Filters_Get(2);
    EXPECT_EQ(phaser.Phaser_Depth(), 44);  // sent for the entry's channel (1)  // 300's low 8 bits
    EXPECT_TRUE(phaser.Phaser_Separate());
    // Live now: the enable switch and the band gains act on the filter only.
    c.Audio_Effects_Enable(1, true);
    EXPECT_TRUE(echo.Enabled());
    c.Audio_Effects_Equalizer_Band_Set(0, 9, -33);
    EXPECT_EQ(c.Audio_Effects_Equalizer_Band_Get(0, 9), -33);
    c.Audio_Effects_Equalizer_Band_Set(0, -1, 5);
    c.Audio_Effects_ParametricEQ(0, 1000.0, 6.0, 1.5, true);
    EXPECT_TRUE(eq.EnabledDefault);
    c.AudioEffectsHost->ClearIntf();
    c.Audio_Effects_Clear();
    EXPECT_EQ(c.Audio_Effects_Count(), 0);
}

}  // namespace
}  // namespace pixhaul::run_test
