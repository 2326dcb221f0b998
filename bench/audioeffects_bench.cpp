// The audio-effects filter's effects, each alone and ten in a chain, on one
// second of 48 kHz stereo float in 10 ms blocks, one core. "core_pct" is the
// share of one core the effect takes to keep up with live sound (the time
// for a second of sound over a second); a plain copy of the same bytes is
// the reference measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "filters/maker/AudioEffects_Dsp.h"

namespace {

using namespace filters::audio_effects;
using namespace pixhaul;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// kRate must stay a whole multiple of kBlock. RunSecond copies full blocks, so 48000 / 480 gives
// 100 of them and the last covers frames 47520 to 47999; a remainder would make the last copy read
// past the end of the input.
constexpr int kBlock = 480;

// The values do three jobs: they are the argument of MakeEffect, the index into kNames and the
// range that BM_Effect is registered over. A kind added or moved here has to be matched in all
// three.
enum Kind : int32_t {
    kNone, kAmplify, kBandPass, kChannelOrder, kDownMix, kDynamicAmplify, kEchoDelay, kEqualizer,
    kFlanger, kHighPass, kLowPass, kNotch, kPhaseInvert, kPhaser, kPitchScale, kPitchShift, kSound3D,
    kTempo, kTrebleEnhancer, kTrueBass, kDMOChorus, kDMOCompressor, kDMODistortion, kDMOEcho, kDMOFlanger,
    kDMOGargle, kDMOI3DL2Reverb, kDMOParamEQ, kDMOWavesReverb, kParametricEQ, kFades, kKinds
};

// In the order of Kind. A string too few still compiles and leaves a null last entry, which
// SetLabel would then be given.
const char* const kNames[kKinds] = {
    "None", "Amplify", "BandPass", "ChannelOrder", "DownMix", "DynamicAmplify", "EchoDelay", "Equalizer",
    "Flanger", "HighPass", "LowPass", "Notch", "PhaseInvert", "Phaser", "PitchScale", "PitchShift", "Sound3D",
    "Tempo", "TrebleEnhancer", "TrueBass", "DMOChorus", "DMOCompressor", "DMODistortion", "DMOEcho", "DMOFlanger",
    "DMOGargle", "DMOI3DL2Reverb", "DMOParamEQ", "DMOWavesReverb", "ParametricEQ", "Fades"};

std::vector<float> Music() {
    std::vector<float> s(static_cast<std::size_t>(kRate) * kChannels);
    // The fixed seed gives every benchmark the same samples, so their times can be compared.
    uint32_t r = 12345;
    for (int i = 0; i < kRate; ++i)
        for (int c = 0; c < kChannels; ++c) {
            r = r * 1664525u + 1013904223u;
            // Interleaved: frame i, channel c is at i * 2 + c. The top 24 bits of r scale to 0 up
            // to 1, so the noise stays within 0.025 either way and the sum within 0.325, well
            // inside full scale. Noise is drawn per channel, so left and right differ.
            s[static_cast<std::size_t>(i) * kChannels + c] =
                static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * i / kRate) +
                                   0.05 * (static_cast<double>(r >> 8) / (1 << 24) - 0.5));
        }
    return s;
}

template <class I>
win::ComPtr<I> As(IAudioEffectCore* e) {
    win::ComPtr<win::IUnknown> own;
    // Attach adds no reference, yet one is released when own goes out of scope, so OwnInterface
    // has to return a pointer that already carries a reference for the caller.
    own.Attach(e->OwnInterface());
    return own.As<I>();
}

// An effect of the kind, on, with settings that make it work (not pass).
win::ComPtr<IAudioEffectCore> Configured(int32_t kind) {
    win::ComPtr<IAudioEffectCore> e = MakeEffect(kind);
    e->SwitchOn(true);
    switch (kind) {
        case kAmplify: As<IDCAmplify>(e.get())->set_Volume(0, 80); break;
        case kBandPass: {
            auto b = As<IDCBandPass>(e.get());
            b->set_CutoffLow(0, 300);
            b->set_CutoffHigh(0, 3000);
            break;
        }
        case kChannelOrder: As<IDCChannelOrder>(e.get())->set_Order(0, 1); break;
        case kDynamicAmplify: As<IDCDynamicAmplify>(e.get())->set_MaxAmplification(400); break;
        case kEchoDelay: {
            auto d = As<IDCEchoDelay>(e.get());
            d->set_Delay(250);
            d->set_NumDelays(4);
            d->set_DelayAmp(50);
            break;
        }
        case kEqualizer: {
            auto q = As<IDCEqualizer>(e.get());
            // The gains climb from -30 for band 0 to 33 for band 9 in steps of 7, so neighbouring
            // bands differ and all fit in int8_t.
            for (uint8_t band = 0; band < 10; ++band) q->set_BandGain(0, band, static_cast<int8_t>(band * 7 - 30));
            break;
        }
        case kFlanger: {
            auto f = As<IDCFlanger>(e.get());
            f->set_Delay(0, 5);
            f->set_Frequency(0, 0.5f);
            break;
        }
        case kHighPass: As<IDCHighPass>(e.get())->set_Cutoff(0, 200); break;
        case kLowPass: As<IDCLowPass>(e.get())->set_Cutoff(0, 5000); break;
        case kNotch: As<IDCNotch>(e.get())->set_Cutoff(0, 1000); break;
        case kPhaseInvert: As<IDCPhaseInvert>(e.get())->set_Invert(0, -1); break;
        case kPhaser: {
            auto p = As<IDCPhaser>(e.get());
            p->set_Stages(0, 6);
            p->set_Depth(0, 200);
            p->set_DryWetRatio(0, 128);
            p->set_Feedback(0, 100);
            p->set_Frequency(0, 0.5f);
            break;
        }
        case kPitchScale: As<IDCPitchScale>(e.get())->set_Pitch(0, 120); break;
        case kPitchShift: As<IDCPitchShift>(e.get())->set_Pitch(80); break;
        case kSound3D: As<IDCSound3D>(e.get())->set_Volume(50); break;
        case kTempo: As<IDCTempo>(e.get())->set_Tempo(110); break;
        case kTrebleEnhancer: {
            auto t = As<IDCTrebleEnhancer>(e.get());
            t->set_Frequency(4000);
            t->set_Volume(0, 50);
            break;
        }
        case kTrueBass: {
            auto t = As<IDCTrueBass>(e.get());
            t->set_Frequency(150);
            t->set_Volume(0, 50);
            break;
        }
        case kDMOParamEQ: {
            // Centre 1000 Hz, bandwidth 12 semitones (one octave), gain 6 dB.
            const win::DSFXParamEq p{1000, 12, 6};
            As<IDCDMOParamEQ>(e.get())->SetAllParameters(&p);
            break;
        }
        case kParametricEQ: {
            auto p = As<IDCParametricEQ>(e.get());
            p->set_Frequency(0, 1000);
            p->set_Gain(0, 6);
            p->set_Q(0, 1);
            break;
        }
        // DownMix and Fades come here too and run as MakeEffect returns them, only switched on.
        default: break;  // the DirectSound-style effects work with their defaults
    }
    return e;
}

// Runs the chain over one second; the output block goes nowhere.
void RunSecond(const std::vector<win::ComPtr<IAudioEffectCore>>& chain, const std::vector<float>& in,
               std::vector<float>& work) {
    for (int at = 0; at < kRate; at += kBlock) {
        // The effects work in place, so each block starts from a fresh copy; without it a later
        // block would process earlier output. The timed result includes this copy.
        std::memcpy(work.data(), in.data() + static_cast<std::size_t>(at) * kChannels,
                    sizeof(float) * kBlock * kChannels);
        Block b;
        b.data = work.data();
        b.frames = kBlock;
        // In frames, not floats: the callers' work buffer of 384000 floats gives 192000, far more
        // than the 480 in use.
        b.capacity = static_cast<int>(work.size() / kChannels);
        b.channels = kChannels;
        b.rate = kRate;
        // In 100 ns units: the second block, at 480, gets 100000, which is 10 ms. The product
        // passes 32 bits, hence the cast before it. Time starts again from 0 on each call, while
        // the effects keep their state.
        b.time = static_cast<int64_t>(at) * 10'000'000 / kRate;
        for (const auto& e : chain) e->Process(b);
        benchmark::DoNotOptimize(work.data());
    }
}

// The share of one core: wall time per second of sound, in percent.
struct CoreShare {
    // The clock starts here, so declare this after all set-up and directly before the benchmark
    // loop.
    explicit CoreShare(benchmark::State& s) : state(s), start(std::chrono::steady_clock::now()) {}
    ~CoreShare() {
        // For example, 200 iterations in 1 s are 5 ms per second of sound, so core_pct is 0.5.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (state.iterations() > 0)
            state.counters["core_pct"] = 100.0 * seconds / static_cast<double>(state.iterations());
    }
    benchmark::State& state;
    std::chrono::steady_clock::time_point start;
};

void BM_CopyReference(benchmark::State& state) {
    const std::vector<float> in = Music();
    std::vector<float> work(in.size());
    CoreShare share(state);
    for (auto _ : state) {
        // Same block size and same destination as the copy in RunSecond, so this is also the part
        // of an effect's time that is plain copying.
        for (int at = 0; at < kRate; at += kBlock)
            std::memcpy(work.data(), in.data() + static_cast<std::size_t>(at) * kChannels,
                        sizeof(float) * kBlock * kChannels);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMicrosecond);

void BM_Effect(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    state.SetLabel(kNames[kind]);
    const std::vector<float> in = Music();
    std::vector<float> work(in.size() * 4);
    const std::vector<win::ComPtr<IAudioEffectCore>> chain{Configured(kind)};
    RunSecond(chain, in, work);  // configured and warm
    // Declared last, so it is destroyed first: the counter is set before the chain and the buffers
    // are freed.
    CoreShare share(state);
    for (auto _ : state) RunSecond(chain, in, work);
}
// DenseRange includes both ends, so kinds 1 to 30 run and only None is left out. A kind added
// after kFades needs a new upper end.
BENCHMARK(BM_Effect)->DenseRange(kAmplify, kFades)->Unit(benchmark::kMicrosecond);

// Ten common effects in a row: the target is at most 2 % of one core.
void BM_TenEffectChain(benchmark::State& state) {
    const std::vector<float> in = Music();
    std::vector<float> work(in.size() * 4);
    std::vector<win::ComPtr<IAudioEffectCore>> chain;
    // The list order is the processing order: each effect receives what the one before it left in
    // the buffer.
    for (int32_t kind : {kAmplify, kEqualizer, kHighPass, kLowPass, kDMOCompressor, kEchoDelay, kPhaser,
                         kDMOChorus, kParametricEQ, kDMOWavesReverb})
        chain.push_back(Configured(kind));
    // An untimed pass, so that work done only on the first blocks stays out of the result.
    RunSecond(chain, in, work);
    CoreShare share(state);
    for (auto _ : state) RunSecond(chain, in, work);
}
BENCHMARK(BM_TenEffectChain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
