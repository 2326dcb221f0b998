// Drawing on GDI+ bitmaps: images composited with their alpha, colour keys,
// scaling and clipping; text in the brush's colour and alpha; font families
// that are or are not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace win {
namespace {

// Owns the handles the tests draw with: Make and Graphics record what they create and TearDown
// releases it, so a test must not delete those itself. Brushes, fonts, families and image
// attributes are not recorded and stay the test's own business.
class GdiPlusGraphics : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        // Graphics go first because each one draws on a bitmap in the other list, and GDI+ is shut
        // down only when both lists are done.
        for (GpGraphics* g : graphics_)
            GdipDeleteGraphics(g);
        for (GpBitmap* b : bitmaps_)
            GdipDisposeImage(b);
        Gdiplus::GdiplusShutdown(token_);
    }

    // A w x h 32bppARGB bitmap, every pixel `fill`.
    GpBitmap* Make(INT w, INT h, ARGB fill) {
        GpBitmap* b = nullptr;
        EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &b), Gdiplus::Ok);
        bitmaps_.push_back(b);
        GpGraphics* g = Graphics(b);
        EXPECT_EQ(GdipGraphicsClear(g, fill), Gdiplus::Ok);
        return b;
    }
    // Every call creates a new context, even for a bitmap that has one already.
    GpGraphics* Graphics(GpBitmap* b) {
        GpGraphics* g = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(b, &g), Gdiplus::Ok);
        graphics_.push_back(g);
        return g;
    }
    // Writes the pixel directly through a 1 x 1 lock, with no blending, so transparent and
    // half-transparent values arrive as given.
    static void Set(GpBitmap* b, INT x, INT y, ARGB value) {
        GpRect r{x, y, 1, 1};
        BitmapData d;
        ASSERT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeWrite, PixelFormat32bppARGB, &d), Gdiplus::Ok);
        *static_cast<uint32_t*>(d.Scan0) = value;
        GdipBitmapUnlockBits(b, &d);
    }
    // Reads one pixel through a lock of its own and releases it at once, leaving the bitmap free
    // for the next call.
    static ARGB At(GpBitmap* b, INT x, INT y) {
        GpRect r{x, y, 1, 1};
        BitmapData d;
        EXPECT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeRead, PixelFormat32bppARGB, &d), Gdiplus::Ok);
        const ARGB v = *static_cast<const uint32_t*>(d.Scan0);
        GdipBitmapUnlockBits(b, &d);
        return v;
    }

    ULONG_PTR token_ = 0;
    std::vector<GpBitmap*> bitmaps_;
    std::vector<GpGraphics*> graphics_;
};

TEST_F(GdiPlusGraphics, ImagesCompositeOverWithTheirAlphaAndKeyedPixelsLeftOut) {
    GpBitmap* target = Make(8, 8, 0xFF0000FF);  // opaque blue
    GpBitmap* source = Make(4, 4, 0xFFFF0000);  // opaque red
    Set(source, 1, 1, 0x8000FF00);              // half see-through green
    Set(source, 2, 2, 0xFF112233);              // the key colour
    Set(source, 3, 3, 0x00FFFFFF);              // transparent
    GpImageAttributes* key = nullptr;
    ASSERT_EQ(GdipCreateImageAttributes(&key), Gdiplus::Ok);
    // The low and the high key are the same, so the range holds a single colour.
    ASSERT_EQ(GdipSetImageAttributesColorKeys(key, ColorAdjustTypeBitmap, TRUE, 0xFF112233, 0xFF112233),
              Gdiplus::Ok);
    // Source and destination are both 4 x 4, so nothing is scaled and source pixel (1, 1) lands on
    // (3, 3).
    ASSERT_EQ(GdipDrawImageRectRectI(Graphics(target), source, 2, 2, 4, 4, 0, 0, 4, 4, UnitPixel, key, nullptr,
                                     nullptr),
              Gdiplus::Ok);
    GdipDisposeImageAttributes(key);
    // For the half-transparent pixel, alpha 0x80 gives green 255 * 128 / 255 = 128 and leaves blue
    // 127. Both are within one of the values listed, which is why the channels are compared one by
    // one with a tolerance of 1.
    const struct {
        INT x, y;
        ARGB expected;
    } cases[] = {
        {2, 2, 0xFFFF0000},  // the source's red
        {3, 3, 0xFF007F80},  // green half over blue
        {4, 4, 0xFF0000FF},  // keyed: the target shows
        {5, 5, 0xFF0000FF},  // transparent: the target shows
        {1, 1, 0xFF0000FF},  // outside the destination
    };
    for (const auto& c : cases) {
        const ARGB got = At(target, c.x, c.y);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
                << c.x << "," << c.y << std::hex << " got 0x" << got;
    }
}

TEST_F(GdiPlusGraphics, ATransparentTargetTakesTheSourceAsItIsAndScalingKeepsSolidEdges) {
    GpBitmap* target = Make(20, 20, 0);
    GpBitmap* source = Make(2, 2, 0xFF00FF00);
    // The corner opposite (0, 0) differs in both colour and alpha, so a mirrored or shifted result
    // would show.
    Set(source, 1, 1, 0x80FF0000);
    // 2 x 2 onto 10 x 10 at (5, 5), partly off the target's right edge
    // is clipped, not wrapped.
    ASSERT_EQ(GdipDrawImageRectRectI(Graphics(target), source, 5, 5, 10, 10, 0, 0, 2, 2, UnitPixel, nullptr, nullptr,
                                     nullptr),
              Gdiplus::Ok);
    // The destination covers 5 to 14 in both directions. (5, 5) and (14, 14) are its outermost
    // pixels, while (4, 5) and (15, 15) lie just outside and must still be clear.
    EXPECT_EQ(At(target, 5, 5), 0xFF00FF00u) << "the corner keeps the corner's colour";
    EXPECT_EQ(At(target, 14, 14) >> 24, 0x80u) << "the other corner keeps its alpha";
    EXPECT_EQ(At(target, 4, 5), 0u);
    EXPECT_EQ(At(target, 15, 15), 0u);
    // Scaled pixels between two colours lie between them.
    const ARGB mid = At(target, 10, 5);
    // Halfway along the top edge the neighbours in the source are both opaque green, so alpha must
    // stay full. Green has only a lower bound, which leaves room for the scaling filter.
    EXPECT_EQ(mid >> 24, 0xFFu);
    EXPECT_GT((mid >> 8) & 0xFF, 0x40u);
}

TEST_F(GdiPlusGraphics, TextIsDrawnInTheBrushColourAndAlphaAndUnknownFamiliesAreRefused) {
    GpFontFamily* family = nullptr;
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"No Such Family Anywhere", nullptr, &family),
              Gdiplus::FontFamilyNotFound);
    EXPECT_EQ(family, nullptr);
    // Arial resolves to its metric-compatible face.
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Gdiplus::Ok);
    GdipDeleteFontFamily(family);
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"DejaVu Sans", nullptr, &family), Gdiplus::Ok);
    GpFont* font = nullptr;
    // UnitPixel fixes the size at 40 pixels whatever the bitmap's resolution.
    ASSERT_EQ(GdipCreateFont(family, 40, FontStyleBold, UnitPixel, &font), Gdiplus::Ok);
    // On a clear target a fully covered pixel must equal the brush exactly, alpha included;
    // blending it with the empty background would change 0x80102030.
    const struct {
        ARGB brush;
        ARGB fullCoverage;
    } cases[] = {
        {0xFFFF0000, 0xFFFF0000},
        {0x80102030, 0x80102030},
    };
    for (const auto& c : cases) {
        GpBitmap* target = Make(200, 60, 0);
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(c.brush, &brush), Gdiplus::Ok);
        // With no width and height the rectangle gives only the starting point and sets no limit
        // for wrapping or clipping.
        const RectF at{10, 5, 0, 0};
        ASSERT_EQ(GdipDrawString(Graphics(target), u"HH", -1, font, &at, nullptr, brush), Gdiplus::Ok);
        GdipDeleteBrush(brush);
        int full = 0;
        int other = 0;
        for (INT y = 0; y < 60; ++y)
            for (INT x = 0; x < 200; ++x) {
                const ARGB v = At(target, x, y);
                // Counts exact matches. Pixels on the smoothed edges of the letters have partial
                // coverage and are left out.
                full += v == c.fullCoverage;
                // Nothing left of the origin or above it.
                if ((x < 10 || y < 5) && v != 0) ++other;
            }
        // The bold stems of two letters at this size hold more than 200 fully covered pixels, so a
        // faint or misplaced drawing falls short.
        EXPECT_GT(full, 200) << std::hex << c.brush;
        EXPECT_EQ(other, 0) << std::hex << c.brush;
    }
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
}

}  // namespace
}  // namespace win
