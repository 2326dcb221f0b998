// The few Win32 records the media formats embed: RECT, SIZE and the bitmap
// header. Kept in this one header so they can move to the win32 area without
// touching the formats that use them.
#pragma once

#include <cstddef>

#include "platform/win32/WinTypes.h"

namespace win {

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
static_assert(sizeof(RECT) == 16);

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
static_assert(sizeof(SIZE) == 8);

// Compression codes of BITMAPINFOHEADER::biCompression (FOURCC codes otherwise).
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD BI_JPEG = 4;
inline constexpr DWORD BI_PNG = 5;

struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;  // negative for a top-down picture
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);

}  // namespace win
