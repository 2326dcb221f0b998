// The class identifiers and interfaces of the filters of other makers that
// the component finds by class identifier when they are installed: the LAME
// MP3 encoder. The filters themselves live in filters/thirdparty.
//
// Header-only: identifiers and interfaces.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// ---- The LAME MP3 encoder ------------------------------------------------------
//
// One PCM input (16-bit, WAVEFORMATEX), one MPEG-1/2 Layer III output. With a
// seekable stream downstream (an IStream on the connected input pin) it
// writes the Xing/LAME tag at offset 0 when it stops, so that a VBR file
// reports its true duration.
inline constexpr win::CLSID CLSID_LAMEDShowFilter = win::GUID::Parse("{B8D27088-FF5F-4B7C-98DC-0E91A1696286}");
inline constexpr win::IID IID_IAudioEncoderProperties = win::GUID::Parse("{CA7E9EF0-1CBE-11D3-8D29-00A0C94BBFEE}");

// The encoder's settings. Flags are DWORD 1 or 0; bitrates in kbit/s;
// qualities 0 (best) to 9; channel modes 0 stereo, 1 joint stereo, 2 dual
// channel, 3 mono. Thread contract: called by the graph's thread; a setting
// takes effect at the next run (E_UNEXPECTED while the filter streams).
struct IAudioEncoderProperties : win::IUnknown {
    WIN_INTERFACE_ID(IAudioEncoderProperties, win::IUnknown)
    virtual win::HRESULT get_Bitrate(win::DWORD* dwBitrate) = 0;
    virtual win::HRESULT set_Bitrate(win::DWORD dwBitrate) = 0;
    virtual win::HRESULT get_Variable(win::DWORD* dwVariable) = 0;
    virtual win::HRESULT set_Variable(win::DWORD dwVariable) = 0;
    virtual win::HRESULT get_VariableMin(win::DWORD* dwMin) = 0;
    virtual win::HRESULT set_VariableMin(win::DWORD dwMin) = 0;
    virtual win::HRESULT get_VariableMax(win::DWORD* dwMax) = 0;
    virtual win::HRESULT set_VariableMax(win::DWORD dwMax) = 0;
    virtual win::HRESULT get_Quality(win::DWORD* dwQuality) = 0;
    virtual win::HRESULT set_Quality(win::DWORD dwQuality) = 0;
    virtual win::HRESULT get_VariableQ(win::DWORD* dwVBRq) = 0;
    virtual win::HRESULT set_VariableQ(win::DWORD dwVBRq) = 0;
    virtual win::HRESULT get_SourceSampleRate(win::DWORD* dwSampleRate) = 0;
    virtual win::HRESULT get_SourceChannels(win::DWORD* dwChannels) = 0;
    virtual win::HRESULT get_SampleRate(win::DWORD* dwSampleRate) = 0;
    virtual win::HRESULT set_SampleRate(win::DWORD dwSampleRate) = 0;
    virtual win::HRESULT get_ChannelMode(win::DWORD* dwChannelMode) = 0;
    virtual win::HRESULT set_ChannelMode(win::DWORD dwChannelMode) = 0;
    virtual win::HRESULT get_CRCFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_CRCFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_CopyrightFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_CopyrightFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_OriginalFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_OriginalFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_ForceMS(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_ForceMS(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_EnforceVBRmin(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_EnforceVBRmin(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_VoiceMode(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_VoiceMode(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_KeepAllFreq(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_KeepAllFreq(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_StrictISO(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_StrictISO(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_NoShortBlock(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_NoShortBlock(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_XingTag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_XingTag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_ModeFixed(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_ModeFixed(win::DWORD dwFlag) = 0;
};

}  // namespace pixhaul
