// The interfaces of audio capture filters: the input lines of a capture
// device's mixer (IAMAudioInputMixer, answered by the filter for the master
// line and by each input pin for its own line) and the buffer sizes a pin is
// asked to use (IAMBufferNegotiation). IBasicAudio is declared with the graph
// manager's interfaces, IAMStreamConfig with the capture interfaces.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr IID IID_IAMAudioInputMixer = GUID::Parse("{54C39221-8380-11D0-B3F0-00AA003761C5}");
inline constexpr IID IID_IAMBufferNegotiation = GUID::Parse("{56ED71A0-AF5F-11D0-B3F0-00AA003761C5}");

// The mix level that asks the line for automatic gain control.
inline constexpr double AMF_AUTOMATICGAIN = -1.0;

// One input line of an audio capture device. Levels are 0..1 (0 off, 1 full),
// pan is -1 (left) .. 1 (right); treble and bass levels are in decibels
// within +/- the range their getters report.
struct IAMAudioInputMixer : IUnknown {
    WIN_INTERFACE_ID(IAMAudioInputMixer, IUnknown)
    virtual HRESULT put_Enable(BOOL fEnable) = 0;
    virtual HRESULT get_Enable(BOOL* pfEnable) = 0;
    virtual HRESULT put_Mono(BOOL fMono) = 0;
    virtual HRESULT get_Mono(BOOL* pfMono) = 0;
    virtual HRESULT put_MixLevel(double Level) = 0;
    virtual HRESULT get_MixLevel(double* pLevel) = 0;
    virtual HRESULT put_Pan(double Pan) = 0;
    virtual HRESULT get_Pan(double* pPan) = 0;
    virtual HRESULT put_Loudness(BOOL fLoudness) = 0;
    virtual HRESULT get_Loudness(BOOL* pfLoudness) = 0;
    virtual HRESULT put_TrebleLevel(double Level) = 0;
    virtual HRESULT get_TrebleLevel(double* pLevel) = 0;
    virtual HRESULT get_TrebleLevelRange(double* pRange) = 0;
    virtual HRESULT put_BassLevel(double Level) = 0;
    virtual HRESULT get_BassLevel(double* pLevel) = 0;
    virtual HRESULT get_BassLevelRange(double* pRange) = 0;
};

// The buffers a pin should ask for when it connects. A field of -1 leaves
// that value to the pin.
struct IAMBufferNegotiation : IUnknown {
    WIN_INTERFACE_ID(IAMBufferNegotiation, IUnknown)
    virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) = 0;
};

}  // namespace win
