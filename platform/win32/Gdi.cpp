#include "platform/win32/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/win32/Monitor.h"
#include "platform/win32/Surface.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

using detail::Surface;

enum class Kind { DC, Bitmap, Brush };

struct Object {
    Kind kind = Kind::Brush;
    bool stock = false;
    // Bitmap
    std::shared_ptr<Surface> surface;  // also a window's or screen's DC's target
    BITMAPINFOHEADER header;
    HDC selectedInto = nullptr;
    // Brush
    COLORREF color = 0;
    bool nullBrush = false;
    // DC
    bool memory = false;
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    int stretchMode = BLACKONWHITE;
    int screenIndex = 0;
};

// Guards the table and every Object field; never held while pixels move.
std::mutex g_gdiMutex;
std::map<uintptr_t, std::shared_ptr<Object>> g_objects;
uintptr_t g_nextObject = 0x10;

uintptr_t Key(const void* h) {
    return reinterpret_cast<uintptr_t>(h);
}

// Caller holds g_gdiMutex.
Object* Find(const void* h, Kind kind) {
    auto it = g_objects.find(Key(h));
    if (it == g_objects.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

// Caller holds g_gdiMutex.
void* Add(std::shared_ptr<Object> obj) {
    uintptr_t key = g_nextObject++;
    g_objects[key] = std::move(obj);
    return reinterpret_cast<void*>(key);
}

std::shared_ptr<Surface> MakeDibSurface(LONG width, LONG height, WORD bpp) {
    auto s = std::make_shared<Surface>();
    s->bitsPerPixel = bpp;
    s->topDown = height < 0;
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const int64_t stride = detail::AlignedStride(width, bpp);
    if (stride <= 0 || rows > INT64_MAX / stride || stride * rows > (int64_t{1} << 34)) return nullptr;
    try {
        s->owned.assign(static_cast<size_t>(stride * rows), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->width = width;
    s->height = static_cast<LONG>(rows);
    s->stride = static_cast<LONG>(stride);
    s->bits = s->owned.data();
    return s;
}

// Caller holds g_gdiMutex.
HGDIOBJ StockObject(int i) {
    static std::map<int, HGDIOBJ> stock;
    auto it = stock.find(i);
    if (it != stock.end()) return it->second;
    auto obj = std::make_shared<Object>();
    obj->stock = true;
    static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64), RGB(0, 0, 0)};
    if (i >= WHITE_BRUSH && i <= NULL_BRUSH) {
        obj->kind = Kind::Brush;
        obj->nullBrush = i == NULL_BRUSH;
        obj->color = i == NULL_BRUSH ? 0 : colors[i];
    } else if (i == -1) {  // the 1x1 bitmap of a new memory DC
        obj->kind = Kind::Bitmap;
        obj->surface = MakeDibSurface(1, -1, 32);
        obj->header.biSize = sizeof(BITMAPINFOHEADER);
        obj->header.biWidth = 1;
        obj->header.biHeight = -1;
        obj->header.biPlanes = 1;
        obj->header.biBitCount = 32;
    } else {
        return nullptr;
    }
    HGDIOBJ h = static_cast<HGDIOBJ>(Add(obj));
    stock[i] = h;
    return h;
}

// The surface a DC draws into, its stretch mode; null for a bad DC.
std::shared_ptr<Surface> Target(HDC hdc, int* mode = nullptr) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) return nullptr;
    if (mode) *mode = dc->stretchMode;
    if (!dc->memory) return dc->surface;
    Object* bmp = Find(dc->bitmap, Kind::Bitmap);
    return bmp ? bmp->surface : nullptr;
}

struct Pixel {
    float b = 0, g = 0, r = 0, a = 0;
};

inline void Read(const Surface& s, LONG x, LONG y, uint8_t out[4]) {
    const uint8_t* p = s.Row(y) + static_cast<std::ptrdiff_t>(x) * (s.bitsPerPixel / 8);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = s.bitsPerPixel == 32 ? p[3] : 0;
}

inline void Write(Surface& s, LONG x, LONG y, const uint8_t in[4]) {
    uint8_t* p = s.Row(y) + static_cast<std::ptrdiff_t>(x) * (s.bitsPerPixel / 8);
    p[0] = in[0];
    p[1] = in[1];
    p[2] = in[2];
    if (s.bitsPerPixel == 32) p[3] = in[3];
}

// Locks one or two surfaces without deadlocking against a blit the other way.
struct SurfaceLocks {
    SurfaceLocks(Surface& a, Surface* b) {
        if (!b || b == &a) {
            first_ = std::unique_lock(a.mutex);
        } else {
            std::lock(a.mutex, b->mutex);
            first_ = std::unique_lock(a.mutex, std::adopt_lock);
            second_ = std::unique_lock(b->mutex, std::adopt_lock);
        }
    }
    std::unique_lock<std::mutex> first_, second_;
};

void Fill(Surface& s, const RECT& r, COLORREF c) {
    const LONG x0 = std::max<LONG>(r.left, 0), x1 = std::min(r.right, s.width);
    const LONG y0 = std::max<LONG>(r.top, 0), y1 = std::min(r.bottom, s.height);
    const uint8_t px[4] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
    for (LONG y = y0; y < y1; ++y)
        for (LONG x = x0; x < x1; ++x)
            Write(s, x, y, px);
}

// One axis of a scaling: for each destination index, the source indexes
// (relative to the source rectangle) and their weights.
struct Axis {
    std::vector<uint32_t> start;  // size n + 1
    std::vector<std::pair<LONG, float>> taps;
    std::vector<LONG> centre;  // the nearest source index, which decides clipping

    void Build(LONG dst, LONG src, bool filter) {
        start.clear();
        taps.clear();
        centre.clear();
        const double scale = static_cast<double>(src) / dst;
        for (LONG i = 0; i < dst; ++i) {
            start.push_back(static_cast<uint32_t>(taps.size()));
            const LONG nearest =
                static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * src / (2 * static_cast<int64_t>(dst)));
            centre.push_back(std::clamp<LONG>(nearest, 0, src - 1));
            if (!filter) {
                taps.emplace_back(centre.back(), 1.0f);
            } else if (src > dst) {
                // Area average over the destination pixel's footprint.
                const double lo = i * scale, hi = (i + 1) * scale;
                for (LONG j = static_cast<LONG>(std::floor(lo)); j < static_cast<LONG>(std::ceil(hi)); ++j) {
                    const double w = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
                    if (w > 1e-9)
                        taps.emplace_back(std::clamp<LONG>(j, 0, src - 1), static_cast<float>(w / scale));
                }
            } else {
                // Bilinear between the two nearest source centres.
                const double u = (i + 0.5) * scale - 0.5;
                const LONG j = static_cast<LONG>(std::floor(u));
                const float f = static_cast<float>(u - j);
                taps.emplace_back(std::clamp<LONG>(j, 0, src - 1), 1.0f - f);
                if (f > 0) taps.emplace_back(std::clamp<LONG>(j + 1, 0, src - 1), f);
            }
        }
        start.push_back(static_cast<uint32_t>(taps.size()));
    }
};

BOOL Blit(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
          int hSrc, DWORD rop) {
    int mode = BLACKONWHITE;
    auto dst = Target(hdcDest, &mode);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (rop == BLACKNESS || rop == WHITENESS) {
        std::lock_guard lock(dst->mutex);
        const LONG x0 = std::min(xDest, xDest + wDest), y0 = std::min(yDest, yDest + hDest);
        Fill(*dst, RECT{x0, y0, x0 + std::abs(wDest), y0 + std::abs(hDest)},
             rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
        return TRUE;
    }
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto src = Target(hdcSrc);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    bool mirrorX = false, mirrorY = false;
    if (wDest < 0) {
        xDest += wDest;
        wDest = -wDest;
        mirrorX = !mirrorX;
    }
    if (hDest < 0) {
        yDest += hDest;
        hDest = -hDest;
        mirrorY = !mirrorY;
    }
    if (wSrc < 0) {
        xSrc += wSrc;
        wSrc = -wSrc;
        mirrorX = !mirrorX;
    }
    if (hSrc < 0) {
        ySrc += hSrc;
        hSrc = -hSrc;
        mirrorY = !mirrorY;
    }
    thread_local Axis ax, ay;
    thread_local std::vector<uint8_t> copy;
    const bool filter = mode == HALFTONE;
    ax.Build(wDest, wSrc, filter && wSrc != wDest);
    ay.Build(hDest, hSrc, filter && hSrc != hDest);

    SurfaceLocks locks(*dst, src.get());
    if (src->width == 0 || src->height == 0) return TRUE;
    // A blit within one surface reads a copy of the source.
    const Surface* from = src.get();
    Surface snapshot;
    if (src == dst) {
        copy.assign(src->owned.empty() ? src->bits : src->owned.data(),
                    (src->owned.empty() ? src->bits : src->owned.data()) +
                        static_cast<size_t>(src->stride) * static_cast<size_t>(src->height));
        snapshot.width = src->width;
        snapshot.height = src->height;
        snapshot.bitsPerPixel = src->bitsPerPixel;
        snapshot.stride = src->stride;
        snapshot.topDown = src->topDown;
        snapshot.bits = copy.data();
        from = &snapshot;
    }
    const LONG i0 = std::max(0, -xDest), i1 = std::min<LONG>(wDest, dst->width - xDest);
    const LONG k0 = std::max(0, -yDest), k1 = std::min<LONG>(hDest, dst->height - yDest);
    uint8_t px[4];
    // Destination pixels whose source lies outside the source surface stay.
    for (LONG k = k0; k < k1; ++k) {
        const LONG ky = mirrorY ? hDest - 1 - k : k;
        const LONG cy = ySrc + ay.centre[static_cast<size_t>(ky)];
        if (cy < 0 || cy >= from->height) continue;
        for (LONG i = i0; i < i1; ++i) {
            const LONG ix = mirrorX ? wDest - 1 - i : i;
            const LONG cx = xSrc + ax.centre[static_cast<size_t>(ix)];
            if (cx < 0 || cx >= from->width) continue;
            Pixel sum;
            for (uint32_t ty = ay.start[static_cast<size_t>(ky)]; ty < ay.start[static_cast<size_t>(ky) + 1];
                 ++ty) {
                const LONG sy = std::clamp<LONG>(ySrc + ay.taps[ty].first, 0, from->height - 1);
                for (uint32_t tx = ax.start[static_cast<size_t>(ix)];
                     tx < ax.start[static_cast<size_t>(ix) + 1]; ++tx) {
                    const LONG sx = std::clamp<LONG>(xSrc + ax.taps[tx].first, 0, from->width - 1);
                    const float w = ay.taps[ty].second * ax.taps[tx].second;
                    Read(*from, sx, sy, px);
                    sum.b += w * px[0];
                    sum.g += w * px[1];
                    sum.r += w * px[2];
                    sum.a += w * px[3];
                }
            }
            auto to8 = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
            const uint8_t out[4] = {to8(sum.b), to8(sum.g), to8(sum.r), to8(sum.a)};
            Write(*dst, xDest + i, yDest + k, out);
        }
    }
    return TRUE;
}

}  // namespace

namespace detail {
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, HWND, int screenIndex) {
    if (!surface) return nullptr;
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::DC;
    obj->surface = std::move(surface);
    obj->screenIndex = screenIndex;
    std::lock_guard lock(g_gdiMutex);
    obj->brush = static_cast<HBRUSH>(static_cast<void*>(StockObject(WHITE_BRUSH)));
    return static_cast<HDC>(Add(obj));
}
}  // namespace detail

HDC CreateCompatibleDC(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    int screen = 0;
    if (hdc) {
        Object* base = Find(hdc, Kind::DC);
        if (!base) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        screen = base->screenIndex;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::DC;
    obj->memory = true;
    obj->screenIndex = screen;
    obj->bitmap = static_cast<HBITMAP>(static_cast<void*>(StockObject(-1)));
    obj->brush = static_cast<HBRUSH>(static_cast<void*>(StockObject(WHITE_BRUSH)));
    return static_cast<HDC>(Add(obj));
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    int index = 0;
    std::shared_ptr<Surface> surface;
    if (driver && std::u16string_view(driver) == u"DISPLAY")
        surface = detail::ScreenSurface(device, &index);
    else if (driver && !device)
        surface = detail::ScreenSurface(driver, &index);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return detail::CreateSurfaceDC(surface, nullptr, index);
}

BOOL DeleteDC(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Object* bmp = Find(dc->bitmap, Kind::Bitmap); bmp && bmp->selectedInto == hdc)
        bmp->selectedInto = nullptr;
    g_objects.erase(Key(hdc));
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!bmi || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || (h.biBitCount != 24 && h.biBitCount != 32) ||
        h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto surface = MakeDibSurface(h.biWidth, h.biHeight, h.biBitCount);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Bitmap;
    obj->surface = surface;
    obj->header = h;
    obj->header.biSize = sizeof(BITMAPINFOHEADER);
    obj->header.biPlanes = 1;
    obj->header.biSizeImage = static_cast<DWORD>(surface->owned.size());
    if (bits) *bits = surface->bits;
    std::lock_guard lock(g_gdiMutex);
    return static_cast<HBITMAP>(Add(obj));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (Object* bmp = Find(h, Kind::Bitmap)) {
        if (!dc->memory || (!bmp->stock && bmp->selectedInto && bmp->selectedInto != hdc)) return nullptr;
        HGDIOBJ old = static_cast<HGDIOBJ>(static_cast<void*>(dc->bitmap));
        if (Object* prev = Find(dc->bitmap, Kind::Bitmap); prev && prev->selectedInto == hdc)
            prev->selectedInto = nullptr;
        dc->bitmap = static_cast<HBITMAP>(static_cast<void*>(h));
        if (!bmp->stock) bmp->selectedInto = hdc;
        return old;
    }
    if (Find(h, Kind::Brush)) {
        HGDIOBJ old = static_cast<HGDIOBJ>(static_cast<void*>(dc->brush));
        dc->brush = static_cast<HBRUSH>(static_cast<void*>(h));
        return old;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ h) {
    std::lock_guard lock(g_gdiMutex);
    auto it = g_objects.find(Key(h));
    if (it == g_objects.end() || it->second->kind == Kind::DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second->stock) return TRUE;
    if (it->second->kind == Kind::Bitmap && it->second->selectedInto) return FALSE;
    g_objects.erase(it);
    return TRUE;
}

HGDIOBJ GetStockObject(int i) {
    if (i < WHITE_BRUSH || i > NULL_BRUSH) return nullptr;
    std::lock_guard lock(g_gdiMutex);
    return StockObject(i);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Brush;
    obj->color = color & 0x00FFFFFF;
    std::lock_guard lock(g_gdiMutex);
    return static_cast<HBRUSH>(Add(obj));
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
    std::lock_guard lock(g_gdiMutex);
    if (Object* bmp = Find(h, Kind::Bitmap)) {
        if (!pv) return static_cast<int>(sizeof(DIBSECTION));
        if (c < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm;
        bm.bmWidth = bmp->surface->width;
        bm.bmHeight = bmp->surface->height;
        bm.bmWidthBytes = bmp->surface->stride;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = bmp->surface->bitsPerPixel;
        bm.bmBits = bmp->surface->bits;
        if (c >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds;
            ds.dsBm = bm;
            ds.dsBmih = bmp->header;
            std::memcpy(pv, &ds, sizeof ds);
            return static_cast<int>(sizeof(DIBSECTION));
        }
        std::memcpy(pv, &bm, sizeof bm);
        return static_cast<int>(sizeof(BITMAP));
    }
    if (Object* brush = Find(h, Kind::Brush)) {
        if (!pv) return static_cast<int>(sizeof(LOGBRUSH));
        if (c < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb;
        lb.lbStyle = brush->nullBrush ? 1u : BS_SOLID;
        lb.lbColor = brush->color;
        std::memcpy(pv, &lb, sizeof lb);
        return static_cast<int>(sizeof(LOGBRUSH));
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

int FillRect(HDC hdc, const RECT* r, HBRUSH hbr) {
    COLORREF color = 0;
    {
        std::lock_guard lock(g_gdiMutex);
        Object* brush = Find(hbr, Kind::Brush);
        if (!brush || !r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (brush->nullBrush) return 1;
        color = brush->color;
    }
    auto s = Target(hdc);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(s->mutex);
    Fill(*s, *r, color);
    return 1;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    if (cx < 0 || cy < 0) return FALSE;
    // A plain copy is a stretch at 1:1, which takes each pixel as it is.
    return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    return Blit(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
}

int SetStretchBltMode(HDC hdc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    if (!dc) return 0;
    int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC hdc) {
    std::lock_guard lock(g_gdiMutex);
    Object* dc = Find(hdc, Kind::DC);
    return dc ? dc->stretchMode : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
    int screen = 0;
    {
        std::lock_guard lock(g_gdiMutex);
        Object* dc = Find(hdc, Kind::DC);
        if (!dc) return 0;
        screen = dc->screenIndex;
    }
    switch (index) {
        case HORZRES:
            return detail::ScreenSize(screen).cx;
        case VERTRES:
            return detail::ScreenSize(screen).cy;
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        default:
            return 0;
    }
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto s = Target(hdc);
    if (!s) return CLR_INVALID;
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
    uint8_t px[4];
    Read(*s, x, y, px);
    return RGB(px[2], px[1], px[0]);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto s = Target(hdc);
    if (!s) return CLR_INVALID;
    std::lock_guard lock(s->mutex);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
    const uint8_t px[4] = {GetBValue(color), GetGValue(color), GetRValue(color), 0};
    Write(*s, x, y, px);
    return color & 0x00FFFFFF;
}

}  // namespace win
