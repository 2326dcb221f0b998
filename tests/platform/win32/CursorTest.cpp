// The cursor position: one for the process, kept on the desktop.
#include <gtest/gtest.h>

#include "platform/win32/Cursor.h"
#include "platform/win32/Monitor.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

TEST(CursorTest, StaysOnTheDesktopOfTheInstalledScreens) {
    // A screen left of the primary: the desktop runs from x -100 to 200.
    InstallVirtualScreens(
        {VirtualScreen{RECT{0, 0, 200, 100}, true}, VirtualScreen{RECT{-100, 0, 0, 50}, false}});
    const struct {
        int x, y;
        LONG expectX, expectY;
    } cases[] = {
        {10, 20, 10, 20},   {-50, 10, -50, 10},  {-500, -500, -100, 0},
        {199, 99, 199, 99}, {200, 100, 199, 99}, {100000, 5, 199, 5},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SetCursorPos(c.x, c.y));
        POINT p;
        ASSERT_TRUE(GetCursorPos(&p));
        EXPECT_EQ(p.x, c.expectX) << c.x << ", " << c.y;
        EXPECT_EQ(p.y, c.expectY) << c.x << ", " << c.y;
    }
    InstallVirtualScreens({});
    SetCursorPos(0, 0);
}

TEST(CursorTest, RefusesANullPoint) {
    SetLastError(0);
    EXPECT_FALSE(GetCursorPos(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace win
