// The audio-processing types that the audio-effect settings and the analysis
// code share (effect kinds, FFT sizes, window functions, sample formats, the
// complex sample, the packed 24-bit sample and the spectrum analyser's
// output), the equaliser and reverb preset tables, and TMWDSPFilter, the
// settings object of one effect of the audio-effects filter's chain.
//
// The types and tables have no thread contract of their own; TMWDSPFilter
// states its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/vcl/Classes.h"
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

// ---------------------------------------------------------------------------
// Preset tables
// ---------------------------------------------------------------------------

inline constexpr int EQPresetCount = 19;
inline constexpr int EQBandCount = 10;
inline constexpr int ReverbPresetCount = 31;

// The equaliser presets' names, in order.
extern const std::array<win::WideString, EQPresetCount> EQPresetNames;
// Row i: the ten band gains of preset i, band 0 first; they go to the
// filter unchanged (its scale: tenths of a dB, negative boosting).
extern const int8_t EQPreset[EQPresetCount][EQBandCount];
// The I3DL2 reverb's environment presets, numbers 0 to 30.
extern const std::array<win::WideString, ReverbPresetCount> ReverbPresetNames;
// Band edges for host applications; not used here.
extern const uint16_t EQFreq[11];

// ---------------------------------------------------------------------------
// TMWDSPFilter: the settings of one effect of the chain
// ---------------------------------------------------------------------------

// The settings that travel to one interface operation of the effect's own
// interface: X(property, property type, interface field, operation).
#define PH_DSP_PLAIN_SETTINGS(X)                                              \
    X(Amplify_Separate, win::Boolean, Amplify, Separate)                      \
    X(BandPass_Separate, win::Boolean, BandPass, Separate)                    \
    X(DynamicAmplify_AttackTime, win::Cardinal, DynamicAmplify, AttackTime)   \
    X(DynamicAmplify_MaxAmplification, win::Cardinal, DynamicAmplify, MaxAmplification) \
    X(DynamicAmplify_ReleaseTime, win::Cardinal, DynamicAmplify, ReleaseTime) \
    X(EchoDelay_Delay, win::Cardinal, EchoDelay, Delay)                       \
    X(EchoDelay_DelayAmp, win::Cardinal, EchoDelay, DelayAmp)                 \
    X(EchoDelay_Highpass, win::Boolean, EchoDelay, Highpass)                  \
    X(EchoDelay_KillMain, win::Boolean, EchoDelay, KillMain)                  \
    X(EchoDelay_NumDelays, uint8_t, EchoDelay, NumDelays)                   \
    X(Equalizer_Separate, win::Boolean, Equalizer, Separate)                  \
    X(Fades_Separate, win::Boolean, Fades, Separate)                          \
    X(Flanger_Separate, win::Boolean, Flanger, Separate)                      \
    X(HighPass_Separate, win::Boolean, HighPass, Separate)                    \
    X(LowPass_Separate, win::Boolean, LowPass, Separate)                      \
    X(Notch_Separate, win::Boolean, Notch, Separate)                          \
    X(ParametricEQ_Separate, win::Boolean, ParametricEQ, Separate)            \
    X(PhaseInvert_Separate, win::Boolean, PhaseInvert, Separate)              \
    X(Phaser_Separate, win::Boolean, Phaser, Separate)                        \
    X(PitchScale_Separate, win::Boolean, PitchScale, Separate)                \
    X(PitchShift_Pitch, win::Cardinal, PitchShift, Pitch)                     \
    X(Sound3D_Volume, win::Cardinal, Sound3D, Volume)                         \
    X(Tempo_Tempo, win::Integer, Tempo, Tempo)                                \
    X(TrebleEnhancer_Frequency, win::Integer, TrebleEnhancer, Frequency)      \
    X(TrebleEnhancer_Separate, win::Boolean, TrebleEnhancer, Separate)        \
    X(TrueBass_Frequency, win::Integer, TrueBass, Frequency)                  \
    X(TrueBass_Separate, win::Boolean, TrueBass, Separate)

// The per-channel settings (the entry's Channel goes first).
#define PH_DSP_CHANNEL_SETTINGS(X)                                            \
    X(Amplify_Volume, win::Integer, Amplify, Volume)                          \
    X(BandPass_CutoffHigh, win::Double, BandPass, CutoffHigh)                 \
    X(BandPass_CutoffLow, win::Double, BandPass, CutoffLow)                   \
    X(ChannelOrder_Order, uint8_t, ChannelOrder, Order)                     \
    X(Fades_StartVolume, win::Integer, Fades, StartVolume)                    \
    X(Fades_StopVolume, win::Integer, Fades, StopVolume)                      \
    X(Flanger_Delay, win::Double, Flanger, Delay)                             \
    X(Flanger_Frequency, win::Double, Flanger, Frequency)                     \
    X(Flanger_PhaseInvert, win::Boolean, Flanger, PhaseInvert)                \
    X(HighPass_Cutoff, win::Cardinal, HighPass, Cutoff)                       \
    X(LowPass_Cutoff, win::Cardinal, LowPass, Cutoff)                         \
    X(Notch_Cutoff, win::Cardinal, Notch, Cutoff)                             \
    X(ParametricEQ_Frequency, win::Double, ParametricEQ, Frequency)           \
    X(ParametricEQ_Gain, win::Double, ParametricEQ, Gain)                     \
    X(ParametricEQ_Q, win::Double, ParametricEQ, Q)                           \
    X(PhaseInvert_Invert, win::Boolean, PhaseInvert, Invert)                  \
    X(Phaser_Depth, uint8_t, Phaser, Depth)                                 \
    X(Phaser_DryWetRatio, uint8_t, Phaser, DryWetRatio)                     \
    X(Phaser_Feedback, uint8_t, Phaser, Feedback)                           \
    X(Phaser_Frequency, win::Double, Phaser, Frequency)                       \
    X(Phaser_Stages, uint8_t, Phaser, Stages)                               \
    X(Phaser_StartPhase, win::Double, Phaser, StartPhase)                     \
    X(PitchScale_Pitch, win::Cardinal, PitchScale, Pitch)                     \
    X(PitchScale_Quality, uint8_t, PitchScale, Quality)                     \
    X(TrebleEnhancer_Volume, win::Cardinal, TrebleEnhancer, Volume)           \
    X(TrueBass_Volume, win::Cardinal, TrueBass, Volume)

// The settings of the DirectSound-style effects, each one member of the
// effect's parameter record: X(property, type, interface field, record,
// member). The waveform, pan and 64-bit phase settings map specially and
// are written out in the unit.
#define PH_DSP_DMO_SETTINGS(X)                                                             \
    X(DS_Chorus_Delay, win::Double, DMOChorus, DSFXChorus, fDelay)                         \
    X(DS_Chorus_Depth, win::Double, DMOChorus, DSFXChorus, fDepth)                         \
    X(DS_Chorus_Feedback, win::Double, DMOChorus, DSFXChorus, fFeedback)                   \
    X(DS_Chorus_Frequency, win::Double, DMOChorus, DSFXChorus, fFrequency)                 \
    X(DS_Chorus_WetDryMix, win::Double, DMOChorus, DSFXChorus, fWetDryMix)                 \
    X(DS_Compressor_Attack, win::Double, DMOCompressor, DSFXCompressor, fAttack)           \
    X(DS_Compressor_Gain, win::Double, DMOCompressor, DSFXCompressor, fGain)               \
    X(DS_Compressor_PreDelay, win::Double, DMOCompressor, DSFXCompressor, fPredelay)       \
    X(DS_Compressor_Ratio, win::Double, DMOCompressor, DSFXCompressor, fRatio)             \
    X(DS_Compressor_Release, win::Double, DMOCompressor, DSFXCompressor, fRelease)         \
    X(DS_Compressor_Threshold, win::Double, DMOCompressor, DSFXCompressor, fThreshold)     \
    X(DS_Distortion_Edge, win::Double, DMODistortion, DSFXDistortion, fEdge)               \
    X(DS_Distortion_Gain, win::Double, DMODistortion, DSFXDistortion, fGain)               \
    X(DS_Distortion_PostEQBandwidth, win::Double, DMODistortion, DSFXDistortion, fPostEQBandwidth) \
    X(DS_Distortion_PostEQCenterFrequency, win::Double, DMODistortion, DSFXDistortion, fPostEQCenterFrequency) \
    X(DS_Distortion_PreLowpassCutoff, win::Double, DMODistortion, DSFXDistortion, fPreLowpassCutoff) \
    X(DS_Echo_Feedback, win::Double, DMOEcho, DSFXEcho, fFeedback)                         \
    X(DS_Echo_LeftDelay, win::Double, DMOEcho, DSFXEcho, fLeftDelay)                       \
    X(DS_Echo_RightDelay, win::Double, DMOEcho, DSFXEcho, fRightDelay)                     \
    X(DS_Echo_WetDryMix, win::Double, DMOEcho, DSFXEcho, fWetDryMix)                       \
    X(DS_Flanger_Delay, win::Double, DMOFlanger, DSFXFlanger, fDelay)                      \
    X(DS_Flanger_Depth, win::Double, DMOFlanger, DSFXFlanger, fDepth)                      \
    X(DS_Flanger_Feedback, win::Double, DMOFlanger, DSFXFlanger, fFeedback)                \
    X(DS_Flanger_Frequency, win::Double, DMOFlanger, DSFXFlanger, fFrequency)              \
    X(DS_Flanger_Phase, win::Integer, DMOFlanger, DSFXFlanger, lPhase)                     \
    X(DS_Flanger_WetDryMix, win::Double, DMOFlanger, DSFXFlanger, fWetDryMix)              \
    X(DS_Gargle_RateHz, win::Integer, DMOGargle, DSFXGargle, dwRateHz)                     \
    X(DS_ParamEQ_Bandwidth, win::Double, DMOParamEQ, DSFXParamEq, fBandwidth)              \
    X(DS_ParamEQ_Center, win::Double, DMOParamEQ, DSFXParamEq, fCenter)                    \
    X(DS_ParamEQ_Gain, win::Double, DMOParamEQ, DSFXParamEq, fGain)                        \
    X(DS_Reverb_DecayHFRatio, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flDecayHFRatio) \
    X(DS_Reverb_DecayTime, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flDecayTime)      \
    X(DS_Reverb_Density, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flDensity)          \
    X(DS_Reverb_Diffusion, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flDiffusion)      \
    X(DS_Reverb_HFReference, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flHFReference)  \
    X(DS_Reverb_Reflections, win::Integer, DMOI3DL2Reverb, DSFXI3DL2Reverb, lReflections)  \
    X(DS_Reverb_ReflectionsDelay, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flReflectionsDelay) \
    X(DS_Reverb_Reverb, win::Integer, DMOI3DL2Reverb, DSFXI3DL2Reverb, lReverb)            \
    X(DS_Reverb_ReverbDelay, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flReverbDelay)  \
    X(DS_Reverb_Room, win::Integer, DMOI3DL2Reverb, DSFXI3DL2Reverb, lRoom)                \
    X(DS_Reverb_RoomHF, win::Integer, DMOI3DL2Reverb, DSFXI3DL2Reverb, lRoomHF)            \
    X(DS_Reverb_RoomRolloffFactor, win::Double, DMOI3DL2Reverb, DSFXI3DL2Reverb, flRoomRolloffFactor) \
    X(DS_WavesReverb_HighFreqRTRatio, win::Double, DMOWavesReverb, DSFXWavesReverb, fHighFreqRTRatio) \
    X(DS_WavesReverb_InGain, win::Double, DMOWavesReverb, DSFXWavesReverb, fInGain)        \
    X(DS_WavesReverb_ReverbMix, win::Double, DMOWavesReverb, DSFXWavesReverb, fReverbMix)  \
    X(DS_WavesReverb_ReverbTime, win::Double, DMOWavesReverb, DSFXWavesReverb, fReverbTime)

// The settings written out by hand: X(property, type).
#define PH_DSP_SPECIAL_SETTINGS(X)                  \
    X(DS_Chorus_Phase, win::Int64)                  \
    X(DS_Chorus_Waveform_Triangle, win::Boolean)    \
    X(DS_Echo_PanDelay_UseMax, win::Boolean)        \
    X(DS_Flanger_Waveform_Triangle, win::Boolean)   \
    X(DS_Gargle_WaveForm_Triangle, win::Boolean)    \
    X(DS_Reverb_Preset, win::WideString)            \
    X(DS_Reverb_Quality, win::Integer)              \
    X(Equalizer_FFTSize, TDCFFTSize)                \
    X(PitchScale_FFTSize, TDCFFTSize)               \
    X(Compressor_AttackTime, win::Double)           \
    X(Compressor_DecayTime, win::Double)            \
    X(Compressor_GainDB, win::Double)               \
    X(Compressor_Ratio, win::Double)                \
    X(Compressor_ThresholdDB, win::Double)

// The effect interfaces an entry may hold: X(field, interface, kind).
#define PH_DSP_INTERFACES(X)                                       \
    X(Amplify, IDCAmplify, ftAmplify)                              \
    X(Fades, IDCFades, ftFades)                                    \
    X(BandPass, IDCBandPass, ftBandPass)                           \
    X(ChannelOrder, IDCChannelOrder, ftChannelOrder)               \
    X(Compressor, IDCCompressor, ftNone)                           \
    X(DMOChorus, IDCDMOChorus, ftDMOChorus)                        \
    X(DMOCompressor, IDCDMOCompressor, ftDMOCompressor)            \
    X(DMODistortion, IDCDMODistortion, ftDMODistortion)            \
    X(DMOEcho, IDCDMOEcho, ftDMOEcho)                              \
    X(DMOFlanger, IDCDMOFlanger, ftDMOFlanger)                     \
    X(DMOGargle, IDCDMOGargle, ftDMOGargle)                        \
    X(DMOI3DL2Reverb, IDCDMOI3DL2Reverb, ftDMOI3DL2Reverb)         \
    X(DMOParamEQ, IDCDMOParamEQ, ftDMOParamEQ)                     \
    X(DMOWavesReverb, IDCDMOWavesReverb, ftDMOWavesReverb)         \
    X(DownMix, IDCDownMix, ftDownMix)                              \
    X(DynamicAmplify, IDCDynamicAmplify, ftDynamicAmplify)         \
    X(EchoDelay, IDCEchoDelay, ftEchoDelay)                        \
    X(Equalizer, IDCEqualizer, ftEqualizer)                        \
    X(Flanger, IDCFlanger, ftFlanger)                              \
    X(HighPass, IDCHighPass, ftHighPass)                           \
    X(LowPass, IDCLowPass, ftLowPass)                              \
    X(Notch, IDCNotch, ftNotch)                                    \
    X(ParametricEQ, IDCParametricEQ, ftParametricEQ)               \
    X(PhaseInvert, IDCPhaseInvert, ftPhaseInvert)                  \
    X(Phaser, IDCPhaser, ftPhaser)                                 \
    X(PitchScale, IDCPitchScale, ftPitchScale)                     \
    X(PitchShift, IDCPitchShift, ftPitchShift)                     \
    X(Sound3D, IDCSound3D, ftSound3D)                              \
    X(Tempo, IDCTempo, ftTempo)                                    \
    X(TrebleEnhancer, IDCTrebleEnhancer, ftTrebleEnhancer)         \
    X(TrueBass, IDCTrueBass, ftTrueBass)

// The settings of one effect of the audio-effects chain: keeps what the
// application gives, forwards it at once to the live effect, reads settings
// back from the filter, and adds its effect to a new filter's chain (Init)
// and sends everything stored again (Apply).
//
// Every setting is a getter named as the setting, which asks the filter (0,
// False or empty without the effect), and a setter set_Name that stores and
// forwards. Results of the filter's operations are checked: a read that
// fails gives 0, a DirectSound-style setting whose record cannot be read is
// not written (so no other member is overwritten with zeros).
//
// Thread contract: GUI thread only (the thread that builds the graph); no
// lock. The filter's interfaces may be called from it while the filter
// streams.
class TMWDSPFilter : public win::TObject {
public:
    TMWDSPFilter();
    ~TMWDSPFilter() override;

    win::AnsiString ClassName() const override { return "TMWDSPFilter"; }

    // Adds this entry's effect to the chain (at its end) and takes the
    // effect's interface; nothing without a chain interface. Every effect
    // interface held before is released first, so a failed add leaves none.
    void Init();
    // Sends every stored setting of the entry's kind again.
    void Apply();
    // Releases the effect interfaces (the chain interface stays).
    void Clear();

    // The chain interface the host hands in (nil: detached).
    void SetChain(win::ComPtr<IDCDSPFilterInterface> chain) { FChain = std::move(chain); }
    const win::ComPtr<IDCDSPFilterInterface>& Chain() const { return FChain; }
    // True while the interface of the entry's kind is held.
    bool Live() const;

    // On/off of the live effect; stores nothing. False without it.
    win::Boolean Enabled();
    void set_Enabled(win::Boolean Value);

    // Band gains of the entry's channel on the live equaliser; nothing is
    // stored. A band past 9 reads 0 and sends nothing.
    win::Integer Equalizer_Band_Get(win::Cardinal Band);
    void Equalizer_Band_Set(win::Cardinal Band, win::Integer Value);

    // Write only: sends the ten gains of the preset of exactly that name.
    void set_Equalizer_Preset(const win::WideString& Value);
    // Read only: the live effect's current amplification.
    float DynamicAmplify_CurrentAmplification();

#define PH_DSP_DECLARE(Name, Type, ...) \
    Type Name();                        \
    void set_##Name(Type Value);
#define PH_DSP_DECLARE_DMO(Name, Type, Field, Record, Member) PH_DSP_DECLARE(Name, Type)
#define PH_DSP_DECLARE_SPECIAL(Name, Type) PH_DSP_DECLARE(Name, Type)
    PH_DSP_PLAIN_SETTINGS(PH_DSP_DECLARE)
    PH_DSP_CHANNEL_SETTINGS(PH_DSP_DECLARE)
    PH_DSP_DMO_SETTINGS(PH_DSP_DECLARE_DMO)
    PH_DSP_SPECIAL_SETTINGS(PH_DSP_DECLARE_SPECIAL)
#undef PH_DSP_DECLARE_SPECIAL
#undef PH_DSP_DECLARE_DMO
#undef PH_DSP_DECLARE

    // ---- Plain fields -------------------------------------------------------------
    TDCFilterType Type_ = TDCFilterType::ftNone;
    uint8_t Channel = 0;
    win::Boolean EnabledDefault = false;
    win::Integer StartTime = 0;  // ms; sent by the host
    win::Integer StopTime = 0;

    // ---- The effect interfaces (at most the one of Type_ is held) --------------------
#define PH_DSP_FIELD(Field, Interface, Kind) win::ComPtr<Interface> F##Field;
    PH_DSP_INTERFACES(PH_DSP_FIELD)
#undef PH_DSP_FIELD

private:
    win::ComPtr<IDCDSPFilterInterface> FChain;
    win::WideString FEqualizer_Preset;
#define PH_DSP_STORE(Name, Type, ...) Type F##Name{};
#define PH_DSP_STORE_DMO(Name, Type, Field, Record, Member) PH_DSP_STORE(Name, Type)
#define PH_DSP_STORE_SPECIAL(Name, Type) PH_DSP_STORE(Name, Type)
    PH_DSP_PLAIN_SETTINGS(PH_DSP_STORE)
    PH_DSP_CHANNEL_SETTINGS(PH_DSP_STORE)
    PH_DSP_DMO_SETTINGS(PH_DSP_STORE_DMO)
    PH_DSP_SPECIAL_SETTINGS(PH_DSP_STORE_SPECIAL)
#undef PH_DSP_STORE_SPECIAL
#undef PH_DSP_STORE_DMO
#undef PH_DSP_STORE
};

}  // namespace pixhaul
