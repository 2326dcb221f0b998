// GDI: device contexts, DIB sections, solid brushes, pens and lines, and the
// blits.
//
// A DC draws into one surface: a window's (GetDC, BeginPaint), a screen's
// (CreateDCW), or the bitmap selected into a memory DC (CreateCompatibleDC,
// which starts with a 1x1 stock bitmap). Bitmaps are DIB sections of 24 or
// 32 bits per pixel with DWORD-aligned rows, bottom-up for a positive
// biHeight and top-down for a negative one. Colours are COLORREF
// (0x00BBGGRR); GDI writes 0 into the alpha byte of 32-bit pixels.
//
// BitBlt and StretchBlt copy with SRCCOPY (BLACKNESS and WHITENESS fill),
// clipped to both surfaces. StretchBlt scales with the DC's stretch mode:
// HALFTONE filters (area averaging when shrinking, bilinear when
// enlarging); every other mode takes the nearest pixel. Negative extents
// mirror.
//
// Lines are drawn with the DC's pen from its current position, end point
// excluded, as the platform draws them: one pixel wide, or a square nib of
// the pen's width centred on each point.
//
// Handles are small numbers from the GDI table (DCs, bitmaps, brushes and
// pens share it). Thread contract: any thread; one DC is used by one thread at
// a time, as on the platform. Drawing locks the surfaces it touches.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"

namespace win {

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};
static_assert(sizeof(BITMAP) == 32 && offsetof(BITMAP, bmBits) == 24);

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;  // biHeight as given: negative for top-down
    DWORD dsBitfields[3] = {};
    HANDLE dshSection = nullptr;
    DWORD dsOffset = 0;
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT BS_SOLID = 0;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// Raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Stretch modes.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int BLACK_PEN = 7;

// GetDeviceCaps's indexes.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// A DC compatible with hdc (null: the display), with a 1x1 bitmap selected.
HDC CreateCompatibleDC(HDC hdc);
// L"DISPLAY" answers a DC on the primary screen, a monitor's device name
// (L"\\\\.\\DISPLAY2") one on that screen; anything else fails.
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const void* pdm);
BOOL DeleteDC(HDC hdc);
// A 24- or 32-bit BI_RGB DIB section; *ppvBits receives its bits. Null with
// ERROR_INVALID_PARAMETER for any other header, a zero or negative width,
// a zero height or a size that does not fit in memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
// Selects a bitmap or a brush into a DC and answers the one it replaces; a
// bitmap already selected into another DC is refused (null).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Refuses (FALSE) a bitmap still selected into a DC; stock objects stay.
BOOL DeleteObject(HGDIOBJ ho);
HGDIOBJ GetStockObject(int i);
// The typed handles are GDI objects too (on the platform they all convert to
// HGDIOBJ).
inline HGDIOBJ ToGdiObj(const void* h) {
    return static_cast<HGDIOBJ>(const_cast<void*>(h));
}
inline HGDIOBJ SelectObject(HDC hdc, HBITMAP h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline HGDIOBJ SelectObject(HDC hdc, HBRUSH h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline BOOL DeleteObject(HBITMAP h) {
    return DeleteObject(ToGdiObj(h));
}
inline BOOL DeleteObject(HBRUSH h) {
    return DeleteObject(ToGdiObj(h));
}
HBRUSH CreateSolidBrush(COLORREF color);
// PS_SOLID or PS_NULL; a width below 1 draws one pixel wide. Null for any
// other style. A new DC holds the stock BLACK_PEN.
HGDIOBJ CreatePen(int iStyle, int cWidth, COLORREF color);
// Moves the DC's current position; the former one goes to *lppt.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* lppt);
// A line from the current position to (x, y), excluding (x, y), clipped to
// the surface; (x, y) becomes the current position.
BOOL LineTo(HDC hdc, int x, int y);
// Fills BITMAP or DIBSECTION (by cbBuffer) for a bitmap, LOGBRUSH for a
// brush; answers the bytes written (the size needed when pv is null), 0 on
// failure.
int GetObjectW(HANDLE h, int c, LPVOID pv);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
// Answers the former mode, 0 for a bad DC or mode.
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

namespace detail {
struct Surface;
// A DC on a surface; screenIndex picks the screen GetDeviceCaps reports.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, HWND window, int screenIndex);
}  // namespace detail

}  // namespace win
