// The resizer's scaling of one 24-bit frame, 1920 x 1080 -> 1280 x 720, one
// core, against the library call that does the same filter, in the same run
// (counters as bench/Compare.h says):
//   Nearest, Bilinear  libyuv, through ARGB with the buffers kept
//                      (RGB24ToARGB, ARGBScale, ARGBToRGB24) and RGBScale
//                      (which allocates both ARGB frames on every call)
//   Bicubic, Lanczos   swscale from BGR24 to BGR24 with that filter
// psnr_db compares our picture with the reference's, so that a ratio
// between different jobs shows (swscale widens its filters when
// shrinking). allocs_per_frame counts the resizer's heap allocations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/Compare.h"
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

// Both axes shrink by the same 1.5 (1920 / 1280 and 1080 / 720), so the aspect ratio holds. Every
// buffer, stride and scaling call below takes its size from these four.
constexpr int kSrcW = 1920;
constexpr int kSrcH = 1080;
constexpr int kDstW = 1280;
constexpr int kDstH = 720;

// Fills rows with a diagonal ramp plus grain from a fixed seed, so each run scales the same
// picture. Only the first w * 3 bytes of a row are written; any padding up to RowBytes stays zero.
std::vector<uint8_t> TestFrame(int w, int h) {
    const std::size_t stride = RowBytes(w);
    std::vector<uint8_t> f(stride * static_cast<std::size_t>(h));
    uint32_t s = 0x2468ACE1u;
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * 3; ++i) {
            s = s * 1664525u + 1013904223u;
            // The top four bits of s add grain of 0 to 15. The sum wraps at 256 in the cast: i =
            // 2048 in row 0 gives 256, stored as 0 plus the grain.
            f[static_cast<std::size_t>(y) * stride + i] = static_cast<uint8_t>((i / 8 + y / 4) + (s >> 28));
        }
    return f;
}

// Averages the squared difference over all bytes of a, row padding included; b must be at least as
// long. If every byte is off by one, the mean is 1 and the result about 48.1 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal pictures would divide by zero, so they report 99.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

void BM_Resizer(benchmark::State& state, Kernel kernel) {
    const std::vector<uint8_t> src = TestFrame(kSrcW, kSrcH);
    const int srcStride = static_cast<int>(RowBytes(kSrcW)), dstStride = static_cast<int>(RowBytes(kDstW));
    std::vector<uint8_t> dst(RowBytes(kDstW) * kDstH), ref(dst.size());
    Scaler scaler;
    if (!scaler.Prepare(kSrcW, kSrcH, kDstW, kDstH, kernel)) {
        state.SkipWithError("Prepare failed");
        return;
    }
    // Allocated once out here, so the first libyuv reference is timed without the cost of its ARGB
    // buffers.
    std::vector<uint8_t> srcArgb(static_cast<std::size_t>(kSrcW) * kSrcH * 4);
    std::vector<uint8_t> dstArgb(static_cast<std::size_t>(kDstW) * kDstH * 4);
    std::vector<std::function<void()>> refs;
    SwsContext* sws = nullptr;
    if (kernel == Kernel::Nearest || kernel == Kernel::Bilinear) {
        const libyuv::FilterMode mode =
            kernel == Kernel::Nearest ? libyuv::kFilterNone : libyuv::kFilterBilinear;
        // mode is captured by value because it ends with this block, while the lambda runs later,
        // inside Compare.
        refs.push_back([&, mode] {
            libyuv::RGB24ToARGB(src.data(), srcStride, srcArgb.data(), kSrcW * 4, kSrcW, kSrcH);
            libyuv::ARGBScale(srcArgb.data(), kSrcW * 4, kSrcW, kSrcH, dstArgb.data(), kDstW * 4, kDstW,
                              kDstH, mode);
            libyuv::ARGBToRGB24(dstArgb.data(), kDstW * 4, ref.data(), dstStride, kDstW, kDstH);
        });
        // Writes the same ref as the lambda above; whichever runs last leaves the picture that
        // psnr_db is taken from.
        refs.push_back([&, mode] {
            libyuv::RGBScale(src.data(), srcStride, kSrcW, kSrcH, ref.data(), dstStride, kDstW, kDstH, mode);
        });
    } else {
        // Any kernel other than Bicubic that reaches this branch is measured against Lanczos.
        sws =
            sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGR24, kDstW, kDstH, AV_PIX_FMT_BGR24,
                           kernel == Kernel::Bicubic ? SWS_BICUBIC : SWS_LANCZOS, nullptr, nullptr, nullptr);
        if (sws == nullptr) {
            state.SkipWithError("sws_getContext failed");
            return;
        }
        refs.push_back([&] {
            // BGR24 is packed, so only the first of the four plane slots is used.
            const uint8_t* planes[4] = {src.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {srcStride, 0, 0, 0};
            uint8_t* out[4] = {ref.data(), nullptr, nullptr, nullptr};
            const int outStrides[4] = {dstStride, 0, 0, 0};
            sws_scale(sws, planes, strides, 0, kSrcH, out, outStrides);
        });
    }
    auto ours = [&] {
        scaler.Scale(src.data(), srcStride, dst.data(), dstStride);
        benchmark::ClobberMemory();
    };
    ours();  // warm
    // Counted before Compare runs, so allocations made by the references stay out of the figure.
    const uint64_t before = bench::AllocationCount();
    constexpr int kCalls = 5;
    for (int i = 0; i < kCalls; ++i)
        ours();
    const double allocs = static_cast<double>(bench::AllocationCount() - before) / kCalls;
    bench::Compare(state, ours, refs, kCalls);
    state.counters["allocs_per_frame"] = allocs;
    // Must follow Compare: until the references have run, ref is all zeros.
    state.counters["psnr_db"] = Psnr(dst, ref);
    // Freed only now because the swscale lambda uses it during Compare; it stays null for Nearest
    // and Bilinear.
    if (sws != nullptr) sws_freeContext(sws);
}
BENCHMARK_CAPTURE(BM_Resizer, Nearest, Kernel::Nearest)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Bilinear, Kernel::Bilinear)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Bicubic, Kernel::Bicubic)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resizer, Lanczos, Kernel::Lanczos)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
