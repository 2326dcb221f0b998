// The pixel memory that device contexts draw into: a window's client area,
// a screen, or a DIB section's bits.
//
// A surface is shared (std::shared_ptr) between its owner and every device
// context on it, so a DC outlives a window destroyed under it without
// touching freed memory. Rows are `stride` bytes apart and DWORD-aligned;
// `topDown` false means the first row in memory is the bottom one.
//
// Thread contract: any thread. `mutex` guards the geometry and the pixels;
// window and screen surfaces may be resized (window surfaces on WM_SIZE),
// DIB section surfaces never are, so their bits pointer stays valid.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win32/WinTypes.h"
#include "platform/win32/ZeroedAllocator.h"

namespace win::detail {

struct Surface {
    std::mutex mutex;
    LONG width = 0;
    LONG height = 0;
    WORD bitsPerPixel = 32;  // 24 or 32
    LONG stride = 0;         // bytes per row, a multiple of 4
    bool topDown = true;
    ZeroedVector<uint8_t> owned;  // the pixels when the surface owns them; made once, zeroed
    uint8_t* bits = nullptr;      // first row in memory; guarded by mutex

    // The start of row y counted from the top (0 <= y < height).
    uint8_t* Row(LONG y) const {
        return bits + static_cast<std::ptrdiff_t>(topDown ? y : height - 1 - y) * stride;
    }
    // Reallocates an owned 32-bit surface, keeping the overlapping pixels
    // and clearing the rest to 0. Caller holds mutex. False, with the surface
    // as it was, above 1 GiB or when memory runs out.
    bool Resize(LONG newWidth, LONG newHeight);
};

// The DWORD-aligned row size, or -1 when it overflows.
int64_t AlignedStride(int64_t width, int bitsPerPixel);

}  // namespace win::detail
