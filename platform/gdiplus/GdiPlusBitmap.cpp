// GDI+ bitmaps: creation, locking with conversion, and the way to and from
// GDI's DIB sections.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/gdiplus/GdiPlusInternal.h"
#include "platform/win32/Gdi.h"

namespace win {
namespace gdiplus_detail {

// These are the three layouts ConvertRow can handle. Create and Wrap do not test the format, so
// their callers must.
bool IsSupportedFormat(PixelFormat format) {
    return format == PixelFormat24bppRGB || format == PixelFormat32bppRGB || format == PixelFormat32bppARGB;
}

// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes hold 15 bytes of pixels. A result of -1 means the stride would not fit an
// INT.
int64_t AlignedStride(int64_t width, PixelFormat format) {
    const int64_t bytes = (width * GetPixelFormatSize(format) + 31) / 32 * 4;
    return bytes > std::numeric_limits<INT>::max() ? -1 : bytes;
}

// Works on one row and knows nothing of strides, so callers step from row to row themselves.
// Dropping alpha does not blend it in: the colour bytes are copied as they stand.
void ConvertRow(const uint8_t* src, PixelFormat srcFormat, uint8_t* dst, PixelFormat dstFormat, int width) {
    const size_t n = static_cast<size_t>(width);
    if (srcFormat == dstFormat) {
        // memmove lets the two rows overlap, as when a caller locks into memory the bitmap itself
        // wraps. The converting loop below makes no such allowance.
        std::memmove(dst, src, n * (GetPixelFormatSize(srcFormat) / 8));
        return;
    }
    const int sb = static_cast<int>(GetPixelFormatSize(srcFormat) / 8);
    const int db = static_cast<int>(GetPixelFormatSize(dstFormat) / 8);
    const bool srcAlpha = srcFormat == PixelFormat32bppARGB;
    const bool dstAlpha = dstFormat == PixelFormat32bppARGB;
    for (size_t x = 0; x < n; ++x) {
        const uint8_t* s = src + x * static_cast<size_t>(sb);
        uint8_t* d = dst + x * static_cast<size_t>(db);
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // Alpha survives just when both sides have it; otherwise the fourth byte becomes 0xFF, so
        // 24-bit or 32bppRGB pixels turn opaque in an ARGB row.
        if (db == 4) d[3] = dstAlpha && srcAlpha ? s[3] : 0xFF;
    }
}

// Makes a bitmap that holds its own pixels, all zero at first, which in ARGB is transparent black.
// Null stands for bad dimensions as well as for failed allocation, and callers report both as
// OutOfMemory.
std::unique_ptr<Bitmap> Bitmap::Create(INT width, INT height, PixelFormat format) {
    const int64_t stride = AlignedStride(width, format);
    if (stride < 0 || width <= 0 || height <= 0) return nullptr;
    const int64_t bytes = stride * height;
    if (bytes > std::numeric_limits<INT>::max()) return nullptr;
    std::unique_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b) return nullptr;
    try {
        b->owned_.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    b->width_ = width;
    b->height_ = height;
    b->format_ = format;
    b->stride_ = static_cast<std::ptrdiff_t>(stride);
    b->scan0_ = b->owned_.data();
    return b;
}

// Describes pixels that stay the caller's: nothing is copied and owned_ stays empty, so scan0 must
// remain valid while the bitmap is in use. The arguments are taken as given;
// GdipCreateBitmapFromScan0 checks them first.
std::unique_ptr<Bitmap> Bitmap::Wrap(INT width, INT height, INT stride, PixelFormat format, uint8_t* scan0) {
    std::unique_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b) return nullptr;
    b->width_ = width;
    b->height_ = height;
    b->format_ = format;
    b->stride_ = stride;
    b->scan0_ = scan0;
    return b;
}

// Gives the caller a copy of the rectangle in the format asked for, even when the formats match;
// Unlock carries changes back. One lock can be open at a time, and locked_ is set after the last
// check, so a refused call leaves the bitmap lockable.
GpStatus Bitmap::Lock(const GpRect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (!data || !IsSupportedFormat(format) || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return Gdiplus::InvalidParameter;
    const GpRect r = rect ? *rect : GpRect{0, 0, width_, height_};
    // X is compared with width_ - Width because X + Width could overflow. In a bitmap 100 wide, a
    // rectangle 30 wide can start at 70 at the furthest.
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > width_ - r.Width ||
        r.Y > height_ - r.Height)
        return Gdiplus::InvalidParameter;
    if (locked_) return Gdiplus::WrongState;
    const int pixelBytes = static_cast<int>(GetPixelFormatSize(format) / 8);
    const int srcPixelBytes = static_cast<int>(GetPixelFormatSize(format_) / 8);
    uint8_t* out = nullptr;
    std::ptrdiff_t outStride = 0;
    if (flags & ImageLockModeUserInputBuf) {
        if (!data->Scan0) return Gdiplus::InvalidParameter;
        out = static_cast<uint8_t*>(data->Scan0);
        outStride = data->Stride;
        // The absolute value admits a buffer whose rows run upwards in memory. The least stride
        // has no padding: 10 pixels at 24 bits need 30 bytes.
        if (std::abs(outStride) < static_cast<std::ptrdiff_t>(r.Width) * pixelBytes)
            return Gdiplus::InvalidParameter;
        lockBuffer_.clear();
    } else {
        outStride = static_cast<std::ptrdiff_t>(AlignedStride(r.Width, format));
        try {
            // Without the read flag these zeros are what the caller starts from. Unlock writes the
            // whole rectangle back, so pixels left untouched under a write-only lock replace the
            // old ones with zeros.
            lockBuffer_.assign(static_cast<size_t>(outStride) * static_cast<size_t>(r.Height), 0);
        } catch (const std::bad_alloc&) {
            return Gdiplus::OutOfMemory;
        }
        out = lockBuffer_.data();
    }
    if (flags & ImageLockModeRead) {
        for (INT y = 0; y < r.Height; ++y)
            ConvertRow(Row(r.Y + y) + static_cast<std::ptrdiff_t>(r.X) * srcPixelBytes, format_,
                       out + y * outStride, format, r.Width);
    }
    locked_ = true;
    lockRect_ = r;
    lockFlags_ = flags;
    lockFormat_ = format;
    lockScan0_ = out;
    lockStride_ = outStride;
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->Stride = static_cast<INT>(outStride);
    data->PixelFormat = format;
    data->Scan0 = out;
    return Gdiplus::Ok;
}

GpStatus Bitmap::Unlock(BitmapData* data) {
    if (!data) return Gdiplus::InvalidParameter;
    if (!locked_) return Gdiplus::WrongState;
    // The pixels go back from where the lock put them, whatever the record
    // says now.
    if (lockFlags_ & ImageLockModeWrite) {
        // This mirrors the read in Lock, with source and destination exchanged. A lock taken
        // without the write flag skips it, so edits to that copy do not reach the bitmap.
        const int dstPixelBytes = static_cast<int>(GetPixelFormatSize(format_) / 8);
        for (INT y = 0; y < lockRect_.Height; ++y)
            ConvertRow(lockScan0_ + static_cast<std::ptrdiff_t>(y) * lockStride_, lockFormat_,
                       Row(lockRect_.Y + y) + static_cast<std::ptrdiff_t>(lockRect_.X) * dstPixelBytes,
                       format_, lockRect_.Width);
    }
    locked_ = false;
    // Unless the caller supplied a buffer, the Scan0 it got from Lock points in here and must not
    // be used after this.
    lockBuffer_.clear();
    lockBuffer_.shrink_to_fit();
    return Gdiplus::Ok;
}

// A null image, or one of another class, gives null, which the entry points answer with
// InvalidParameter.
Bitmap* AsBitmap(GpImage* image) {
    return dynamic_cast<Bitmap*>(image);
}

}  // namespace gdiplus_detail

using gdiplus_detail::AsBitmap;
using gdiplus_detail::Bitmap;
using gdiplus_detail::IsSupportedFormat;

// With scan0 the bitmap is a view of the caller's pixels; without it a zeroed one is made and
// stride is ignored.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!bitmap) return Gdiplus::InvalidParameter;
    *bitmap = nullptr;
    if (width <= 0 || height <= 0 || !IsSupportedFormat(format)) return Gdiplus::InvalidParameter;
    std::unique_ptr<Bitmap> made;
    if (scan0) {
        const int64_t least = static_cast<int64_t>(width) * (GetPixelFormatSize(format) / 8);
        // The stride is widened first because the absolute value of the smallest INT does not fit
        // an INT. Negative strides pass if they are long enough.
        if (std::abs(static_cast<int64_t>(stride)) < least) return Gdiplus::InvalidParameter;
        made = Bitmap::Wrap(width, height, stride, format, scan0);
    } else {
        made = Bitmap::Create(width, height, format);
    }
    if (!made) return Gdiplus::OutOfMemory;
    *bitmap = made.release();
    return Gdiplus::Ok;
}

// Copies a DIB section into a new bitmap with its rows top first; the palette argument is ignored.
// 32-bit pixels are labelled RGB, so their fourth byte does not count as alpha.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!bitmap) return Gdiplus::InvalidParameter;
    *bitmap = nullptr;
    DIBSECTION ds{};
    // On the platform, GetObject fills a whole DIBSECTION just for DIB sections. Other bitmaps
    // yield a shorter record, which the size comparison turns away.
    if (!hbm || GetObjectW(hbm, sizeof ds, &ds) != static_cast<int>(sizeof ds) || !ds.dsBm.bmBits)
        return Gdiplus::InvalidParameter;
    const PixelFormat format = ds.dsBm.bmBitsPixel == 24   ? PixelFormat24bppRGB
                               : ds.dsBm.bmBitsPixel == 32 ? PixelFormat32bppRGB
                                                           : PixelFormatUndefined;
    if (format == PixelFormatUndefined) return Gdiplus::InvalidParameter;
    auto made = Bitmap::Create(ds.dsBm.bmWidth, ds.dsBm.bmHeight, format);
    if (!made) return Gdiplus::OutOfMemory;
    const bool topDown = ds.dsBmih.biHeight < 0;
    const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    const size_t rowBytes = static_cast<size_t>(ds.dsBm.bmWidth) * (GetPixelFormatSize(format) / 8);
    for (INT y = 0; y < made->Height(); ++y) {
        // A positive biHeight means the bottom row is stored first: with 3 rows, y = 0 reads
        // stored row 2.
        const INT from = topDown ? y : made->Height() - 1 - y;
        std::memcpy(made->Row(y), bits + static_cast<std::ptrdiff_t>(from) * ds.dsBm.bmWidthBytes, rowBytes);
    }
    *bitmap = made.release();
    return Gdiplus::Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(bitmap);
    if (!b || !hbmReturn) return Gdiplus::InvalidParameter;
    *hbmReturn = nullptr;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = b->Width();
    // The negative height asks for rows stored top first. With 32-bit pixels needing no padding,
    // row y then starts exactly at y * row.size().
    bmi.bmiHeader.biHeight = -b->Height();
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made || !bits) {
        if (made) DeleteObject(made);
        return Gdiplus::OutOfMemory;
    }
    const uint32_t bgA = background >> 24;
    const uint32_t bg[3] = {background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF};
    std::vector<uint8_t> row(static_cast<size_t>(b->Width()) * 4);
    auto* out = static_cast<uint8_t*>(bits);
    for (INT y = 0; y < b->Height(); ++y) {
        gdiplus_detail::ConvertRow(b->Row(y), b->Format(), row.data(), PixelFormat32bppARGB, b->Width());
        uint8_t* d = out + static_cast<size_t>(y) * row.size();
        for (size_t x = 0; x < row.size(); x += 4) {
            // The pixel laid over the background ("over" compositing).
            const uint32_t a = row[x + 3];
            // The stored colour is already multiplied by its alpha, and 127 rounds the division.
            // Colour 200 at alpha 128 over opaque 255 gives (25600 + 32385 + 127) / 255 = 227, and
            // the alpha below becomes 128 + 127 = 255.
            for (int c = 0; c < 3; ++c)
                d[x + c] = static_cast<uint8_t>((row[x + c] * a + bg[c] * bgA * (255 - a) / 255 + 127) / 255);
            d[x + 3] = static_cast<uint8_t>(a + (bgA * (255 - a) + 127) / 255);
        }
    }
    *hbmReturn = made;
    return Gdiplus::Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(image);
    if (!b || !width) return Gdiplus::InvalidParameter;
    *width = static_cast<UINT>(b->Width());
    return Gdiplus::Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(image);
    if (!b || !height) return Gdiplus::InvalidParameter;
    *height = static_cast<UINT>(b->Height());
    return Gdiplus::Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(image);
    if (!b || !format) return Gdiplus::InvalidParameter;
    *format = b->Format();
    return Gdiplus::Ok;
}

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedData) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(bitmap);
    if (!b) return Gdiplus::InvalidParameter;
    return b->Lock(rect, flags, format, lockedData);
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(bitmap);
    if (!b) return Gdiplus::InvalidParameter;
    return b->Unlock(lockedData);
}

// Unlike the calls above, this one does not ask whether GDI+ is running, so images can still be
// freed after the last token is closed.
GpStatus GdipDisposeImage(GpImage* image) {
    if (!image) return Gdiplus::InvalidParameter;
    delete image;
    return Gdiplus::Ok;
}

}  // namespace win
