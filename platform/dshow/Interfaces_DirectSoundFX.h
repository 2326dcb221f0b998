// The parameter records and interfaces of the DirectSound effects (chorus,
// compressor, distortion, echo, flanger, gargle, I3DL2 reverb, parametric
// equaliser, Waves reverb). Effects of other makers that follow these
// effects derive their interfaces from these. Members keep the platform's
// names, order and widths; ranges are the platform's.
//
// Declarations only: each implementer states its own thread contract.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

struct DSFXChorus {
    float fWetDryMix;   // 0..100 %
    float fDepth;       // 0..100 %
    float fFeedback;    // -99..99 %
    float fFrequency;   // 0..10 Hz
    LONG lWaveform;     // DSFXCHORUS_WAVE_TRIANGLE or _SIN
    float fDelay;       // 0..20 ms
    LONG lPhase;        // DSFXCHORUS_PHASE_NEG_180 .. _180
};
using DSFXFlanger = DSFXChorus;  // delay 0..4 ms
static_assert(sizeof(DSFXChorus) == 28);

inline constexpr LONG DSFXCHORUS_WAVE_TRIANGLE = 0;
inline constexpr LONG DSFXCHORUS_WAVE_SIN = 1;
inline constexpr LONG DSFXFLANGER_WAVE_TRIANGLE = 0;
inline constexpr LONG DSFXFLANGER_WAVE_SIN = 1;
// Phase between the channels' oscillators: -180, -90, 0, 90, 180 degrees.
inline constexpr LONG DSFXCHORUS_PHASE_MIN = 0;
inline constexpr LONG DSFXCHORUS_PHASE_MAX = 4;

struct DSFXCompressor {
    float fGain;        // -60..60 dB
    float fAttack;      // 0.01..500 ms
    float fRelease;     // 50..3000 ms
    float fThreshold;   // -60..0 dB
    float fRatio;       // 1..100
    float fPredelay;    // 0..4 ms
};
static_assert(sizeof(DSFXCompressor) == 24);

struct DSFXDistortion {
    float fGain;                   // -60..0 dB
    float fEdge;                   // 0..100 %
    float fPostEQCenterFrequency;  // 100..8000 Hz
    float fPostEQBandwidth;        // 100..8000 Hz
    float fPreLowpassCutoff;       // 100..8000 Hz
};
static_assert(sizeof(DSFXDistortion) == 20);

struct DSFXEcho {
    float fWetDryMix;   // 0..100 %
    float fFeedback;    // 0..100 %
    float fLeftDelay;   // 1..2000 ms
    float fRightDelay;  // 1..2000 ms
    LONG lPanDelay;     // 1: the delays swap channels at every echo
};
static_assert(sizeof(DSFXEcho) == 20);

struct DSFXGargle {
    DWORD dwRateHz;     // 1..1000
    DWORD dwWaveShape;  // DSFXGARGLE_WAVE_TRIANGLE or _SQUARE
};
static_assert(sizeof(DSFXGargle) == 8);
inline constexpr DWORD DSFXGARGLE_WAVE_TRIANGLE = 0;
inline constexpr DWORD DSFXGARGLE_WAVE_SQUARE = 1;

struct DSFXI3DL2Reverb {
    LONG lRoom;                 // -10000..0 mB
    LONG lRoomHF;               // -10000..0 mB
    float flRoomRolloffFactor;  // 0..10
    float flDecayTime;          // 0.1..20 s
    float flDecayHFRatio;       // 0.1..2
    LONG lReflections;          // -10000..1000 mB
    float flReflectionsDelay;   // 0..0.3 s
    LONG lReverb;               // -10000..2000 mB
    float flReverbDelay;        // 0..0.1 s
    float flDiffusion;          // 0..100 %
    float flDensity;            // 0..100 %
    float flHFReference;        // 20..20000 Hz
};
static_assert(sizeof(DSFXI3DL2Reverb) == 48);

struct DSFXParamEq {
    float fCenter;     // 80..16000 Hz
    float fBandwidth;  // 1..36 semitones
    float fGain;       // -15..15 dB
};
static_assert(sizeof(DSFXParamEq) == 12);

struct DSFXWavesReverb {
    float fInGain;           // -96..0 dB
    float fReverbMix;        // -96..0 dB
    float fReverbTime;       // 0.001..3000 ms
    float fHighFreqRTRatio;  // 0.001..0.999
};
static_assert(sizeof(DSFXWavesReverb) == 16);

// The identifiers of these interfaces are this layer's own.
inline constexpr IID IID_IDirectSoundFXChorus = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A01}");
inline constexpr IID IID_IDirectSoundFXCompressor = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A02}");
inline constexpr IID IID_IDirectSoundFXDistortion = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A03}");
inline constexpr IID IID_IDirectSoundFXEcho = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A04}");
inline constexpr IID IID_IDirectSoundFXFlanger = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A05}");
inline constexpr IID IID_IDirectSoundFXGargle = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A06}");
inline constexpr IID IID_IDirectSoundFXI3DL2Reverb = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A07}");
inline constexpr IID IID_IDirectSoundFXParamEq = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A08}");
inline constexpr IID IID_IDirectSoundFXWavesReverb = GUID::Parse("{2B7C0A61-3D1E-4B8F-9A10-7E6D5C4B3A09}");

// SetAllParameters refuses a null record (E_POINTER); values outside the
// ranges above are brought into them.
#define WIN_DSFX_INTERFACE(Name, Record)                                  \
    struct Name : IUnknown {                                              \
        WIN_INTERFACE_ID(Name, IUnknown)                                  \
        virtual HRESULT SetAllParameters(const Record* pcParams) = 0;     \
        virtual HRESULT GetAllParameters(Record* pParams) = 0;            \
    };
WIN_DSFX_INTERFACE(IDirectSoundFXChorus, DSFXChorus)
WIN_DSFX_INTERFACE(IDirectSoundFXCompressor, DSFXCompressor)
WIN_DSFX_INTERFACE(IDirectSoundFXDistortion, DSFXDistortion)
WIN_DSFX_INTERFACE(IDirectSoundFXEcho, DSFXEcho)
WIN_DSFX_INTERFACE(IDirectSoundFXFlanger, DSFXFlanger)
WIN_DSFX_INTERFACE(IDirectSoundFXGargle, DSFXGargle)
WIN_DSFX_INTERFACE(IDirectSoundFXParamEq, DSFXParamEq)
WIN_DSFX_INTERFACE(IDirectSoundFXWavesReverb, DSFXWavesReverb)
#undef WIN_DSFX_INTERFACE

// The I3DL2 reverb adds its environment presets (0..30, DSFX_I3DL2_ENVIRONMENT_PRESET_*)
// and a quality (0..3).
struct IDirectSoundFXI3DL2Reverb : IUnknown {
    WIN_INTERFACE_ID(IDirectSoundFXI3DL2Reverb, IUnknown)
    virtual HRESULT SetAllParameters(const DSFXI3DL2Reverb* pcParams) = 0;
    virtual HRESULT GetAllParameters(DSFXI3DL2Reverb* pParams) = 0;
    virtual HRESULT SetPreset(DWORD dwPreset) = 0;
    virtual HRESULT GetPreset(DWORD* pdwPreset) = 0;
    virtual HRESULT SetQuality(LONG lQuality) = 0;
    virtual HRESULT GetQuality(LONG* plQuality) = 0;
};

}  // namespace win
