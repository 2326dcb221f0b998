// The framework's drawing classes: colours, the brush and pen, the canvas on
// a device context, and the bitmap (a DIB section of 24 or 32 bits).
//
// Thread contract: a canvas and a bitmap are used by one thread at a time
// (usually the GUI thread); they hold no global state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/Gdi.h"

namespace win {

// A colour: 0x00BBGGRR, or a system colour (the top bit set, the low byte
// its index) that ColorToRGB resolves.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
inline constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
// The RGB value of a colour, system colours resolved to this desktop's.
COLORREF ColorToRGB(TColor Color);

// The framework's rectangle.
struct TRect {
    LONG Left = 0;
    LONG Top = 0;
    LONG Right = 0;
    LONG Bottom = 0;
    LONG Width() const { return Right - Left; }
    LONG Height() const { return Bottom - Top; }
    RECT ToRECT() const { return RECT{Left, Top, Right, Bottom}; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
constexpr TRect Rect(LONG Left, LONG Top, LONG Right, LONG Bottom) {
    return TRect{Left, Top, Right, Bottom};
}

class TBrush {
public:
    TColor Color() const { return color_; }
    void set_Color(TColor Value) { color_ = Value; }

private:
    TColor color_ = clWhite;
};

class TPen {
public:
    TColor Color() const { return color_; }
    void set_Color(TColor Value) { color_ = Value; }
    Integer Width() const { return width_; }
    void set_Width(Integer Value) { width_ = Value < 1 ? 1 : Value; }

private:
    TColor color_ = clBlack;
    Integer width_ = 1;
};

class TBitmap;

// Drawing on a device context. A canvas made on a DC it does not own
// (set_Handle) never frees it; a derived canvas may make its DC on demand
// (CreateHandle) and free it (FreeHandle). Thread contract: one thread at a
// time, the one that uses its DC.
class TCanvas : public TPersistent {
public:
    TCanvas() = default;
    ~TCanvas() override = default;
    AnsiString ClassName() const override { return "TCanvas"; }

    // The DC; made on demand by CreateHandle, null when there is none.
    HDC Handle();
    void set_Handle(HDC Value) { handle_ = Value; }
    bool HandleAllocated() const { return handle_ != nullptr; }
    // Lets go of the DC (a derived canvas frees the one it made).
    virtual void FreeHandle() { handle_ = nullptr; }

    TBrush& Brush() { return brush_; }
    TPen& Pen() { return pen_; }

    // Fills with Brush.Color.
    void FillRect(const TRect& R);
    // Frames R with Pen.Color, Pen.Width thick.
    void FrameRect(const TRect& R);
    // Moves the pen to (X, Y); LineTo draws from there to (X, Y), excluding
    // (X, Y), with Pen.Color and Pen.Width, and moves the pen there.
    void MoveTo(Integer X, Integer Y);
    void LineTo(Integer X, Integer Y);
    // Copies the bitmap with its top-left corner at (X, Y).
    void Draw(Integer X, Integer Y, TBitmap* Graphic);
    // Scales the bitmap into R (halftone filtering).
    void StretchDraw(const TRect& R, TBitmap* Graphic);
    // Copies (and scales) Source's rectangle into Dest.
    void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
    TColor Pixels(Integer X, Integer Y);
    void set_Pixels(Integer X, Integer Y, TColor Value);

protected:
    virtual void CreateHandle() {}

private:
    HDC handle_ = nullptr;  // not owned unless a derived class says so
    TBrush brush_;
    TPen pen_;
};

WIN_PUBLISHED_ENUM(TPixelFormat, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit,
                   pfCustom)

// A bitmap image is not valid: "Bitmap image is not valid".
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A bitmap: a bottom-up DIB section of 24 or 32 bits (pfDevice counts as
// pf32bit; other formats raise EInvalidGraphic), selected into the memory DC
// of its canvas. Changing the size or the pixel format keeps the pixels that
// remain. An empty bitmap has no handle. Thread contract: one thread at a
// time; its pixels may be read by another thread only while it is not
// changed.
class TBitmap : public TPersistent {
public:
    TBitmap();
    ~TBitmap() override;
    AnsiString ClassName() const override { return "TBitmap"; }

    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    void set_Width(Integer Value) { SetSize(Value, height_); }
    void set_Height(Integer Value) { SetSize(width_, Value); }
    // Negative sizes count as 0; a size that does not fit in memory raises
    // EOutOfResources "Out of system resources" and leaves the bitmap as it was.
    void SetSize(Integer AWidth, Integer AHeight);
    bool Empty() const { return width_ == 0 || height_ == 0; }

    TPixelFormat PixelFormat() const { return format_; }
    void set_PixelFormat(TPixelFormat Value);

    // The row, 0 being the top; EInvalidGraphic "Scan line index out of range"
    // outside 0..Height-1.
    void* ScanLine(Integer Row);
    TCanvas* Canvas() { return canvas_.get(); }
    HBITMAP Handle() const { return bitmap_; }

    void Assign(TPersistent* Source) override;

    // The BMP file format: file header, BITMAPINFOHEADER, bottom-up rows.
    void SaveToStream(TStream* Stream);
    // Reads a 24- or 32-bit uncompressed BMP; EInvalidGraphic "Bitmap image is
    // not valid" for anything else (the bitmap keeps its former image).
    void LoadFromStream(TStream* Stream);
    void SaveToFile(const WideString& FileName);
    void LoadFromFile(const WideString& FileName);

private:
    int BytesPerPixel() const { return format_ == TPixelFormat::pf24bit ? 3 : 4; }
    void Rebuild(Integer AWidth, Integer AHeight, TPixelFormat AFormat);

    Integer width_ = 0;
    Integer height_ = 0;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    HDC dc_ = nullptr;          // owned
    HBITMAP bitmap_ = nullptr;  // owned, selected into dc_
    HGDIOBJ stockBitmap_ = nullptr;
    uint8_t* bits_ = nullptr;  // of bitmap_
    LONG stride_ = 0;
    std::unique_ptr<TCanvas> canvas_;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

}  // namespace win
