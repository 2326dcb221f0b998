// Pictures of the video-effects filter: the BMP reader, picture and text
// logos, the chroma key and motion detection, on small frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/filters/maker/VideoEffectsTestHelpers.h"
#include "tests/platform/dshow/stock/StockTestFilters.h"

namespace filters::video_effects {
namespace {

using namespace test;
using pixhaul::ClearEffect;
using pixhaul::CMWEffect_Main;

// 3 x 2 pixels, each a colour of its own, opaque.
std::vector<uint8_t> SixColours() {
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 6; ++i) {
        bgra.insert(bgra.end(), {static_cast<uint8_t>(10 * i + 1), static_cast<uint8_t>(10 * i + 2),
                                 static_cast<uint8_t>(10 * i + 3), 255});
    }
    return bgra;
}

// Thread contract: the test's thread.
class VideoEffectsPictureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.ok()); }
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(WriteBytes(folder.Path(name), bytes));
        return folder.Wide(name);
    }
    win::stock_test::ScratchFolder folder;
};

TEST_F(VideoEffectsPictureTest, ReadsBmpFilesOfEitherDepthAndRowOrder) {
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
        EXPECT_EQ(p.bgra, SixColours()) << c.bits << (c.topDown ? " top-down" : " bottom-up");
    }
}

TEST_F(VideoEffectsPictureTest, RefusesBmpFilesThatAreNotWhatTheySay) {
    const std::vector<uint8_t> good = BmpBytes(3, 2, SixColours());
    auto with = [&](std::size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    const struct {
        const char* what;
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
        EXPECT_TRUE(p.Empty()) << c.what;
    }
    Picture p;
    EXPECT_FALSE(ReadBmpFile(folder.Wide("missing.bmp"), p));
}

TEST_F(VideoEffectsPictureTest, APictureLandsAtItsPlaceClippedWithItsKeyLeftOut) {
    Picture p;
    ASSERT_TRUE(ReadBmpFile(Write("p.bmp", BmpBytes(3, 2, SixColours())), p));
    Frame f(8, 4, 0);
    DrawPicture(p, f.View(), 6, 1, 255, false, 0);  // its right column falls off the frame
    EXPECT_TRUE(f.Is(6, 1, 1, 2, 3));
    EXPECT_TRUE(f.Is(7, 1, 11, 12, 13));
    EXPECT_TRUE(f.Is(6, 2, 31, 32, 33));
    EXPECT_TRUE(f.Is(5, 1, 0, 0, 0));
    EXPECT_TRUE(f.Is(6, 0, 0, 0, 0));
    EXPECT_TRUE(f.Is(6, 3, 0, 0, 0));

    Frame keyed(8, 4, 0);
    // TColor 0x00BBGGRR of the second pixel (blue 11, green 12, red 13).
    DrawPicture(p, keyed.View(), 0, 0, 255, true, 0x0B0C0D);
    EXPECT_TRUE(keyed.Is(0, 0, 1, 2, 3));
    EXPECT_TRUE(keyed.Is(1, 0, 0, 0, 0)) << "the key colour is transparent";

    Frame half(8, 4, 0);
    DrawPicture(p, half.View(), 0, 0, 128, false, 0);
    EXPECT_EQ(half.At(2, 1)[0], 26) << "51 at half opacity";
}

TEST(VideoEffectsTextTest, TheTextLandsInsideItsBoxAtItsPlace) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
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
            const bool lit = f.At(x, y)[1] > 0;
            const bool inBox = x >= 20 && x < 20 + text.width && y >= 10 && y < 10 + text.height;
            ASSERT_TRUE(!lit || inBox) << x << "," << y;
            inside += lit ? 1 : 0;
        }
    EXPECT_GT(inside, 20);
}

TEST(VideoEffectsTextTest, StylesBackgroundShapeRotationAndFlipChangeThePicture) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 20;
    logo.FontColor = 0x00FFFFFF;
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
    EXPECT_EQ(boxPic.bgra[3], 255) << "the corner is background";
    EXPECT_EQ(boxPic.bgra[2], 255);
    EXPECT_EQ(boxPic.bgra[0], 0);
    boxed.ShapeEnabled = -1;
    boxed.ShapeType = static_cast<int32_t>(pixhaul::TMWTextShapeType::st_ellipse);
    ASSERT_TRUE(renderer.Render(boxed, u"Wide", u"Arial", boxPic));
    EXPECT_EQ(boxPic.bgra[3], 0) << "the corner lies outside the ellipse";

    CMWTextLogo turned = logo;
    turned.Rotation = static_cast<int32_t>(pixhaul::TMWTextRotationMode::rm_90);
    Picture turnedPic;
    ASSERT_TRUE(renderer.Render(turned, u"Wide", u"Arial", turnedPic));
    EXPECT_EQ(turnedPic.width, plain.height);
    EXPECT_EQ(turnedPic.height, plain.width);

    CMWTextLogo flipped = logo;
    flipped.Flip = static_cast<int32_t>(pixhaul::TMWTextFlipMode::fm_x);
    Picture flippedPic;
    ASSERT_TRUE(renderer.Render(flipped, u"Wide", u"Arial", flippedPic));
    ASSERT_EQ(flippedPic.width, plain.width);
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            ASSERT_EQ(
                flippedPic.bgra[(static_cast<std::size_t>(y) * plain.width + (plain.width - 1 - x)) * 4 + 3],
                plain.bgra[(static_cast<std::size_t>(y) * plain.width + x) * 4 + 3]);

    Picture none;
    EXPECT_FALSE(renderer.Render(logo, u"", u"Arial", none));
    EXPECT_TRUE(none.Empty());
}

TEST(VideoEffectsTextTest, EffectModesLayTheirRingOrShadowInTheirColour) {
    TextRenderer renderer;
    CMWEffect_Main item;
    ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 40;
    logo.FontColor = 0x00FFFFFF;
    logo.EffectParam1 = 3;
    logo.EffectParam2 = 0x000000FF;  // red
    using M = pixhaul::TMWTextEffectMode;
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
        EXPECT_EQ(opaqueRed(p), mode != M::bm_halo) << static_cast<int>(mode);
        bool faded = false;
        for (std::size_t i = 0; i < p.bgra.size(); i += 4)
            faded = faded ||
                    (p.bgra[i + 2] == 255 && p.bgra[i + 3] > 0 && p.bgra[i + 3] < 255 && p.bgra[i + 1] == 0);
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
    ASSERT_GT(count, 0);
    logo.EffectMode = static_cast<int32_t>(M::bm_outline);
    Picture hollow;
    ASSERT_TRUE(renderer.Render(logo, u"I", u"Arial", hollow));
    const int cx = static_cast<int>(sx / count) + 3;  // the box grew by the outline's width
    const int cy = static_cast<int>(sy / count) + 3;
    EXPECT_EQ(hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx) * 4 + 3], 0);
    EXPECT_EQ(hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx - 3) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx + 3) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx - 6) * 4 + 3] +
                      hollow.bgra[(static_cast<std::size_t>(cy) * hollow.width + cx + 6) * 4 + 3] >
                  0,
              true)
        << "the outline lies round the stem";
}

TEST(VideoEffectsTextTest, DateAndTimeFollowTheFormat) {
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
    keyer.Apply(black.View(), 1, 110, 70, Picture{});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool keyed = y == 1 && (x == 1 || x == 3);
            EXPECT_EQ(black.Is(x, y, 0, 0, 0), keyed) << x << "," << y;
        }
    // With a picture: the keyed pixels take the picture's pixel (scaled to the frame).
    Picture image;
    image.width = 2;
    image.height = 2;
    image.bgra = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    Frame pictured = f;
    keyer.Apply(pictured.View(), 1, 110, 70, image);
    EXPECT_TRUE(pictured.Is(1, 1, 1, 2, 3));
    EXPECT_TRUE(pictured.Is(2, 1, 20, 100, 30));
    // Red and blue keys look at their own channel.
    Frame red(4, 1, 0);
    red.Set(0, 0, 10, 10, 250);
    red.Set(1, 0, 10, 250, 10);
    keyer.Apply(red.View(), 0, 110, 70, Picture{});
    EXPECT_TRUE(red.Is(0, 0, 0, 0, 0));
    EXPECT_TRUE(red.Is(1, 0, 10, 250, 10));
}

TEST(VideoEffectsMotionTest, AStillPictureShowsNoMotionAndAMovingBlockShowsInItsCells) {
    MotionDetector detector;
    MotionDetector::Settings s;
    s.matrixWidth = 4;
    s.matrixHeight = 2;
    detector.Configure(s);
    Frame f(16, 8, 60);
    EXPECT_FALSE(detector.Process(f.View())) << "the first frame is only the reference";
    EXPECT_TRUE(detector.Process(f.View()));
    EXPECT_EQ(detector.Level(), 0);
    EXPECT_EQ(detector.Levels(), std::vector<uint8_t>(8, 0));
    // A bright block fills cell (2, 1): x 8..11, y 4..7.
    for (int y = 4; y < 8; ++y)
        for (int x = 8; x < 12; ++x)
            f.Set(x, y, 250, 250, 250);
    ASSERT_TRUE(detector.Process(f.View()));
    std::vector<uint8_t> expected(8, 0);
    expected[1 * 4 + 2] = 100;
    EXPECT_EQ(detector.Levels(), expected);
    EXPECT_EQ(detector.Level(), 13) << "one cell of eight";
    Frame lit = f;
    detector.Highlight(lit.View(), 0x0000FF, 50);
    EXPECT_TRUE(lit.Is(8, 4, 0, 0, 255));
    EXPECT_TRUE(lit.Is(11, 7, 0, 0, 255));
    EXPECT_TRUE(lit.Is(9, 5, 250, 250, 250)) << "only the cell's border";
    EXPECT_TRUE(lit.Is(7, 4, 60, 60, 60));
}

TEST(VideoEffectsMotionTest, ComparesTheChosenChannelsEveryNthFrame) {
    MotionDetector detector;
    MotionDetector::Settings s;
    s.matrixWidth = 1;
    s.matrixHeight = 1;
    s.greyscale = false;
    s.blue = true;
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
    EXPECT_FALSE(detector.Process(bluer.View()));
    ASSERT_TRUE(detector.Process(bluer.View()));
    EXPECT_EQ(detector.Level(), 100);
}

}  // namespace
}  // namespace filters::video_effects
