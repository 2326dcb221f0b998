// The interfaces of the Video Mixing Renderer 9 and the class identifiers of
// the two DirectShow video renderers.
//
// The renderer draws into the pixel surface of a window (windowless mode):
// IVMRFilterConfig9 chooses the mode and the number of input streams,
// IVMRWindowlessControl9 places the picture, IVMRMixerControl9 places each
// stream inside the picture, IVMRMixerBitmap9 lays a bitmap over it and
// IVMRDeinterlaceControl9 chooses how interlaced input is deinterlaced.
// Methods are in the platform's slot order; the methods of features we do
// not have (image compositors, ProcAmp) keep their places and answer
// E_NOTIMPL.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"

namespace win {

struct IDirect3DSurface9;  // platform/d3d9/D3D9.h
struct IVMRImageCompositor9;  // custom compositors: not supported
struct VMR9ProcAmpControl;    // ProcAmp: not supported
struct VMR9ProcAmpControlRange;

using FLOAT = float;
using LPGUID = GUID*;
using LPDWORD = DWORD*;
using LPRECT = RECT*;

// ---- Class and interface identifiers ---------------------------------------

inline constexpr CLSID CLSID_VideoRenderer = GUID::Parse("{70E102B0-5556-11CE-97C0-00AA0055595A}");
inline constexpr CLSID CLSID_VideoMixingRenderer9 = GUID::Parse("{51B4ABF3-748F-4E3B-A276-C828330E926A}");

inline constexpr IID IID_IVMRFilterConfig9 = GUID::Parse("{5A804648-4F66-4867-9C43-4F5C822CF1B8}");
inline constexpr IID IID_IVMRWindowlessControl9 = GUID::Parse("{8F537D09-F85E-4414-B23B-502E54C79927}");
inline constexpr IID IID_IVMRMixerControl9 = GUID::Parse("{1A777EAA-47C8-4930-B2C9-8FEE1C1B0F3B}");
inline constexpr IID IID_IVMRMixerBitmap9 = GUID::Parse("{CED175E5-1935-4820-81BD-FF6AD00C9108}");
inline constexpr IID IID_IVMRDeinterlaceControl9 = GUID::Parse("{A215FB8D-13C2-4F7F-993C-003D6271A459}");

// ---- Constants -------------------------------------------------------------

// VMR9Mode: the rendering modes of IVMRFilterConfig9::SetRenderingMode.
inline constexpr DWORD VMR9Mode_Windowed = 0x1;
inline constexpr DWORD VMR9Mode_Windowless = 0x2;
inline constexpr DWORD VMR9Mode_Renderless = 0x4;
inline constexpr DWORD VMR9Mode_Mask = 0x7;

// VMR9AspectRatioMode
inline constexpr DWORD VMR9ARMode_None = 0;
inline constexpr DWORD VMR9ARMode_LetterBox = 1;

// VMR9AlphaBitmapFlags
inline constexpr DWORD VMR9AlphaBitmap_Disable = 0x1;
inline constexpr DWORD VMR9AlphaBitmap_hDC = 0x2;
inline constexpr DWORD VMR9AlphaBitmap_EntireDDS = 0x4;
inline constexpr DWORD VMR9AlphaBitmap_SrcColorKey = 0x8;
inline constexpr DWORD VMR9AlphaBitmap_SrcRect = 0x10;
inline constexpr DWORD VMR9AlphaBitmap_FilterMode = 0x20;

// VMR9MixerPrefs (the filter modes of the alpha bitmap use the same values).
inline constexpr DWORD MixerPref9_NoDecimation = 0x1;
inline constexpr DWORD MixerPref9_DecimateOutput = 0x2;
inline constexpr DWORD MixerPref9_BiLinearFiltering = 0x10;
inline constexpr DWORD MixerPref9_PointFiltering = 0x20;

// VMR9_SampleFormat
inline constexpr DWORD VMR9_SampleReserved = 1;
inline constexpr DWORD VMR9_SampleProgressiveFrame = 2;
inline constexpr DWORD VMR9_SampleFieldInterleavedEvenFirst = 3;
inline constexpr DWORD VMR9_SampleFieldInterleavedOddFirst = 4;
inline constexpr DWORD VMR9_SampleFieldSingleEven = 5;
inline constexpr DWORD VMR9_SampleFieldSingleOdd = 6;

// VMR9DeinterlaceTech: bits of VMR9DeinterlaceCaps::DeinterlaceTechnology.
inline constexpr DWORD DeinterlaceTech9_Unknown = 0;
inline constexpr DWORD DeinterlaceTech9_BOBLineReplicate = 0x1;
inline constexpr DWORD DeinterlaceTech9_BOBVerticalStretch = 0x2;
inline constexpr DWORD DeinterlaceTech9_MedianFiltering = 0x4;
inline constexpr DWORD DeinterlaceTech9_EdgeFiltering = 0x10;
inline constexpr DWORD DeinterlaceTech9_FieldAdaptive = 0x20;
inline constexpr DWORD DeinterlaceTech9_PixelAdaptive = 0x40;
inline constexpr DWORD DeinterlaceTech9_MotionVectorSteered = 0x80;

// VMR9DeinterlacePrefs
inline constexpr DWORD DeinterlacePref9_NextBest = 0x1;
inline constexpr DWORD DeinterlacePref9_BOB = 0x2;
inline constexpr DWORD DeinterlacePref9_Weave = 0x4;
inline constexpr DWORD DeinterlacePref9_Mask = 0x7;

// The stream identifier that addresses every stream of SetDeinterlaceMode.
inline constexpr DWORD VMR9_AllStreams = 0xFFFFFFFF;

// ---- Records ---------------------------------------------------------------

// A rectangle in units of the output picture: (0, 0, 1, 1) is all of it.
struct VMR9NormalizedRect {
    FLOAT left = 0;
    FLOAT top = 0;
    FLOAT right = 0;
    FLOAT bottom = 0;
};
static_assert(sizeof(VMR9NormalizedRect) == 16);

// The bitmap laid over the mixed picture: from a device context
// (VMR9AlphaBitmap_hDC with a DIB section selected) or a Direct3D surface
// (pDDS; an A8R8G8B8 surface keeps its alpha per pixel). Either is copied
// at the call.
struct VMR9AlphaBitmap {
    DWORD dwFlags = 0;
    HDC hdc = nullptr;
    IDirect3DSurface9* pDDS = nullptr;
    RECT rSrc;                 // part of the bitmap, in bitmap pixels
    VMR9NormalizedRect rDest;  // where it goes, in output units
    FLOAT fAlpha = 0;          // 0 transparent .. 1 opaque
    COLORREF clrSrcKey = 0;    // pixels of this colour are transparent
    DWORD dwFilterMode = 0;
};
static_assert(offsetof(VMR9AlphaBitmap, hdc) == 8);
static_assert(offsetof(VMR9AlphaBitmap, rSrc) == 24);
static_assert(offsetof(VMR9AlphaBitmap, rDest) == 40);
static_assert(offsetof(VMR9AlphaBitmap, fAlpha) == 56);
static_assert(sizeof(VMR9AlphaBitmap) == 72);

struct VMR9Frequency {
    DWORD dwNumerator = 0;
    DWORD dwDenominator = 0;
};

// Describes a stream to the deinterlace control.
struct VMR9VideoDesc {
    DWORD dwSize = 0;
    DWORD dwSampleWidth = 0;
    DWORD dwSampleHeight = 0;
    DWORD SampleFormat = 0;  // a VMR9_Sample... value
    DWORD dwFourCC = 0;
    VMR9Frequency InputSampleFreq;
    VMR9Frequency OutputFrameFreq;
};
static_assert(sizeof(VMR9VideoDesc) == 36);

struct VMR9DeinterlaceCaps {
    DWORD dwSize = 0;
    DWORD dwNumPreviousOutputFrames = 0;
    DWORD dwNumForwardRefSamples = 0;
    DWORD dwNumBackwardRefSamples = 0;
    DWORD DeinterlaceTechnology = 0;  // DeinterlaceTech9_... bits
};
static_assert(sizeof(VMR9DeinterlaceCaps) == 20);

// ---- Interfaces ------------------------------------------------------------

struct IVMRFilterConfig9 : IUnknown {
    WIN_INTERFACE_ID(IVMRFilterConfig9, IUnknown)
    virtual HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
    virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;
};

struct IVMRWindowlessControl9 : IUnknown {
    WIN_INTERFACE_ID(IVMRWindowlessControl9, IUnknown)
    virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    // A null source is the whole frame; a null destination keeps the current one.
    virtual HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) = 0;
    virtual HRESULT GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
    virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    // A packed DIB (BITMAPINFOHEADER then 32-bit pixels) in task memory the
    // caller frees with CoTaskMemFree.
    virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
    virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
    virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;
};

struct IVMRMixerControl9 : IUnknown {
    WIN_INTERFACE_ID(IVMRMixerControl9, IUnknown)
    virtual HRESULT SetAlpha(DWORD dwStreamID, FLOAT Alpha) = 0;
    virtual HRESULT GetAlpha(DWORD dwStreamID, FLOAT* pAlpha) = 0;
    virtual HRESULT SetZOrder(DWORD dwStreamID, DWORD dwZ) = 0;
    virtual HRESULT GetZOrder(DWORD dwStreamID, DWORD* pZ) = 0;
    // left > right mirrors the stream left-right, top > bottom top-bottom.
    virtual HRESULT SetOutputRect(DWORD dwStreamID, const VMR9NormalizedRect* pRect) = 0;
    virtual HRESULT GetOutputRect(DWORD dwStreamID, VMR9NormalizedRect* pRect) = 0;
    virtual HRESULT SetBackgroundClr(COLORREF ClrBkg) = 0;
    virtual HRESULT GetBackgroundClr(COLORREF* lpClrBkg) = 0;
    virtual HRESULT SetMixingPrefs(DWORD dwMixerPrefs) = 0;
    virtual HRESULT GetMixingPrefs(DWORD* pdwMixerPrefs) = 0;
    virtual HRESULT SetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) = 0;
    virtual HRESULT GetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) = 0;
    virtual HRESULT GetProcAmpControlRange(DWORD dwStreamID, VMR9ProcAmpControlRange* lpClrControl) = 0;
};

struct IVMRMixerBitmap9 : IUnknown {
    WIN_INTERFACE_ID(IVMRMixerBitmap9, IUnknown)
    // The bitmap of the device context is copied at the call.
    virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) = 0;
    virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) = 0;
    virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) = 0;
};

struct IVMRDeinterlaceControl9 : IUnknown {
    WIN_INTERFACE_ID(IVMRDeinterlaceControl9, IUnknown)
    // Null lpDeinterlaceModes: the count only. Otherwise *lpdwNumDeinterlaceModes
    // is the room in the array on entry and the number written on return.
    virtual HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc* lpVideoDescription,
                                                LPDWORD lpdwNumDeinterlaceModes,
                                                LPGUID lpDeinterlaceModes) = 0;
    virtual HRESULT GetDeinterlaceModeCaps(LPGUID lpDeinterlaceMode, VMR9VideoDesc* lpVideoDescription,
                                           VMR9DeinterlaceCaps* lpDeinterlaceCaps) = 0;
    virtual HRESULT GetDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) = 0;
    virtual HRESULT SetDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) = 0;
    virtual HRESULT GetDeinterlacePrefs(LPDWORD lpdwDeinterlacePrefs) = 0;
    virtual HRESULT SetDeinterlacePrefs(DWORD dwDeinterlacePrefs) = 0;
    virtual HRESULT GetActualDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) = 0;
};

}  // namespace win
