// Direct3D 9 as far as overlays need it: the Direct3D object, a device on a
// window, and off-screen plain surfaces of 32-bit pixels held in memory.
//
// The one adapter is the primary virtual screen: its display mode is that
// screen's size at 60 Hz in D3DFMT_X8R8G8B8. A device draws nothing; it makes
// surfaces. A surface holds Width x Height pixels of 4 bytes (blue, green,
// red, alpha or unused), rows Width x 4 bytes apart, all zero when made; a
// lock hands out a rectangle of them, and one lock at a time is allowed.
//
// Thread contract: any thread. A surface's lock state is guarded by its
// mutex; its pixels may be read by another thread (a renderer) while no
// lock for writing is held, as on the platform.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"

namespace win {

// The SDK version Direct3DCreate9 expects; the top bit asks for the debug
// runtime, which is the same here.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
};
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };

inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;

inline constexpr DWORD D3DLOCK_READONLY = 0x00000010;
inline constexpr DWORD D3DLOCK_DISCARD = 0x00002000;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x00000800;

inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeHResult(0x8876086A);
inline constexpr HRESULT D3DERR_INVALIDCALL = MakeHResult(0x8876086C);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeHResult(0x8876017C);

struct D3DDISPLAYMODE {
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = static_cast<D3DSWAPEFFECT>(0);
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = FALSE;
    BOOL EnableAutoDepthStencil = FALSE;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DLOCKED_RECT {
    INT Pitch = 0;
    void* pBits = nullptr;
};

struct IDirect3DDevice9;
struct IDirect3DSurface9;

inline constexpr IID IID_IDirect3D9 = GUID::Parse("{81BDCBCA-64D4-426D-AE8D-AD0147F4275C}");
struct IDirect3D9 : IUnknown {
    WIN_INTERFACE_ID(IDirect3D9, IUnknown)
    virtual UINT GetAdapterCount() = 0;
    // D3DERR_INVALIDCALL for another adapter or a null mode.
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    // A windowed device on hDeviceWindow (or the focus window when that is
    // null). D3DERR_INVALIDCALL for a bad adapter, device type, window,
    // vertex-processing choice or back-buffer format; D3DERR_NOTAVAILABLE for
    // full screen. Zero back-buffer sizes are filled from the window's client
    // area and an unknown back-buffer format from the display mode.
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice9** ppReturnedDeviceInterface) = 0;
};

inline constexpr IID IID_IDirect3DDevice9 = GUID::Parse("{D0223B96-BF7A-43FD-92BD-A43B0D82B9EB}");
struct IDirect3DDevice9 : IUnknown {
    WIN_INTERFACE_ID(IDirect3DDevice9, IUnknown)
    virtual HRESULT GetDirect3D(IDirect3D9** ppD3D9) = 0;
    // A surface of D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8 in any pool but
    // D3DPOOL_MANAGED, with no shared handle; D3DERR_INVALIDCALL otherwise,
    // E_OUTOFMEMORY when it does not fit in memory.
    virtual HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) = 0;
};

inline constexpr IID IID_IDirect3DResource9 = GUID::Parse("{05EEC05D-8F7D-4362-B999-D1BAF357C704}");
struct IDirect3DResource9 : IUnknown {
    WIN_INTERFACE_ID(IDirect3DResource9, IUnknown)
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

inline constexpr IID IID_IDirect3DSurface9 = GUID::Parse("{0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B}");
struct IDirect3DSurface9 : IDirect3DResource9 {
    WIN_INTERFACE_ID(IDirect3DSurface9, IDirect3DResource9)
    virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
    // Locks the rectangle (the whole surface for null): pBits is its top-left
    // pixel, Pitch the bytes between rows. D3DERR_INVALIDCALL for a null
    // record, an empty rectangle or one outside the surface, or a surface
    // already locked.
    virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    // D3DERR_INVALIDCALL when the surface is not locked.
    virtual HRESULT UnlockRect() = 0;
};

// The Direct3D object with one reference, or null for another SDK version.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

// From now on CreateDevice answers Result and makes no device (S_OK: as
// usual again), as a machine without a usable adapter does. For tests.
void SetCreateDeviceResultForTest(HRESULT Result);

}  // namespace win
