// The maker's audio-effects filter: every effect checked by the property
// that defines it, on tones and impulses measured with a plain DFT or FFTW.
#include <gtest/gtest.h>

#include <string>

#include "tests/filters/maker/AudioEffectsTestSupport.h"

namespace filters {
namespace {

using namespace audio_test;
using namespace pixhaul;

TEST(AudioEffectsFilter, IsRegisteredAndAnswersTheChainInterfaces) {
    RegisterMakerFilters();
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_MWAudioEffects4);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->HasPin(PINDIR_INPUT) && entry->HasPin(PINDIR_OUTPUT));
    Harness h;
    ASSERT_TRUE(h.chain);
    EXPECT_TRUE(h.filter.As<IMWAudioEffectTime>());
    int32_t count = -1;
    EXPECT_EQ(h.chain->GetFilterCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    // Unknown kinds and places are refused; nothing is added.
    EXPECT_EQ(h.chain->AddFilter(-1, 31), E_INVALIDARG);
    EXPECT_EQ(h.chain->AddFilter(-1, -2), E_INVALIDARG);
    EXPECT_EQ(h.chain->AddFilter(5, kAmplify), E_INVALIDARG);
    ComPtr<IUnknown> none;
    EXPECT_EQ(h.chain->GetFilterInterface(0, none.put()), E_INVALIDARG);
    EXPECT_EQ(h.chain->GetFilterCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST(AudioEffectsFilter, EveryKindAddsAnEffectAnsweringItsOwnInterface) {
    Harness h;
    EXPECT_TRUE(h.Add<IDCAmplify>(kAmplify));
    EXPECT_TRUE(h.Add<IDCEqualizer>(kEqualizer));
    EXPECT_TRUE(h.Add<IDCTempo>(kTempo));
    EXPECT_TRUE(h.Add<IDCDMOI3DL2Reverb>(kDMOI3DL2Reverb));
    EXPECT_TRUE(h.Add<IDCDMOChorus>(kDMOChorus).As<win::IDirectSoundFXChorus>());  // its DirectSound base too
    EXPECT_TRUE(h.Add<IDCFades>(kFades));
    for (int32_t kind = kNone; kind <= kFades; ++kind) EXPECT_EQ(h.chain->AddFilter(-1, kind), S_OK) << kind;
    int32_t count = 0;
    h.chain->GetFilterCount(&count);
    EXPECT_EQ(count, 6 + 31);
    // The interface of an amplifier is no equaliser's.
    ComPtr<IUnknown> first;
    ASSERT_EQ(h.chain->GetFilterInterface(0, first.put()), S_OK);
    EXPECT_FALSE(first.As<IDCEqualizer>());
    EXPECT_EQ(h.chain->RemoveAllFilters(), S_OK);
    h.chain->GetFilterCount(&count);
    EXPECT_EQ(count, 0);
}

// Every format and channel count: an amplifier at 50 % halves every channel,
// keeps the number of samples and the input's times.
TEST(AudioEffectsFilter, AmplifiesEverySampleFormatAndChannelCount) {
    const struct {
        Format format;
        double tolerance;
    } formats[] = {{Format::U8, 1.0 / 64}, {Format::S16, 1e-4}, {Format::S24, 1e-6}, {Format::S32, 1e-6},
                   {Format::F32, 1e-6}};
    for (const auto& f : formats)
        for (int channels : {1, 2, 6}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(f.format) << ", " << channels << " ch");
            Harness h;
            auto amp = h.Add<IDCAmplify>(kAmplify);
            ASSERT_TRUE(amp);
            amp->set_Volume(0, 50);
            const Sound in = Tone(1000, 0.3, 0.8, channels);
            ASSERT_EQ(h.Build(in, f.format, 4800, 1'000'000), S_OK);
            const Sound out = h.Run();
            ASSERT_EQ(out.Frames(), in.Frames());
            const Sound coded{channels, in.rate, Decode(f.format, Encode(f.format, in.samples.data(), in.samples.size()))};
            double worst = 0;
            for (std::size_t i = 0; i < in.samples.size(); ++i)
                worst = std::max(worst, std::fabs(out.samples[i] - 0.5 * coded.samples[i]));
            EXPECT_LE(worst, f.tolerance);
            ASSERT_EQ(h.received.size(), 3u);
            for (std::size_t i = 0; i < h.received.size(); ++i)
                EXPECT_EQ(h.received[i].start, 1'000'000 + static_cast<REFERENCE_TIME>(i) * 1'000'000);
        }
}

TEST(AudioEffectsFilter, AmplifiesChannelsSeparatelyOnlyWhenAsked) {
    for (bool separate : {false, true}) {
        Harness h;
        auto amp = h.Add<IDCAmplify>(kAmplify);
        amp->set_Separate(separate ? -1 : 0);
        amp->set_Volume(0, 200);
        amp->set_Volume(1, 0);
        const Sound in = Tone(1000, 0.1, 0.25, 2);
        const Sound out = h.Process(in);
        ASSERT_EQ(out.Frames(), in.Frames());
        EXPECT_NEAR(Db(Rms(out.Channel(0)) / Rms(in.Channel(0))), 6.02, 0.05);
        EXPECT_NEAR(Rms(out.Channel(1)), separate ? 0.0 : 2 * Rms(in.Channel(1)), 1e-3) << separate;
    }
}

// Responses at chosen frequencies (multiples of 4 Hz: whole periods in the
// measured quarter second).
TEST(AudioEffectsFilter, FiltersHaveTheirResponses) {
    using Setup = std::function<void(Harness&)>;
    struct Probe {
        double hz, lowDb, highDb;
    };
    const struct {
        const char* name;
        Setup setup;
        std::vector<Probe> probes;
    } cases[] = {
        {"low-pass 1 kHz", [](Harness& h) { h.Add<IDCLowPass>(kLowPass)->set_Cutoff(0, 1000); },
         {{200, -0.5, 0.5}, {1000, -3.5, -2.5}, {8000, -60, -30}}},
        {"high-pass 1 kHz", [](Harness& h) { h.Add<IDCHighPass>(kHighPass)->set_Cutoff(0, 1000); },
         {{200, -60, -25}, {8000, -0.5, 0.5}}},
        {"notch 1 kHz", [](Harness& h) { h.Add<IDCNotch>(kNotch)->set_Cutoff(0, 1000); },
         {{1000, -200, -30}, {200, -0.5, 0.5}}},
        {"band-pass 500..2000",
         [](Harness& h) {
             auto b = h.Add<IDCBandPass>(kBandPass);
             b->set_CutoffLow(0, 500);
             b->set_CutoffHigh(0, 2000);
         },
         {{1000, -1.5, 0.5}, {100, -60, -20}, {12000, -60, -20}}},
        {"parametric +6 dB at 1 kHz",
         [](Harness& h) {
             auto p = h.Add<IDCParametricEQ>(kParametricEQ);
             p->set_Frequency(0, 1000);
             p->set_Gain(0, 6);
             p->set_Q(0, 1.5f);
         },
         {{1000, 5.8, 6.2}, {8000, -0.3, 0.3}}},
        {"DirectSound parametric -12 dB at 1 kHz",
         [](Harness& h) {
             const win::DSFXParamEq p{1000, 12, -12};
             h.Add<IDCDMOParamEQ>(kDMOParamEQ)->SetAllParameters(&p);
         },
         {{1000, -12.2, -11.8}}},
        {"true bass below 200 Hz",
         [](Harness& h) {
             auto b = h.Add<IDCTrueBass>(kTrueBass);
             b->set_Frequency(200);
             b->set_Volume(0, 100);
         },
         {{40, 5.0, 6.1}, {8000, -0.2, 0.2}}},
        {"treble enhancer above 4 kHz",
         [](Harness& h) {
             auto b = h.Add<IDCTrebleEnhancer>(kTrebleEnhancer);
             b->set_Frequency(4000);
             b->set_Volume(0, 100);
         },
         {{16000, 5.0, 6.1}, {100, -0.2, 0.2}}},
        // A fixed delay of 10 ms mixed half and half: a comb with its first
        // notch at 50 Hz and a peak at 100 Hz.
        {"chorus comb",
         [](Harness& h) {
             const win::DSFXChorus c{50, 0, 0, 0, 1, 10, 2};
             h.Add<IDCDMOChorus>(kDMOChorus)->SetAllParameters(&c);
         },
         {{52, -300, -20}, {100, -0.3, 0.3}}},
        {"flanger comb (1 ms)",
         [](Harness& h) {
             const win::DSFXFlanger c{50, 0, 0, 0, 1, 1, 2};
             h.Add<IDCDMOFlanger>(kDMOFlanger)->SetAllParameters(&c);
         },
         {{500, -300, -20}}},
        // Two all-pass stages at a fixed 200 Hz corner turn the phase by 180
        // degrees there: mixed half and half, the tone cancels.
        {"phaser at a fixed corner",
         [](Harness& h) {
             auto p = h.Add<IDCPhaser>(kPhaser);
             p->set_Stages(0, 2);
             p->set_DryWetRatio(0, 128);
         },
         {{200, -300, -20}, {16000, -0.5, 0.1}}},
        {"amplify 200 %", [](Harness& h) { h.Add<IDCAmplify>(kAmplify)->set_Volume(0, 200); }, {{1000, 6.0, 6.05}}},
    };
    for (const auto& c : cases)
        for (const Probe& p : c.probes) {
            const double db = GainDb(p.hz, c.setup);
            EXPECT_GE(db, p.lowDb) << c.name << " at " << p.hz << " Hz";
            EXPECT_LE(db, p.highDb) << c.name << " at " << p.hz << " Hz";
        }
}

// A negative band gain boosts (tenths of a dB), as the presets have it; the
// other bands stay where they were.
TEST(AudioEffectsFilter, EqualizerBandsBoostWithNegativeGains) {
    const double centres[] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int band : {2, 5, 8}) {
        const auto setup = [band](Harness& h) {
            auto eq = h.Add<IDCEqualizer>(kEqualizer);
            eq->set_BandGain(0, static_cast<uint8_t>(band), -60);
        };
        const double at = std::round(centres[band] / 4) * 4;
        EXPECT_NEAR(GainDb(at, setup), 6.0, 0.3) << band;
        const double far = std::round(centres[(band + 5) % 10] / 4) * 4;
        EXPECT_NEAR(GainDb(far, setup), 0.0, 0.4) << band;
    }
    // A positive gain cuts.
    EXPECT_NEAR(GainDb(1000, [](Harness& h) { h.Add<IDCEqualizer>(kEqualizer)->set_BandGain(0, 5, 90); }), -9.0, 0.3);
    Harness h;
    auto eq = h.Add<IDCEqualizer>(kEqualizer);
    int8_t gain = 0;
    EXPECT_EQ(eq->set_BandGain(0, 10, 5), E_INVALIDARG);
    EXPECT_EQ(eq->set_BandGain(0, 9, -7), S_OK);
    EXPECT_EQ(eq->get_BandGain(0, 9, &gain), S_OK);
    EXPECT_EQ(gain, -7);
}

TEST(AudioEffectsFilter, EchoDelayRepeatsAtItsDelayWithItsDecay) {
    for (bool killMain : {false, true}) {
        Harness h;
        auto echo = h.Add<IDCEchoDelay>(kEchoDelay);
        echo->set_Delay(100);
        echo->set_DelayAmp(50);
        echo->set_NumDelays(3);
        echo->set_KillMain(killMain ? -1 : 0);
        const Sound in = Impulse(0.5);
        const Sound out = h.Process(in);
        ASSERT_EQ(out.Frames(), in.Frames());
        EXPECT_NEAR(out.At(0, 0), killMain ? 0.0 : 0.5, 1e-6);
        const float heights[] = {0.25f, 0.125f, 0.0625f};
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(out.At(4800 * k, 0), heights[k - 1], 1e-6) << k;
        // Nothing between the echoes, nothing after the last.
        double elsewhere = 0;
        for (int i = 1; i < out.Frames(); ++i)
            if (i % 4800 != 0 || i > 3 * 4800) elsewhere = std::max<double>(elsewhere, std::fabs(out.At(i, 0)));
        EXPECT_LT(elsewhere, 1e-6);
    }
}

TEST(AudioEffectsFilter, DirectSoundEchoDelaysEachChannelAndFeedsBack) {
    Harness h;
    const win::DSFXEcho e{100, 50, 100, 200, 0};  // all wet
    h.Add<IDCDMOEcho>(kDMOEcho)->SetAllParameters(&e);
    const Sound out = h.Process(Impulse(0.5, 2));
    ASSERT_EQ(out.Frames(), 24000);
    EXPECT_NEAR(out.At(0, 0), 0.0, 1e-6);
    EXPECT_NEAR(out.At(4800, 0), 0.5, 1e-6);    // left: 100 ms
    EXPECT_NEAR(out.At(9600, 0), 0.25, 1e-6);   // and again, half as loud
    EXPECT_NEAR(out.At(4800, 1), 0.0, 1e-6);
    EXPECT_NEAR(out.At(9600, 1), 0.5, 1e-6);    // right: 200 ms
    EXPECT_NEAR(out.At(19200, 1), 0.25, 1e-6);
}

// The tail falls by about 60 dB over the decay time.
TEST(AudioEffectsFilter, ReverbsDecayInTheirTime) {
    const auto fall = [](Harness& h, double decaySeconds) {
        const Sound out = h.Process(Impulse(2.0));
        if (out.Frames() != 96000) return 0.0;
        const std::vector<float> x = out.Channel(0);
        const auto at = [&](double s) { return static_cast<std::size_t>(s * 48000); };
        const double early = Rms(x, at(0.1), at(0.2));
        const double late = Rms(x, at(0.1 + decaySeconds), at(0.2 + decaySeconds));
        return Db(early / late);
    };
    {
        Harness h;
        const win::DSFXWavesReverb w{0, 0, 500, 0.999f};
        h.Add<IDCDMOWavesReverb>(kDMOWavesReverb)->SetAllParameters(&w);
        EXPECT_NEAR(fall(h, 0.5), 60, 12);
    }
    {
        Harness h;
        win::DSFXI3DL2Reverb r{0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0, 100, 100, 5000};
        h.Add<IDCDMOI3DL2Reverb>(kDMOI3DL2Reverb)->SetAllParameters(&r);
        EXPECT_NEAR(fall(h, 1.0), 60, 12);
    }
}

// A second is a second: tempo changes the duration and keeps the pitch,
// pitch changes the frequency and keeps the duration.
TEST(AudioEffectsFilter, TempoAndPitchChangeWhatTheyShouldOnly) {
    const struct {
        const char* name;
        int32_t kind;
        int percent;
        double durationRatio;
        double pitchRatio;
    } cases[] = {
        {"tempo 200 %", kTempo, 200, 0.5, 1.0},
        {"tempo 50 %", kTempo, 50, 2.0, 1.0},
        {"pitch shift 150 %", kPitchShift, 150, 1.0, 1.5},
        {"pitch scale 50 %", kPitchScale, 50, 1.0, 0.5},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.kind == kTempo) h.Add<IDCTempo>(kTempo)->set_Tempo(c.percent);
        if (c.kind == kPitchShift) h.Add<IDCPitchShift>(kPitchShift)->set_Pitch(static_cast<uint32_t>(c.percent));
        if (c.kind == kPitchScale) h.Add<IDCPitchScale>(kPitchScale)->set_Pitch(0, static_cast<uint32_t>(c.percent));
        const Sound in = Tone(440, 1.0, 0.5, 2);
        ASSERT_EQ(h.Build(in, Format::S16, 4800, 5'000'000), S_OK);
        const Sound out = h.Run();
        EXPECT_NEAR(out.Frames() / static_cast<double>(in.Frames()), c.durationRatio, 0.04 * c.durationRatio)
            << c.name;
        const int middle = out.Frames() / 2;
        ASSERT_GT(middle, 8192) << c.name;
        EXPECT_NEAR(PeakFrequency(out.Channel(0, middle - 8192, middle + 8192), 48000), 440 * c.pitchRatio,
                    440 * c.pitchRatio * 0.01)
            << c.name;
        // Stamped from the first input time on, without gaps or overlaps.
        ASSERT_FALSE(h.received.empty());
        REFERENCE_TIME next = 5'000'000;
        for (const Received& r : h.received) {
            EXPECT_EQ(r.start, next) << c.name;
            EXPECT_EQ(r.end - r.start, static_cast<REFERENCE_TIME>(r.bytes.size() / 4) * 10'000'000 / 48000)
                << c.name;
            next = r.end;
        }
    }
}

// Never-set settings (0, as a settings object that was given none sends)
// leave the sound as it came.
TEST(AudioEffectsFilter, ZeroSettingsPassTheSoundUnchanged) {
    using Setup = std::function<void(Harness&)>;
    const struct {
        const char* name;
        Setup setup;
    } cases[] = {
        {"tempo 0", [](Harness& h) { h.Add<IDCTempo>(kTempo)->set_Tempo(0); }},
        {"pitch shift 0", [](Harness& h) { h.Add<IDCPitchShift>(kPitchShift)->set_Pitch(0); }},
        {"low-pass 0", [](Harness& h) { h.Add<IDCLowPass>(kLowPass)->set_Cutoff(0, 0); }},
        {"high-pass 0", [](Harness& h) { h.Add<IDCHighPass>(kHighPass)->set_Cutoff(0, 0); }},
        {"notch 0", [](Harness& h) { h.Add<IDCNotch>(kNotch)->set_Cutoff(0, 0); }},
        {"band-pass 0 0", [](Harness& h) { h.Add<IDCBandPass>(kBandPass)->set_CutoffLow(0, 0); }},
        {"echo delay 0", [](Harness& h) {
             auto e = h.Add<IDCEchoDelay>(kEchoDelay);
             e->set_Delay(0);
             e->set_DelayAmp(0);
             e->set_NumDelays(0);
         }},
        {"flanger 0", [](Harness& h) { h.Add<IDCFlanger>(kFlanger)->set_Delay(0, 0); }},
        {"phaser 0", [](Harness& h) { h.Add<IDCPhaser>(kPhaser)->set_Stages(0, 0); }},
        {"equalizer 0", [](Harness& h) { h.Add<IDCEqualizer>(kEqualizer)->set_BandGain(0, 3, 0); }},
        {"parametric 0", [](Harness& h) { h.Add<IDCParametricEQ>(kParametricEQ)->set_Frequency(0, 0); }},
        {"sound 3D 0", [](Harness& h) { h.Add<IDCSound3D>(kSound3D)->set_Volume(0); }},
        {"treble 0", [](Harness& h) { h.Add<IDCTrebleEnhancer>(kTrebleEnhancer)->set_Frequency(0); }},
        {"none", [](Harness& h) { h.chain->AddFilter(-1, kNone); }},
        {"an effect switched off", [](Harness& h) { h.Add<IDCAmplify>(kAmplify, false)->set_Volume(0, 0); }},
    };
    const Sound in = Tone(440, 0.3, 0.5, 2);
    for (const auto& c : cases) {
        Harness h;
        c.setup(h);
        const Sound out = h.Process(in);
        ASSERT_EQ(out.Frames(), in.Frames()) << c.name;
        double worst = 0;
        for (std::size_t i = 0; i < in.samples.size(); ++i)
            worst = std::max<double>(worst, std::fabs(out.samples[i] - in.samples[i]));
        EXPECT_LT(worst, 1e-6) << c.name;
    }
}

TEST(AudioEffectsFilter, ChannelEffectsMoveMixAndWiden) {
    Sound in = Tone(1000, 0.1, 0.4, 2);
    for (int i = 0; i < in.Frames(); ++i) in.samples[static_cast<std::size_t>(i) * 2 + 1] = 0.25f;  // right: DC
    const auto run = [&](const std::function<void(Harness&)>& setup) {
        Harness h;
        setup(h);
        return h.Process(in);
    };
    const int i = 123;  // any frame
    const float l = in.At(i, 0);
    const float r = in.At(i, 1);
    Sound out = run([](Harness& h) {  // a channel swap
        auto order = h.Add<IDCChannelOrder>(kChannelOrder);
        order->set_Order(0, 1);
        order->set_Order(1, 0);
    });
    EXPECT_FLOAT_EQ(out.At(i, 0), r);
    EXPECT_FLOAT_EQ(out.At(i, 1), l);
    out = run([](Harness& h) { h.Add<IDCDownMix>(kDownMix); });
    EXPECT_FLOAT_EQ(out.At(i, 0), 0.5f * (l + r));
    EXPECT_FLOAT_EQ(out.At(i, 1), 0.5f * (l + r));
    out = run([](Harness& h) { h.Add<IDCSound3D>(kSound3D)->set_Volume(100); });  // side twice as wide
    EXPECT_FLOAT_EQ(out.At(i, 0), 0.5f * (l + r) + (l - r));
    EXPECT_FLOAT_EQ(out.At(i, 1), 0.5f * (l + r) - (l - r));
    out = run([](Harness& h) {
        auto inv = h.Add<IDCPhaseInvert>(kPhaseInvert);
        inv->set_Separate(-1);
        inv->set_Invert(1, -1);
    });
    EXPECT_FLOAT_EQ(out.At(i, 0), l);
    EXPECT_FLOAT_EQ(out.At(i, 1), -r);
}

// The chain runs in its order: swap then invert channel 0 is not invert
// channel 0 then swap.
TEST(AudioEffectsFilter, RunsTheChainInItsOrder) {
    Sound in = Tone(1000, 0.1, 0.4, 2);
    for (int i = 0; i < in.Frames(); ++i) in.samples[static_cast<std::size_t>(i) * 2 + 1] = 0.25f;
    for (bool swapFirst : {true, false}) {
        Harness h;
        const auto swap = [&] {
            auto order = h.Add<IDCChannelOrder>(kChannelOrder);
            order->set_Order(0, 1);
            order->set_Order(1, 0);
        };
        const auto invert = [&] {
            auto inv = h.Add<IDCPhaseInvert>(kPhaseInvert);
            inv->set_Separate(-1);
            inv->set_Invert(0, -1);
        };
        if (swapFirst) {
            swap();
            invert();
        } else {
            invert();
            swap();
        }
        const Sound out = h.Process(in);
        ASSERT_EQ(out.Frames(), in.Frames());
        EXPECT_FLOAT_EQ(out.At(7, 0), swapFirst ? -0.25f : 0.25f);
        EXPECT_FLOAT_EQ(out.At(7, 1), swapFirst ? in.At(7, 0) : -in.At(7, 0));
    }
}

TEST(AudioEffectsFilter, EffectsActOnlyInTheirTimeWindow) {
    Harness h;
    h.Add<IDCAmplify>(kAmplify)->set_Volume(0, 0);
    // Stream times 0.25 s .. 0.5 s of a stream that starts at 0.
    ASSERT_EQ(h.filter.As<IMWAudioEffectTime>()->SetEffectTime(0, 2'500'000, 5'000'000), S_OK);
    EXPECT_EQ(h.filter.As<IMWAudioEffectTime>()->SetEffectTime(1, -1, -1), E_INVALIDARG);
    const Sound in = Tone(1000, 1.0, 0.5);
    const Sound out = h.Process(in);
    ASSERT_EQ(out.Frames(), in.Frames());
    const std::vector<float> x = out.Channel(0);
    EXPECT_NEAR(Rms(x, 0, 12000), Rms(in.samples, 0, 12000), 1e-6);
    EXPECT_LT(Rms(x, 12000, 24000), 1e-9);
    EXPECT_NEAR(Rms(x, 24000, 48000), Rms(in.samples, 24000, 48000), 1e-6);
}

TEST(AudioEffectsFilter, FadesRampOverTheWindow) {
    Harness h;
    auto fade = h.Add<IDCFades>(kFades);
    fade->set_StartVolume(0, 0);
    fade->set_StopVolume(0, 100);
    h.filter.As<IMWAudioEffectTime>()->SetEffectTime(0, 0, 10'000'000);
    const Sound in = Tone(1000, 1.0, 0.5);
    const Sound out = h.Process(in);
    const std::vector<float> x = out.Channel(0);
    EXPECT_LT(Rms(x, 0, 480), 0.01);
    EXPECT_NEAR(Rms(x, 23760, 24240) / Rms(in.samples, 23760, 24240), 0.5, 0.02);
    EXPECT_NEAR(Rms(x, 47520, 48000) / Rms(in.samples, 47520, 48000), 1.0, 0.02);
}

TEST(AudioEffectsFilter, DynamicsFollowTheLevel) {
    {  // a compressor, 4:1 above -20 dB: a full-scale tone comes out near -15 dB
        Harness h;
        const win::DSFXCompressor c{0, 1, 50, -20, 4, 0};
        h.Add<IDCDMOCompressor>(kDMOCompressor)->SetAllParameters(&c);
        const Sound in = Tone(1000, 1.0, 1.0);
        const Sound out = h.Process(in);
        EXPECT_NEAR(Db(AmplitudeAt(out.Channel(0, 24000), 1000, 48000)), -15, 1.5);
    }
    {  // automatic gain: a quiet tone lifted by at most the maximum (10 x)
        Harness h;
        auto agc = h.Add<IDCDynamicAmplify>(kDynamicAmplify);
        agc->set_AttackTime(5);
        agc->set_ReleaseTime(50);
        agc->set_MaxAmplification(1000);
        const Sound in = Tone(1000, 1.0, 0.01);
        const Sound out = h.Process(in);
        EXPECT_NEAR(AmplitudeAt(out.Channel(0, 24000), 1000, 48000) / 0.01, 10, 0.3);
        float now = 0;
        EXPECT_EQ(agc->get_CurrentAmplification(&now), S_OK);
        EXPECT_NEAR(now, 1000, 30);
    }
    {  // gargle: a 10 Hz square keeps every other 50 ms
        Harness h;
        const win::DSFXGargle g{10, win::DSFXGARGLE_WAVE_SQUARE};
        h.Add<IDCDMOGargle>(kDMOGargle)->SetAllParameters(&g);
        const Sound out = h.Process(Tone(1000, 0.2, 0.5));
        const std::vector<float> x = out.Channel(0);
        EXPECT_GT(Rms(x, 600, 1800), 0.3);
        EXPECT_LT(Rms(x, 3000, 4200), 1e-6);
    }
}

// Distortion makes the odd harmonics a clean tone does not have.
TEST(AudioEffectsFilter, DistortionAddsHarmonics) {
    Harness h;
    const win::DSFXDistortion d{0, 100, 3000, 8000, 8000};
    h.Add<IDCDMODistortion>(kDMODistortion)->SetAllParameters(&d);
    const Sound in = Tone(1000, 0.5, 0.9);
    const Sound out = h.Process(in);
    const std::vector<float> x = out.Channel(0, 12000);
    EXPECT_GT(Db(AmplitudeAt(x, 3000, 48000) / AmplitudeAt(x, 1000, 48000)), -20);
    EXPECT_LT(Db(AmplitudeAt(in.Channel(0, 12000), 3000, 48000)), -100);
}

// Settings outside a DirectSound range are brought into it.
TEST(AudioEffectsFilter, DirectSoundParametersAreKeptWithinTheirRanges) {
    Harness h;
    auto chorus = h.Add<IDCDMOChorus>(kDMOChorus);
    const win::DSFXChorus wild{500, -3, 200, 99, 7, 400, 9};
    EXPECT_EQ(chorus->SetAllParameters(&wild), S_OK);
    EXPECT_EQ(chorus->SetAllParameters(nullptr), E_POINTER);
    win::DSFXChorus got{};
    ASSERT_EQ(chorus->GetAllParameters(&got), S_OK);
    EXPECT_EQ(got.fWetDryMix, 100);
    EXPECT_EQ(got.fDepth, 0);
    EXPECT_EQ(got.fFeedback, 99);
    EXPECT_EQ(got.fFrequency, 10);
    EXPECT_EQ(got.fDelay, 20);
    EXPECT_EQ(got.lPhase, 4);
    auto reverb = h.Add<IDCDMOI3DL2Reverb>(kDMOI3DL2Reverb);
    EXPECT_EQ(reverb->SetPreset(30), S_OK);
    EXPECT_EQ(reverb->SetPreset(31), E_INVALIDARG);
    win::DWORD preset = 0;
    EXPECT_EQ(reverb->GetPreset(&preset), S_OK);
    EXPECT_EQ(preset, 30u);
}

// An effect added while the graph streams acts from the next buffer on.
TEST(AudioEffectsFilter, EffectsAddedWhileStreamingActAtOnce) {
    Harness h;
    const Sound in = Tone(1000, 1.0, 0.5);
    ASSERT_EQ(h.Build(in), S_OK);
    h.source->gate = std::make_shared<SendGate>();
    h.source->gate->Allow(5);
    ASSERT_EQ(h.graph.control->Run(), S_OK);
    ASSERT_TRUE(h.source->gate->WaitDelivered(5));
    h.Add<IDCAmplify>(kAmplify)->set_Volume(0, 0);
    h.source->gate->Open();
    LONG code = 0;
    h.graph.events->WaitForCompletion(kPatienceMs, &code);
    ASSERT_EQ(code, EC_COMPLETE);
    const std::vector<Received> got = h.sink->Samples();
    ASSERT_EQ(got.size(), 10u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::vector<float> x = Decode(Format::F32, got[i].bytes);
        EXPECT_EQ(Rms(x) > 0.1, i < 5) << i;
    }
}

}  // namespace
}  // namespace filters
