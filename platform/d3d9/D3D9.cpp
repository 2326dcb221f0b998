/*
 * Implements a small Direct3D 9 in memory: it creates windowed devices and lockable surfaces but
 * draws nothing. Control runs from Direct3DCreate9 through CreateDevice to
 * CreateOffscreenPlainSurface. Each device and surface holds a counted reference to the object
 * that made it, so a surface keeps its device and the Direct3D object alive after the caller has
 * released them. Created objects are handed out with one reference, which the caller must release.
 * A process-wide setting can force the result of CreateDevice.
 */
#include "platform/d3d9/D3D9.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/Monitor.h"
#include "platform/win32/Window.h"

namespace win {
namespace {

// S_OK means nothing is forced. Another value stays in effect for all Direct3D objects until it is
// set again.
std::atomic<HRESULT> g_createDeviceResult{S_OK};

// Both formats take four bytes per pixel, and the size, pitch and offset calculations below rely
// on that; a format of another size cannot simply be added here.
bool IsSurfaceFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// An off-screen plain surface in memory. Thread contract: as the header says.
class Surface9 final : public ComObject<IDirect3DSurface9> {
public:
    Surface9(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
             std::vector<uint8_t> pixels)
        : device_(device), pixels_(std::move(pixels)) {
        desc_.Format = format;
        desc_.Type = D3DRTYPE_SURFACE;
        desc_.Pool = pool;
        desc_.Width = width;
        desc_.Height = height;
    }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = device_.get();
        // The caller gets a reference of its own, separate from the one the surface holds.
        device_->AddRef();
        return S_OK;
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override {
        if (!pDesc) return D3DERR_INVALIDCALL;
        *pDesc = desc_;
        return S_OK;
    }

    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) override {
        if (!pLockedRect) return D3DERR_INVALIDCALL;
        const RECT r =
            pRect ? *pRect : RECT{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
        // Negative edges are ruled out before the casts to UINT. Right and bottom are exclusive:
        // an empty rectangle is refused, while one ending exactly at the surface's edge is
        // accepted.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            static_cast<UINT>(r.right) > desc_.Width || static_cast<UINT>(r.bottom) > desc_.Height)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(mutex_);
        // One lock covers the whole surface, so a second is refused even when the rectangles do
        // not overlap.
        if (locked_) return D3DERR_INVALIDCALL;
        locked_ = true;
        // The pitch is that of the full surface even for a partial rectangle. At width 640 it is
        // 2560 bytes, and a rectangle at left 10, top 2 starts at byte 2 * 2560 + 10 * 4 = 5160.
        const size_t pitch = static_cast<size_t>(desc_.Width) * 4;
        pLockedRect->Pitch = static_cast<INT>(pitch);
        pLockedRect->pBits =
            pixels_.data() + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * 4;
        return S_OK;
    }

    HRESULT UnlockRect() override {
        // The mutex guards the flag, not the pixels. LockRect gives it up on return, so the unlock
        // may come from another thread.
        std::lock_guard lock(mutex_);
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        return S_OK;
    }

private:
    ComPtr<IDirect3DDevice9> device_;
    D3DSURFACE_DESC desc_;
    // Not resized after construction, so the pointer LockRect hands out stays valid as long as the
    // surface lives.
    std::vector<uint8_t> pixels_;
    std::mutex mutex_;
    bool locked_ = false;  // guarded by mutex_
};

// A device on a window. Thread contract: any thread; it holds no mutable state.
class Device9 final : public ComObject<IDirect3DDevice9> {
public:
    explicit Device9(IDirect3D9* d3d) : d3d_(d3d) {}

    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override {
        if (!ppD3D9) return D3DERR_INVALIDCALL;
        *ppD3D9 = d3d_.get();
        d3d_->AddRef();
        return S_OK;
    }

    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
        if (!ppSurface) return D3DERR_INVALIDCALL;
        *ppSurface = nullptr;
        // The output is already null here, so a refused request leaves no stale pointer with the
        // caller. Managed pool and shared handles are not supported.
        if (Width == 0 || Height == 0 || !IsSurfaceFormat(Format) || Pool == D3DPOOL_MANAGED ||
            Pool > D3DPOOL_SCRATCH || pSharedHandle)
            return D3DERR_INVALIDCALL;
        const uint64_t bytes = static_cast<uint64_t>(Width) * Height * 4;
        if (bytes > static_cast<uint64_t>(std::numeric_limits<INT>::max())) return E_OUTOFMEMORY;
        std::vector<uint8_t> pixels;
        try {
            // Pixels start as zero. A 1920 by 1080 surface takes 1920 * 1080 * 4 = 8294400 bytes.
            pixels.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *ppSurface = MakeCom<Surface9>(this, Width, Height, Format, Pool, std::move(pixels)).Detach();
        return S_OK;
    }

private:
    ComPtr<IDirect3D9> d3d_;
};

// The Direct3D object. Thread contract: any thread; it holds no state.
class Direct3D9 final : public ComObject<IDirect3D9> {
public:
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
        if (Adapter != D3DADAPTER_DEFAULT || !pMode) return D3DERR_INVALIDCALL;
        // The size is that of the primary screen at the time of the call; refresh rate and format
        // are fixed answers.
        pMode->Width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        pMode->Height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
        pMode->RefreshRate = 60;
        pMode->Format = D3DFMT_X8R8G8B8;
        return S_OK;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = nullptr;
        // Comes before the argument checks, so a forced result is returned even for arguments that
        // would be refused. It is returned without a device, even if it is a success code other
        // than S_OK.
        if (const HRESULT forced = g_createDeviceResult.load(); forced != S_OK) return forced;
        if (Adapter != D3DADAPTER_DEFAULT || !pp) return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF && DeviceType != D3DDEVTYPE_SW)
            return D3DERR_INVALIDCALL;
        const DWORD vp =
            BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                             D3DCREATE_MIXED_VERTEXPROCESSING);
        // Comparing the masked bits with each single flag demands exactly one of the three: none,
        // or two together, is refused. Other behavior flags are ignored.
        if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            vp != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        if (!pp->Windowed) return D3DERR_NOTAVAILABLE;
        // The device window takes precedence; the focus window serves only when none is given.
        const HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : hFocusWindow;
        if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
        if (pp->BackBufferFormat != D3DFMT_UNKNOWN && !IsSurfaceFormat(pp->BackBufferFormat))
            return D3DERR_INVALIDCALL;
        // The caller's parameters are changed only from here on, after the checks have passed.
        // Zero fields receive the values chosen: with a client area of 800 by 600, a width and
        // height of 0 become 800 and 600, while sizes already set are kept.
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
        RECT client{};
        GetClientRect(window, &client);
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(client.right - client.left);
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
        *ppDevice = MakeCom<Device9>(this).Detach();
        return S_OK;
    }
};

}  // namespace

void SetCreateDeviceResultForTest(HRESULT Result) {
    g_createDeviceResult = Result;
}

IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
    // The top bit of the caller's version is dropped before the comparison, so it does not affect
    // the outcome.
    if ((SDKVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return nullptr;
    try {
        return MakeCom<Direct3D9>().Detach();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace win
