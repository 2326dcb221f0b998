// What the bitmap and codec files of GDI+ share: the bitmap object and its
// pixel conversions. Not for use outside platform/gdiplus.
//
// Thread contract: as GdiPlusFlat.h says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace win::gdiplus_detail {

// Whether GDI+ can make a bitmap of this format.
bool IsSupportedFormat(PixelFormat format);
// The bytes a row of `width` pixels takes, 4-byte aligned; -1 when too large.
int64_t AlignedStride(int64_t width, PixelFormat format);

// Converts `width` pixels between the supported formats. A 32bppRGB source
// counts as opaque; a 24bppRGB or 32bppRGB target drops alpha.
void ConvertRow(const uint8_t* src, PixelFormat srcFormat, uint8_t* dst, PixelFormat dstFormat, int width);

// A bitmap: its pixels, top row first, `stride` bytes apart.
// Thread contract: one thread at a time.
class Bitmap final : public GpBitmap {
public:
    // Owned, zeroed pixels; null when the size does not fit in memory.
    static std::unique_ptr<Bitmap> Create(INT width, INT height, PixelFormat format);
    // The caller's pixels.
    static std::unique_ptr<Bitmap> Wrap(INT width, INT height, INT stride, PixelFormat format,
                                        uint8_t* scan0);
    ~Bitmap() override = default;

    INT Width() const { return width_; }
    INT Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    uint8_t* Row(INT y) { return scan0_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    const uint8_t* Row(INT y) const { return scan0_ + static_cast<std::ptrdiff_t>(y) * stride_; }

    GpStatus Lock(const GpRect* rect, UINT flags, PixelFormat format, BitmapData* data);
    GpStatus Unlock(BitmapData* data);

private:
    Bitmap() = default;

    INT width_ = 0;
    INT height_ = 0;
    PixelFormat format_ = PixelFormatUndefined;
    std::ptrdiff_t stride_ = 0;
    uint8_t* scan0_ = nullptr;
    std::vector<uint8_t> owned_;

    // The lock, while one is held.
    bool locked_ = false;
    GpRect lockRect_;
    UINT lockFlags_ = 0;
    PixelFormat lockFormat_ = PixelFormatUndefined;
    uint8_t* lockScan0_ = nullptr;  // lockBuffer_ or the caller's buffer
    std::ptrdiff_t lockStride_ = 0;
    std::vector<uint8_t> lockBuffer_;
};

// The bitmap behind an image pointer; null for anything else.
Bitmap* AsBitmap(GpImage* image);

// The codecs. Paths are native (UTF-8) and not empty.
GpStatus SaveBitmapToFile(const Bitmap& bitmap, const std::string& path, const CLSID& encoder, int quality);
GpStatus LoadBitmapFromFile(const std::string& path, std::unique_ptr<Bitmap>* out);
// Whether an encoder of that class identifier exists.
bool HasEncoder(const CLSID& encoder);
// The class identifier of the JPEG encoder, which alone takes EncoderQuality.
bool IsJpegEncoder(const CLSID& encoder);

}  // namespace win::gdiplus_detail
