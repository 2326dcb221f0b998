// Lines drawn with the DC's pen: which pixels, end point excluded, clipping
// and the pen's width and style.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "platform/win32/Gdi.h"

namespace win {
namespace {

// The ink differs from both the white background and the stock black pen, so a pixel of exactly
// this colour can only come from a pen made with it.
constexpr COLORREF kInk = RGB(10, 200, 30);

// A white 24-bit DIB in a memory DC, with an ink pen of the given width.
struct Canvas {
    // The bitmap is painted white before the pen is made, so whatever the background held at
    // creation cannot be taken for ink. A positive biHeight stores the rows bottom-up, but
    // GetPixel and LineTo still count y from the top.
    Canvas(int w, int h, int penWidth = 1, int style = PS_SOLID) : width(w), height(h) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        oldBitmap = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(static_cast<void*>(GetStockObject(WHITE_BRUSH))));
        pen = CreatePen(style, penWidth, kInk);
        oldPen = SelectObject(dc, pen);
    }
    // The old pen and bitmap go back into the DC first, because an object that is still selected
    // cannot be relied on to be deleted. The pixels belong to the bitmap and go with it.
    ~Canvas() {
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
        DeleteObject(pen);
        DeleteObject(bitmap);
    }
    // Returns a set, so a comparison ignores the order in which the line was drawn: "up" and
    // "down" differ only in which end is left out.
    std::set<std::pair<int, int>> Inked() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (GetPixel(dc, x, y) == kInk) out.insert({x, y});
        return out;
    }
    int width, height;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ oldBitmap = nullptr, pen = nullptr, oldPen = nullptr;
};

using Pixels = std::set<std::pair<int, int>>;

TEST(GdiLines, LinesExcludeTheirEndPointAndClip) {
    // In "shallow", y follows x * 2 / 6 rounded to nearest: x = 2 gives 0.67, so row 1, and x = 5
    // gives 1.67, so row 2. In "far above" only rows 0 and 1 are on the bitmap and not the end
    // point.
    const struct {
        const char* name;
        int x0, y0, x1, y1;
        Pixels want;
    } cases[] = {
        {"down", 2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}}},
        {"up", 2, 4, 2, 1, {{2, 4}, {2, 3}, {2, 2}}},
        {"right", 1, 5, 4, 5, {{1, 5}, {2, 5}, {3, 5}}},
        {"left", 4, 5, 1, 5, {{4, 5}, {3, 5}, {2, 5}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"shallow", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {"a point", 3, 3, 3, 3, {}},
        {"far above into the image", 1, -2000000000, 1, 2, {{1, 0}, {1, 1}}},
        {"wholly outside", -5, -5, -5, 6, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 8);
        POINT before{};
        ASSERT_TRUE(MoveToEx(canvas.dc, c.x0, c.y0, &before));
        ASSERT_TRUE(LineTo(canvas.dc, c.x1, c.y1));
        EXPECT_EQ(canvas.Inked(), c.want);
        // The end point is the next start.
        POINT now{};
        // MoveToEx hands back the position it replaces, so this reads where LineTo left off, also
        // in the cases where no pixel was drawn.
        MoveToEx(canvas.dc, 0, 0, &now);
        EXPECT_EQ(now.x, c.x1);
        EXPECT_EQ(now.y, c.y1);
    }
}

TEST(GdiLines, PenWidthStyleAndBadInput) {
    Canvas wide(10, 10, 3);
    // The end (5, 4) is excluded, so the nib is stamped at y = 2 and y = 3. Together they cover x
    // 4 to 6 and y 1 to 4, three columns by four rows.
    MoveToEx(wide.dc, 5, 2, nullptr);
    LineTo(wide.dc, 5, 4);
    // A square nib of three centred on (5, 2) and (5, 3).
    EXPECT_EQ(wide.Inked().size(), 3u * 4u);
    EXPECT_EQ(wide.Inked().count({4, 1}), 1u);
    EXPECT_EQ(wide.Inked().count({6, 4}), 1u);

    Canvas none(10, 10, 1, PS_NULL);
    MoveToEx(none.dc, 0, 0, nullptr);
    // A null pen still counts as success; it just leaves no pixels.
    EXPECT_TRUE(LineTo(none.dc, 9, 9));
    EXPECT_TRUE(none.Inked().empty());

    EXPECT_EQ(CreatePen(3, 1, kInk), nullptr);
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_FALSE(MoveToEx(nullptr, 1, 1, nullptr));
    // A new DC draws with the stock black pen.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(dc, CreatePen(PS_SOLID, 1, kInk));
    EXPECT_EQ(stock, GetStockObject(BLACK_PEN));
    // SelectObject returns the ink pen it takes out, and that is the only handle to it, so it is
    // deleted here once it is no longer selected.
    DeleteObject(SelectObject(dc, stock));
    DeleteDC(dc);
}

}  // namespace
}  // namespace win
