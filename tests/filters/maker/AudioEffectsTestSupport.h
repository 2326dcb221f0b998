// The audio-effects filter in a graph of its own: a script source of PCM or
// float audio -> the filter -> a collecting sink, with the measurements the
// tests check the sound by (a tone's level at a frequency by a plain DFT,
// the strongest frequency by FFTW), independent of the filter's own code.
#pragma once

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "filters/maker/AudioEffects.h"
#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/dshow/MediaTypes.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"
#include "tests/support/ToneMeasure.h"

namespace filters::audio_test {

using namespace win;
using namespace win::stock_test;

// The ordinals the chain is given (TDCFilterType's).
enum Kind : int32_t {
    kNone, kAmplify, kBandPass, kChannelOrder, kDownMix, kDynamicAmplify, kEchoDelay, kEqualizer,
    kFlanger, kHighPass, kLowPass, kNotch, kPhaseInvert, kPhaser, kPitchScale, kPitchShift, kSound3D,
    kTempo, kTrebleEnhancer, kTrueBass, kDMOChorus, kDMOCompressor, kDMODistortion, kDMOEcho, kDMOFlanger,
    kDMOGargle, kDMOI3DL2Reverb, kDMOParamEQ, kDMOWavesReverb, kParametricEQ, kFades
};

enum class Format { U8, S16, S24, S32, F32 };

// Interleaved float sound (full scale 1.0) with its layout.
struct Sound {
    int channels = 1;
    int rate = 48000;
    std::vector<float> samples;

    int Frames() const { return static_cast<int>(samples.size()) / channels; }
    float At(int frame, int channel) const { return samples[static_cast<std::size_t>(frame) * channels + channel]; }
    std::vector<float> Channel(int c, int from = 0, int to = -1) const {
        if (to < 0) to = Frames();
        std::vector<float> out;
        for (int i = from; i < to; ++i) out.push_back(At(i, c));
        return out;
    }
};

inline Sound Tone(double hz, double seconds, double amplitude = 0.5, int channels = 1, int rate = 48000) {
    Sound s{channels, rate, {}};
    const int n = static_cast<int>(seconds * rate);
    s.samples.resize(static_cast<std::size_t>(n) * channels);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[static_cast<std::size_t>(i) * channels + c] =
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

inline Sound Impulse(double seconds, int channels = 1, int rate = 48000, float height = 0.5f) {
    Sound s{channels, rate, std::vector<float>(static_cast<std::size_t>(seconds * rate) * channels, 0.0f)};
    for (int c = 0; c < channels; ++c) s.samples[static_cast<std::size_t>(c)] = height;
    return s;
}

using pixhaul::tone::AmplitudeAt;
using pixhaul::tone::Db;
using pixhaul::tone::Rms;

// The strongest frequency of x, by FFTW with a Hann window and parabolic
// interpolation between bins.
inline double PeakFrequency(const std::vector<float>& x, int rate) {
    const int n = static_cast<int>(x.size());
    std::vector<float> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] =
            x[static_cast<std::size_t>(i)] * static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    std::vector<fftwf_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> mag(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) mag[k] = std::hypot(out[k][0], out[k][1]);
    const auto peak = static_cast<std::size_t>(std::max_element(mag.begin() + 1, mag.end() - 1) - mag.begin());
    const double a = std::log(mag[peak - 1] + 1e-12), b = std::log(mag[peak] + 1e-12),
                 c = std::log(mag[peak + 1] + 1e-12);
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (static_cast<double>(peak) + shift) * rate / n;
}

inline int BytesPerSample(Format f) {
    switch (f) {
        case Format::U8: return 1;
        case Format::S16: return 2;
        case Format::S24: return 3;
        default: return 4;
    }
}

inline AmMediaType AudioType(Format f, int channels, int rate) {
    AmMediaType mt = MakePcmAudioType(static_cast<WORD>(channels), static_cast<DWORD>(rate),
                                      static_cast<WORD>(8 * BytesPerSample(f)));
    if (f == Format::F32) {
        mt.subtype = MEDIASUBTYPE_IEEE_FLOAT;
        mt.FormatAs<WAVEFORMATEX>()->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    }
    return mt;
}

// The test's own PCM coding, written from the formats' definitions.
inline Bytes Encode(Format f, const float* x, std::size_t n) {
    Bytes out(n * static_cast<std::size_t>(BytesPerSample(f)));
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::clamp<double>(x[i], -1.0, 1.0);
        switch (f) {
            case Format::U8: out[i] = static_cast<uint8_t>(std::clamp(std::lround(v * 128) + 128, 0L, 255L)); break;
            case Format::S16: {
                const auto s = static_cast<int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
                std::memcpy(&out[2 * i], &s, 2);
                break;
            }
            case Format::S24: {
                const auto s = static_cast<int32_t>(std::clamp(std::lround(v * 8388608), -8388608L, 8388607L));
                out[3 * i] = static_cast<uint8_t>(s & 0xFF);
                out[3 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
                out[3 * i + 2] = static_cast<uint8_t>((s >> 16) & 0xFF);
                break;
            }
            case Format::S32: {
                const auto s = static_cast<int32_t>(std::clamp<double>(std::nearbyint(v * 2147483648.0),
                                                                       -2147483648.0, 2147483647.0));
                std::memcpy(&out[4 * i], &s, 4);
                break;
            }
            case Format::F32: {
                const float s = x[i];
                std::memcpy(&out[4 * i], &s, 4);
                break;
            }
        }
    }
    return out;
}

inline std::vector<float> Decode(Format f, const Bytes& in) {
    const std::size_t n = in.size() / static_cast<std::size_t>(BytesPerSample(f));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (f) {
            case Format::U8: out[i] = (in[i] - 128) / 128.0f; break;
            case Format::S16: {
                int16_t s;
                std::memcpy(&s, &in[2 * i], 2);
                out[i] = s / 32768.0f;
                break;
            }
            case Format::S24: {
                int32_t s = in[3 * i] | (in[3 * i + 1] << 8) | (in[3 * i + 2] << 16);
                if (s & 0x800000) s -= 0x1000000;
                out[i] = static_cast<float>(s / 8388608.0);
                break;
            }
            case Format::S32: {
                int32_t s;
                std::memcpy(&s, &in[4 * i], 4);
                out[i] = static_cast<float>(s / 2147483648.0);
                break;
            }
            case Format::F32: std::memcpy(&out[i], &in[4 * i], 4); break;
        }
    }
    return out;
}

// One filter between a script source and a sink, on the manual clock.
// Thread contract: the test's thread; samples come from the streaming thread.
struct Harness {
    Harness() {
        RegisterMakerFilters();
        filter = CreateFilter(pixhaul::CLSID_MWAudioEffects4);
        if (filter) chain = filter.As<pixhaul::IDCDSPFilterInterface>();
        graph.UseManualClock();
    }

    // Appends an effect, switched on; its interface.
    template <class I>
    ComPtr<I> Add(int32_t kind, bool enabled = true) {
        ComPtr<I> effect;
        int32_t count = 0;
        if (!chain || chain->AddFilter(-1, kind) != S_OK || chain->GetFilterCount(&count) != S_OK) return effect;
        ComPtr<IUnknown> unknown;
        if (chain->GetFilterInterface(count - 1, unknown.put()) != S_OK) return effect;
        unknown.As(effect);
        if (effect) effect->set_Enabled(enabled ? -1 : 0);
        return effect;
    }

    // Connects a source of `in` in chunks of `chunkFrames` frames, stamped
    // from `firstTime` on.
    HRESULT Build(const Sound& in, Format f = Format::F32, int chunkFrames = 4800, REFERENCE_TIME firstTime = 0) {
        if (!filter) return E_FAIL;
        format = f;
        rate = in.rate;
        channels = in.channels;
        std::vector<Chunk> chunks;
        const int frames = in.Frames();
        for (int at = 0; at < frames; at += chunkFrames) {
            const int n = std::min(chunkFrames, frames - at);
            chunks.push_back({Encode(f, &in.samples[static_cast<std::size_t>(at) * in.channels],
                                     static_cast<std::size_t>(n) * in.channels),
                              firstTime + static_cast<REFERENCE_TIME>(at) * 10'000'000 / in.rate});
        }
        source = MakeCom<ScriptSource>(AudioType(f, in.channels, in.rate), std::move(chunks));
        sink = MakeCom<CollectingSink>();
        graph.Add(source.get(), u"Source");
        graph.Add(filter.get(), u"Audio Effects");
        graph.Add(sink.get(), u"Sink");
        HRESULT hr = graph.Connect(source.get(), u"Out", filter.get(), u"In");
        if (FAILED(hr)) return hr;
        return graph.Connect(filter.get(), u"Out", sink.get(), u"In");
    }

    // Runs to the end; what came out, and the samples with their times.
    Sound Run() {
        Sound out{channels, rate, {}};
        if (graph.RunToCompletion() != EC_COMPLETE) return out;
        received = sink->Samples();
        for (const Received& r : received) {
            const std::vector<float> part = Decode(format, r.bytes);
            out.samples.insert(out.samples.end(), part.begin(), part.end());
        }
        return out;
    }

    // `in` through the chain built so far, as float in chunks of a tenth of a second.
    Sound Process(const Sound& in, Format f = Format::F32) {
        if (Build(in, f) != S_OK) return Sound{};
        return Run();
    }

    TestGraph graph;
    ComPtr<IBaseFilter> filter;
    ComPtr<pixhaul::IDCDSPFilterInterface> chain;
    ComPtr<ScriptSource> source;
    ComPtr<CollectingSink> sink;
    std::vector<Received> received;
    Format format = Format::F32;
    int rate = 48000;
    int channels = 1;
};

// The gain in dB of a chain (built by `setup`) for a tone at `hz`, measured
// on the last half of a half-second tone (after the filters settled).
template <class Setup>
double GainDb(double hz, Setup setup, int rate = 48000) {
    Harness h;
    setup(h);
    const Sound in = Tone(hz, 0.5, 0.25, 1, rate);
    const Sound out = h.Process(in);
    if (out.Frames() != in.Frames()) return -999;
    const int from = in.Frames() / 2;
    return Db(AmplitudeAt(out.Channel(0, from), hz, rate) / AmplitudeAt(in.Channel(0, from), hz, rate));
}

}  // namespace filters::audio_test
