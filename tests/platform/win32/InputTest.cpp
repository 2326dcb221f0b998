// The key state and the helpers that take mouse messages apart.
#include <gtest/gtest.h>

#include "platform/win32/Input.h"

namespace win {
namespace {

TEST(Input, AKeyIsDownWhilePressedAndEachPressToggles) {
    // The key state outlives a test, so the key is released first. The toggle bit may be either
    // value at this point and is only compared, not assumed.
    SetKeyStateForTest(VK_MENU, false);
    const SHORT before = GetKeyState(VK_MENU);
    EXPECT_GE(before, 0);
    SetKeyStateForTest(VK_MENU, true);
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    // Holding it down is not a second press.
    SetKeyStateForTest(VK_MENU, true);
    const SHORT held = GetKeyState(VK_MENU);
    // The low bit flips when the key goes from up to down. Two presses without a release between
    // them flip it once; the release leaves it as it is.
    EXPECT_NE(held & 1, before & 1);
    SetKeyStateForTest(VK_MENU, false);
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    EXPECT_EQ(GetKeyState(VK_MENU) & 1, held & 1);
    // Key codes run from 0 to 255; the values just outside read as up and not toggled.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(256), 0);
}

TEST(Input, CoordinatesAndWheelDistancesAreSigned) {
    // Each half is a signed 16-bit number: 0xFF9C is 65436, less 65536 is -100.
    const struct {
        LPARAM lp;
        int x, y;
    } points[] = {{MAKELPARAM(10, 20), 10, 20}, {MAKELPARAM(0xFFFF, 0xFF9C), -1, -100}, {MAKELPARAM(0x8000, 0x7FFF), -32768, 32767}};
    for (const auto& p : points) {
        EXPECT_EQ(GET_X_LPARAM(p.lp), p.x);
        EXPECT_EQ(GET_Y_LPARAM(p.lp), p.y);
    }
    // 0xFF88 is -120 as a signed word. The key flags in the low word must not leak into the
    // distance.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(0xFF88) << 16 | MK_SHIFT), -120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(240) << 16), 240);
    EXPECT_EQ(GET_XBUTTON_WPARAM(static_cast<WPARAM>(XBUTTON2) << 16 | MK_XBUTTON2), XBUTTON2);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(static_cast<WPARAM>(XBUTTON2) << 16 | MK_XBUTTON2), MK_XBUTTON2);
}

}  // namespace
}  // namespace win
