/*
 * Tests bitmaps, their file format and canvas drawing by writing a known pattern and reading it
 * back. Fill writes through ScanLine while ExpectPattern reads through the canvas, so the two
 * views of the same memory are checked against each other. The parameterised tests run for 24-bit
 * and 32-bit pixels. Bmp builds small files by hand, including damaged ones.
 */
#include "platform/vcl/Graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace win {
namespace {

// Pixel (x, y) of the pattern: a colour that tells row and column apart.
COLORREF Pattern(int x, int y) {
    // Pixel (2, 1) gives RGB(20, 20, 7). The largest coordinates filled here are x = 6 and y = 3,
    // both giving 60, so the casts do not wrap.
    return RGB(static_cast<BYTE>(10 * x), static_cast<BYTE>(20 * y), 7);
}

// Writes the pattern straight into the rows in the byte order blue, green, red. With 32-bit pixels
// the fourth byte is left untouched.
void Fill(TBitmap& bmp) {
    const int bpp = bmp.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
    for (int y = 0; y < bmp.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x) {
            COLORREF c = Pattern(x, y);
            row[x * bpp + 0] = GetBValue(c);
            row[x * bpp + 1] = GetGValue(c);
            row[x * bpp + 2] = GetRValue(c);
        }
    }
}

// Checks the top left width by height part, which may be smaller than the bitmap. A failed ASSERT
// leaves this helper but not the calling test.
void ExpectPattern(TBitmap& bmp, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(static_cast<COLORREF>(bmp.Canvas()->Pixels(x, y)), Pattern(x, y)) << x << "," << y;
}

class Bitmaps : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(Bitmaps, ScanLineZeroIsTheTopRow) {
    TBitmap bmp;
    bmp.set_PixelFormat(GetParam());
    bmp.SetSize(5, 3);
    Fill(bmp);
    // Had ScanLine(0) been the bottom row, the pattern would read back upside down here.
    ExpectPattern(bmp, 5, 3);
    DIBSECTION ds;
    // GetObjectW fills a DIBSECTION, and returns its size, only for a bitmap that is a DIB
    // section.
    ASSERT_EQ(GetObjectW(bmp.Handle(), sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, GetParam() == TPixelFormat::pf24bit ? 24 : 32);
    EXPECT_EQ(ds.dsBmih.biHeight, 3);  // bottom-up, as the platform's bitmaps
    // With 3 rows the valid indexes are 0 to 2; both neighbours of that range raise.
    EXPECT_THROW(bmp.ScanLine(3), EInvalidGraphic);
    EXPECT_THROW(bmp.ScanLine(-1), EInvalidGraphic);
}

TEST_P(Bitmaps, BmpRoundTripKeepsFormatSizeAndPixels) {
    TBitmap bmp;
    bmp.set_PixelFormat(GetParam());
    bmp.SetSize(7, 4);
    Fill(bmp);
    TMemoryStream stream;
    bmp.SaveToStream(&stream);
    const int bpp = GetParam() == TPixelFormat::pf24bit ? 3 : 4;
    // Rows are padded to a multiple of 4 bytes. Seven 24-bit pixels take 21 bytes, padded to 24;
    // seven 32-bit pixels take 28 and need no padding. With the 14-byte file header and the
    // 40-byte info header, the files are 150 and 166 bytes long.
    const Int64 stride = (7 * bpp + 3) / 4 * 4;
    EXPECT_EQ(stream.Size(), 54 + stride * 4);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[10], 54);

    // Saving leaves the position at the end, so it goes back to the start before loading.
    stream.set_Position(0);
    TBitmap loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(loaded.Width(), 7);
    EXPECT_EQ(loaded.Height(), 4);
    EXPECT_EQ(loaded.PixelFormat(), GetParam());
    ExpectPattern(loaded, 7, 4);
}

INSTANTIATE_TEST_SUITE_P(Formats, Bitmaps, ::testing::Values(TPixelFormat::pf24bit, TPixelFormat::pf32bit));

// A BMP file of 2x2 32-bit pixels, top-down when topDown, with a chosen
// number of pixel bytes really present.
std::vector<uint8_t> Bmp(LONG width, LONG height, size_t pixelBytes, WORD bits = 32) {
    std::vector<uint8_t> out(54 + pixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    // Low byte of the little-endian offset to the pixels; the higher bytes stay zero.
    out[10] = 54;
    BITMAPINFOHEADER info;
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    // The info header follows the 14-byte file header.
    std::memcpy(out.data() + 14, &info, sizeof info);
    return out;
}

TEST(BitmapFiles, TopDownFilesLoadTheRightWayUp) {
    // A negative height marks a top-down file. Two rows of one 4-byte pixel make 8 bytes.
    auto file = Bmp(1, -2, 8);
    file[54 + 2] = 0xAA;  // red of the first row in the file: the top one
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<Integer>(file.size()));
    stream.set_Position(0);
    TBitmap bmp;
    bmp.LoadFromStream(&stream);
    EXPECT_EQ(static_cast<COLORREF>(bmp.Canvas()->Pixels(0, 0)), RGB(0xAA, 0, 0));
    EXPECT_EQ(static_cast<COLORREF>(bmp.Canvas()->Pixels(0, 1)), RGB(0, 0, 0));
}

TEST(BitmapFiles, InvalidFilesRaiseAndKeepTheFormerImage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto badMagic = Bmp(2, 2, 16);
    badMagic[0] = 'X';
    // A 2x2 image with 32-bit pixels needs 16 bytes, so 15 is one short. The huge image would need
    // just under 2^64 bytes, which exceeds a signed 64-bit integer, while 16 are present.
    Case cases[] = {
        {"truncated pixels", Bmp(2, 2, 15)},
        {"huge and short", Bmp(0x7FFF0000, 0x7FFF0000, 16)},
        {"no width", Bmp(0, 2, 16)},
        {"8 bits", Bmp(2, 2, 16, 8)},
        {"bad magic", badMagic},
        {"header only", std::vector<uint8_t>(badMagic.begin(), badMagic.begin() + 20)},
    };
    for (auto& c : cases) {
        TBitmap bmp;
        // This 3x3 picture must survive the failed load in both size and pixels.
        bmp.SetSize(3, 3);
        Fill(bmp);
        TMemoryStream stream;
        stream.WriteBuffer(c.bytes.data(), static_cast<Integer>(c.bytes.size()));
        stream.set_Position(0);
        EXPECT_THROW(bmp.LoadFromStream(&stream), EInvalidGraphic) << c.what;
        EXPECT_EQ(bmp.Width(), 3) << c.what;
        ExpectPattern(bmp, 3, 3);
    }
}

TEST(BitmapFiles, SaveToFileWritesAFileThatLoadsBack) {
    auto path = std::filesystem::temp_directory_path() / "pixhaul-graphics-test.bmp";
    {
        TBitmap bmp;
        bmp.set_PixelFormat(TPixelFormat::pf24bit);
        bmp.SetSize(3, 2);
        Fill(bmp);
        bmp.SaveToFile(path.u16string());
    }
    // Three 24-bit pixels take 9 bytes, padded to 12, so the file has 54 + 24 = 78 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 12u * 2u);
    TBitmap loaded;
    loaded.LoadFromFile(path.u16string());
    ExpectPattern(loaded, 3, 2);
    std::filesystem::remove(path);
}

TEST(BitmapEditing, ResizingAndReformattingKeepTheRemainingPixels) {
    TBitmap bmp;
    bmp.SetSize(4, 4);
    Fill(bmp);
    bmp.SetSize(2, 3);
    ExpectPattern(bmp, 2, 3);
    // Shrinking dropped the pixels outside 2x3, so after growing again only that corner still
    // holds the pattern; the added area is black.
    bmp.SetSize(6, 6);
    ExpectPattern(bmp, 2, 3);
    EXPECT_EQ(bmp.Canvas()->Pixels(5, 5), 0);
    bmp.set_PixelFormat(TPixelFormat::pf24bit);
    ExpectPattern(bmp, 2, 3);
    // The refused format raises and leaves the bitmap at 24 bits, as the copy below confirms.
    EXPECT_THROW(bmp.set_PixelFormat(TPixelFormat::pf8bit), EInvalidGraphic);

    TBitmap copy;
    copy.Assign(&bmp);
    EXPECT_EQ(copy.Width(), 6);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf24bit);
    ExpectPattern(copy, 2, 3);
    // Assign gives the copy an image of its own rather than sharing the handle.
    EXPECT_NE(copy.Handle(), bmp.Handle());
    bmp.SetSize(0, 0);
    EXPECT_TRUE(bmp.Empty());
    // With no area there is no bitmap object behind the handle.
    EXPECT_EQ(bmp.Handle(), nullptr);
}

TEST(Canvases, FillDrawAndStretchDraw) {
    TBitmap src;
    src.SetSize(2, 2);
    src.Canvas()->Brush().set_Color(clRed);
    src.Canvas()->FillRect(Rect(0, 0, 2, 2));
    // The source is now red except for its bottom right pixel.
    src.Canvas()->set_Pixels(1, 1, clBlue);

    TBitmap dst;
    dst.SetSize(6, 6);
    // Drawn at (1, 1), the 2x2 source covers (1, 1) to (2, 2); (3, 3) lies just outside and stays
    // black.
    dst.Canvas()->Draw(1, 1, &src);
    EXPECT_EQ(dst.Canvas()->Pixels(1, 1), clRed);
    EXPECT_EQ(dst.Canvas()->Pixels(2, 2), clBlue);
    EXPECT_EQ(dst.Canvas()->Pixels(3, 3), clBlack);

    // Stretching 2 pixels to 6 turns each source pixel into a 3x3 block, so (5, 5) comes from the
    // blue one.
    dst.Canvas()->StretchDraw(Rect(0, 0, 6, 6), &src);
    EXPECT_EQ(dst.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(dst.Canvas()->Pixels(5, 5), clBlue);

    TBitmap part;
    part.SetSize(1, 1);
    // Right and bottom edges are exclusive: this source rectangle is the single pixel (5, 5).
    part.Canvas()->CopyRect(Rect(0, 0, 1, 1), dst.Canvas(), Rect(5, 5, 6, 6));
    EXPECT_EQ(part.Canvas()->Pixels(0, 0), clBlue);

    // The frame takes its colour from the pen, not from the brush.
    dst.Canvas()->Pen().set_Color(clLime);
    dst.Canvas()->FrameRect(Rect(0, 0, 6, 6));
    EXPECT_EQ(dst.Canvas()->Pixels(0, 3), clLime);
    EXPECT_EQ(dst.Canvas()->Pixels(1, 1), clRed);  // inside the frame
}

TEST(Colours, SystemColoursResolve) {
    EXPECT_EQ(ColorToRGB(clRed), RGB(255, 0, 0));
    // clBtnFace and clWindow stand for system colours and resolve to fixed values here, whereas
    // clRed already holds its RGB value.
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
}

}  // namespace
}  // namespace win
