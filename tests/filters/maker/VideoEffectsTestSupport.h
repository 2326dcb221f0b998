// Small frames for the tests of the video-effects filter's parts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filters/maker/VideoEffects_Parts.h"
#include "platform/win32/Gdi.h"

namespace filters::video_effects::test {

// A bottom-up BGR frame that owns its pixels.
// Thread contract: the test's thread.
struct Frame {
    Frame(int w, int h, uint8_t fill = 0)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3, fill) {}
    FrameView View() { return FrameView{bytes.data(), width, height}; }
    // The pixel at (x, y) counted from the picture's top-left corner.
    uint8_t* At(int x, int y) { return View().Line(y) + x * 3; }
    void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = At(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    bool Is(int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        const uint8_t* p = At(x, y);
        return p[0] == b && p[1] == g && p[2] == r;
    }
    int width;
    int height;
    std::vector<uint8_t> bytes;
};

// The value name of a type, for failure messages.
inline std::string TypeName(TMWEffectType type) {
    return std::string(win::GetEnumName(type));
}

// A record of one effect type, enabled, with an IntValue.
inline CMWEffect EffectOf(TMWEffectType type, int value = 0) {
    CMWEffect e{};
    e.EffectType = static_cast<int32_t>(type);
    e.Enabled = -1;
    e.IntValue = value;
    return e;
}

// A 24- or 32-bit BMP file of the top-down BGRA pixels, stored bottom-up
// (or top-down when asked).
inline std::vector<uint8_t> BmpBytes(int w, int h, const std::vector<uint8_t>& bgra, int bits = 24,
                                     bool topDown = false) {
    const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    std::vector<uint8_t> f(54 + stride * h, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(topDown ? -h : h));
    f[26] = 1;
    f[28] = static_cast<uint8_t>(bits);
    for (int y = 0; y < h; ++y) {
        const int row = topDown ? y : h - 1 - y;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bits / 8; ++c)
                f[54 + stride * row + x * (bits / 8) + c] =
                    bgra[(static_cast<std::size_t>(y) * w + x) * 4 + c];
    }
    return f;
}

// A DIB section of the top-down BGRA pixels, 24 or 32 bits, bottom-up or
// top-down in memory; 32-bit pixels keep their alpha bytes. Null on failure.
inline win::HBITMAP MakeDib(int w, int h, const std::vector<uint8_t>& bgra, int bits = 24,
                            bool topDown = false) {
    win::BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = topDown ? -h : h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = static_cast<win::WORD>(bits);
    void* pixels = nullptr;
    win::HBITMAP bitmap = win::CreateDIBSection(nullptr, &bmi, win::DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr || pixels == nullptr) return nullptr;
    const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    auto* out = static_cast<uint8_t*>(pixels);
    for (int y = 0; y < h; ++y) {
        const int row = topDown ? y : h - 1 - y;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bits / 8; ++c)
                out[stride * row + x * (bits / 8) + c] = bgra[(static_cast<std::size_t>(y) * w + x) * 4 + c];
    }
    return bitmap;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace filters::video_effects::test
