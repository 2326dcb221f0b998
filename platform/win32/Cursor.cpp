/*
 * Keeps the cursor position as one packed 64-bit atomic: setting clamps a point to the virtual
 * screen and stores it, getting unpacks it, so a reader never sees x from one move with y from
 * another.
 */
#include "platform/win32/Cursor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/win32/Monitor.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

// x in the low half, y in the high half, so both change together.
std::atomic<uint64_t> g_cursor{0};

// Going through uint32_t keeps a negative x from spreading its sign into y's half: (-1, 2) packs
// to 0x00000002FFFFFFFF.
uint64_t Pack(int x, int y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
}

}  // namespace

BOOL GetCursorPos(POINT* lpPoint) {
    if (lpPoint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t packed = g_cursor.load(std::memory_order_acquire);
    lpPoint->x = static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(packed)));
    lpPoint->y = static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)));
    return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Counting the size as at least 1 keeps clamp's upper bound from falling below its lower one.
    const int x = std::clamp(X, left, left + std::max(width, 1) - 1);
    const int y = std::clamp(Y, top, top + std::max(height, 1) - 1);
    g_cursor.store(Pack(x, y), std::memory_order_release);
    return TRUE;
}

}  // namespace win
