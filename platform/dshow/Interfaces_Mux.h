// The interfaces of multiplexers and encoders of the recording chains: the
// AVI multiplexer's master stream and compatibility index (IConfigAviMux),
// its interleaving (IConfigInterleaving), and the DV video encoder's format
// (IDVEnc), with their constants. Published values.
//
// Thread contract: every method is called by the graph's thread while the
// filter is stopped (the settings take effect at the next run).
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr IID IID_IConfigAviMux = GUID::Parse("{5ACD6AA0-F482-11CE-8B67-00AA00A3F1A6}");
inline constexpr IID IID_IConfigInterleaving = GUID::Parse("{BEE3D220-157B-11D0-BD23-00A0C911CE86}");
inline constexpr IID IID_IDVEnc = GUID::Parse("{D18E17A0-AACB-11D0-AFB0-00AA00B67A42}");

// ---- AVI multiplexer ---------------------------------------------------------

struct IConfigAviMux : IUnknown {
    WIN_INTERFACE_ID(IConfigAviMux, IUnknown)
    // The stream (0-based among the connected inputs) whose duration the
    // others follow; -1 for none.
    virtual HRESULT SetMasterStream(LONG iStream) = 0;
    virtual HRESULT GetMasterStream(LONG* pStream) = 0;
    // TRUE: an AVI 1.0 index (idx1) is written beside the OpenDML indexes.
    virtual HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(BOOL* pfOldIndex) = 0;
};

enum InterleavingMode : int32_t {
    INTERLEAVE_NONE = 0,
    INTERLEAVE_CAPTURE = 1,
    INTERLEAVE_FULL = 2,
    INTERLEAVE_NONE_BUFFERED = 3,
};

struct IConfigInterleaving : IUnknown {
    WIN_INTERFACE_ID(IConfigInterleaving, IUnknown)
    virtual HRESULT put_Mode(InterleavingMode mode) = 0;
    virtual HRESULT get_Mode(InterleavingMode* pMode) = 0;
    // The interleaving period and the audio preroll, in 100 ns units; either
    // pointer may be null to keep that value.
    virtual HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) = 0;
    virtual HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) = 0;
};

// ---- DV video encoder --------------------------------------------------------

inline constexpr int DVENCODERVIDEOFORMAT_NTSC = 2000;
inline constexpr int DVENCODERVIDEOFORMAT_PAL = 2001;
inline constexpr int DVENCODERFORMAT_DVSD = 2007;
inline constexpr int DVENCODERFORMAT_DVHD = 2008;
inline constexpr int DVENCODERFORMAT_DVSL = 2009;
inline constexpr int DVENCODERRESOLUTION_720x480 = 2012;
inline constexpr int DVENCODERRESOLUTION_360x240 = 2013;
inline constexpr int DVENCODERRESOLUTION_180x120 = 2014;
inline constexpr int DVENCODERRESOLUTION_88x60 = 2015;

struct IDVEnc : IUnknown {
    WIN_INTERFACE_ID(IDVEnc, IUnknown)
    // fDVInfo TRUE: *sDVInfo is filled with the stream's DVINFO.
    virtual HRESULT get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                          DVINFO* sDVInfo) = 0;
    virtual HRESULT put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                          DVINFO* sDVInfo) = 0;
};

}  // namespace win
