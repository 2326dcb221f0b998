// Drawing on GDI+ bitmaps: graphics contexts, images with colour keys and
// scaling, fonts, solid brushes and text.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdiplus/GdiPlusInternal.h"
#include "platform/gdiplus/TextRaster.h"

namespace win {

using gdiplus_detail::AsBitmap;
using gdiplus_detail::Bitmap;
using gdiplus_detail::ConvertRow;

// Ties the drawing calls to one target bitmap and keeps the settings and the scratch row they
// share. Images and text are first gathered in a buffer of their own, a premultiplied copy of the
// source or a coverage mask, and then blended into the target row by row through PaintRow and
// Over; clearing goes straight to PaintRow. Fonts, families, brushes and image attributes are
// small value holders that the draw calls read. The text rasteriser is shared by the whole process
// and stays behind `g_textMutex`.
class GpGraphics {
public:
    explicit GpGraphics(Bitmap* target) : target_(target) {}
    Bitmap* target_;  // not owned; outlives the graphics
    InterpolationMode interpolation = InterpolationModeBilinear;
    CompositingQuality compositing = CompositingQualityDefault;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
    // Scratch rows, only grow.
    std::vector<uint32_t> row;
};

// Holds a colour key as two corner colours; `low` and `high` count only while `keyed` is true.
// InKey reads them for each source pixel.
class GpImageAttributes {
public:
    bool keyed = false;
    ARGB low = 0;
    ARGB high = 0;
};

class GpFontFamily {
public:
    std::u16string name;
};

// Carries its own copy of the family name, so the GpFontFamily may be deleted once the font is
// made. `pixels` is already converted from points and lies within 1..1000; GdipCreateFont sees to
// both.
class GpFont {
public:
    std::u16string family;
    int pixels = 0;
    INT style = 0;
};

namespace {

// The concrete brush behind GpSolidFill. GdipDrawString finds the colour by a dynamic_cast to this
// type, so another kind of brush, or a null one, is refused there.
class SolidFill final : public GpSolidFill {
public:
    explicit SolidFill(ARGB c) : color(c) {}
    ARGB color;
};

// The one rasteriser of GDI+'s text and family lookups; callers take `g_textMutex`.
std::mutex g_textMutex;
// The rasteriser is made at the first call and then kept. It remembers the font last set, so the
// mutex must be held from SetFont to the last DrawLine, not just around each call.
TextRasterizer& Raster() {
    static TextRasterizer raster;
    return raster;
}

// A GDI+ that is not running is reported ahead of a null graphics.
GpStatus Check(GpGraphics* graphics) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    return graphics ? Gdiplus::Ok : Gdiplus::InvalidParameter;
}

// Source over, both non-premultiplied ARGB; `a` is the source's alpha 0..255.
inline uint32_t Over(uint32_t src, uint32_t a, uint32_t dst) {
    if (a == 0) return dst;
    if (a == 255) return (src & 0x00FFFFFF) | 0xFF000000u;
    const uint32_t da = dst >> 24;
    // Joined alpha, times 255.
    const uint32_t outA255 = a * 255 + da * (255 - a);
    if (outA255 == 0) return 0;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (src >> shift) & 0xFF;
        const uint32_t dc = (dst >> shift) & 0xFF;
        // Adding half the divisor rounds to nearest. The sum stays near 255 * 65025, about 16.6
        // million, so 32 bits are enough.
        const uint32_t v = (sc * a * 255 + dc * da * (255 - a) + outA255 / 2) / outA255;
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out | (((outA255 + 127) / 255) << 24);
}

// Reads row y of the target as ARGB, lets `paint` change it, writes it back.
template <class Paint>
void PaintRow(GpGraphics& g, INT y, Paint paint) {
    Bitmap& t = *g.target_;
    const auto w = static_cast<std::size_t>(t.Width());
    // Growing the row can throw bad_alloc, which happens before the target row is touched; the
    // drawing calls turn it into OutOfMemory.
    if (g.row.size() < w) g.row.resize(w);
    auto* bytes = reinterpret_cast<uint8_t*>(g.row.data());
    ConvertRow(t.Row(y), t.Format(), bytes, PixelFormat32bppARGB, t.Width());
    paint(g.row.data());
    // Keeps an RGB target opaque whatever `paint` left in the alpha byte, for instance after a
    // clear with a colour of alpha 0.
    if (t.Format() == PixelFormat32bppRGB)
        for (std::size_t i = 0; i < w; ++i)
            g.row[i] |= 0xFF000000u;
    ConvertRow(bytes, PixelFormat32bppARGB, t.Row(y), t.Format(), t.Width());
}

// Gatekeeper for GdipGetImageGraphicsContext: since contexts exist only for these two formats,
// PaintRow needs no format check of its own.
bool Drawable(const Bitmap* target) {
    return target->Format() == PixelFormat32bppARGB || target->Format() == PixelFormat32bppRGB;
}

// Both bounds are inclusive and each channel is compared by itself; alpha plays no part. With low
// and high both 0x00FF00FF only pure magenta matches. If low exceeds high in one channel, no pixel
// matches.
bool InKey(uint32_t p, const GpImageAttributes* attr) {
    if (attr == nullptr || !attr->keyed) return false;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (p >> shift) & 0xFF;
        if (c < ((attr->low >> shift) & 0xFF) || c > ((attr->high >> shift) & 0xFF)) return false;
    }
    return true;
}

}  // namespace

// The context stores the plain bitmap pointer and takes no ownership. Once the arguments are
// accepted the result is nulled, so a refused format or failed allocation leaves null there.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    Bitmap* b = AsBitmap(image);
    if (!b || !graphics) return Gdiplus::InvalidParameter;
    *graphics = nullptr;
    if (!Drawable(b)) return Gdiplus::NotImplemented;
    *graphics = new (std::nothrow) GpGraphics(b);
    return *graphics ? Gdiplus::Ok : Gdiplus::OutOfMemory;
}

// Frees only the context and its scratch row; the bitmap stays with its owner. Like the other
// delete calls here, it does not ask whether GDI+ is running.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return Gdiplus::InvalidParameter;
    delete graphics;
    return Gdiplus::Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    graphics->interpolation = mode;
    return Gdiplus::Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    if (!mode) return Gdiplus::InvalidParameter;
    *mode = graphics->interpolation;
    return Gdiplus::Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    graphics->compositing = quality;
    return Gdiplus::Ok;
}

GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    graphics->textHint = hint;
    return Gdiplus::Ok;
}

// Overwrites each row without calling Over, so clearing an ARGB target with 0 makes it transparent
// again.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    try {
        for (INT y = 0; y < graphics->target_->Height(); ++y)
            PaintRow(*graphics, y, [&](uint32_t* row) { std::fill_n(row, graphics->target_->Width(), color); });
    } catch (const std::bad_alloc&) {
        return Gdiplus::OutOfMemory;
    }
    return Gdiplus::Ok;
}

// Works in two passes: the source rectangle is copied out first, then the clipped destination is
// painted from the copy. Because no target pixel changes before the copy is complete, an image can
// be drawn onto itself with overlapping rectangles.
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort, void*) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    Bitmap* source = AsBitmap(image);
    if (!source || srcUnit != UnitPixel) return Gdiplus::InvalidParameter;
    // Empty and negative sizes succeed without drawing, so a negative width does not mirror. This
    // also keeps the divisors in `position` above zero.
    if (dstwidth <= 0 || dstheight <= 0 || srcwidth <= 0 || srcheight <= 0) return Gdiplus::Ok;
    try {
        // The source rectangle as premultiplied ARGB, keyed pixels and those
        // outside the image cleared.
        const INT sw = srcwidth;
        const INT sh = srcheight;
        std::vector<uint32_t> src(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh), 0);
        std::vector<uint32_t> line(static_cast<std::size_t>(source->Width()));
        for (INT y = 0; y < sh; ++y) {
            const INT sy = srcy + y;
            if (sy < 0 || sy >= source->Height()) continue;
            ConvertRow(source->Row(sy), source->Format(), reinterpret_cast<uint8_t*>(line.data()),
                       PixelFormat32bppARGB, source->Width());
            for (INT x = 0; x < sw; ++x) {
                const INT sx = srcx + x;
                if (sx < 0 || sx >= source->Width()) continue;
                const uint32_t p = line[static_cast<std::size_t>(sx)];
                // The key is tested on the original colour, before premultiplying and filtering,
                // since either would shift colours out of the key's range. A keyed pixel stays 0
                // and so adds neither colour nor alpha to its neighbours when scaled.
                if (InKey(p, imageAttributes)) continue;
                const uint32_t a = p >> 24;
                uint32_t v = a << 24;
                // Premultiplying keeps the hidden colour of transparent pixels from bleeding into
                // scaled edges. 0x80FF0000 becomes 0x80800000, as (255 * 128 + 127) / 255 is 128.
                for (int shift = 0; shift < 24; shift += 8)
                    v |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
                src[static_cast<std::size_t>(y) * sw + x] = v;
            }
        }
        Bitmap& t = *graphics->target_;
        const INT y0 = std::max(0, dsty);
        // The far edge is summed in 64 bits and capped, as dsty + dstheight could overflow an INT.
        // A rectangle wholly off the target gives y1 <= y0 and the loop does not run.
        const INT y1 = std::min<INT>(t.Height(), static_cast<INT>(std::min<int64_t>(int64_t{dsty} + dstheight, INT32_MAX)));
        const INT x0 = std::max(0, dstx);
        const INT x1 = std::min<INT>(t.Width(), static_cast<INT>(std::min<int64_t>(int64_t{dstx} + dstwidth, INT32_MAX)));
        const bool same = sw == dstwidth && sh == dstheight;
        // A source position of a destination pixel's centre, in 1/256 pixels.
        auto position = [](INT d, INT dn, INT sn) {
            return ((2 * int64_t{d} + 1) * sn * 256) / (2 * int64_t{dn}) - 128;
        };
        // The filter reads the source rectangle's edge beyond it (so a
        // scaled picture keeps solid edges); what lies outside the image
        // itself is transparent.
        auto at = [&](int64_t x, int64_t y) -> uint32_t {
            x = std::clamp<int64_t>(x, 0, sw - 1);
            y = std::clamp<int64_t>(y, 0, sh - 1);
            return src[static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x)];
        };
        for (INT y = y0; y < y1; ++y) {
            PaintRow(*graphics, y, [&](uint32_t* row) {
                // Offsets count from the unclipped corner, so clipping does not change the scale.
                // With dsty = -10 the first visible row has dy = 10.
                const INT dy = y - dsty;
                const int64_t py = same ? int64_t{dy} * 256 : position(dy, dstheight, sh);
                // The shift rounds down, so -64 splits into pixel -1 and fraction 192. `at` then
                // clamps -1 to 0, and both neighbours are the edge pixel.
                const int64_t iy = py >> 8;
                const uint32_t fy = static_cast<uint32_t>(py & 0xFF);
                for (INT x = x0; x < x1; ++x) {
                    const INT dx = x - dstx;
                    uint32_t p = 0;
                    if (same) {
                        p = at(dx, dy);
                    } else {
                        const int64_t px = position(dx, dstwidth, sw);
                        const int64_t ix = px >> 8;
                        const uint32_t fx = static_cast<uint32_t>(px & 0xFF);
                        const uint32_t c00 = at(ix, iy), c10 = at(ix + 1, iy);
                        const uint32_t c01 = at(ix, iy + 1), c11 = at(ix + 1, iy + 1);
                        // Alpha is filtered along with the three colours, which keeps them
                        // premultiplied by the same weights.
                        for (int shift = 0; shift < 32; shift += 8) {
                            const uint32_t top =
                                ((c00 >> shift) & 0xFF) * (256 - fx) + ((c10 >> shift) & 0xFF) * fx;
                            const uint32_t bottom =
                                ((c01 >> shift) & 0xFF) * (256 - fx) + ((c11 >> shift) & 0xFF) * fx;
                            // The two weights multiply to a total of 65536, hence the shift by 16;
                            // 32768 rounds to nearest.
                            p |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << shift;
                        }
                    }
                    const uint32_t a = p >> 24;
                    // Besides saving work, this prevents a division by zero in the conversion
                    // below.
                    if (a == 0) continue;
                    // Back from premultiplied for the compositing.
                    uint32_t straight = 0;
                    for (int shift = 0; shift < 24; shift += 8)
                        straight |= std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
                    row[x] = Over(straight, a, row[x]);
                }
            });
        }
    } catch (const std::bad_alloc&) {
        return Gdiplus::OutOfMemory;
    }
    return Gdiplus::Ok;
}

// Draws the whole image without a colour key; when width and height equal the image's own, the
// pixels are taken unfiltered.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
    Bitmap* source = AsBitmap(image);
    if (!source) return Gdiplus::InvalidParameter;
    return GdipDrawImageRectRectI(graphics, image, x, y, width, height, 0, 0, source->Width(), source->Height(),
                                  UnitPixel, nullptr, nullptr, nullptr);
}

GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!imageattr) return Gdiplus::InvalidParameter;
    *imageattr = new (std::nothrow) GpImageAttributes();
    return *imageattr ? Gdiplus::Ok : Gdiplus::OutOfMemory;
}

// The Default and Bitmap types share one key, so the latest call replaces the earlier one
// whichever type it names.
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                         ARGB colorLow, ARGB colorHigh) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!imageattr || (type != ColorAdjustTypeBitmap && type != ColorAdjustTypeDefault))
        return Gdiplus::InvalidParameter;
    imageattr->keyed = enableFlag != FALSE;
    imageattr->low = colorLow;
    imageattr->high = colorHigh;
    return Gdiplus::Ok;
}

GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr) {
    if (!imageattr) return Gdiplus::InvalidParameter;
    delete imageattr;
    return Gdiplus::Ok;
}

GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* fontCollection,
                                      GpFontFamily** fontFamily) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!name || !fontFamily || fontCollection) return Gdiplus::InvalidParameter;
    *fontFamily = nullptr;
    const std::u16string family(name);
    {
        std::lock_guard lock(g_textMutex);
        // The lock covers just the lookup, as the family object keeps only the name and no link to
        // the rasteriser. An empty name counts as unknown without a lookup.
        if (family.empty() || !Raster().HasFamily(family)) return Gdiplus::FontFamilyNotFound;
    }
    auto* made = new (std::nothrow) GpFontFamily();
    if (!made) return Gdiplus::OutOfMemory;
    made->name = family;
    *fontFamily = made;
    return Gdiplus::Ok;
}

GpStatus GdipDeleteFontFamily(GpFontFamily* fontFamily) {
    if (!fontFamily) return Gdiplus::InvalidParameter;
    delete fontFamily;
    return Gdiplus::Ok;
}

GpStatus GdipCreateFont(const GpFontFamily* fontFamily, REAL emSize, INT style, GpUnit unit, GpFont** font) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    // Written as a negated comparison so that a NaN size is refused too.
    if (!fontFamily || !font || !(emSize > 0) || (unit != UnitPixel && unit != UnitPoint))
        return Gdiplus::InvalidParameter;
    *font = nullptr;
    auto* made = new (std::nothrow) GpFont();
    if (!made) return Gdiplus::OutOfMemory;
    made->family = fontFamily->name;
    // 12 points become 16 pixels; 10 points become 13.33 and round to 13. A size that rounds to 0
    // is raised to 1 pixel.
    const double pixels = unit == UnitPoint ? emSize * 96.0 / 72.0 : emSize;
    made->pixels = static_cast<int>(std::clamp(std::lround(pixels), 1L, 1000L));
    made->style = style;
    *font = made;
    return Gdiplus::Ok;
}

GpStatus GdipDeleteFont(GpFont* font) {
    if (!font) return Gdiplus::InvalidParameter;
    delete font;
    return Gdiplus::Ok;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (!Gdiplus::GdiplusRunning()) return Gdiplus::GdiplusNotInitialized;
    if (!brush) return Gdiplus::InvalidParameter;
    *brush = new (std::nothrow) SolidFill(color);
    return *brush ? Gdiplus::Ok : Gdiplus::OutOfMemory;
}

// The concrete brush is destroyed through GpBrush's virtual destructor, which is protected and
// open to this function as a friend.
GpStatus GdipDeleteBrush(GpBrush* brush) {
    if (!brush) return Gdiplus::InvalidParameter;
    delete brush;
    return Gdiplus::Ok;
}

// All lines are rasterised into one coverage mask before blending, so each target pixel is
// composited at most once per call. An unknown font family is found before the target changes.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat*, const GpBrush* brush) {
    if (GpStatus s = Check(graphics); s != Gdiplus::Ok) return s;
    const auto* fill = dynamic_cast<const SolidFill*>(brush);
    if (!string || !font || !layoutRect || !fill) return Gdiplus::InvalidParameter;
    // A negative length reads up to the terminating zero; otherwise exactly `length` characters
    // are read, and the string needs no terminator.
    const std::u16string text = length < 0 ? std::u16string(string) : std::u16string(string, static_cast<std::size_t>(length));
    if (text.empty()) return Gdiplus::Ok;
    try {
        Bitmap& t = *graphics->target_;
        // The hint is read at draw time, so changing it affects only later text.
        const bool mono = graphics->textHint == TextRenderingHintSingleBitPerPixelGridFit ||
                          graphics->textHint == TextRenderingHintSingleBitPerPixel;
        const TextRasterStyle style{(font->style & FontStyleBold) != 0, (font->style & FontStyleItalic) != 0,
                                    (font->style & FontStyleUnderline) != 0,
                                    (font->style & FontStyleStrikeout) != 0, mono};
        const INT left = static_cast<INT>(std::lround(layoutRect->X));
        const INT top = static_cast<INT>(std::lround(layoutRect->Y));
        // The coverage of the whole text over the bitmap, drawn at its place.
        std::vector<uint8_t> mask(static_cast<std::size_t>(t.Width()) * static_cast<std::size_t>(t.Height()), 0);
        {
            // Held from SetFont through the last line, since another thread could otherwise switch
            // the shared font halfway. Blending needs only the private mask and runs after the
            // lock is released.
            std::lock_guard lock(g_textMutex);
            TextRasterizer& raster = Raster();
            if (!raster.SetFont(font->family, font->pixels, style)) return Gdiplus::FontFamilyNotFound;
            const std::vector<std::u32string> lines = TextRasterizer::Lines(text);
            // Lines are placed by their baseline. With top 10, line height 20 and ascender 15, the
            // first two sit at 25 and 45.
            for (std::size_t i = 0; i < lines.size(); ++i)
                raster.DrawLine(lines[i], left,
                                top + static_cast<INT>(i) * raster.LineHeight() + raster.Ascender(), mask,
                                t.Width(), t.Height());
        }
        const uint32_t color = fill->color;
        const uint32_t brushAlpha = color >> 24;
        for (INT y = 0; y < t.Height(); ++y) {
            const uint8_t* m = mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(t.Width());
            // Rows without coverage skip the conversion there and back, which for short text on a
            // tall bitmap is nearly all of them.
            if (std::all_of(m, m + t.Width(), [](uint8_t v) { return v == 0; })) continue;
            // Coverage scales the brush's alpha, not its colour: coverage 128 with brush alpha 128
            // gives (16384 + 127) / 255 = 64 as the alpha for Over.
            PaintRow(*graphics, y, [&](uint32_t* row) {
                for (INT x = 0; x < t.Width(); ++x)
                    if (m[x] != 0) row[x] = Over(color, (m[x] * brushAlpha + 127) / 255, row[x]);
            });
        }
    } catch (const std::bad_alloc&) {
        return Gdiplus::OutOfMemory;
    }
    return Gdiplus::Ok;
}

}  // namespace win
