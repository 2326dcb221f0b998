// Pictures of the video-effects filter: the BMP reader, picture and text
// logos, the chroma key and motion detection, on small frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/filters/maker/VideoEffectsTestSupport.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters::video_effects {
namespace {

using namespace test;
using pixhaul::ClearEffect;
using pixhaul::CMWEffect_Main;

// 3 x 2 pixels, each a colour of its own, opaque.
std::vector<uint8_t> SixColours() {
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 6; ++i) {
        // No two colour bytes are alike, from 1, 2, 3 up to 51, 52, 53, so a swapped channel, row
        // or column shows up in a comparison.
        bgra.insert(bgra.end(), {static_cast<uint8_t>(10 * i + 1), static_cast<uint8_t>(10 * i + 2),
                                 static_cast<uint8_t>(10 * i + 3), 255});
    }
    return bgra;
}

// Thread contract: the test's thread.
class VideoEffectsPictureTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running without a folder to write to.
    void SetUp() override { ASSERT_TRUE(folder.ok()); }
    // Returns the wide path that the reader takes. The check is an EXPECT because the fatal ASSERT
    // macros need a function that returns void.
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(WriteBytes(folder.Path(name), bytes));
        return folder.Wide(name);
    }
    win::stock_test::ScratchFolder folder;
};

TEST_F(VideoEffectsPictureTest, ReadsBmpFilesOfEitherDepthAndRowOrder) {
    // Three pixels take 9 bytes at 24 bits, padded to 12, and 12 bytes at 32 bits, so the cases
    // cover rows with and without padding in both row orders.
    const struct {
        int bits;
        bool topDown;
    } cases[] = {{24, false}, {24, true}, {32, false}, {32, true}};
    for (const auto& c : cases) {
        Picture p;
        ASSERT_TRUE(ReadBmpFile(Write("p.bmp", BmpBytes(3, 2, SixColours(), c.bits, c.topDown)), p))
            << c.bits << (c.topDown ? " top-down" : " bottom-up");
        ASSERT_EQ(p.width, 3);
        ASSERT_EQ(p.height, 2);
        // The same bytes are expected in all four cases: the reader brings the rows into one order
        // and gives 24-bit pixels an alpha of 255.
        EXPECT_EQ(p.bgra, SixColours()) << c.bits << (c.topDown ? " top-down" : " bottom-up");
    }
}

TEST_F(VideoEffectsPictureTest, RefusesBmpFilesThatAreNotWhatTheySay) {
    const std::vector<uint8_t> good = BmpBytes(3, 2, SixColours());
    // Changes a single byte of a good file, so each such case fails for one reason. The fields are
    // little-endian: the pixel offset is at 10, the width at 18 to 21, the bit count at 28 and the
    // compression at 30.
    auto with = [&](std::size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    const struct {
        const char* what;
        // The width case sets the top byte of the width and gives 0x7F000003 pixels, over two
        // thousand million, which a row size computed in 32 bits could not hold. The offset case
        // points to byte 240, past the end of the small file. Twenty bytes end inside the info
        // header.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"not BM", with(0, 'X')},
        {"8 bits", with(28, 8)},
        {"compressed", with(30, 1)},
        {"huge width", with(21, 0x7F)},
        {"pixels past the end", with(10, 0xF0)},
    };
    for (const auto& c : cases) {
        Picture p;
        EXPECT_FALSE(ReadBmpFile(Write("bad.bmp", c.bytes), p)) << c.what;
        // A failed read leaves no half-filled picture behind, so callers can go by Empty as well
        // as by the result.
        EXPECT_TRUE(p.Empty()) << c.what;
    }
    Picture p;
    EXPECT_FALSE(ReadBmpFile(folder.Wide("missing.bmp"), p));
}

TEST_F(VideoEffectsPictureTest, ABitmapHandleReadsAsTheFileOfTheSamePixels) {
    std::vector<uint8_t> noAlpha = SixColours();
    // Alpha sits at every fourth byte, starting from index 3.
    for (std::size_t i = 3; i < noAlpha.size(); i += 4)
        noAlpha[i] = 0;  // as GDI leaves 32-bit pixels: opaque
    // Alpha 0 for the first pixel, 128 for the second and 255 for the rest. With values that
    // differ, the alpha cannot be taken for unset as a whole.
    std::vector<uint8_t> someAlpha = SixColours();
    someAlpha[3] = 0;
    someAlpha[7] = 128;
    const struct {
        int bits;
        bool topDown;
        // A reference, so that the last case can be told by its address below. The temporaries
        // from SixColours live as long as the array, because brace initialisation of an aggregate
        // extends them.
        const std::vector<uint8_t>& pixels;
    } cases[] = {{24, false, SixColours()},
                 {24, true, SixColours()},
                 {32, false, noAlpha},
                 {32, true, noAlpha},
                 {32, false, someAlpha}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.bits) + (c.topDown ? " top-down" : " bottom-up");
        Picture fromFile;
        ASSERT_TRUE(ReadBmpFile(Write("p.bmp", BmpBytes(3, 2, c.pixels, c.bits, c.topDown)), fromFile))
            << what;
        win::HBITMAP bitmap = MakeDib(3, 2, c.pixels, c.bits, c.topDown);
        ASSERT_NE(bitmap, nullptr) << what;
        Picture fromHandle;
        ASSERT_TRUE(ReadBitmapHandle(bitmap, fromHandle)) << what;
        // The bitmap goes before the comparison, so the picture has to hold its own pixels.
        ASSERT_TRUE(win::DeleteObject(bitmap));
        EXPECT_EQ(fromHandle.width, 3) << what;
        EXPECT_EQ(fromHandle.height, 2) << what;
        EXPECT_EQ(fromHandle.bgra, fromFile.bgra) << what;
        // With mixed alpha only the agreement of the two readers is checked; in the other cases
        // the colours must also come out opaque.
        if (&c.pixels != &someAlpha) {
            EXPECT_EQ(fromHandle.bgra, SixColours()) << what;
        }
    }
}

TEST_F(VideoEffectsPictureTest, AHandleThatIsNoBitmapReadsNothing) {
    // The handle's value is kept after the deletion, to be passed on as a stale one.
    win::HBITMAP deleted = MakeDib(3, 2, SixColours());
    ASSERT_TRUE(win::DeleteObject(deleted));
    // A live GDI object of another kind: the reader has to tell a bitmap from other handles, not
    // only live from dead. It is deleted after the loop, since its case needs it alive.
    win::HBRUSH brush = win::CreateSolidBrush(0x0000FF);
    const struct {
        const char* what;
        win::HBITMAP handle;
    } cases[] = {
        {"null", nullptr},
        {"deleted", deleted},
        {"a brush", static_cast<win::HBITMAP>(static_cast<void*>(brush))},
    };
    for (const auto& c : cases) {
        Picture p;
        // Starts from a filled 1 x 1 picture, so that Empty afterwards shows the reader cleared it
        // and did not merely leave it alone.
        p.width = p.height = 1;
        p.bgra.assign(4, 1);
        EXPECT_FALSE(ReadBitmapHandle(c.handle, p)) << c.what;
        EXPECT_TRUE(p.Empty()) << c.what;
    }
    win::DeleteObject(brush);
}

TEST_F(VideoEffectsPictureTest, APictureLandsAtItsPlaceClippedWithItsKeyLeftOut) {
    Picture p;
    ASSERT_TRUE(ReadBmpFile(Write("p.bmp", BmpBytes(3, 2, SixColours())), p));
    Frame f(8, 4, 0);
    DrawPicture(p, f.View(), 6, 1, 255, false, 0);  // its right column falls off the frame
    // Pixel 0 of the picture lands at (6, 1), pixel 1 to its right, and pixel 3, the first of the
    // second row, below it. Column 8 would take pixel 2 and does not exist.
    EXPECT_TRUE(f.Is(6, 1, 1, 2, 3));
    EXPECT_TRUE(f.Is(7, 1, 11, 12, 13));
    EXPECT_TRUE(f.Is(6, 2, 31, 32, 33));
    // The neighbours to the left, above and below stay black, so nothing is drawn outside the
    // picture's box.
    EXPECT_TRUE(f.Is(5, 1, 0, 0, 0));
    EXPECT_TRUE(f.Is(6, 0, 0, 0, 0));
    EXPECT_TRUE(f.Is(6, 3, 0, 0, 0));

    Frame keyed(8, 4, 0);
    // TColor 0x00BBGGRR of the second pixel (blue 11, green 12, red 13).
    DrawPicture(p, keyed.View(), 0, 0, 255, true, 0x0B0C0D);
    EXPECT_TRUE(keyed.Is(0, 0, 1, 2, 3));
    EXPECT_TRUE(keyed.Is(1, 0, 0, 0, 0)) << "the key colour is transparent";

    Frame half(8, 4, 0);
    // The last pixel's blue is 51, and 51 * 128 / 255 = 25.6, which is rounded to 26 over black.
    DrawPicture(p, half.View(), 0, 0, 128, false, 0);
    EXPECT_EQ(half.At(2, 1)[0], 26) << "51 at half opacity";
}

TEST(VideoEffectsTextTest, TheTextLandsInsideItsBoxAtItsPlace) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    // A copy of the cleared record's text part. The text and the font name go to Render as
    // arguments of their own, so no string has to be stored in it.
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 12;
    logo.FontColor = 0x00FFFFFF;
    Picture text;
    ASSERT_TRUE(renderer.Render(logo, u"Hi", u"Arial", text)) << "Arial resolves through fontconfig";
    ASSERT_FALSE(text.Empty());
    Frame f(64, 48, 0);
    DrawPicture(text, f.View(), 20, 10, 255, false, 0);
    int inside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // White text on black raises all three channels together, so green alone tells whether
            // a pixel was touched.
            const bool lit = f.At(x, y)[1] > 0;
            const bool inBox = x >= 20 && x < 20 + text.width && y >= 10 && y < 10 + text.height;
            // A lit pixel outside the box ends the test at once; an unlit one inside is fine, as
            // the glyphs do not fill their box.
            ASSERT_TRUE(!lit || inBox) << x << "," << y;
            inside += lit ? 1 : 0;
        }
    // A loose lower bound, since the number of lit pixels depends on the font and its smoothing.
    EXPECT_GT(inside, 20);
}

TEST(VideoEffectsTextTest, StylesBackgroundShapeRotationAndFlipChangeThePicture) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 20;
    logo.FontColor = 0x00FFFFFF;
    // Adds up the alpha of all pixels. On a transparent background alpha is the glyphs' coverage,
    // so a larger sum means more or thicker strokes.
    auto ink = [](const Picture& p) {
        long sum = 0;
        for (std::size_t i = 3; i < p.bgra.size(); i += 4)
            sum += p.bgra[i];
        return sum;
    };
    Picture plain;
    ASSERT_TRUE(renderer.Render(logo, u"Wide", u"Arial", plain));
    CMWTextLogo bold = logo;
    bold.FontStyle1 = -1;
    Picture boldPic;
    ASSERT_TRUE(renderer.Render(bold, u"Wide", u"Arial", boldPic));
    // Asks for more than a tenth extra: a plain sum of 1000 would need over 1100. Smoothing
    // differences alone should not pass for bold.
    EXPECT_GT(ink(boldPic), ink(plain) * 11 / 10) << "bold lays more ink";
    CMWTextLogo under = logo;
    under.FontStyle3 = -1;
    Picture underPic;
    ASSERT_TRUE(renderer.Render(under, u"Wide", u"Arial", underPic));
    EXPECT_GT(ink(underPic), ink(plain));

    CMWTextLogo boxed = logo;
    boxed.TransparentBackground = 0;
    boxed.BackgroundColor = 0x000000FF;  // red
    Picture boxPic;
    ASSERT_TRUE(renderer.Render(boxed, u"Wide", u"Arial", boxPic));
    // The first four bytes are the top-left pixel in the order blue, green, red, alpha. With a
    // plain box it is solid background.
    EXPECT_EQ(boxPic.bgra[3], 255) << "the corner is background";
    EXPECT_EQ(boxPic.bgra[2], 255);
    EXPECT_EQ(boxPic.bgra[0], 0);
    // Only the shape is added to the boxed settings, so the corner's change from opaque to empty
    // comes from the ellipse alone.
    boxed.ShapeEnabled = -1;
    boxed.ShapeType = static_cast<int32_t>(pixhaul::TMWTextShapeType::st_ellipse);
    ASSERT_TRUE(renderer.Render(boxed, u"Wide", u"Arial", boxPic));
    EXPECT_EQ(boxPic.bgra[3], 0) << "the corner lies outside the ellipse";

    CMWTextLogo turned = logo;
    turned.Rotation = static_cast<int32_t>(pixhaul::TMWTextRotationMode::rm_90);
    Picture turnedPic;
    ASSERT_TRUE(renderer.Render(turned, u"Wide", u"Arial", turnedPic));
    // A quarter turn swaps width and height. Only the size is compared, so the direction of the
    // turn is left open.
    EXPECT_EQ(turnedPic.width, plain.height);
    EXPECT_EQ(turnedPic.height, plain.width);

    CMWTextLogo flipped = logo;
    flipped.Flip = static_cast<int32_t>(pixhaul::TMWTextFlipMode::fm_x);
    Picture flippedPic;
    ASSERT_TRUE(renderer.Render(flipped, u"Wide", u"Arial", flippedPic));
    // Asserted before the loop, because the index below uses the plain picture's width for both
    // pictures.
    ASSERT_EQ(flippedPic.width, plain.width);
    // Column x of the plain text must be found at width - 1 - x in the flipped one, in the same
    // row. Alpha is enough to compare, as both have one text colour.
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            ASSERT_EQ(
                flippedPic.bgra[(static_cast<std::size_t>(y) * plain.width + (plain.width - 1 - x)) * 4 + 3],
                plain.bgra[(static_cast<std::size_t>(y) * plain.width + x) * 4 + 3]);

    Picture none;
    // An empty text is reported as nothing to draw, not as a picture of size zero that succeeded.
    EXPECT_FALSE(renderer.Render(logo, u"", u"Arial", none));
    EXPECT_TRUE(none.Empty());
}

TEST(VideoEffectsTextTest, EffectModesLayTheirRingOrShadowInTheirColour) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 40;
    // White text and a red effect differ in blue and green, so a pixel without either of these can
    // only come from the effect.
    logo.FontColor = 0x00FFFFFF;
    logo.EffectParam1 = 3;
    logo.EffectParam2 = 0x000000FF;  // red
    using M = pixhaul::TMWTextEffectMode;
    // Looks for one pixel of the pure effect colour at full alpha. Blended edge pixels do not
    // count.
    auto opaqueRed = [](const Picture& p) {
        for (std::size_t i = 0; i < p.bgra.size(); i += 4)
            if (p.bgra[i] == 0 && p.bgra[i + 1] == 0 && p.bgra[i + 2] == 255 && p.bgra[i + 3] == 255)
                return true;
        return false;
    };
    for (M mode : {M::bm_filled_outline, M::bm_outer, M::bm_halo}) {
        logo.EffectMode = static_cast<int32_t>(mode);
        Picture p;
        ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", p));
        // The outline and the outer shadow have a solid part, whereas the halo must not reach full
        // opacity anywhere it shows pure red.
        EXPECT_EQ(opaqueRed(p), mode != M::bm_halo) << static_cast<int>(mode);
        bool faded = false;
        for (std::size_t i = 0; i < p.bgra.size(); i += 4)
            faded = faded ||
                    (p.bgra[i + 2] == 255 && p.bgra[i + 3] > 0 && p.bgra[i + 3] < 255 && p.bgra[i + 1] == 0);
        // Checked for the halo only: smoothed edges may give the other modes partly covered red
        // pixels as well, which would prove nothing about them.
        if (mode == M::bm_halo) {
            EXPECT_TRUE(faded) << "the halo fades out";
        }
    }
    // Hollow letters: the middle of the I's stem stays empty.
    logo.EffectMode = static_cast<int32_t>(M::bm_none);
    Picture plain;
    ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", plain));
    long sx = 0;
    long sy = 0;
    long count = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            if (plain.bgra[(static_cast<std::size_t>(y) * plain.width + x) * 4 + 3] == 255) {
                sx += x;
                sy += y;
                ++count;
            }
    // Also keeps the divisions below from dividing by zero.
    ASSERT_GT(count, 0);
    logo.EffectMode = static_cast<int32_t>(M::bm_outline);
    Picture hollow;
    ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", hollow));
    const int cx = static_cast<int>(sx / count) + 3;  // the box grew by the outline's width
    const int cy = static_cast<int>(sy / count) + 3;
    EXPECT_EQ(hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx) * 4 + 3], 0);
    // The stem's width depends on the font, so the outline is looked for 3 and 6 pixels to either
    // side of the centre, and one hit is enough. The bytes are added as ints, so the sum cannot
    // wrap round to zero.
    EXPECT_EQ(hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx - 3) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx + 3) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx - 6) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx + 6) * 4 + 3] >
                  0,
              true)
        << "the outline lies round the stem";
}

// The inner, inner-and-outer and embossed modes against the plain text, on
// a grey bold I (its stem far wider than the effect's depth of 2 pixels),
// effect colour red.
TEST(VideoEffectsTextTest, InnerAndEmbossedModesWorkInsideTheGlyphsEdges) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 90;
    logo.FontStyle1 = -1;
    logo.FontColor = 0x00808080;
    logo.EffectParam1 = 2;
    logo.EffectParam2 = 0x000000FF;
    using M = pixhaul::TMWTextEffectMode;
    Picture plain;
    ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", plain));
    auto at = [](const Picture& p, int x, int y) {
        return p.bgra.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
    };
    // The stem on the middle line: its first and last pixels at least half covered.
    const int y = plain.height / 2;
    // If no pixel is covered enough, both stay at -1, their difference is 0 and the width
    // assertion below stops the test before they serve as positions.
    int left = -1;
    int right = -1;
    for (int x = 0; x < plain.width; ++x)
        if (at(plain, x, y)[3] >= 128) {
            if (left < 0) left = x;
            right = x;
        }
    ASSERT_GT(right - left, 10) << "a wide stem";
    const int middle = (left + right) / 2;
    // Exact values, not a range: an opaque pixel of the unchanged text colour, which any trace of
    // the effect would alter.
    auto grey = [](const uint8_t* p) { return p[0] == 128 && p[1] == 128 && p[2] == 128 && p[3] == 255; };
    ASSERT_TRUE(grey(at(plain, middle, y)));

    const struct {
        M mode;
        // The offset is added on both sides, so the picture is 4 pixels wider for a shift of 2,
        // and the glyph itself moves by 2 to the right and down. Positions found in the plain
        // picture are therefore read at + s.
        int shift;  // the box grows by the outer shadow's offset
    } cases[] = {{M::bm_inner, 0}, {M::bm_inner_and_outer, 2}, {M::bm_embossed, 0}};
    for (const auto& c : cases) {
        const std::string what(win::GetEnumName(c.mode));
        logo.EffectMode = static_cast<int32_t>(c.mode);
        Picture p;
        ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", p)) << what;
        ASSERT_EQ(p.width, plain.width + 2 * c.shift) << what;
        const int s = c.shift;
        EXPECT_TRUE(grey(at(p, middle + s, y + s))) << what << ": the inside keeps the text's colour";
        const uint8_t* l = at(p, left + s, y + s);
        const uint8_t* r = at(p, right + s, y + s);
        // The effect recolours the glyph's edge but must not change its coverage, so the alpha
        // equals that of the plain text.
        EXPECT_EQ(l[3], at(plain, left, y)[3]) << what;
        EXPECT_EQ(r[3], at(plain, right, y)[3]) << what;
        if (c.mode == M::bm_embossed) {
            // The emboss lights one side and shades the other: near white on the left, and on the
            // right the effect's red with little blue or green left.
            EXPECT_TRUE(l[0] > 200 && l[1] > 200 && l[2] > 200) << what << ": the left edge is lit";
            EXPECT_TRUE(r[0] < 60 && r[1] < 60 && r[2] > 128) << what << ": the right edge is shaded red";
        } else {
            // Bounds and not exact red, because some of the grey text colour may remain in an edge
            // pixel.
            for (const uint8_t* e : {l, r})
                EXPECT_TRUE(e[2] > 200 && e[1] < 60 && e[0] < 60) << what << ": the edges glow red inside";
        }
        // Outside the glyph: nothing, or the outer shadow to the right and below.
        bool shadow = false;
        for (int yy = 0; yy < plain.height; ++yy)
            for (int xx = 0; xx < plain.width; ++xx) {
                // Pixels that the plain text covers even slightly are skipped; what is left is
                // surely outside the glyph.
                if (at(plain, xx, yy)[3] != 0) continue;
                const uint8_t* o = at(p, xx + s, yy + s);
                // Modes without an outer part must leave each of these pixels empty. With the
                // outer shadow one solid red pixel is enough, as the shadow covers only part of
                // the outside.
                if (c.shift == 0) {
                    ASSERT_EQ(o[3], 0) << what << " " << xx << "," << yy;
                } else {
                    shadow = shadow || (o[3] == 255 && o[2] == 255 && o[1] == 0 && o[0] == 0);
                }
            }
        if (c.shift != 0) {
            EXPECT_TRUE(shadow) << what << ": the outer shadow shows";
            // Two pixels past the stem's last column, the shadow's own offset. The text's grey
            // would give 128 in the red channel, so 255 belongs to the shadow.
            EXPECT_EQ(at(p, right + s + 2, y + s)[2], 255) << what << ": just right of the stem";
        }
    }
}

TEST(VideoEffectsTextTest, DateAndTimeFollowTheFormat) {
    // An empty format falls back to the full date and time. The letters mm mean the month, but the
    // minutes when they follow the hours, while nn is always the minutes. A single letter drops
    // the leading zero, and quoted text is copied without its quotes.
    const struct {
        const char16_t* format;
        const char16_t* text;
    } cases[] = {
        {u"", u"2026-03-04 05:06:07"},
        {u"dd.mm.yy hh:nn", u"04.03.26 05:06"},
        {u"hh:mm:ss", u"05:06:07"},
        {u"d/m/yyyy 'at' h", u"4/3/2026 at 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, 2026, 3, 4, 5, 6, 7, 0), c.text);
}

TEST(VideoEffectsChromaTest, ReplacesExactlyTheKeyedPixels) {
    Frame f(8, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            f.Set(x, y, 40, 40, 40);
    f.Set(1, 1, 20, 220, 30);   // keyed: green 220 >= 110, 190 above the others
    f.Set(2, 1, 20, 100, 30);   // too dark
    f.Set(3, 1, 150, 220, 30);  // not green enough: 70 needs 70 ... 220 - 150 = 70: keyed
    f.Set(4, 1, 151, 220, 30);  // 69: kept
    ChromaKeyer keyer;
    Frame black = f;
    // Channel 1 is green, 110 its lowest value and 70 the lead it needs over the stronger of the
    // other two; both limits are inclusive. The empty picture makes keyed pixels black.
    keyer.Apply(black.View(), 1, 110, 70, Picture{});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // The comparison works both ways: the two keyed pixels must be black and each other
            // pixel must not be.
            const bool keyed = y == 1 && (x == 1 || x == 3);
            EXPECT_EQ(black.Is(x, y, 0, 0, 0), keyed) << x << "," << y;
        }
    // With a picture: the keyed pixels take the picture's pixel (scaled to the frame).
    Picture image;
    // Scaled to the 8 x 4 frame, each picture pixel covers 4 x 2 frame pixels. Frame pixel (1, 1)
    // therefore falls on the first one: 1 * 2 / 8 = 0 across and 1 * 2 / 4 = 0 down.
    image.width = 2;
    image.height = 2;
    image.bgra = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    Frame pictured = f;
    keyer.Apply(pictured.View(), 1, 110, 70, image);
    EXPECT_TRUE(pictured.Is(1, 1, 1, 2, 3));
    EXPECT_TRUE(pictured.Is(2, 1, 20, 100, 30));
    // Red and blue keys look at their own channel.
    Frame red(4, 1, 0);
    // Set takes blue, green, red, so this pixel is red with a lead of 240, and the next one is
    // green and must survive a red key.
    red.Set(0, 0, 10, 10, 250);
    red.Set(1, 0, 10, 250, 10);
    keyer.Apply(red.View(), 0, 110, 70, Picture{});
    EXPECT_TRUE(red.Is(0, 0, 0, 0, 0));
    EXPECT_TRUE(red.Is(1, 0, 10, 250, 10));
}

TEST(VideoEffectsMotionTest, AStillPictureShowsNoMotionAndAMovingBlockShowsInItsCells) {
    MotionDetector detector;
    MotionDetector::Settings s;
    // On the 16 x 8 frame this gives eight cells of 4 x 4 pixels.
    s.matrixWidth = 4;
    s.matrixHeight = 2;
    detector.Configure(s);
    Frame f(16, 8, 60);
    EXPECT_FALSE(detector.Process(f.View())) << "the first frame is only the reference";
    // From the second frame on there is something to compare with, so Process returns true even
    // when the level is 0: its result means measured, not moved.
    EXPECT_TRUE(detector.Process(f.View()));
    EXPECT_EQ(detector.Level(), 0);
    EXPECT_EQ(detector.Levels(), std::vector<uint8_t>(8, 0));
    // A bright block fills cell (2, 1): x 8..11, y 4..7.
    for (int y = 4; y < 8; ++y)
        for (int x = 8; x < 12; ++x)
            f.Set(x, y, 250, 250, 250);
    ASSERT_TRUE(detector.Process(f.View()));
    std::vector<uint8_t> expected(8, 0);
    // Cells are stored row by row: row 1 of four columns, column 2, is index 6.
    expected[1 * 4 + 2] = 100;
    EXPECT_EQ(detector.Levels(), expected);
    // 100 / 8 = 12.5, which is rounded up to 13.
    EXPECT_EQ(detector.Level(), 13) << "one cell of eight";
    Frame lit = f;
    // With a limit of 50 only the cell at level 100 is marked, in red (0x0000FF has its red in the
    // low byte). Drawing goes to a copy, so the detector's input stays as it was.
    detector.Highlight(lit.View(), 0x0000FF, 50);
    EXPECT_TRUE(lit.Is(8, 4, 0, 0, 255));
    EXPECT_TRUE(lit.Is(11, 7, 0, 0, 255));
    EXPECT_TRUE(lit.Is(9, 5, 250, 250, 250)) << "only the cell's border";
    // The pixel just left of the marked cell belongs to a cell at level 0 and keeps its 60.
    EXPECT_TRUE(lit.Is(7, 4, 60, 60, 60));
}

TEST(VideoEffectsMotionTest, ComparesTheChosenChannelsEveryNthFrame) {
    MotionDetector detector;
    MotionDetector::Settings s;
    s.matrixWidth = 1;
    s.matrixHeight = 1;
    // Greyscale is switched off so that the channels are compared on their own, here blue alone.
    s.greyscale = false;
    s.blue = true;
    // After the reference frame every second one is measured; for the frames between, Process
    // returns false and does no comparison.
    s.frameInterval = 2;
    detector.Configure(s);
    Frame f(8, 8, 60);
    EXPECT_FALSE(detector.Process(f.View()));
    Frame redder = f;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            redder.Set(x, y, 60, 60, 250);
    EXPECT_FALSE(detector.Process(redder.View())) << "not its turn";
    ASSERT_TRUE(detector.Process(redder.View()));
    EXPECT_EQ(detector.Level(), 0) << "red is not compared";
    Frame bluer = redder;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            bluer.Set(x, y, 250, 60, 250);
    // The skipped frame must not become the new reference. If it did, the next call would compare
    // two equal frames and give 0 instead of 100.
    EXPECT_FALSE(detector.Process(bluer.View()));
    ASSERT_TRUE(detector.Process(bluer.View()));
    // Blue rose from 60 to 250 in every pixel since the last measured frame, so the single cell is
    // at its full level.
    EXPECT_EQ(detector.Level(), 100);
}

}  // namespace
}  // namespace filters::video_effects
