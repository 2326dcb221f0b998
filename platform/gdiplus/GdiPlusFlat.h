// GDI+ bitmaps and image codecs through the platform's flat API.
//
// A bitmap holds 24bppRGB, 32bppRGB or 32bppARGB pixels (blue, green, red
// and, for 32 bits, a fourth byte: alpha for ARGB, unused for RGB), rows top
// down. It owns its pixels, or uses the caller's memory when it was made from
// a scan0 pointer. LockBits hands out a copy of a rectangle converted to the
// asked format; a write lock puts the copy back, converted, at UnlockBits.
//
// The encoders (BMP, JPEG, GIF, TIFF, PNG) answer to their MIME types and the
// platform's published class identifiers; files are really written by our
// own BMP writer, libjpeg-turbo, giflib, libtiff and libpng, and read back by
// the same libraries (BMP, JPEG, GIF, TIFF, PNG) into 32bppARGB, 32bppRGB or
// 24bppRGB bitmaps. GIF is written with the 6 x 6 x 6 colour cube, so each
// colour channel is rounded to a multiple of 51.
//
// Every call needs GDI+ started (GdiplusStartup), else GdiplusNotInitialized.
// Thread contract: any thread; one bitmap is used by one thread at a time, as
// on the platform (a second lock on a locked bitmap answers WrongState).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/win32/WinTypes.h"

namespace win {

WIN_DECLARE_HANDLE(HPALETTE);

using GpStatus = Gdiplus::Status;
using PixelFormat = INT;
using ARGB = DWORD;

// Pixel formats: index | bits << 8 | flags, as the platform numbers them.
inline constexpr PixelFormat PixelFormatUndefined = 0;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
// The bits per pixel of a format.
constexpr UINT GetPixelFormatSize(PixelFormat format) {
    return (static_cast<UINT>(format) >> 8) & 0xFF;
}

// The images of the flat API. Only GDI+ makes and frees them.
class GpImage {
public:
    GpImage(const GpImage&) = delete;
    GpImage& operator=(const GpImage&) = delete;

protected:
    GpImage() = default;
    virtual ~GpImage() = default;
    friend GpStatus GdipDisposeImage(GpImage* image);
};
class GpBitmap : public GpImage {
protected:
    GpBitmap() = default;
};

struct GpRect {
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
};

enum ImageLockMode : UINT {
    ImageLockModeRead = 0x0001,
    ImageLockModeWrite = 0x0002,
    ImageLockModeUserInputBuf = 0x0004,
};

struct BitmapData {
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0;
    ::win::PixelFormat PixelFormat = PixelFormatUndefined;
    void* Scan0 = nullptr;
    uintptr_t Reserved = 0;
};
static_assert(sizeof(BitmapData) == 32 && offsetof(BitmapData, Scan0) == 16);

enum ImageCodecFlags : DWORD {
    ImageCodecFlagsEncoder = 0x00000001,
    ImageCodecFlagsDecoder = 0x00000002,
    ImageCodecFlagsSupportBitmap = 0x00000004,
    ImageCodecFlagsSupportVector = 0x00000008,
    ImageCodecFlagsSeekableEncode = 0x00000010,
    ImageCodecFlagsBlockingDecode = 0x00000020,
    ImageCodecFlagsBuiltin = 0x00010000,
    ImageCodecFlagsSystem = 0x00020000,
    ImageCodecFlagsUser = 0x00040000,
};

// One codec; its texts and signatures live in the same block as the array.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName = nullptr;
    const WCHAR* DllName = nullptr;
    const WCHAR* FormatDescription = nullptr;
    const WCHAR* FilenameExtension = nullptr;
    const WCHAR* MimeType = nullptr;
    DWORD Flags = 0;
    DWORD Version = 0;
    DWORD SigCount = 0;
    DWORD SigSize = 0;
    const BYTE* SigPattern = nullptr;
    const BYTE* SigMask = nullptr;
};

inline constexpr GUID ImageFormatBMP = GUID::Parse("{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}");
inline constexpr GUID ImageFormatJPEG = GUID::Parse("{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}");
inline constexpr GUID ImageFormatPNG = GUID::Parse("{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}");
inline constexpr GUID ImageFormatGIF = GUID::Parse("{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}");
inline constexpr GUID ImageFormatTIFF = GUID::Parse("{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}");

// Encoder parameters; the JPEG encoder takes EncoderQuality, one long 0..100.
inline constexpr GUID EncoderQuality = GUID::Parse("{1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}");
inline constexpr ULONG EncoderParameterValueTypeLong = 4;

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues = 0;
    ULONG Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters {
    UINT Count = 0;
    EncoderParameter Parameter[1];
};

// The number of encoders and the bytes their ImageCodecInfo block takes.
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
// Fills the block; InvalidParameter unless the count and the size are the
// ones GdipGetImageEncodersSize answers (or more).
GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// A bitmap of the size and format. Without scan0 the pixels are GDI+'s,
// all zero (transparent black); with it they are the caller's, rows `stride`
// bytes apart (negative for bottom-up memory), and must outlive the bitmap.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
// A copy of a 24- or 32-bit DIB section: 24bppRGB or 32bppRGB. The palette
// is not used (DIB sections of these depths have none).
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
// A new 32-bit top-down DIB section of the bitmap, its pixels laid over the
// background colour; the caller deletes it.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background);
// Reads a BMP, PNG, JPEG, GIF or TIFF file. Win32Error when it cannot be
// opened, UnknownImageFormat when it is none of these or is damaged.
GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);

GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// Locks a rectangle (the whole bitmap for a null rect) in the asked format.
// With ImageLockModeUserInputBuf the caller's Scan0 and Stride in lockedData
// receive the pixels (and give them back for a write lock).
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedData);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData);

// Writes the image with the encoder of that class identifier (FileNotFound
// for an unknown one); Win32Error when the file cannot be written, which
// then leaves no file behind.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams);
GpStatus GdipDisposeImage(GpImage* image);

// ---- Drawing on a bitmap -----------------------------------------------------
// A graphics context draws on a 32bppARGB or 32bppRGB bitmap (24bppRGB
// answers NotImplemented) with source-over compositing: an ARGB target keeps
// the joined alpha, an RGB target stays opaque. Scaled images are filtered
// bilinearly with their alpha premultiplied, whatever interpolation mode is
// set (the modes are kept and answered). Text goes through the text
// rasteriser (TextRaster.h): anti-aliased unless a single-bit hint is set.
// The graphics must not outlive its bitmap.
class GpGraphics;
class GpImageAttributes;
class GpFontFamily;
class GpFont;
class GpFontCollection;
class GpStringFormat;
using REAL = float;

// Brushes: only GDI+ makes and frees them.
class GpBrush {
public:
    GpBrush(const GpBrush&) = delete;
    GpBrush& operator=(const GpBrush&) = delete;

protected:
    GpBrush() = default;
    virtual ~GpBrush() = default;
    friend GpStatus GdipDeleteBrush(GpBrush* brush);
};
class GpSolidFill : public GpBrush {
protected:
    GpSolidFill() = default;
};

enum GpUnit : INT { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum InterpolationMode : INT {
    InterpolationModeDefault = 0,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
enum CompositingQuality : INT {
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
};
enum TextRenderingHint : INT {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
};
enum ColorAdjustType : INT { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
// Font style bits.
inline constexpr INT FontStyleRegular = 0;
inline constexpr INT FontStyleBold = 1;
inline constexpr INT FontStyleItalic = 2;
inline constexpr INT FontStyleUnderline = 4;
inline constexpr INT FontStyleStrikeout = 8;

struct RectF {
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;
};

using DrawImageAbort = BOOL (*)(void*);

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint);
// Every pixel becomes the colour (alpha included), not composited.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
// Draws the source rectangle of the image (in pixels; UnitPixel only) into
// the destination rectangle, scaled when the sizes differ. Source pixels
// whose red, green and blue lie within the attributes' colour key are not
// drawn. A source rectangle outside the image draws only what overlaps it.
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                                void* callbackData);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);

GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr);
// The colour key of bitmaps (ColorAdjustTypeBitmap or Default); disabled
// with enableFlag FALSE.
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                         ARGB colorLow, ARGB colorHigh);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr);

// FontFamilyNotFound for a family fontconfig does not know (a family its
// rules put in the place of the one asked for counts as known). The font
// collection must be null (the installed fonts).
GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* fontCollection,
                                      GpFontFamily** fontFamily);
GpStatus GdipDeleteFontFamily(GpFontFamily* fontFamily);
// A font of emSize in UnitPixel or UnitPoint (96 pixels an inch) with the
// FontStyle bits.
GpStatus GdipCreateFont(const GpFontFamily* fontFamily, REAL emSize, INT style, GpUnit unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);
// Draws the text (length -1: up to its terminating zero) with the line box's
// top-left corner at the layout rectangle's origin, lines split at CR and
// LF, in the brush's colour and alpha. The layout's size and the string
// format are not used.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* stringFormat, const GpBrush* brush);

}  // namespace win
