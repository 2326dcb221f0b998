// The maker's screen-capture source in a real graph on a manual clock:
// pictures drawn into the virtual screens through GDI come out in the frames
// at the place and size asked for, with the cursor and the overlay drawn
// over them, at the pace of the frame rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/win32/Cursor.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Monitor.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;

// Two small screens side by side: the primary 64 x 48 at (0, 0), the second
// 32 x 24 to its right.
constexpr RECT kPrimary{0, 0, 64, 48};
constexpr RECT kSecond{64, 0, 96, 24};

struct Bgr {
    BYTE b, g, r;
    bool operator==(const Bgr&) const = default;
};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kWhite{255, 255, 255};

std::ostream& operator<<(std::ostream& out, const Bgr& c) {
    return out << "(b " << int{c.b} << ", g " << int{c.g} << ", r " << int{c.r} << ")";
}

// Fills a rectangle of a screen (in that screen's coordinates) through a DC
// made for it, as any drawing code would.
void Fill(const char16_t* device, RECT area, Bgr colour) {
    HDC dc = CreateDCW(u"DISPLAY", device, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(colour.r, colour.g, colour.b));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    DeleteDC(dc);
}
constexpr const char16_t* kDisplay1 = u"\\\\.\\DISPLAY1";
constexpr const char16_t* kDisplay2 = u"\\\\.\\DISPLAY2";

// One frame as the sink got it: bottom-up RGB24, rows padded to 4 bytes.
struct Picture {
    LONG width = 0;
    LONG height = 0;
    const Received* sample = nullptr;
    // The pixel at (x, y) counted from the picture's top-left corner.
    Bgr At(LONG x, LONG y) const {
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        const BYTE* p = sample->bytes.data() + (height - 1 - y) * stride + x * 3;
        return Bgr{p[0], p[1], p[2]};
    }
};

// Thread contract: the test's thread; frames come from the source's thread.
class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMakerFilters();
        InstallVirtualScreens({VirtualScreen{kPrimary, true}, VirtualScreen{kSecond, false}});
        source = CreateFilter(pixhaul::CLSID_MWScreenCapture);
        ASSERT_TRUE(source);
        capture = source.As<pixhaul::IMWScreenCapture>();
        capture2 = source.As<pixhaul::IMWScreenCapture2>();
        ASSERT_TRUE(capture && capture2);
        SetCursorPos(0, 0);
    }
    void TearDown() override {
        graph.control->Stop();
        InstallVirtualScreens({});
        SetCursorPos(0, 0);
    }

    // Puts the source and a sink into the graph on a manual clock and
    // connects them.
    HRESULT Connect() {
        sink = MakeCom<CollectingSink>();
        graph.UseManualClock();
        graph.Add(source.get(), u"Screen");
        graph.Add(sink.get(), u"Sink");
        return graph.Connect(source.get(), u"Capture", sink.get(), u"In");
    }
    // Runs until frame 0 is in, then moves the clock on by `interval` for
    // each further frame; `between` runs while the source waits for frame n.
    void Run(int frames, REFERENCE_TIME interval, const std::function<void(int)>& between = {}) {
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        for (int n = 1; n <= frames; ++n) {
            ASSERT_TRUE(graph.clock->WaitForPendingAdvises(1, kPatienceMs)) << "no wait for frame " << n;
            ASSERT_TRUE(sink->WaitForCount(static_cast<std::size_t>(n)));
            if (n == frames) break;
            if (between) between(n);
            graph.clock->Advance(interval);
        }
        samples = sink->Samples();
        ASSERT_EQ(graph.control->Stop(), S_OK);
    }
    // Captures one frame of the rectangle of that display.
    Picture CaptureOne(RECT rect, int32_t display = 0) {
        capture->SetRect(rect.left, rect.top, rect.right, rect.bottom);
        capture->SetDisplayIndex(display);
        EXPECT_EQ(Connect(), S_OK);
        Run(1, UNITS / 10);
        return PictureOf(0);
    }
    Picture PictureOf(std::size_t index) const {
        const auto* vih = sink->InPin().CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
        if (vih == nullptr || index >= samples.size()) return Picture{};
        return Picture{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, &samples[index]};
    }

    TestGraph graph;
    ComPtr<IBaseFilter> source;
    ComPtr<pixhaul::IMWScreenCapture> capture;
    ComPtr<pixhaul::IMWScreenCapture2> capture2;
    ComPtr<CollectingSink> sink;
    std::vector<Received> samples;
};

TEST_F(ScreenCaptureTest, IsRegisteredUnderItsNameWithOneVideoOutput) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_MWScreenCapture);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Morwick Screen Capture 4");
    EXPECT_TRUE(entry->HasPin(PINDIR_OUTPUT));
    EXPECT_FALSE(entry->HasPin(PINDIR_INPUT));
    EXPECT_EQ(PinNames(source.get()), std::vector<std::u16string>{u"Capture"});
}

TEST_F(ScreenCaptureTest, APatternDrawnOnTheScreenComesOutAtItsPlaceAndSize) {
    Fill(kDisplay1, kPrimary, kBlack);
    Fill(kDisplay1, RECT{10, 5, 20, 15}, Bgr{0, 0, 255});
    Fill(kDisplay1, RECT{25, 12, 28, 14}, Bgr{0, 255, 0});
    // 26 wide: rows of 78 bytes padded to 80.
    const Picture picture = CaptureOne(RECT{8, 4, 34, 20});

    const AmMediaType& type = sink->InPin().CurrentMediaType();
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(picture.width, 26);
    EXPECT_EQ(picture.height, 16);  // positive: bottom-up
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].bytes.size(), 80u * 16);

    const struct {
        LONG x, y;
        Bgr colour;
    } cases[] = {
        {2, 1, {0, 0, 255}},                      // the red square's top-left corner, screen (10, 5)
        {11, 10, {0, 0, 255}},                    // its bottom-right pixel, screen (19, 14)
        {12, 11, kBlack},                         // just past it
        {1, 1, kBlack},                           // just before it
        {17, 8, {0, 255, 0}},                     // the green bar, screen (25, 12)
        {19, 9, {0, 255, 0}},                     // screen (27, 13)
        {20, 9, kBlack},       {25, 15, kBlack},  // the picture's last pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture.At(c.x, c.y), c.colour) << "at (" << c.x << ", " << c.y << ")";
}

TEST_F(ScreenCaptureTest, ThePartsOfTheRectangleOutsideTheScreenAreBlack) {
    Fill(kDisplay1, kPrimary, kWhite);
    const RECT rects[] = {
        {-4, -2, 12, 6},       // above and left of the screen
        {56, 44, 72, 52},      // past its bottom-right corner
        {100, 100, 108, 104},  // wholly outside
        {0, 0, 64, 48},        // exactly the screen
    };
    for (const RECT& rect : rects) {
        SCOPED_TRACE(::testing::Message() << "rect " << rect.left << ", " << rect.top << ", " << rect.right
                                          << ", " << rect.bottom);
        TearDown();
        graph.graph->RemoveFilter(source.get());
        if (sink) graph.graph->RemoveFilter(sink.get());
        InstallVirtualScreens({VirtualScreen{kPrimary, true}, VirtualScreen{kSecond, false}});
        Fill(kDisplay1, kPrimary, kWhite);
        const Picture picture = CaptureOne(rect);
        ASSERT_EQ(picture.width, rect.right - rect.left);
        ASSERT_EQ(picture.height, rect.bottom - rect.top);
        int wrong = 0;
        for (LONG y = 0; y < picture.height; ++y)
            for (LONG x = 0; x < picture.width; ++x) {
                const LONG sx = rect.left + x;
                const LONG sy = rect.top + y;
                const bool inside = sx >= 0 && sx < 64 && sy >= 0 && sy < 48;
                if (picture.At(x, y) != (inside ? kWhite : kBlack)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ScreenCaptureTest, TheDisplayIndexChoosesTheScreen) {
    const struct {
        int32_t index;
        Bgr colour;
    } cases[] = {
        {0, {0, 0, 255}},                     // below 1: the primary
        {-3, {0, 0, 255}}, {1, {0, 0, 255}},  // DISPLAY1 is the primary
        {2, {255, 0, 0}},                     // DISPLAY2
        {3, kBlack},                          // no such screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index);
        TearDown();
        graph.graph->RemoveFilter(source.get());
        if (sink) graph.graph->RemoveFilter(sink.get());
        InstallVirtualScreens({VirtualScreen{kPrimary, true}, VirtualScreen{kSecond, false}});
        Fill(kDisplay1, kPrimary, Bgr{0, 0, 255});
        Fill(kDisplay2, RECT{0, 0, 32, 24}, Bgr{255, 0, 0});
        const Picture picture = CaptureOne(RECT{24, 16, 32, 24}, c.index);
        ASSERT_EQ(picture.width, 8);
        EXPECT_EQ(picture.At(0, 0), c.colour);
        EXPECT_EQ(picture.At(7, 7), c.colour);
    }
}

TEST_F(ScreenCaptureTest, TheCursorIsDrawnOnlyWhenAskedAtItsPlaceOnTheChosenScreen) {
    const Bgr grey{128, 128, 128};
    Fill(kDisplay1, kPrimary, grey);
    Fill(kDisplay2, RECT{0, 0, 32, 24}, grey);
    const struct {
        bool cursor;
        int32_t display;
        POINT at;  // the cursor, on the desktop
        RECT rect;
        LONG tipX, tipY;  // where its tip falls in the picture
    } cases[] = {
        {false, 0, {20, 10}, {16, 8, 48, 40}, 4, 2},
        {true, 0, {20, 10}, {16, 8, 48, 40}, 4, 2},
        // On the second screen the desktop's x 69 is that screen's x 5.
        {true, 2, {69, 3}, {0, 0, 32, 24}, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cursor " << c.cursor << " display " << c.display);
        if (sink) {
            graph.graph->RemoveFilter(source.get());
            graph.graph->RemoveFilter(sink.get());
        }
        capture->SetCaptureCursor(c.cursor);
        SetCursorPos(c.at.x, c.at.y);
        const Picture picture = CaptureOne(c.rect, c.display);
        ASSERT_GT(picture.width, c.tipX + 12);
        // The arrow: its outline at the tip, its white body inside.
        EXPECT_EQ(picture.At(c.tipX, c.tipY), c.cursor ? kBlack : grey);
        EXPECT_EQ(picture.At(c.tipX + 1, c.tipY + 4), c.cursor ? kWhite : grey);
        EXPECT_EQ(picture.At(c.tipX - 1, c.tipY), grey);   // left of the tip
        EXPECT_EQ(picture.At(c.tipX + 11, c.tipY), grey);  // right of the tip's row
        int changed = 0;
        for (LONG y = 0; y < picture.height; ++y)
            for (LONG x = 0; x < picture.width; ++x)
                if (picture.At(x, y) != grey) ++changed;
        if (c.cursor)
            EXPECT_GT(changed, 40);
        else
            EXPECT_EQ(changed, 0);
    }
}

TEST_F(ScreenCaptureTest, FramesAreTimedByTheRateAndShowTheScreenAsItIsThen) {
    Fill(kDisplay1, kPrimary, kBlack);
    ASSERT_EQ(capture->SetFrameRate(25.0), S_OK);
    capture->SetRect(0, 0, 8, 8);
    ASSERT_EQ(Connect(), S_OK);
    const auto* vih = sink->InPin().CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);

    // Before frame n the screen's first pixel turns to grey level n * 10.
    Run(4, 400000, [](int n) {
        const BYTE v = static_cast<BYTE>(n * 10);
        Fill(kDisplay1, RECT{0, 0, 1, 1}, Bgr{v, v, v});
    });
    ASSERT_EQ(samples.size(), 4u);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "frame " << n);
        EXPECT_EQ(samples[n].timeResult, S_OK);
        EXPECT_EQ(samples[n].start, static_cast<REFERENCE_TIME>(n) * 400000);
        EXPECT_EQ(samples[n].end, static_cast<REFERENCE_TIME>(n + 1) * 400000);
        const BYTE v = static_cast<BYTE>(n * 10);
        EXPECT_EQ(PictureOf(n).At(0, 0), (Bgr{v, v, v}));
    }
}

TEST_F(ScreenCaptureTest, RefusesFrameRatesThatAreNoRate) {
    const double bad[] = {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e6};
    for (double rate : bad)
        EXPECT_EQ(capture->SetFrameRate(rate), E_INVALIDARG) << rate;
    EXPECT_EQ(capture->SetFrameRate(0.5), S_OK);
}

TEST_F(ScreenCaptureTest, ARectangleWithNoUsableSizeCannotConnect) {
    const RECT rects[] = {
        {0, 0, 0, 0},         {10, 10, 5, 20},
        {10, 10, 20, 10},     {INT32_MIN, 0, INT32_MAX, 10},  // wider than any frame
        {0, 0, 40000, 40000},                                 // more bytes than a sample holds
    };
    for (const RECT& rect : rects) {
        capture->SetRect(rect.left, rect.top, rect.right, rect.bottom);
        if (sink) {
            graph.graph->RemoveFilter(source.get());
            graph.graph->RemoveFilter(sink.get());
        }
        EXPECT_TRUE(FAILED(Connect()));
    }
}

TEST_F(ScreenCaptureTest, ANewRectangleWhileConnectedMovesTheAreaAndKeepsTheSize) {
    Fill(kDisplay1, kPrimary, kBlack);
    Fill(kDisplay1, RECT{40, 30, 41, 31}, kWhite);
    capture->SetRect(0, 0, 8, 8);
    ASSERT_EQ(Connect(), S_OK);
    Run(2, UNITS / 10, [this](int) { capture->SetRect(36, 28, 52, 44); });
    ASSERT_EQ(samples.size(), 2u);
    const Picture moved = PictureOf(1);
    EXPECT_EQ(moved.width, 8);
    EXPECT_EQ(samples[1].bytes.size(), samples[0].bytes.size());
    EXPECT_EQ(PictureOf(0).At(4, 2), kBlack);
    EXPECT_EQ(moved.At(4, 2), kWhite);  // screen (40, 30)
}

TEST_F(ScreenCaptureTest, TheOverlayIsBlendedOverEveryFrameUntilRemoved) {
    Fill(kDisplay1, kPrimary, Bgr{0, 0, 200});
    capture->SetRect(0, 0, 4, 2);
    ASSERT_EQ(Connect(), S_OK);
    // Bottom-up BGRA, 4 x 2: the picture's bottom row first.
    std::vector<BYTE> overlay(4 * 2 * 4, 0);
    auto put = [&](int x, int y, BYTE b, BYTE g, BYTE r, BYTE a) {
        BYTE* p = overlay.data() + ((1 - y) * 4 + x) * 4;
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    };
    put(0, 0, 255, 0, 0, 255);  // opaque blue
    put(1, 0, 255, 0, 0, 0);    // invisible
    put(2, 0, 100, 100, 100, 128);
    put(3, 1, 0, 255, 0, 255);
    ASSERT_EQ(capture2->SetOverlay(overlay.data(), 0), S_OK);
    overlay.assign(overlay.size(), 0);  // the filter keeps its own copy

    Run(2, UNITS / 10, [this](int) { capture2->SetOverlay(nullptr, 0); });
    ASSERT_EQ(samples.size(), 2u);
    const Picture blended = PictureOf(0);
    // 100 * 128 / 255 and 200 * 127 / 255, rounded: 50 + 100 = 150 red.
    const struct {
        LONG x, y;
        Bgr colour;
    } cases[] = {
        {0, 0, {255, 0, 0}}, {1, 0, {0, 0, 200}}, {2, 0, {50, 50, 150}},
        {3, 1, {0, 255, 0}}, {0, 1, {0, 0, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blended.At(c.x, c.y), c.colour) << "at (" << c.x << ", " << c.y << ")";
    const Picture plain = PictureOf(1);
    for (const auto& c : cases)
        EXPECT_EQ(plain.At(c.x, c.y), (Bgr{0, 0, 200})) << "after removal at (" << c.x << ", " << c.y << ")";
}

TEST_F(ScreenCaptureTest, AnOverlayNeedsAPictureSize) {
    capture->SetRect(5, 5, 5, 9);
    const std::vector<BYTE> overlay(64, 0);
    EXPECT_EQ(capture2->SetOverlay(overlay.data(), 0), E_UNEXPECTED);
    EXPECT_EQ(capture2->SetOverlay(nullptr, 0), S_OK);
}

TEST_F(ScreenCaptureTest, PictureModeReadsBackAndTakesOnlyOneOrZero) {
    int32_t mode = -1;
    ASSERT_EQ(capture2->GetPictureMode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(capture2->SetPictureMode(1), S_OK);
    EXPECT_EQ(capture2->SetPictureMode(2), E_INVALIDARG);
    ASSERT_EQ(capture2->GetPictureMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(capture2->GetPictureMode(nullptr), E_POINTER);
}

}  // namespace
}  // namespace filters
