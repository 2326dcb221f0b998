/*
 * Works out DWORD-aligned row sizes and reallocates a surface's pixels. Resize fills a new zeroed
 * block with the overlapping rows and swaps it in only when nothing can fail any more, so a false
 * return leaves the surface as it was.
 */
#include "platform/win32/Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace win::detail {

int64_t AlignedStride(int64_t width, int bitsPerPixel) {
    if (width < 0 || width > (int64_t{1} << 40)) return -1;
    // Rounds up to whole 32-bit units of 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 =
    // 3, so 12 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

bool Surface::Resize(LONG newWidth, LONG newHeight) {
    newWidth = std::max<LONG>(newWidth, 0);
    newHeight = std::max<LONG>(newHeight, 0);
    const int64_t newStride = AlignedStride(newWidth, bitsPerPixel);
    ZeroedVector<uint8_t> fresh;
    try {
        // No window or screen surface is larger than 1 GiB (16384 x 16384).
        if (newStride < 0 || (newStride > 0 && newHeight > (int64_t{1} << 30) / newStride))
            throw std::bad_alloc();
        fresh.resize(static_cast<size_t>(newStride * newHeight));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    const LONG keepRows = std::min(height, newHeight);
    const size_t keepBytes = static_cast<size_t>(std::min<int64_t>(stride, newStride));
    for (LONG y = 0; y < keepRows && bits; ++y) {
        // Row still reads with the old height and stride, so those members must not change before
        // this loop ends.
        const size_t at = topDown ? static_cast<size_t>(y) : static_cast<size_t>(newHeight - 1 - y);
        std::memcpy(fresh.data() + at * static_cast<size_t>(newStride), Row(y), keepBytes);
    }
    owned.swap(fresh);
    width = newWidth;
    height = newHeight;
    stride = static_cast<LONG>(newStride);
    bits = owned.empty() ? nullptr : owned.data();
    return true;
}

}  // namespace win::detail
