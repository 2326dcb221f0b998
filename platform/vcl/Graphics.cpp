/*
 * Wraps GDI drawing on a device context and keeps bitmaps as DIB sections whose pixels can also be
 * reached directly. Canvas calls obtain the DC through Handle, create a brush or pen from the
 * current colour, draw, and delete it again. A bitmap owns a memory DC that its canvas borrows;
 * Rebuild is the one place that replaces the pixel store and the size, format and stride
 * describing it. Loading parses into a temporary bitmap and then hands the result to Assign.
 */
#include "platform/vcl/Graphics.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace win {

COLORREF ColorToRGB(TColor Color) {
    // A non-negative colour is already RGB, less its top byte: clNone (0x1FFFFFFF) comes out as
    // white. Negative values are system colours looked up by their low byte, and an index not
    // listed gives black.
    if (Color >= 0) return static_cast<COLORREF>(Color) & 0x00FFFFFF;
    switch (static_cast<uint32_t>(Color) & 0xFF) {
        case 0x05:
            return RGB(255, 255, 255);  // window
        case 0x0F:
            return RGB(240, 240, 240);  // button face
        case 0x10:
            return RGB(160, 160, 160);  // button shadow
        case 0x14:
            return RGB(255, 255, 255);  // button highlight
        default:
            return RGB(0, 0, 0);
    }
}

// ---- TCanvas ------------------------------------------------------------------

HDC TCanvas::Handle() {
    if (!handle_) CreateHandle();
    return handle_;
}

void TCanvas::FillRect(const TRect& R) {
    HDC dc = Handle();
    if (!dc) return;
    HBRUSH brush = CreateSolidBrush(ColorToRGB(brush_.Color()));
    RECT r = R.ToRECT();
    ::win::FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void TCanvas::FrameRect(const TRect& R) {
    HDC dc = Handle();
    if (!dc) return;
    HBRUSH brush = CreateSolidBrush(ColorToRGB(pen_.Color()));
    const LONG w = pen_.Width();
    // The four strips lie inside R and overlap at the corners, which is harmless since they share
    // one brush.
    const RECT sides[] = {{R.Left, R.Top, R.Right, R.Top + w},
                          {R.Left, R.Bottom - w, R.Right, R.Bottom},
                          {R.Left, R.Top, R.Left + w, R.Bottom},
                          {R.Right - w, R.Top, R.Right, R.Bottom}};
    for (const RECT& r : sides)
        ::win::FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void TCanvas::MoveTo(Integer X, Integer Y) {
    if (HDC dc = Handle()) MoveToEx(dc, X, Y, nullptr);
}

void TCanvas::LineTo(Integer X, Integer Y) {
    HDC dc = Handle();
    if (!dc) return;
    HGDIOBJ pen = CreatePen(PS_SOLID, pen_.Width(), ColorToRGB(pen_.Color()));
    HGDIOBJ old = SelectObject(dc, pen);
    ::win::LineTo(dc, X, Y);
    // The old pen goes back first because a GDI object should not be deleted while it is selected
    // into a DC.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void TCanvas::Draw(Integer X, Integer Y, TBitmap* Graphic) {
    if (!Graphic || Graphic->Empty() || !Handle()) return;
    BitBlt(Handle(), X, Y, Graphic->Width(), Graphic->Height(), Graphic->Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap* Graphic) {
    if (!Graphic || Graphic->Empty() || !Handle()) return;
    // The stretch mode belongs to the DC, so the former one is restored for later users of the
    // same DC.
    int old = SetStretchBltMode(Handle(), HALFTONE);
    StretchBlt(Handle(), R.Left, R.Top, R.Width(), R.Height(), Graphic->Canvas()->Handle(), 0, 0,
               Graphic->Width(), Graphic->Height(), SRCCOPY);
    SetStretchBltMode(Handle(), old);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
    if (!Canvas || !Handle() || !Canvas->Handle()) return;
    StretchBlt(Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Canvas->Handle(), Source.Left,
               Source.Top, Source.Width(), Source.Height(), SRCCOPY);
}

TColor TCanvas::Pixels(Integer X, Integer Y) {
    HDC dc = Handle();
    COLORREF c = dc ? GetPixel(dc, X, Y) : CLR_INVALID;
    // Yields -1 without a DC or when GetPixel fails, as it does for a point outside the clipping
    // region.
    return c == CLR_INVALID ? -1 : static_cast<TColor>(c);
}

void TCanvas::set_Pixels(Integer X, Integer Y, TColor Value) {
    if (HDC dc = Handle()) SetPixel(dc, X, Y, ColorToRGB(Value));
}

// ---- TBitmap ------------------------------------------------------------------

namespace {

// The memory DC of a bitmap's canvas; it belongs to the bitmap.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(HDC dc) { set_Handle(dc); }
    AnsiString ClassName() const override { return "TBitmapCanvas"; }
};

constexpr char kInvalid[] = "Bitmap image is not valid";

#pragma pack(push, 1)
// Byte packing matters: with natural alignment bfSize would move to offset 4 and the struct would
// grow to 16 bytes, no longer matching the 14-byte header in the file.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

}  // namespace

TBitmap::TBitmap() {
    dc_ = CreateCompatibleDC(nullptr);
    canvas_ = std::make_unique<TBitmapCanvas>(dc_);
}

TBitmap::~TBitmap() {
    if (bitmap_) {
        // Putting the original bitmap back releases ours, so that it can be deleted before the DC.
        SelectObject(dc_, stockBitmap_);
        DeleteObject(bitmap_);
    }
    DeleteDC(dc_);
}

// Replaces the pixel store. The new section is created before any member changes, so the
// out-of-resources exception leaves the bitmap as it was. A zero or negative side produces an
// empty bitmap with null handle and bits.
void TBitmap::Rebuild(Integer AWidth, Integer AHeight, TPixelFormat AFormat) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const WORD bits = AFormat == TPixelFormat::pf24bit ? 24 : 32;
    HBITMAP fresh = nullptr;
    void* freshBits = nullptr;
    if (AWidth > 0 && AHeight > 0) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = AWidth;
        // A positive height makes the section bottom-up, which ScanLine and SaveToStream rely on.
        bmi.bmiHeader.biHeight = AHeight;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = bits;
        bmi.bmiHeader.biCompression = BI_RGB;
        fresh = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &freshBits, nullptr, 0);
        if (!fresh) throw EOutOfResources("Out of system resources");
    }
    if (fresh && bitmap_) {
        // Keep what remains of the former image.
        HDC copy = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(copy, fresh);
        // The old section must still be selected into dc_ here. Going from 100x50 to 60x80 copies
        // the top-left 60x50.
        BitBlt(copy, 0, 0, std::min(width_, AWidth), std::min(height_, AHeight), dc_, 0, 0, SRCCOPY);
        SelectObject(copy, old);
        DeleteDC(copy);
    }
    if (bitmap_) {
        SelectObject(dc_, stockBitmap_);
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
    }
    if (fresh) {
        HGDIOBJ prev = SelectObject(dc_, fresh);
        // Just the first selection returns the DC's original bitmap to remember; later rebuilds
        // restore it before selecting a new section.
        if (!stockBitmap_) stockBitmap_ = prev;
    }
    bitmap_ = fresh;
    bits_ = static_cast<uint8_t*>(freshBits);
    width_ = AWidth;
    height_ = AHeight;
    format_ = AFormat;
    // Rows are padded to four bytes. At 24 bits, a width of 5 needs 120 bits, and (120 + 31) / 32
    // * 4 gives 16 bytes: 15 of pixels and 1 of padding. The 64-bit product keeps large widths
    // from overflowing.
    stride_ = static_cast<LONG>(((static_cast<int64_t>(AWidth) * bits + 31) / 32) * 4);
}

void TBitmap::SetSize(Integer AWidth, Integer AHeight) {
    // Compares the clamped sizes, so a negative size on an already empty side does not cause a
    // rebuild.
    if (std::max(AWidth, 0) == width_ && std::max(AHeight, 0) == height_) return;
    Rebuild(AWidth, AHeight, format_);
}

void TBitmap::set_PixelFormat(TPixelFormat Value) {
    if (Value != TPixelFormat::pfDevice && Value != TPixelFormat::pf24bit && Value != TPixelFormat::pf32bit)
        throw EInvalidGraphic("Unsupported pixel format");
    if (Value == format_) return;
    Rebuild(width_, height_, Value);
}

void* TBitmap::ScanLine(Integer Row) {
    if (Row < 0 || Row >= height_ || !bits_) throw EInvalidGraphic("Scan line index out of range");
    // The top row is stored last: with a height of 3, row 0 starts at 2 * stride_. The pointer
    // dies with the section, so a change of size or format invalidates it.
    return bits_ + static_cast<std::ptrdiff_t>(height_ - 1 - Row) * stride_;
}

void TBitmap::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TBitmap*>(Source);
    if (!other) {
        TPersistent::Assign(Source);
        return;
    }
    if (other == this) return;
    // Emptying first frees the old section and spares the next Rebuild from copying pixels that
    // are about to be overwritten. Equal width and format then give equal strides, so one memcpy
    // can move the whole image, padding included.
    Rebuild(0, 0, other->format_);
    Rebuild(other->width_, other->height_, other->format_);
    if (bits_ && other->bits_)
        std::memcpy(bits_, other->bits_, static_cast<size_t>(stride_) * static_cast<size_t>(height_));
}

void TBitmap::SaveToStream(TStream* Stream) {
    if (!Stream) return;
    const WORD bits = format_ == TPixelFormat::pf24bit ? 24 : 32;
    const uint64_t image = static_cast<uint64_t>(stride_) * static_cast<uint64_t>(height_);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at 14 + 40 = 54. A 5x2 image at 24 bits has 2 *
    // 16 = 32 pixel bytes, making bfSize 86. An empty bitmap writes the headers alone.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + image);
    BITMAPINFOHEADER info;
    info.biSize = sizeof info;
    info.biWidth = width_;
    info.biHeight = height_;
    info.biPlanes = 1;
    info.biBitCount = bits;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(image);
    Stream->WriteBuffer(&file, sizeof file);
    Stream->WriteBuffer(&info, sizeof info);
    if (bits_) Stream->WriteBuffer(bits_, static_cast<Integer>(image));
}

void TBitmap::LoadFromStream(TStream* Stream) {
    if (!Stream) return;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info;
    if (Stream->Read(&file, sizeof file) != sizeof file || file.bfType != 0x4D42)
        throw EInvalidGraphic(kInvalid);
    if (Stream->Read(&info, sizeof info) != sizeof info) throw EInvalidGraphic(kInvalid);
    // A header longer than 40 bytes is accepted, since its extra fields are skipped by seeking to
    // bfOffBits. INT32_MIN is refused because its negation does not fit the Integer row count.
    if (info.biSize < sizeof info || (info.biBitCount != 24 && info.biBitCount != 32) ||
        info.biCompression != BI_RGB || info.biWidth <= 0 || info.biHeight == 0 ||
        info.biHeight == INT32_MIN || info.biPlanes != 1)
        throw EInvalidGraphic(kInvalid);
    const int64_t rows = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight) : info.biHeight;
    const int64_t stride = (static_cast<int64_t>(info.biWidth) * info.biBitCount + 31) / 32 * 4;
    // The pixels must be there, whole, before anything is allocated for them.
    const Int64 start = Stream->Position() - static_cast<Int64>(sizeof file + sizeof info) + file.bfOffBits;
    // Dividing bounds the image to 2^31 - 1 bytes without overflow, so the product in the next
    // test and the later cast to Integer both fit.
    if (file.bfOffBits < sizeof file + sizeof info || rows > ((int64_t{1} << 31) - 1) / stride ||
        Stream->Size() - start < stride * rows)
        throw EInvalidGraphic(kInvalid);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * rows));
    Stream->set_Position(start);
    Stream->ReadBuffer(pixels.data(), static_cast<Integer>(pixels.size()));
    // Decoding into a temporary means a bad header or a short read has already thrown before this
    // bitmap is touched.
    TBitmap loaded;
    loaded.Rebuild(info.biWidth, static_cast<Integer>(rows),
                   info.biBitCount == 24 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit);
    for (int64_t y = 0; y < rows; ++y) {
        // A negative height marks a file stored top row first. Otherwise the order is reversed:
        // with 3 rows, top row 0 comes from stored row 2. ScanLine places each row, so both kinds
        // end up bottom-up in memory.
        const int64_t from = info.biHeight < 0 ? y : rows - 1 - y;  // top row y
        std::memcpy(loaded.ScanLine(static_cast<Integer>(y)), pixels.data() + from * stride,
                    static_cast<size_t>(stride));
    }
    Assign(&loaded);
}

void TBitmap::SaveToFile(const WideString& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(&stream);
}

void TBitmap::LoadFromFile(const WideString& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

}  // namespace win
