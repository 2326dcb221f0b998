// The on-screen display's per-frame cost: a layer with alpha per pixel laid
// over a 1080p frame by the renderers' mixer (BlendPerPixelAlpha), against
// the same source-over alpha blend written directly in the loop below, on
// the same pixels in the same run (see Compare.h for the counters). The
// target is a ratio of 1.5 or less; `same` says whether both pictures agree
// to within one level in every channel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/Compare.h"
#include "platform/dshow/stock/VideoPresenter.h"

namespace {

// A camera-like frame and an overlay: a third of it transparent, a third
// opaque, a third half see-through, as text and logos are.
struct Pictures {
    Pictures(int w, int h) : width(w), height(h) {
        const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        frame.resize(n);
        overlay.resize(n);
        uint32_t seed = 7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                seed = seed * 1664525u + 1013904223u;
                frame[i] = (static_cast<uint32_t>(x * 255 / w) << 16) | (static_cast<uint32_t>(y * 255 / h) << 8) |
                           (seed >> 28);
                const uint32_t a = (x / 64 + y / 64) % 3 == 0 ? 0 : (x / 64 + y / 64) % 3 == 1 ? 255 : 128;
                overlay[i] = (a << 24) | 0x3060C0u;
            }
    }
    int width, height;
    std::vector<uint32_t> frame, overlay;
};

// Source over with the overlay's own alpha times 200 of 256, straight from
// its 0xAARRGGBB pixels.
void DirectBlend(uint32_t* dst, const uint32_t* src, std::size_t n) {
    constexpr uint32_t g = 200;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t p = src[i];
        const uint32_t a = ((p >> 24) * g * 257 + 32768) >> 16;
        const uint32_t d = dst[i];
        const uint32_t rb = ((p & 0xFF00FF) * a + (d & 0xFF00FF) * (256 - a) + 0x800080) >> 8;
        const uint32_t gg = ((p & 0x00FF00) * a + (d & 0x00FF00) * (256 - a) + 0x008000) >> 8;
        dst[i] = (rb & 0xFF00FF) | (gg & 0x00FF00);
    }
}

void BM_OsdLayerOverFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    Pictures p(w, h);
    std::vector<uint32_t> ours = p.frame;
    std::vector<uint32_t> ref = p.frame;
    bench::Compare(
        state,
        [&] {
            ours = p.frame;
            win::BlendPerPixelAlpha(ours.data(), w, p.overlay.data(), nullptr, w, w, h, 200, false, 0);
            benchmark::DoNotOptimize(ours.data());
        },
        {[&] {
            ref = p.frame;
            DirectBlend(ref.data(), p.overlay.data(), ref.size());
            benchmark::DoNotOptimize(ref.data());
        }},
        5);
    bool same = true;
    for (std::size_t i = 0; i < ours.size() && same; ++i)
        for (int shift = 0; shift < 24; shift += 8)
            same = same && std::abs(static_cast<int>((ours[i] >> shift) & 0xFF) -
                                    static_cast<int>((ref[i] >> shift) & 0xFF)) <= 1;
    state.counters["same"] = same;
}

BENCHMARK(BM_OsdLayerOverFrame)->Args({1920, 1080})->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

