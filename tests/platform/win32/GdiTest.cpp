/*
 * Checks bitmaps, blits, brushes and display DCs by drawing through the GDI calls and reading the
 * result back, either with GetPixel or straight from the bytes of the DIB section. Small cases
 * with hand-worked values cover one rule at a time. A table of larger blits is then compared with
 * a slow reference written in doubles, which computes the whole expected destination buffer before
 * the real blit runs. Dib supplies the surfaces for most tests and releases them at the end of the
 * scope, so its raw bits pointer is only good while the Dib lives. The display DC test depends on
 * the default pair of virtual screens being installed.
 */
#include "platform/win32/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/Monitor.h"

namespace win {
namespace {

// The sign of height is passed on unchanged: positive stores the bottom row first, negative the
// top row first. Fields not set here stay zero.
BITMAPINFO Header(LONG width, LONG height, WORD bits) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = bits;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}

// A memory DC with a DIB section selected; frees both.
struct Dib {
    // Nothing is checked here, so a test that cares whether the bitmap was made looks at the
    // bitmap member. The bits pointer is filled by CreateDIBSection and points into memory the
    // bitmap owns.
    Dib(LONG width, LONG height, WORD bitCount = 32) {
        BITMAPINFO bmi = Header(width, height, bitCount);
        bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &this->bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    // The old bitmap must be selected back first, since DeleteObject refuses a bitmap that is
    // still in a DC.
    ~Dib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Grey levels of row y, from the blue byte.
    std::vector<int> Row(int y, int width) const {
        std::vector<int> out;
        for (int x = 0; x < width; ++x)
            out.push_back(static_cast<int>(GetPixel(dc, x, y) >> 16));
        return out;
    }
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

void Grey(HDC dc, int x, int y, int v) {
    SetPixel(dc, x, y, RGB(static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)));
}

// Rows are padded to four bytes: three pixels take 9 bytes at 24 bits and 12 at 32 bits, so both
// strides are 12.
TEST(Gdi, DibSectionRowOrderFollowsTheSignOfTheHeight) {
    struct Case {
        LONG height;
        WORD bits;
        LONG stride;
    };
    for (Case c : {Case{2, 24, 12}, Case{-2, 24, 12}, Case{2, 32, 12}, Case{-2, 32, 12}}) {
        Dib dib(3, c.height, c.bits);
        ASSERT_NE(dib.bitmap, nullptr);
        SetPixel(dib.dc, 0, 0, RGB(1, 2, 3));  // the top-left pixel
        const auto* bytes = static_cast<const uint8_t*>(dib.bits);
        // With two rows stored bottom-up, the top row is the second one in memory and starts one
        // stride in, at byte 12.
        const size_t top = c.height < 0 ? 0 : static_cast<size_t>(c.stride);
        // Pixels are stored blue, green, red, so RGB(1, 2, 3) has 3 in its first byte and 1 in its
        // third.
        EXPECT_EQ(bytes[top + 0], 3) << c.height << " " << c.bits;
        EXPECT_EQ(bytes[top + 2], 1);
        DIBSECTION ds;
        ASSERT_EQ(GetObjectW(dib.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
        // The BITMAP part gives the height without its sign, while biHeight keeps it; code that
        // needs the row order must look at the header.
        EXPECT_EQ(ds.dsBm.bmHeight, 2);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
        EXPECT_EQ(ds.dsBm.bmBits, dib.bits);
        EXPECT_EQ(ds.dsBmih.biHeight, c.height);
        BITMAP bm;
        // GetObjectW goes by the size of the buffer: room for a BITMAP alone gets just that part
        // of the DIB section.
        EXPECT_EQ(GetObjectW(dib.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    }
}

TEST(Gdi, DibSectionRefusesHeadersItCannotHold) {
    struct Case {
        LONG width, height;
        WORD bits;
        DWORD compression;
    };
    for (Case c :
         {Case{0, 4, 32, BI_RGB}, Case{4, 0, 32, BI_RGB}, Case{-4, 4, 32, BI_RGB}, Case{4, 4, 16, BI_RGB},
          Case{4, 4, 8, BI_RGB}, Case{4, 4, 32, BI_JPEG}, Case{0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB}}) {
        BITMAPINFO bmi = Header(c.width, c.height, c.bits);
        bmi.bmiHeader.biCompression = c.compression;
        // Starts as a non-null value, so the check below proves that a refused call clears the
        // pointer and does not merely leave it alone. The last case has sides whose product with
        // the pixel size does not fit in 64 bits when signed.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.width;
        EXPECT_EQ(bits, nullptr);
    }
}

// The source pixel is the one under the centre of the destination pixel, (2i + 1) * src / (2 *
// dst) in whole numbers. From 2 to 4 pixels that gives 0, 0, 1, 1; from 2 to 1 it gives 1 on both
// axes, hence the value 40.
TEST(Gdi, NearestStretchRepeatsAndDropsPixels) {
    Dib src(2, -2), dst(4, -4);
    Grey(src.dc, 0, 0, 10);
    Grey(src.dc, 1, 0, 20);
    Grey(src.dc, 0, 1, 30);
    Grey(src.dc, 1, 1, 40);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.Row(0, 4), (std::vector<int>{10, 10, 20, 20}));
    EXPECT_EQ(dst.Row(3, 4), (std::vector<int>{30, 30, 40, 40}));

    Dib small(1, -1);
    SetStretchBltMode(small.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(small.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(small.Row(0, 1), (std::vector<int>{40}));  // one of the four, not a mixture
}

TEST(Gdi, HalftoneStretchAveragesWhenShrinkingAndInterpolatesWhenEnlarging) {
    Dib stripes(4, -1);
    for (int x = 0; x < 4; ++x)
        Grey(stripes.dc, x, 0, x % 2 ? 255 : 0);
    Dib half(2, -1);
    SetStretchBltMode(half.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(half.dc, 0, 0, 2, 1, stripes.dc, 0, 0, 4, 1, SRCCOPY));
    // Each result covers one black and one white pixel: (0 + 255) / 2 = 127.5, rounded up to 128.
    EXPECT_EQ(half.Row(0, 2), (std::vector<int>{128, 128}));

    Dib edge(2, -1);
    Grey(edge.dc, 1, 0, 200);
    Dib wide(4, -1);
    // The call returns the mode it replaces, which shows that a new DC starts in BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(wide.dc, STRETCH_HALFTONE), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 4, 1, edge.dc, 0, 0, 2, 1, SRCCOPY));
    // The destination centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two
    // lie beyond the end centres and repeat the edge pixel; the inner two mix 0 and 200 as 50 and
    // 150.
    EXPECT_EQ(wide.Row(0, 4), (std::vector<int>{0, 50, 150, 200}));
}

TEST(Gdi, NegativeExtentsMirrorAndBlitsClipToBothSurfaces) {
    Dib src(3, -1), dst(3, -1);
    for (int x = 0; x < 3; ++x)
        Grey(src.dc, x, 0, 10 * (x + 1));
    // A width of -3 from x = 3 covers columns 0 to 2 and reverses them.
    ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -3, 1, src.dc, 0, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(dst.Row(0, 3), (std::vector<int>{30, 20, 10}));

    Dib clip(3, -1);
    // Destination x takes source x + 1. Columns 0 and 1 get 20 and 30; column 2 would need source
    // column 3, which does not exist, so it keeps its 0.
    ASSERT_TRUE(BitBlt(clip.dc, -1, 0, 5, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(clip.Row(0, 3), (std::vector<int>{20, 30, 0}));
    // Only column 0 has a source pixel, column 2 with value 30; the other two columns keep what
    // the blit before left there.
    ASSERT_TRUE(BitBlt(clip.dc, 0, 0, 3, 1, src.dc, 2, 0, SRCCOPY));
    EXPECT_EQ(clip.Row(0, 3), (std::vector<int>{30, 30, 0}));

    // Within one surface the source is read before it is overwritten.
    ASSERT_TRUE(BitBlt(src.dc, 1, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
    // The row was 10, 20, 30. Copying left to right in place would read the 10 just written to
    // column 1 and give 10, 10, 10.
    EXPECT_EQ(src.Row(0, 3), (std::vector<int>{10, 10, 20}));
}

// The blit by its definition, one destination pixel at a time in doubles: the
// nearest source pixel decides clipping; HALFTONE averages the footprint when
// shrinking and interpolates between centres when enlarging.
struct ReferenceAxis {
    // Index of the nearest source pixel for each destination pixel, relative to the source
    // rectangle.
    std::vector<LONG> centre;
    // Source pixels and their weights for each destination pixel. The weights of one entry add up
    // to 1, so flat areas keep their value.
    std::vector<std::vector<std::pair<LONG, double>>> taps;
    ReferenceAxis(LONG dst, LONG src, bool filter) {
        const double scale = static_cast<double>(src) / dst;
        for (LONG i = 0; i < dst; ++i) {
            // The product is taken in 64 bits and divided once, so the choice is exact and no
            // rounding of a scale factor can shift it.
            centre.push_back(std::clamp<LONG>(
                static_cast<LONG>((2 * int64_t{i} + 1) * src / (2 * int64_t{dst})), 0, src - 1));
            auto& t = taps.emplace_back();
            if (!filter) {
                t.emplace_back(centre.back(), 1.0);
            } else if (src > dst) {
                // The footprint of pixel i is [lo, hi) in source pixels, and a partly covered
                // pixel weighs by its covered share. From 41 to 13 the scale is about 3.154: pixel
                // 0 takes source pixels 0 to 2 at about 0.317 each and pixel 3 at about 0.049.
                const double lo = i * scale, hi = (i + 1) * scale;
                for (LONG j = static_cast<LONG>(std::floor(lo)); j < static_cast<LONG>(std::ceil(hi)); ++j)
                    t.emplace_back(std::clamp<LONG>(j, 0, src - 1),
                                   (std::min<double>(hi, j + 1) - std::max<double>(lo, j)) / scale);
            } else {
                // u is the destination centre measured from the centre of source pixel 0. From 2
                // to 4, i = 1 gives u = 0.25, so weights 0.75 and 0.25. For i = 0, u is -0.25 and
                // j is -1; both taps clamp to pixel 0 and it gets the full weight.
                const double u = (i + 0.5) * scale - 0.5;
                const LONG j = static_cast<LONG>(std::floor(u));
                t.emplace_back(std::clamp<LONG>(j, 0, src - 1), 1.0 - (u - j));
                t.emplace_back(std::clamp<LONG>(j + 1, 0, src - 1), u - j);
            }
        }
    }
};

TEST(Gdi, BlitsOfEveryShapeMatchTheirDefinition) {
    struct Case {
        LONG sw, sh;
        WORD sbits;
        LONG dw, dh;
        WORD dbits;
        int xd, yd, wd, hd, xs, ys, ws, hs;
        int mode;
    };
    // The odd sizes make most 24-bit rows need padding and most scale factors uneven.
    const Case cases[] = {
        {37, -23, 32, 37, -23, 32, 0, 0, 37, 23, 0, 0, 37, 23, COLORONCOLOR},  // the whole surface 1:1
        {37, 23, 32, 41, -29, 32, 5, 3, 30, 17, 2, 4, 30, 17, HALFTONE},       // 1:1, bottom-up source
        {37, -23, 32, 37, -23, 32, -4, -3, 37, 23, 6, 5, 37, 23, HALFTONE},    // clipped on every side
        {37, -23, 32, 37, -23, 32, 36, 22, -37, -23, 0, 0, 37, 23, HALFTONE},  // mirrored both ways
        {37, -23, 24, 37, 23, 32, 1, 1, 30, 20, 0, 0, 30, 20, COLORONCOLOR},   // 24 to 32 bits
        {37, 23, 32, 37, -23, 24, 0, 0, 37, 23, 0, 0, 37, 23, COLORONCOLOR},   // 32 to 24 bits
        {37, 23, 24, 37, 23, 24, 3, 0, 30, 23, 0, 0, 30, 23, COLORONCOLOR},    // 24 to 24 bits
        {13, -7, 32, 41, -29, 32, 0, 0, 41, 29, 0, 0, 13, 7, COLORONCOLOR},    // nearest, enlarging
        {41, -29, 32, 13, -7, 32, 0, 0, 13, 7, 0, 0, 41, 29, COLORONCOLOR},    // nearest, shrinking
        {41, -29, 32, 13, -7, 32, 13, 0, -13, 7, -2, 3, 41, 29,
         COLORONCOLOR},                                                     // mirrored, source off the edge
        {13, -7, 32, 41, -29, 32, 0, 0, 41, 29, 0, 0, 13, 7, HALFTONE},     // interpolating
        {41, -29, 32, 13, -7, 32, 0, 0, 13, 7, 0, 0, 41, 29, HALFTONE},     // averaging
        {41, -29, 24, 23, -19, 32, -2, 1, 23, 19, 3, 0, 33, 27, HALFTONE},  // averaging 24 bits, clipped
        {41, -29, 32, 37, -23, 24, 0, 0, 41, -23, 0, 0, 41, 7, HALFTONE},   // across 1:1, down mirrored
        {41, -29, 32, 37, -23, 32, 0, 23, 37, -23, 41, 0, -13, 29, HALFTONE},  // both axes filtered, mirrored
        {97, -61, 32, 11, -7, 32, 0, 0, 11, 7, 0, 0, 97, 61, HALFTONE},        // averaging ten pixels a pixel
        {41, -29, 32, 23, -19, 32, -2, 1, 23, 19, 30, -3, 33, 27, HALFTONE},   // source rectangle off the edge
        {41, -29, 32, 41, 29, 32, 0, 0, 41, -23, 0, 0, 41, 7, HALFTONE},       // across 1:1 to the last column
        {1, -29, 32, 7, -7, 32, 0, 0, 7, 7, 0, 0, 1, 29, HALFTONE},            // one column, enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << "/" << c.sbits << " -> " << c.dw << "x"
                                          << c.dh << "/" << c.dbits << " mode " << c.mode << " " << c.wd
                                          << "x" << c.hd << " from " << c.ws << "x" << c.hs);
        Dib src(c.sw, c.sh, c.sbits), dst(c.dw, c.dh, c.dbits);
        // Row bytes rounded up to a multiple of four: 37 pixels at 24 bits take 111 bytes, so the
        // stride is 112.
        const LONG sStride = (c.sw * c.sbits / 8 + 3) & ~3, dStride = (c.dw * c.dbits / 8 + 3) & ~3;
        const LONG sRows = std::abs(c.sh), dRows = std::abs(c.dh);
        auto* sb = static_cast<uint8_t*>(src.bits);
        auto* db = static_cast<uint8_t*>(dst.bits);
        // A fixed seed gives the same source bytes on each run, so a failure can be repeated. The
        // bytes come from bits 16 to 23, as the low bits of such a generator repeat after short
        // cycles.
        uint32_t seed = 12345;
        for (LONG i = 0; i < sStride * sRows; ++i)
            sb[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        // A known filler makes pixels that the blit must leave alone visible. It has to be written
        // before expected is copied from the buffer.
        std::memset(db, 0x5A, static_cast<size_t>(dStride * dRows));
        // Finds a pixel by its top-left coordinates in either row order; with 23 rows stored
        // bottom-up, y = 0 is row 22 in memory.
        auto at = [](uint8_t* bits, LONG stride, LONG rows, bool topDown, int bpp, LONG x, LONG y) {
            return bits + static_cast<ptrdiff_t>(topDown ? y : rows - 1 - y) * stride + x * (bpp / 8);
        };
        std::vector<uint8_t> expected(db, db + dStride * dRows);
        int xd = c.xd, yd = c.yd, wd = c.wd, hd = c.hd, xs = c.xs, ys = c.ys, ws = c.ws, hs = c.hs;
        bool mx = false, my = false;
        // A negative extent becomes a positive one from the other edge: xd = 36 with wd = -37
        // turns into xd = -1 with wd = 37. The flag is toggled, not set, because mirroring both
        // source and destination cancels out.
        if (wd < 0) xd += wd, wd = -wd, mx = !mx;
        if (hd < 0) yd += hd, hd = -hd, my = !my;
        if (ws < 0) xs += ws, ws = -ws, mx = !mx;
        if (hs < 0) ys += hs, hs = -hs, my = !my;
        // Filtering is decided for each axis by itself, after the signs are gone: 41 to 41 across
        // is copied while 7 to 23 down is interpolated.
        const ReferenceAxis ax(wd, ws, c.mode == HALFTONE && ws != wd),
            ay(hd, hs, c.mode == HALFTONE && hs != hd);
        for (int k = 0; k < hd; ++k) {
            const int ky = my ? hd - 1 - k : k;
            // Clipping looks at the nearest source pixel only. When that is off the surface the
            // destination keeps its filler, even if the footprint still touches the source.
            if (yd + k < 0 || yd + k >= dRows || ys + ay.centre[ky] < 0 || ys + ay.centre[ky] >= sRows)
                continue;
            for (int i = 0; i < wd; ++i) {
                // Mirroring swaps which entry of the axis is used, not the order of its taps: in a
                // width of 13, pixel 0 uses entry 12.
                const int ix = mx ? wd - 1 - i : i;
                if (xd + i < 0 || xd + i >= c.dw || xs + ax.centre[ix] < 0 || xs + ax.centre[ix] >= c.sw)
                    continue;
                double sum[4] = {};
                for (auto [ty, wy] : ay.taps[ky])
                    for (auto [tx, wx] : ax.taps[ix]) {
                        // Taps of a pixel that passed the clipping may still reach past the
                        // surface, so they are clamped and the edge pixel is repeated.
                        const uint8_t* p =
                            at(sb, sStride, sRows, c.sh < 0, c.sbits, std::clamp(xs + tx, 0, c.sw - 1),
                               std::clamp(ys + ty, 0, sRows - 1));
                        // A 24-bit source has no fourth byte; it counts as 0 and is not read,
                        // since p[3] would belong to the next pixel or lie past the buffer.
                        for (int b = 0; b < 4; ++b)
                            sum[b] += wy * wx * (b < 3 || c.sbits == 32 ? p[b] : 0);
                    }
                uint8_t* q = at(expected.data(), dStride, dRows, c.dh < 0, c.dbits, xd + i, yd + k);
                for (int b = 0; b < c.dbits / 8; ++b)
                    q[b] = static_cast<uint8_t>(std::lround(sum[b]));
            }
        }
        ASSERT_TRUE(SetStretchBltMode(dst.dc, c.mode));
        // Gets the signed extents straight from the table, not the normalised copies, so the
        // mirroring of StretchBlt itself is put to the test.
        ASSERT_TRUE(StretchBlt(dst.dc, c.xd, c.yd, c.wd, c.hd, src.dc, c.xs, c.ys, c.ws, c.hs, SRCCOPY));
        // Fixed-point filtering may round a channel the other way; picking stays exact.
        const int tolerance =
            c.mode == HALFTONE && (c.ws != std::abs(c.wd) || c.hs != std::abs(c.hd)) ? 1 : 0;
        int worst = 0;
        // Compares the whole buffer with its row padding, so a write outside the clipped rectangle
        // shows up as well.
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int{db[i]} - int{expected[i]}));
        EXPECT_LE(worst, tolerance);
    }
}

TEST(Gdi, BlitsConvertBetween24And32Bits) {
    // The source is bottom-up and the destination top-down, so the copy has to turn the row order
    // as well as widen the pixels.
    Dib src(2, 2, 24), dst(2, -2, 32);
    SetPixel(src.dc, 1, 0, RGB(9, 8, 7));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(9, 8, 7));
    const auto* bytes = static_cast<const uint8_t*>(dst.bits);
    // Pixel (1, 0) of a top-down 32-bit bitmap starts at byte 4, blue first, with red at byte 6.
    EXPECT_EQ(bytes[4], 7);
    EXPECT_EQ(bytes[6], 9);
}

TEST(Gdi, BrushesFillAndSelectedBitmapsAreProtected) {
    Dib dib(4, -4);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The corner reaches past the 4 by 4 bitmap and is clipped to it. FillRect leaves out the
    // right and bottom edges, so the first rectangle is exactly the surface.
    RECT all{0, 0, 4, 4}, corner{2, 2, 9, 9};
    EXPECT_TRUE(FillRect(dib.dc, &all, red));
    EXPECT_TRUE(
        FillRect(dib.dc, &corner, static_cast<HBRUSH>(static_cast<void*>(GetStockObject(BLACK_BRUSH)))));
    EXPECT_EQ(GetPixel(dib.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dib.dc, 3, 3), RGB(0, 0, 0));
    LOGBRUSH lb;
    ASSERT_EQ(GetObjectW(red, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(255, 0, 0));
    EXPECT_TRUE(DeleteObject(red));
    // The first call has ended the handle, so a second delete fails.
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
    EXPECT_NE(GetObjectW(GetStockObject(BLACK_BRUSH), sizeof lb, &lb), 0);

    // The refusal leaves the bitmap whole, so the destructor of dib can still deselect and delete
    // it.
    EXPECT_FALSE(DeleteObject(dib.bitmap));  // still selected
    HDC other = CreateCompatibleDC(nullptr);
    // A bitmap can be in one DC at a time; SelectObject reports the clash with null.
    EXPECT_EQ(SelectObject(other, dib.bitmap), nullptr);
    DeleteDC(other);
}

TEST(Gdi, DisplayDcsReportTheirScreensSize) {
    HDC primary = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(GetDeviceCaps(primary, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(primary, VERTRES), 1080);
    EXPECT_EQ(GetDeviceCaps(primary, BITSPIXEL), 32);
    // A memory DC takes its device sizes from the DC it was made for, not from the bitmap selected
    // in it.
    HDC memory = CreateCompatibleDC(primary);
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 1920);
    HDC second = CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY2", nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetDeviceCaps(second, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(second, VERTRES), 1024);
    EXPECT_EQ(CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY9", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(u"PRINTER", nullptr, nullptr, nullptr), nullptr);
    for (HDC dc : {primary, memory, second})
        EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
}  // namespace win
