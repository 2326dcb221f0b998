// Picture files for the display tests, written byte by byte here, so that
// the component's reader is checked against a writer of its own.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pixhaul::picture_test {

// A 24-bit bottom-up BMP of w x h pixels, each colour (0xRRGGBB) from pixel(x, y).
template <class Pixel>
void WriteBmp(const std::string& path, int w, int h, Pixel pixel) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + static_cast<uint32_t>(stride * h);
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t* p = &b[54 + static_cast<size_t>((h - 1 - y) * stride + x * 3)];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
}

}  // namespace pixhaul::picture_test
