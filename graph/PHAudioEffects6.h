// The audio-processing types that the audio-effect settings and the analysis
// code share: effect kinds, FFT sizes, window functions, sample formats, the
// complex sample, the packed 24-bit sample and the spectrum analyser's output.
//
// Types only: nothing here has a thread contract of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "graph/PixhaulTypes6.h"
#include "platform/vcl/TypInfo.h"

namespace pixhaul {

// Kind of one effect of the audio-effects chain. The ordinal is the effect
// number the audio-effects filter receives. ftNone is the kind of a settings
// object whose type has not been set; ftFades has no component-level value.
WIN_PUBLISHED_ENUM(TDCFilterType, ftNone, ftAmplify, ftBandPass, ftChannelOrder, ftDownMix, ftDynamicAmplify,
                   ftEchoDelay, ftEqualizer, ftFlanger, ftHighPass, ftLowPass, ftNotch, ftPhaseInvert,
                   ftPhaser, ftPitchScale, ftPitchShift, ftSound3D, ftTempo, ftTrebleEnhancer, ftTrueBass,
                   ftDMOChorus, ftDMOCompressor, ftDMODistortion, ftDMOEcho, ftDMOFlanger, ftDMOGargle,
                   ftDMOI3DL2Reverb, ftDMOParamEQ, ftDMOWavesReverb, ftParametricEQ, ftFades)

// FFT size: ordinal k means 2^(k+1) points; the ordinal reaches the
// audio-effects filter. Same ordinals as TMWFFTSize.
WIN_PUBLISHED_ENUM(TDCFFTSize, fts2, fts4, fts8, fts16, fts32, fts64, fts128, fts256, fts512, fts1024,
                   fts2048, fts4096, fts8192)

// The window function applied before an FFT.
WIN_PUBLISHED_ENUM(TWindowMode, wmRectangular, wmHanning, wmBartlett, wmHamming, wmGaussian, wmBlackman,
                   wmBlackmanHarris)

// Sample formats of PCM audio; declared for host applications.
WIN_PUBLISHED_ENUM(TDCBitRate, br8BitInteger, br16BitInteger, br24BitInteger, br32BitInteger, br32BitFloat)

static_assert(sizeof(TDCFilterType) == 1 && sizeof(TDCFFTSize) == 1 && sizeof(TWindowMode) == 1 &&
              sizeof(TDCBitRate) == 1);

// One complex sample, real part first.
struct TComplex {
    float re;
    float im;
};
static_assert(sizeof(TComplex) == 8 && offsetof(TComplex, re) == 0 && offsetof(TComplex, im) == 4);

// One packed 24-bit PCM sample: three bytes, least significant first, two's
// complement (the third byte carries the sign).
struct T24BitSample {
    uint8_t Bytes[3];

    // The value, sign-extended: -8388608 .. 8388607.
    constexpr int32_t ToInteger() const {
        const int32_t raw = Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16);
        return (raw & 0x800000) != 0 ? raw - 0x1000000 : raw;
    }
};
static_assert(sizeof(T24BitSample) == 3);

// The spectrum analyser's output block: one row per channel, row 0 first,
// each of 8192 levels.
inline constexpr int VisualBufferChannels = 10;
inline constexpr int VisualBufferValues = 8192;
using TVisualBuffer = std::array<std::array<int32_t, VisualBufferValues>, VisualBufferChannels>;
using PVisualBuffer = TVisualBuffer*;
static_assert(sizeof(TVisualBuffer) == 327680);

// The spectrum analyser's output: the block, the range the levels were scaled
// into, the number of valid values per row and the number of valid rows.
struct TDCVisualNotifyEvent : std::function<void(PVisualBuffer Data, int32_t MinY, int32_t MaxY,
                                                 int32_t NumSamples, int32_t Channels)> {
    using function::function;
};

// ---------------------------------------------------------------------------
// Between the component's values and the effect settings
// ---------------------------------------------------------------------------

static_assert(win::EnumCount<TDCFilterType>() == win::EnumCount<TMWAudioEffectType>() + 2,
              "every audio effect but ftNone and ftFades has a component value");
static_assert(win::EnumCount<TDCFFTSize>() == win::EnumCount<TMWFFTSize>());

// The effect number of a component-level audio effect (never ftNone or ftFades).
constexpr TDCFilterType AudioEffectFilterType(TMWAudioEffectType effect) {
    return static_cast<TDCFilterType>(win::Ord(effect) + 1);
}

// The component hands its FFT size on unchanged, ordinal for ordinal.
constexpr TDCFFTSize ToDCFFTSize(TMWFFTSize size) {
    return static_cast<TDCFFTSize>(win::Ord(size));
}
constexpr TMWFFTSize ToMWFFTSize(TDCFFTSize size) {
    return static_cast<TMWFFTSize>(win::Ord(size));
}

// Points of an FFT size: 2^(ordinal + 1).
constexpr int32_t FFTSizePoints(TDCFFTSize size) {
    return int32_t{2} << win::Ord(size);
}
constexpr int32_t FFTSizePoints(TMWFFTSize size) {
    return FFTSizePoints(ToDCFFTSize(size));
}

// The audio-effect settings, their preset tables and the audio-effects filter
// interfaces are still to come in this unit.

}  // namespace pixhaul
