// The keyboard and mouse as a window procedure reads them: the key state
// (GetKeyState), the modifier and button flags of the mouse messages, and
// the helpers that take coordinates, wheel distances and X buttons apart.
//
// There is no keyboard: every key is up until a test presses it with
// SetKeyStateForTest. Thread contract: any thread; the key table is a set of
// atomics, so a key changed on one thread is seen by the next GetKeyState on
// any other.
#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"

namespace win {

// Virtual keys the component asks for.
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt

// The key and button flags in the wParam of the mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr WPARAM MK_XBUTTON1 = 0x0020;
inline constexpr WPARAM MK_XBUTTON2 = 0x0040;

// Which X button, in the high word of the X button messages' wParam.
inline constexpr WORD XBUTTON1 = 0x0001;
inline constexpr WORD XBUTTON2 = 0x0002;

// One notch of the wheel.
inline constexpr int WHEEL_DELTA = 120;

// The coordinates of a mouse message as signed values: a point left of or
// above the origin (a screen left of the primary one) is negative.
constexpr int GET_X_LPARAM(LPARAM lp) {
    return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp)));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp)));
}
// The wheel's distance (multiples of WHEEL_DELTA, negative towards the user).
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    return static_cast<int16_t>(HIWORD(wp));
}
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) {
    return LOWORD(wp);
}
constexpr WORD GET_XBUTTON_WPARAM(WPARAM wp) {
    return HIWORD(wp);
}

// The key's state: the high bit (the value is negative) while it is down,
// the low bit toggled by each press. 0 for a key outside 0..255.
SHORT GetKeyState(int nVirtKey);
// Presses (down) or lets go of a key, as a keyboard would.
void SetKeyStateForTest(int nVirtKey, bool down);

}  // namespace win
