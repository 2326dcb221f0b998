// The interfaces of the Enhanced Video Renderer: the filter's own
// configuration (IMFVideoRenderer, IEVRFilterConfig), the service lookup
// (IMFGetService) and the services behind it: the presenter's display control
// (MR_VIDEO_RENDER_SERVICE) and the mixer's stream control and bitmap
// (MR_VIDEO_MIXER_SERVICE).
//
// Methods are in the platform's slot order. Custom mixers and presenters are
// not supported: they are opaque here and only null is accepted for them.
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
struct IMFTransform;       // a custom mixer: opaque, only null is accepted
struct IMFVideoPresenter;  // a custom presenter: opaque, only null is accepted

// ---- Class, service and interface identifiers ------------------------------

inline constexpr CLSID CLSID_EnhancedVideoRenderer = GUID::Parse("{FA10746C-9B63-4B6C-BC49-FC300EA5F256}");

inline constexpr GUID MR_VIDEO_RENDER_SERVICE = GUID::Parse("{1092A86C-AB1A-459A-A336-831FBC4D11FF}");
inline constexpr GUID MR_VIDEO_MIXER_SERVICE = GUID::Parse("{073CD2FC-6CF4-40B7-8859-E89552C841F8}");

inline constexpr IID IID_IMFGetService = GUID::Parse("{FA993888-4383-415A-A930-DD472A8CF6F7}");
inline constexpr IID IID_IMFVideoRenderer = GUID::Parse("{DFDFD197-A9CA-43D8-B341-6AF3503792CD}");
inline constexpr IID IID_IEVRFilterConfig = GUID::Parse("{83E91E85-82C1-4EA7-801D-85DC50B75086}");
inline constexpr IID IID_IMFVideoDisplayControl = GUID::Parse("{A490B1E4-AB84-4D31-A1B2-181E03B1077A}");
inline constexpr IID IID_IMFVideoMixerControl = GUID::Parse("{A5C6C53F-C202-4AA5-9695-175BA8C508A5}");
inline constexpr IID IID_IMFVideoMixerBitmap = GUID::Parse("{814C7B20-0FDB-4EEC-AF8F-F957C8F69EDC}");

// GetService for a service the object does not have.
inline constexpr HRESULT MF_E_UNSUPPORTED_SERVICE = static_cast<HRESULT>(0xC00D36BAu);

// ---- Constants -------------------------------------------------------------

// MFVideoAspectRatioMode
inline constexpr DWORD MFVideoARMode_None = 0x0;
inline constexpr DWORD MFVideoARMode_PreservePicture = 0x1;
inline constexpr DWORD MFVideoARMode_PreservePixel = 0x2;
inline constexpr DWORD MFVideoARMode_NonLinearStretch = 0x4;
inline constexpr DWORD MFVideoARMode_Mask = 0x7;

// MFVideoAlphaBitmapFlags
inline constexpr DWORD MFVideoAlphaBitmap_EntireDDS = 0x1;
inline constexpr DWORD MFVideoAlphaBitmap_SrcColorKey = 0x2;
inline constexpr DWORD MFVideoAlphaBitmap_SrcRect = 0x4;
inline constexpr DWORD MFVideoAlphaBitmap_DestRect = 0x8;
inline constexpr DWORD MFVideoAlphaBitmap_FilterMode = 0x10;
inline constexpr DWORD MFVideoAlphaBitmap_Alpha = 0x20;
inline constexpr DWORD MFVideoAlphaBitmap_BitMask = 0x3F;

// ---- Records ---------------------------------------------------------------

// A rectangle in units of the picture: (0, 0, 1, 1) is all of it.
struct MFVideoNormalizedRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
static_assert(sizeof(MFVideoNormalizedRect) == 16);

struct MFVideoAlphaBitmapParams {
    DWORD dwFlags = 0;              // MFVideoAlphaBitmap_... bits: which fields count
    COLORREF clrSrcKey = 0;         // pixels of this colour are transparent
    RECT rcSrc;                     // part of the bitmap, in bitmap pixels
    MFVideoNormalizedRect nrcDest;  // where it goes, in picture units
    float fAlpha = 0;               // 0 transparent .. 1 opaque
    DWORD dwFilterMode = 0;
};
static_assert(sizeof(MFVideoAlphaBitmapParams) == 48);

// The bitmap laid over the mixed picture: from a device context
// (GetBitmapFromDC TRUE, a DIB section selected into hdc) or a Direct3D
// surface (pDDS; an A8R8G8B8 surface keeps its alpha per pixel). Either is
// copied at the call.
struct MFVideoAlphaBitmap {
    BOOL GetBitmapFromDC = FALSE;
    union {
        HDC hdc;
        IDirect3DSurface9* pDDS;
    } bitmap = {nullptr};
    MFVideoAlphaBitmapParams params;
};
static_assert(offsetof(MFVideoAlphaBitmap, bitmap) == 8);
static_assert(offsetof(MFVideoAlphaBitmap, params) == 16);
static_assert(sizeof(MFVideoAlphaBitmap) == 64);

// ---- Interfaces ------------------------------------------------------------

struct IMFGetService : IUnknown {
    WIN_INTERFACE_ID(IMFGetService, IUnknown)
    virtual HRESULT GetService(const GUID& guidService, REFIID riid, LPVOID* ppvObject) = 0;
};

struct IMFVideoRenderer : IUnknown {
    WIN_INTERFACE_ID(IMFVideoRenderer, IUnknown)
    // Null for either keeps the renderer's own mixer or presenter.
    virtual HRESULT InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter) = 0;
};

struct IEVRFilterConfig : IUnknown {
    WIN_INTERFACE_ID(IEVRFilterConfig, IUnknown)
    virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
};

struct IMFVideoDisplayControl : IUnknown {
    WIN_INTERFACE_ID(IMFVideoDisplayControl, IUnknown)
    virtual HRESULT GetNativeVideoSize(SIZE* pszVideo, SIZE* pszARVideo) = 0;
    virtual HRESULT GetIdealVideoSize(SIZE* pszMin, SIZE* pszMax) = 0;
    // A null source keeps the current one (initially the whole frame); a
    // null destination keeps the current one.
    virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect* pnrcSource, const RECT* prcDest) = 0;
    virtual HRESULT GetVideoPosition(MFVideoNormalizedRect* pnrcSource, RECT* prcDest) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD dwAspectRatioMode) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* pdwAspectRatioMode) = 0;
    virtual HRESULT SetVideoWindow(HWND hwndVideo) = 0;
    virtual HRESULT GetVideoWindow(HWND* phwndVideo) = 0;
    virtual HRESULT RepaintVideo() = 0;
    // *pDib: 32-bit pixels, bottom-up, in task memory the caller frees with
    // CoTaskMemFree; pBih->biSize must be set by the caller.
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib,
                                    LONGLONG* pTimeStamp) = 0;
    virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
    virtual HRESULT GetBorderColor(COLORREF* pClr) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
    virtual HRESULT SetFullscreen(BOOL fFullscreen) = 0;
    virtual HRESULT GetFullscreen(BOOL* pfFullscreen) = 0;
};

struct IMFVideoMixerControl : IUnknown {
    WIN_INTERFACE_ID(IMFVideoMixerControl, IUnknown)
    virtual HRESULT SetStreamZOrder(DWORD dwStreamID, DWORD dwZ) = 0;
    virtual HRESULT GetStreamZOrder(DWORD dwStreamID, DWORD* pdwZ) = 0;
    virtual HRESULT SetStreamOutputRect(DWORD dwStreamID, const MFVideoNormalizedRect* pnrcOutput) = 0;
    virtual HRESULT GetStreamOutputRect(DWORD dwStreamID, MFVideoNormalizedRect* pnrcOutput) = 0;
};

struct IMFVideoMixerBitmap : IUnknown {
    WIN_INTERFACE_ID(IMFVideoMixerBitmap, IUnknown)
    // The bitmap of the device context is copied at the call.
    virtual HRESULT SetAlphaBitmap(const MFVideoAlphaBitmap* pBmpParms) = 0;
    virtual HRESULT ClearAlphaBitmap() = 0;
    virtual HRESULT UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* pBmpParms) = 0;
    virtual HRESULT GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* pBmpParms) = 0;
};

}  // namespace win
