// What the tests of the three video renderers share: colour-block frames in
// the formats the renderers take, windows to draw into, running frames
// through a real graph on the manual clock, and reading the pixels back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/dshow/stock/VideoPresenter.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Window.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win::render_test {

using stock_test::Bytes;
using stock_test::Chunk;
using stock_test::ScriptSource;
using stock_test::TestGraph;

// Pixel values as ReadWindowSurface gives them (0x00RRGGBB).
inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kGreen = 0x00FF00;
inline constexpr uint32_t kBlue = 0x0000FF;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kYellow = 0xFFFF00;
inline constexpr uint32_t kMagenta = 0xFF00FF;
inline constexpr uint32_t kGrey = 0x808080;

// The test picture: four blocks, red top left, green top right, blue bottom
// left, white bottom right.
inline uint32_t Quadrant(LONG x, LONG y, LONG w, LONG h) {
    const bool right = x >= w / 2;
    const bool bottom = y >= h / 2;
    if (!bottom) return right ? kGreen : kRed;
    return right ? kWhite : kBlue;
}

using Picture = std::function<uint32_t(LONG x, LONG y, LONG w, LONG h)>;

enum class Layout { Rgb32BottomUp, Rgb32TopDown, Rgb24BottomUp, Yuy2 };

inline const char* LayoutName(Layout l) {
    switch (l) {
        case Layout::Rgb32BottomUp:
            return "Rgb32BottomUp";
        case Layout::Rgb32TopDown:
            return "Rgb32TopDown";
        case Layout::Rgb24BottomUp:
            return "Rgb24BottomUp";
        case Layout::Yuy2:
            return "Yuy2";
    }
    return "?";
}

inline AmMediaType TypeOf(Layout l, LONG w, LONG h) {
    switch (l) {
        case Layout::Rgb32BottomUp:
            return MakeVideoInfoType(MEDIASUBTYPE_RGB32, w, h, 32, stock_test::kFrame);
        case Layout::Rgb32TopDown:
            return MakeVideoInfoType(MEDIASUBTYPE_RGB32, w, -h, 32, stock_test::kFrame);
        case Layout::Rgb24BottomUp:
            return MakeVideoInfoType(MEDIASUBTYPE_RGB24, w, h, 24, stock_test::kFrame);
        case Layout::Yuy2:
            return MakeVideoInfoType(MEDIASUBTYPE_YUY2, w, h, 16, stock_test::kFrame);
    }
    return {};
}

inline uint8_t Clamp255(double v) {
    return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// One frame of the picture in the layout (w even for YUY2).
inline Bytes FrameOf(Layout l, LONG w, LONG h, const Picture& picture = Quadrant) {
    const bool rgb24 = l == Layout::Rgb24BottomUp;
    const LONG stride = l == Layout::Yuy2 ? w * 2 : (rgb24 ? ((w * 3 + 3) / 4) * 4 : w * 4);
    Bytes bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
    for (LONG y = 0; y < h; ++y) {
        const LONG memoryRow = (l == Layout::Rgb32TopDown || l == Layout::Yuy2) ? y : h - 1 - y;
        BYTE* row = bytes.data() + static_cast<std::size_t>(memoryRow) * static_cast<std::size_t>(stride);
        for (LONG x = 0; x < w; ++x) {
            const uint32_t c = picture(x, y, w, h);
            const double r = (c >> 16) & 0xFF;
            const double g = (c >> 8) & 0xFF;
            const double b = c & 0xFF;
            if (l == Layout::Yuy2) {
                row[x * 2] = Clamp255(16 + 0.257 * r + 0.504 * g + 0.098 * b);
                if (x % 2 == 0) {
                    row[x * 2 + 1] = Clamp255(128 - 0.148 * r - 0.291 * g + 0.439 * b);  // U
                    row[x * 2 + 3] = Clamp255(128 + 0.439 * r - 0.368 * g - 0.071 * b);  // V
                }
                continue;
            }
            BYTE* p = row + x * (rgb24 ? 3 : 4);
            p[0] = static_cast<BYTE>(b);
            p[1] = static_cast<BYTE>(g);
            p[2] = static_cast<BYTE>(r);
        }
    }
    return bytes;
}

// A FORMAT_VideoInfo2 RGB32 (bottom-up) type, interlaced or not.
inline AmMediaType Rgb32Info2(LONG w, LONG h, DWORD interlaceFlags) {
    VIDEOINFOHEADER2 v;
    v.AvgTimePerFrame = stock_test::kFrame;
    v.dwInterlaceFlags = interlaceFlags;
    v.dwPictAspectRatioX = static_cast<DWORD>(w);
    v.dwPictAspectRatioY = static_cast<DWORD>(h);
    v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v.bmiHeader.biWidth = w;
    v.bmiHeader.biHeight = h;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 32;
    v.bmiHeader.biCompression = BI_RGB;
    v.bmiHeader.biSizeImage = static_cast<DWORD>(w * h * 4);
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.formattype = FORMAT_VideoInfo2;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = w * h * 4;
    mt.SetFormat(&v, sizeof v);
    return mt;
}

// A top-level window of a plain class, destroyed with the object.
// Thread contract: the test's thread.
class TestWindow {
public:
    TestWindow(LONG w, LONG h) {
        static const bool registered = [] {
            WNDCLASSEXW wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"PixhaulRenderTestWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd_ = CreateWindowExW(0, u"PixhaulRenderTestWindow", u"test", WS_OVERLAPPED | WS_VISIBLE, 0, 0, w,
                                h, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestWindow() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

inline SurfaceImage Pixels(HWND hwnd) {
    SurfaceImage image;
    EXPECT_TRUE(ReadWindowSurface(hwnd, image));
    return image;
}

inline uint32_t At(const SurfaceImage& image, LONG x, LONG y) {
    if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return 0xDEADBEEF;
    return image.At(x, y) & 0x00FFFFFF;
}

// Whether each channel of two pixels differs by at most `tolerance`.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// A point of the window and the colour expected there.
struct Probe {
    LONG x;
    LONG y;
    uint32_t color;
};

inline void ExpectProbes(HWND hwnd, const std::vector<Probe>& probes, int tolerance = 0) {
    const SurfaceImage image = Pixels(hwnd);
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(At(image, p.x, p.y), p.color, tolerance))
            << "at (" << p.x << ", " << p.y << "): " << Hex(At(image, p.x, p.y)) << ", expected "
            << Hex(p.color);
}

// Waits until a pixel of the window shows the colour: for drawing that is
// not tied to the clock (the extra inputs of the mixing renderers).
inline bool WaitForPixel(HWND hwnd, LONG x, LONG y, uint32_t color) {
    const auto deadline = std::chrono::steady_clock::now() + stock_test::kPatience;
    SurfaceImage image;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadWindowSurface(hwnd, image) && At(image, x, y) == color) return true;
        std::this_thread::yield();
    }
    return false;
}

// Fills the whole client area of a window with one colour (COLORREF).
inline void FillWindow(HWND hwnd, COLORREF color) {
    RECT r;
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

// A memory DC holding a 32-bit DIB section of the given pixels (top-down
// rows of 0x00RRGGBB), as an application prepares an alpha bitmap.
// Thread contract: the test's thread.
class BitmapDC {
public:
    BitmapDC(LONG w, LONG h, const std::vector<uint32_t>& pixels) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bits != nullptr) std::memcpy(bits, pixels.data(), pixels.size() * 4);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~BitmapDC() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;

    HDC get() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The halfway blend of two pixels.
// Writes w x h pixels (0xAARRGGBB, top row first) into the surface.
inline void SetSurfacePixels(IDirect3DSurface9* surface, const std::vector<uint32_t>& pixels) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, 0))) return;
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    pixels.data() + static_cast<std::size_t>(y) * desc.Width, desc.Width * 4);
    surface->UnlockRect();
}

// An off-screen A8R8G8B8 surface of w x h pixels (0xAARRGGBB, top row first).
inline ComPtr<IDirect3DSurface9> SurfaceOf(UINT w, UINT h, const std::vector<uint32_t>& pixels) {
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    TestWindow window{16, 16};
    D3DPRESENT_PARAMETERS pp;
    pp.Windowed = TRUE;
    pp.hDeviceWindow = window.get();
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DSurface9> surface;
    if (!d3d ||
        FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &pp, device.put())) ||
        FAILED(device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface.put(), nullptr)))
        return nullptr;
    SetSurfacePixels(surface.get(), pixels);
    return surface;
}

inline uint32_t Half(uint32_t a, uint32_t b) {
    uint32_t v = 0;
    for (int shift = 0; shift < 24; shift += 8)
        v |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return v;
}

// A source of the frames (sent as fast as the renderer takes them, with no
// times, so the renderer draws each as soon as the graph runs).
inline ComPtr<ScriptSource> SourceOf(const AmMediaType& type, const std::vector<Bytes>& frames) {
    std::vector<Chunk> chunks;
    for (const Bytes& f : frames)
        chunks.push_back(Chunk{f, std::nullopt});
    return MakeCom<ScriptSource>(type, chunks);
}

// Connects the sources to the renderer's inputs (named) and runs the graph on
// the manual clock until every stream has ended. Any failure fails the test.
struct Feed {
    AmMediaType type;
    std::vector<Bytes> frames;
    const char16_t* pin;
};

inline void RunFeeds(TestGraph& graph, IBaseFilter* renderer, const std::vector<Feed>& feeds) {
    graph.UseManualClock();
    ASSERT_EQ(graph.Add(renderer, u"Renderer"), S_OK);
    int n = 0;
    for (const Feed& feed : feeds) {
        ComPtr<ScriptSource> source = SourceOf(feed.type, feed.frames);
        const std::u16string name = u"Source" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        ASSERT_EQ(graph.Add(source.get(), name.c_str()), S_OK);
        ASSERT_EQ(graph.Connect(source.get(), u"Out", renderer, feed.pin), S_OK);
    }
    ASSERT_EQ(graph.RunToCompletion(), EC_COMPLETE);
}

}  // namespace win::render_test
