// The resizer's scaling of one 24-bit frame, 1920 x 1080 -> 1280 x 720, one
// core, against the libraries called directly in the same run: libyuv on
// the RGB24 frame (RGBScale, which converts through ARGB and allocates both
// ARGB frames on every call), libyuv through ARGB with buffers kept
// (RGB24ToARGB, ARGBScale, ARGBToRGB24), libyuv's ARGBScale alone (the
// frame already ARGB: a bound, not the same job) and swscale from BGR24 to
// BGR24. The resizer's runs also count heap allocations per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/AllocationCounter.h"
#include "filters/maker/Resize_Scale.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

namespace {

using filters::resize::Kernel;
using filters::resize::RowBytes;
using filters::resize::Scaler;

constexpr int kSrcW = 1920;
constexpr int kSrcH = 1080;
constexpr int kDstW = 1280;
constexpr int kDstH = 720;

std::vector<uint8_t> TestFrame(int w, int h, int bytesPerPixel) {
    const std::size_t stride = bytesPerPixel == 3 ? RowBytes(w) : static_cast<std::size_t>(w) * 4;
    std::vector<uint8_t> f(stride * static_cast<std::size_t>(h));
    uint32_t s = 0x2468ACE1u;
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * bytesPerPixel; ++i) {
            s = s * 1664525u + 1013904223u;
            f[static_cast<std::size_t>(y) * stride + i] = static_cast<uint8_t>((i / 8 + y / 4) + (s >> 28));
        }
    return f;
}

void BM_Resizer(benchmark::State& state, Kernel kernel) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH, 3);
    std::vector<uint8_t> dst(RowBytes(kDstW) * kDstH);
    Scaler scaler;
    if (!scaler.Prepare(kSrcW, kSrcH, kDstW, kDstH, kernel)) {
        state.SkipWithError("Prepare failed");
        return;
    }
    scaler.Scale(src.data(), static_cast<std::ptrdiff_t>(RowBytes(kSrcW)), dst.data(),
                 static_cast<std::ptrdiff_t>(RowBytes(kDstW)));  // warm
    const uint64_t before = bench::AllocationCount();
    for (auto _ : state) {
        scaler.Scale(src.data(), static_cast<std::ptrdiff_t>(RowBytes(kSrcW)), dst.data(),
                     static_cast<std::ptrdiff_t>(RowBytes(kDstW)));
        benchmark::ClobberMemory();
    }
    state.counters["allocs/frame"] =
        static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_Resizer, Nearest, Kernel::Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Bilinear, Kernel::Bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Bicubic, Kernel::Bicubic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Lanczos, Kernel::Lanczos)->Unit(benchmark::kMillisecond);

void BM_LibyuvRGBScale(benchmark::State& state, libyuv::FilterMode mode) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH, 3);
    std::vector<uint8_t> dst(RowBytes(kDstW) * kDstH);
    for (auto _ : state) {
        libyuv::RGBScale(src.data(), static_cast<int>(RowBytes(kSrcW)), kSrcW, kSrcH, dst.data(),
                         static_cast<int>(RowBytes(kDstW)), kDstW, kDstH, mode);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_LibyuvRGBScale, Nearest, libyuv::kFilterNone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibyuvRGBScale, Bilinear, libyuv::kFilterBilinear)->Unit(benchmark::kMillisecond);

void BM_LibyuvThroughArgb(benchmark::State& state, libyuv::FilterMode mode) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH, 3);
    std::vector<uint8_t> srcArgb(static_cast<std::size_t>(kSrcW) * kSrcH * 4);
    std::vector<uint8_t> dstArgb(static_cast<std::size_t>(kDstW) * kDstH * 4);
    std::vector<uint8_t> dst(RowBytes(kDstW) * kDstH);
    for (auto _ : state) {
        libyuv::RGB24ToARGB(src.data(), static_cast<int>(RowBytes(kSrcW)), srcArgb.data(), kSrcW * 4, kSrcW,
                            kSrcH);
        libyuv::ARGBScale(srcArgb.data(), kSrcW * 4, kSrcW, kSrcH, dstArgb.data(), kDstW * 4, kDstW, kDstH,
                          mode);
        libyuv::ARGBToRGB24(dstArgb.data(), kDstW * 4, dst.data(), static_cast<int>(RowBytes(kDstW)), kDstW,
                            kDstH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_LibyuvThroughArgb, Bilinear, libyuv::kFilterBilinear)->Unit(benchmark::kMillisecond);

void BM_LibyuvARGBScaleAlone(benchmark::State& state) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH, 4);
    std::vector<uint8_t> dst(static_cast<std::size_t>(kDstW) * kDstH * 4);
    for (auto _ : state) {
        libyuv::ARGBScale(src.data(), kSrcW * 4, kSrcW, kSrcH, dst.data(), kDstW * 4, kDstW, kDstH,
                          libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LibyuvARGBScaleAlone)->Unit(benchmark::kMillisecond);

void BM_Swscale(benchmark::State& state, int flags) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH, 3);
    std::vector<uint8_t> dst(RowBytes(kDstW) * kDstH);
    SwsContext* ctx = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGR24, kDstW, kDstH, AV_PIX_FMT_BGR24, flags,
                                     nullptr, nullptr, nullptr);
    if (ctx == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t* srcPlanes[4] = {src.data(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(RowBytes(kSrcW)), 0, 0, 0};
    uint8_t* dstPlanes[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {static_cast<int>(RowBytes(kDstW)), 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, srcPlanes, srcStrides, 0, kSrcH, dstPlanes, dstStrides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}
BENCHMARK_CAPTURE(BM_Swscale, Bilinear, SWS_BILINEAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, Bicubic, SWS_BICUBIC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, Lanczos, SWS_LANCZOS)->Unit(benchmark::kMillisecond);

}  // namespace
