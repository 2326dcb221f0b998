// The window layer's blits against the library calls that do the same job,
// measured in the same run (see Compare.h for the counters):
//
//   BM_Blit         a 1:1 SRCCOPY between 32-bit DIB sections, against a
//                   memcpy of the same pixels (the target is 1.5 or less)
//   BM_StretchBlt   HALFTONE scaling, against libyuv's ARGBScale with the same
//                   filter (bilinear when enlarging, box when shrinking); the
//                   target is 1.3 or less. psnr_db compares the two pictures,
//                   so that a ratio between different jobs shows.
//   BM_StretchBltArea  HALFTONE shrinking, against swscale's area average
//                   (SWS_AREA): libyuv's box filter blends fewer pixels than
//                   the footprint at ratios such as 3:1, swscale averages the
//                   whole footprint, as HALFTONE does.
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/Compare.h"
#include "platform/win32/Gdi.h"

namespace {

using namespace win;

// A top-down 32-bit DIB section in a memory DC.
struct Dib {
    Dib(LONG w, LONG h) : width(w), height(h) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = -h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(bits); }
    std::size_t Size() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
    LONG width, height;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

// A camera-like picture: gradients with a little noise, opaque.
void Paint(Dib& d) {
    uint32_t seed = 7;
    uint8_t* p = d.Bytes();
    for (LONG y = 0; y < d.height; ++y)
        for (LONG x = 0; x < d.width; ++x, p += 4) {
            seed = seed * 1664525u + 1013904223u;
            p[0] = static_cast<uint8_t>(x * 255 / d.width);
            p[1] = static_cast<uint8_t>(y * 255 / d.height);
            p[2] = static_cast<uint8_t>(((x / 32 + y / 32) % 2) * 160 + (seed >> 28));
            p[3] = 0xFF;
        }
}

double Psnr(const uint8_t* a, const uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

void BM_Blit(benchmark::State& state) {
    const auto w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
    Dib src(w, h), dst(w, h);
    Paint(src);
    std::vector<uint8_t> copy(src.Size());
    bench::Compare(state, [&] { BitBlt(dst.dc, 0, 0, w, h, src.dc, 0, 0, SRCCOPY); }, {[&] {
                       std::memcpy(copy.data(), src.Bytes(), copy.size());
                       benchmark::DoNotOptimize(copy.data());
                   }});
    state.counters["same"] = std::memcmp(dst.Bytes(), src.Bytes(), src.Size()) == 0;
}

void BM_StretchBlt(benchmark::State& state) {
    const auto sw = static_cast<LONG>(state.range(0)), sh = static_cast<LONG>(state.range(1));
    const auto dw = static_cast<LONG>(state.range(2)), dh = static_cast<LONG>(state.range(3));
    Dib src(sw, sh), dst(dw, dh);
    Paint(src);
    SetStretchBltMode(dst.dc, HALFTONE);
    std::vector<uint8_t> ref(dst.Size());
    const libyuv::FilterMode filter = dw > sw ? libyuv::kFilterBilinear : libyuv::kFilterBox;
    bench::Compare(
        state, [&] { StretchBlt(dst.dc, 0, 0, dw, dh, src.dc, 0, 0, sw, sh, SRCCOPY); }, {[&] {
            libyuv::ARGBScale(src.Bytes(), sw * 4, sw, sh, ref.data(), dw * 4, dw, dh, filter);
            benchmark::DoNotOptimize(ref.data());
        }},
        5);
    state.counters["psnr_db"] = Psnr(dst.Bytes(), ref.data(), ref.size());
}

void BM_StretchBltArea(benchmark::State& state) {
    const auto sw = static_cast<LONG>(state.range(0)), sh = static_cast<LONG>(state.range(1));
    const auto dw = static_cast<LONG>(state.range(2)), dh = static_cast<LONG>(state.range(3));
    Dib src(sw, sh), dst(dw, dh);
    Paint(src);
    SetStretchBltMode(dst.dc, HALFTONE);
    std::vector<uint8_t> ref(dst.Size());
    SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_AREA | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {src.Bytes()};
    const int inStride[1] = {sw * 4};
    uint8_t* out[1] = {ref.data()};
    const int outStride[1] = {dw * 4};
    bench::Compare(
        state, [&] { StretchBlt(dst.dc, 0, 0, dw, dh, src.dc, 0, 0, sw, sh, SRCCOPY); }, {[&] {
            sws_scale(sws, in, inStride, 0, sh, out, outStride);
            benchmark::DoNotOptimize(ref.data());
        }},
        5);
    sws_freeContext(sws);
    state.counters["psnr_db"] = Psnr(dst.Bytes(), ref.data(), ref.size());
}

BENCHMARK(BM_Blit)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBlt)
    ->Args({640, 480, 1920, 1080})
    ->Args({1280, 720, 1920, 1080})
    ->Args({1920, 1080, 1280, 720})
    ->Args({1920, 1080, 640, 480})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBltArea)
    ->Args({1920, 1080, 1280, 720})
    ->Args({1920, 1080, 640, 480})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
