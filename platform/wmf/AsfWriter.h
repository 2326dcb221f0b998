// The "WM ASF Writer": a renderer with one input pin per stream of the
// Windows Media profile it is configured with ("Video Input 01", "Audio
// Input 01"), which encodes what it receives with the profile's codecs and
// writes an ASF file through libavformat's ASF muxer.
//
// Inputs: video of the layouts the colour converters know (RGB24, RGB32,
// YUY2, UYVY, I420, NV12), scaled to the profile's frame size; PCM audio of
// 16 bits, one or two channels, resampled to the profile's rate and
// channels. The video codecs are written with libavcodec's WMV1 and WMV2
// encoders (Windows Media Video 9 with WMV2, the nearest real codec), the
// audio codecs with its WMA version 1 and 2 encoders (WMA Pro with
// version 2); an audio profile below 24 kbit/s, the least those encoders
// take, is written at 24 kbit/s.
//
// A run writes the file named through IFileSinkFilter: Pause from Stopped
// creates it and writes the header (a run that cannot start creates no
// file), every sample is encoded as it comes, the end of stream on every
// input finishes the file and reports EC_COMPLETE, and Stop finishes what
// is open. A finished file holds its duration and index in its header.
// Timestamps count from the earliest stream time of the run: both streams
// share one zero.
//
// Create it with CoCreateInstance(CLSID_WMAsfWriter) once RegisterAsfWriter
// has run.
#pragma once

#include "platform/dshow/Interfaces_Capture.h"
#include "platform/wmf/Interfaces_WM.h"

namespace win {

inline constexpr CLSID CLSID_WMAsfWriter = GUID::Parse("{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}");
inline constexpr IID IID_IConfigAsfWriter = GUID::Parse("{45086030-F7E4-486A-B504-826BB5792A3B}");

struct IConfigAsfWriter : IUnknown {
    WIN_INTERFACE_ID(IConfigAsfWriter, IUnknown)
    // A version-8 system profile by its index among the system profiles.
    virtual HRESULT ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
    virtual HRESULT GetCurrentProfileId(DWORD* pdwProfileId) = 0;
    virtual HRESULT ConfigureFilterUsingProfileGuid(REFGUID guidProfile) = 0;
    virtual HRESULT GetCurrentProfileGuid(GUID* pProfileGuid) = 0;
    // Takes a copy of the profile and makes the input pins of its streams.
    // VFW_E_WRONG_STATE unless stopped with no input connected;
    // NS_E_INVALID_PROFILE for a stream no codec here writes (or two
    // streams of one medium).
    virtual HRESULT ConfigureFilterUsingProfile(IWMProfile* pProfile) = 0;
    virtual HRESULT GetCurrentProfile(IWMProfile** ppProfile) = 0;
    virtual HRESULT SetIndexMode(BOOL bIndexFile) = 0;
    virtual HRESULT GetIndexMode(BOOL* pbIndexFile) = 0;
};

// Enters the "WM ASF Writer" in the filter registry table (merit
// MERIT_DO_NOT_USE: it is created by class), once; later calls do nothing.
// Any thread.
void RegisterAsfWriter();

}  // namespace win
