/*
 * Exercises the Direct3D 9 objects: creation by SDK version, the adapter's display mode, windowed
 * devices and offscreen surfaces in memory. The fixture gives each case a window and a Direct3D
 * object, and MakeDevice puts a device on them for the surface cases. Refusals are checked from
 * tables that pair a set of parameters with the expected result, along with what the call leaves
 * in its output pointer.
 */
#include "platform/d3d9/D3D9.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/Monitor.h"
#include "platform/win32/Window.h"

namespace win {
namespace {

// A window of the test's thread for devices to sit on.
class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the class is registered once per process although SetUp runs for each case;
        // registering the same name again would fail.
        static const bool registered = [] {
            WNDCLASSEXW wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"PixhaulD3D9TestWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd_ = CreateWindowExW(0, u"PixhaulD3D9TestWindow", u"", WS_OVERLAPPED, 0, 0, 64, 48, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // Attach takes over the reference the call returns without adding one. The version is
        // accepted with its top bit set as well as plain, which the first case tries.
        d3d_.Attach(Direct3DCreate9(0x80000000u | D3D_SDK_VERSION));
        ASSERT_TRUE(d3d_);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so the window may not exist.
        if (hwnd_) DestroyWindow(hwnd_);
        // Screens that a case installed must not carry over into the next one.
        InstallVirtualScreens({});
    }

    ComPtr<IDirect3DDevice9> MakeDevice() {
        D3DPRESENT_PARAMETERS pp;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd_;
        ComPtr<IDirect3DDevice9> device;
        // ASSERT macros need a function returning void, so a failure is only recorded here and
        // callers must check the returned pointer before using it.
        EXPECT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.put()),
                  S_OK);
        return device;
    }

    HWND hwnd_ = nullptr;
    ComPtr<IDirect3D9> d3d_;
};

TEST_F(D3D9Test, CreatesOnlyForItsSdkVersion) {
    ComPtr<IDirect3D9> plain;
    plain.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    EXPECT_TRUE(plain);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    ComPtr<IDirect3D9> asked;
    EXPECT_EQ(plain->QueryInterface(IID_PPV_ARGS(asked.put())), S_OK);
}

TEST_F(D3D9Test, TheDisplayModeIsThePrimaryScreens) {
    // The primary screen is listed second on purpose: taking the first entry would give 800 x 600
    // instead of 1280 x 720.
    InstallVirtualScreens(
        {VirtualScreen{RECT{-800, 0, 0, 600}, false}, VirtualScreen{RECT{0, 0, 1280, 720}, true}});
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), S_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 720u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d_->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, CreateDeviceTakesAWindowedDeviceOnAWindowOnly) {
    struct Case {
        const char* name;
        UINT adapter;
        D3DDEVTYPE type;
        DWORD behaviour;
        BOOL windowed;
        bool window;
        D3DFORMAT format;
        HRESULT expected;
    };
    // Exactly one kind of vertex processing must be asked for; the table has a case with none and
    // one with two.
    const DWORD sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const Case cases[] = {
        {"windowed", 0, D3DDEVTYPE_HAL, sw, TRUE, true, D3DFMT_X8R8G8B8, S_OK},
        {"unknown back buffer", 0, D3DDEVTYPE_HAL, sw, TRUE, true, D3DFMT_UNKNOWN, S_OK},
        {"second adapter", 1, D3DDEVTYPE_HAL, sw, TRUE, true, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
        {"no vertex processing", 0, D3DDEVTYPE_HAL, 0, TRUE, true, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
        {"two vertex processings", 0, D3DDEVTYPE_HAL, sw | D3DCREATE_HARDWARE_VERTEXPROCESSING, TRUE, true,
         D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
        {"no window", 0, D3DDEVTYPE_HAL, sw, TRUE, false, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
        {"full screen", 0, D3DDEVTYPE_HAL, sw, FALSE, true, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {"16-bit back buffer", 0, D3DDEVTYPE_HAL, sw, TRUE, true, D3DFMT_R5G6B5, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DPRESENT_PARAMETERS pp;
        pp.Windowed = c.windowed;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = c.format;
        pp.hDeviceWindow = c.window ? hwnd_ : nullptr;
        // The starting value is never dereferenced. It is only non-null, so that a refused call
        // can be seen to have cleared the pointer.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(this);  // must be set
        EXPECT_EQ(d3d_->CreateDevice(c.adapter, c.type, nullptr, c.behaviour, &pp, &device), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(device, nullptr);
            // Creation writes its choices back into pp: an unknown format becomes X8R8G8B8, and
            // the width, which no case sets, becomes that of the window's client area.
            EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
            RECT client{};
            GetClientRect(hwnd_, &client);
            EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(client.right));
            // device is a raw pointer here, so its reference has to be given back by hand.
            device->Release();
        } else {
            EXPECT_EQ(device, nullptr);
        }
    }
}

TEST_F(D3D9Test, OffscreenSurfacesAreZeroedMemoryLockedOneAtATime) {
    ComPtr<IDirect3DDevice9> device = MakeDevice();
    ASSERT_TRUE(device);
    ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(5, 3, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface.put(), nullptr),
        S_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(surface->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 5u);
    EXPECT_EQ(desc.Height, 3u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(surface->GetType(), D3DRTYPE_SURFACE);

    D3DLOCKED_RECT whole;
    ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), S_OK);
    // Five pixels of 4 bytes make a pitch of 20, and three rows make the 60 bytes checked below.
    EXPECT_EQ(whole.Pitch, 20);
    auto* bits = static_cast<uint8_t*>(whole.pBits);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(bits[i], 0) << i;
    D3DLOCKED_RECT again;
    // A second lock is refused while the first is open, and in the same way a second unlock finds
    // nothing to release.
    EXPECT_EQ(surface->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
    // This is byte 52. The partial lock below starts at the same pixel, so it must find the mark
    // in its first byte.
    bits[2 * 20 + 3 * 4] = 0xAB;  // pixel (3, 2)
    ASSERT_EQ(surface->UnlockRect(), S_OK);
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);

    // A rectangle starts at its top-left pixel; the pitch stays the surface's.
    const RECT part{3, 2, 5, 3};
    ASSERT_EQ(surface->LockRect(&again, &part, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(again.Pitch, 20);
    EXPECT_EQ(static_cast<uint8_t*>(again.pBits)[0], 0xAB);
    surface->UnlockRect();
    // In turn: right edge 6 past the width of 5, a negative left edge, an empty rectangle, and
    // bottom edge 4 past the height of 3.
    for (RECT bad : {RECT{0, 0, 6, 1}, RECT{-1, 0, 1, 1}, RECT{2, 2, 2, 3}, RECT{0, 2, 1, 4}})
        EXPECT_EQ(surface->LockRect(&again, &bad, 0), D3DERR_INVALIDCALL);

    // The surface keeps its device.
    IDirect3DDevice9* raw = device.get();
    device.Reset();
    ComPtr<IDirect3DDevice9> owner;
    ASSERT_EQ(surface->GetDevice(owner.put()), S_OK);
    EXPECT_EQ(owner.get(), raw);
}

TEST_F(D3D9Test, OffscreenSurfacesRefuseOtherFormatsPoolsAndSizes) {
    ComPtr<IDirect3DDevice9> device = MakeDevice();
    ASSERT_TRUE(device);
    HANDLE shared = nullptr;
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        D3DPOOL pool;
        HANDLE* shared;
        HRESULT expected;
    };
    // The last size is 65536 x 65536 x 4 bytes, or 16 GiB. Even its pixel count overflows 32 bits,
    // so a size worked out in that width would wrap to 0 and look small. The shared case is
    // refused for passing a handle's address, although the handle itself is null.
    for (const Case& c :
         {Case{4, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, nullptr, S_OK},
          Case{4, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, nullptr, D3DERR_INVALIDCALL},
          Case{4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, D3DERR_INVALIDCALL},
          Case{4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shared, D3DERR_INVALIDCALL},
          Case{0, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, nullptr, D3DERR_INVALIDCALL},
          Case{0x10000, 0x10000, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, nullptr, E_OUTOFMEMORY}}) {
        ComPtr<IDirect3DSurface9> surface;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(c.width, c.height, c.format, c.pool, surface.put(), c.shared),
            c.expected)
            << c.width << "x" << c.height << " format " << c.format << " pool " << c.pool;
        EXPECT_EQ(static_cast<bool>(surface), c.expected == S_OK);
    }
}

}  // namespace
}  // namespace win
