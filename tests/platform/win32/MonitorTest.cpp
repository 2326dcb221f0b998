/*
 * Checks the virtual screens: how they are listed, how points and windows are matched to them, and
 * how display DCs draw on them. The set of screens is global state that InstallVirtualScreens
 * replaces, so the fixture resets it after each test. Tests get their handles from All after any
 * installation, because a new set makes the earlier handles invalid. Expected indexes refer to the
 * order of enumeration, in which the primary screen comes first.
 */
#include "platform/win32/Monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Gdi.h"

namespace win {
namespace {

class Monitors : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so screens installed by one test cannot leak into the
    // next, which may count on the default two.
    void TearDown() override { InstallVirtualScreens({}); }

    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. Returning TRUE keeps the enumeration going; FALSE would end it early.
    static std::vector<HMONITOR> All() {
        std::vector<HMONITOR> out;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR h, HDC, RECT*, LPARAM data) -> BOOL {
                reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&out));
        return out;
    }
};

TEST_F(Monitors, TheDefaultSetIsTwoScreensSideBySide) {
    auto all = All();
    ASSERT_EQ(all.size(), 2u);
    struct Expect {
        RECT bounds;
        DWORD flags;
        std::u16string device;
    };
    const Expect expected[] = {{RECT{0, 0, 1920, 1080}, MONITORINFOF_PRIMARY, u"\\\\.\\DISPLAY1"},
                               {RECT{1920, 0, 3200, 1024}, 0, u"\\\\.\\DISPLAY2"}};
    for (size_t i = 0; i < 2; ++i) {
        MONITORINFOEXW info;
        ASSERT_TRUE(GetMonitorInfoW(all[i], &info));
        EXPECT_EQ(info.rcMonitor.left, expected[i].bounds.left);
        EXPECT_EQ(info.rcMonitor.right, expected[i].bounds.right);
        EXPECT_EQ(info.rcMonitor.bottom, expected[i].bounds.bottom);
        EXPECT_EQ(info.dwFlags, expected[i].flags);
        EXPECT_EQ(std::u16string(info.szDevice), expected[i].device);
    }
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    // The two screens lie side by side, so the widths add up: 1920 + 1280 = 3200.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    MONITORINFO bad;
    // The size field tells the call which structure it was given, so a size that fits neither form
    // is refused.
    bad.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfoW(all[0], &bad));
}

TEST_F(Monitors, PointsAndWindowsFindTheirScreen) {
    auto all = All();
    struct Case {
        POINT pt;
        DWORD flags;
        int index;  // -1: none
    };
    // The second screen ends at row 1024, so (1925, 1050) lies below it and on no screen. The
    // nearest is then the first, about 6 pixels to the left against about 27 up to the second.
    // From (3000, 1050) the first is over 1000 pixels away, so the second wins.
    for (Case c :
         {Case{{5, 5}, MONITOR_DEFAULTTONULL, 0}, Case{{1925, 1000}, MONITOR_DEFAULTTONULL, 1},
          Case{{1925, 1050}, MONITOR_DEFAULTTONULL, -1}, Case{{1925, 1050}, MONITOR_DEFAULTTOPRIMARY, 0},
          Case{{3000, 1050}, MONITOR_DEFAULTTONEAREST, 1}, Case{{1925, 1050}, MONITOR_DEFAULTTONEAREST, 0},
          Case{{-50, 10}, MONITOR_DEFAULTTONEAREST, 0}}) {
        HMONITOR h = MonitorFromPoint(c.pt, c.flags);
        EXPECT_EQ(h, c.index < 0 ? nullptr : all[static_cast<size_t>(c.index)]) << c.pt.x << "," << c.pt.y;
    }

    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"MonitorTestWindow";
    RegisterClassExW(&wc);
    // The window spans x 1800 to 2200, so 120 of its columns are on the first screen and 280 on
    // the second.
    HWND top = CreateWindowExW(0, u"MonitorTestWindow", u"", 0, 1800, 10, 400, 100, nullptr, nullptr, nullptr,
                               nullptr);
    EXPECT_EQ(MonitorFromWindow(top, MONITOR_DEFAULTTONULL), all[1]);  // most of it is on the second
    HWND child =
        CreateWindowExW(0, u"MonitorTestWindow", u"", WS_CHILD, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
    EXPECT_EQ(MonitorFromWindow(child, MONITOR_DEFAULTTONULL), all[0]);  // at 1800..1850 on the desktop
    // Destroying the parent destroys the child with it.
    DestroyWindow(top);
}

TEST_F(Monitors, AnInstalledSetReplacesTheScreensAndTheirHandles) {
    // Taken before the new set is installed, to show below that an old handle stops working.
    HMONITOR old = All()[0];
    InstallVirtualScreens({VirtualScreen{RECT{-800, 0, 0, 600}, false},
                           VirtualScreen{RECT{0, 0, 1024, 768}, true},
                           VirtualScreen{RECT{1024, 0, 2048, 768}, false}});
    auto all = All();
    ASSERT_EQ(all.size(), 3u);
    MONITORINFOEXW info;
    EXPECT_FALSE(GetMonitorInfoW(old, &info));
    // The primary screen is listed first although it was installed second.
    ASSERT_TRUE(GetMonitorInfoW(all[0], &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcMonitor.right, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -800);
    // From the left edge at -800 to the right edge at 2048 is 2848. Widths must be measured from
    // the left edge, as the desktop need not start at 0.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2848);
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
    DeleteDC(dc);
}

TEST_F(Monitors, EachScreenHasItsOwnPixels) {
    HDC first = CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY1", nullptr, nullptr);
    // A display can be opened by its device name in the first argument as well as in the second.
    HDC second = CreateDCW(u"\\\\.\\DISPLAY2", nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    RECT r{10, 10, 20, 20};
    FillRect(second, &r, green);
    EXPECT_EQ(GetPixel(second, 15, 15), RGB(0, 200, 0));
    // The same coordinates on the other screen stay black: a display DC counts from the corner of
    // its own screen, not of the desktop.
    EXPECT_EQ(GetPixel(first, 15, 15), RGB(0, 0, 0));
    // A capture reads a rectangle of the screen.
    HDC grab = CreateCompatibleDC(second);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 4;
    bmi.bmiHeader.biHeight = -4;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(grab, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(grab, bm);
    // The capture starts at (8, 8), so the green corner at (10, 10) lands on (2, 2), while (0, 0)
    // shows the black beside it.
    ASSERT_TRUE(BitBlt(grab, 0, 0, 4, 4, second, 8, 8, SRCCOPY));
    EXPECT_EQ(GetPixel(grab, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(grab, 2, 2), RGB(0, 200, 0));
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(grab, old);
    DeleteObject(bm);
    DeleteDC(grab);
    DeleteObject(green);
    DeleteDC(first);
    DeleteDC(second);
}

}  // namespace
}  // namespace win
