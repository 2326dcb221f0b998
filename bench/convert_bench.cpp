// The converters' cost per 1920x1080 frame: the conversion function the AVI
// Decompressor runs (VideoConverter::Convert), against the fastest library
// call for the same conversion measured in the same run.
//
//   YUY2 to RGB24   libyuv has no single call: YUY2ToARGB + ARGBToRGB24 in
//                   16-row chunks, and YUY2ToI422 + I422ToRGB24
//   I420 to RGB24   libyuv I420ToRGB24
//   MJPEG to RGB24  TurboJPEG tjDecompress2 to BGR (a 4:2:2 camera picture)
//
// Reported counters (best of the iterations, each the mean of a batch):
//   ours_us     our conversion of one frame
//   ref_us      the fastest reference
//   ratio       ours_us / ref_us (the target is 1.3 or less)
//   ref_<n>_us  each reference, when there are several
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dshow/stock/VideoConversion.h"

namespace {

using namespace win;

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr int kBatch = 20;

// Studio-range samples that change from pixel to pixel.
std::vector<BYTE> Samples(std::size_t count, uint32_t seed) {
    std::vector<BYTE> out(count);
    uint32_t x = seed;
    for (BYTE& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<BYTE>(16 + (x >> 24) % 220);
    }
    return out;
}

double MeanMicroseconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kBatch;
}

// Runs ours and each reference in turn every iteration and keeps the best
// batch of each.
void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::vector<std::function<void()>>& references) {
    ours();
    for (const auto& r : references)
        r();
    double bestOurs = 1e30;
    std::vector<double> bestRef(references.size(), 1e30);
    for (auto _ : state) {
        bestOurs = std::min(bestOurs, MeanMicroseconds(ours));
        for (std::size_t i = 0; i < references.size(); ++i)
            bestRef[i] = std::min(bestRef[i], MeanMicroseconds(references[i]));
    }
    const double fastest = *std::min_element(bestRef.begin(), bestRef.end());
    state.counters["ours_us"] = bestOurs;
    state.counters["ref_us"] = fastest;
    state.counters["ratio"] = bestOurs / fastest;
    if (references.size() > 1)
        for (std::size_t i = 0; i < references.size(); ++i)
            state.counters["ref_" + std::to_string(i + 1) + "_us"] = bestRef[i];
}

VideoFrameFormat Format(const AmMediaType& mt) {
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    if (!f) std::abort();
    return *f;
}

// Our converter from `input` to bottom-up RGB24 of the same size.
struct Ours {
    explicit Ours(const AmMediaType& input)
        : in(Format(input)),
          out(Format(MakeRgbVideoType(VideoFormat::RGB24, kWidth, kHeight, 0))),
          frame(static_cast<std::size_t>(out.frameBytes)) {
        if (!converter.Prepare(in, out)) std::abort();
    }
    void Run(const std::vector<BYTE>& src) {
        if (converter.Convert(src.data(), src.size(), frame.data(), frame.size()) != S_OK) std::abort();
        benchmark::DoNotOptimize(frame.data());
    }

    VideoFrameFormat in;
    VideoFrameFormat out;
    VideoConverter converter;
    std::vector<BYTE> frame;
};

// The references write bottom-up rows too: the last row first, stepping back.
constexpr int kRgbStride = kWidth * 3;
uint8_t* LastRow(std::vector<BYTE>& rgb) {
    return rgb.data() + static_cast<std::ptrdiff_t>(kHeight - 1) * kRgbStride;
}

void BM_Yuy2ToRgb24(benchmark::State& state) {
    const std::vector<BYTE> yuy2 = Samples(static_cast<std::size_t>(kWidth) * kHeight * 2, 1);
    Ours ours(MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, 0));
    std::vector<BYTE> rgb(static_cast<std::size_t>(kRgbStride) * kHeight);
    std::vector<BYTE> argbRows(static_cast<std::size_t>(kWidth) * 4 * 16);
    std::vector<BYTE> i422(static_cast<std::size_t>(kWidth) * kHeight * 2);
    BYTE* y = i422.data();
    BYTE* u = y + kWidth * kHeight;
    BYTE* v = u + kWidth / 2 * kHeight;
    Compare(state, [&] { ours.Run(yuy2); },
            {[&] {
                 for (int row = 0; row < kHeight; row += 16) {
                     const int n = std::min(16, kHeight - row);
                     libyuv::YUY2ToARGB(yuy2.data() + row * kWidth * 2, kWidth * 2, argbRows.data(),
                                        kWidth * 4, kWidth, n);
                     libyuv::ARGBToRGB24(argbRows.data(), kWidth * 4, LastRow(rgb) - row * kRgbStride,
                                         -kRgbStride, kWidth, n);
                 }
                 benchmark::DoNotOptimize(rgb.data());
             },
             [&] {
                 libyuv::YUY2ToI422(yuy2.data(), kWidth * 2, y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth,
                                    kHeight);
                 libyuv::I422ToRGB24(y, kWidth, u, kWidth / 2, v, kWidth / 2, LastRow(rgb), -kRgbStride,
                                     kWidth, kHeight);
                 benchmark::DoNotOptimize(rgb.data());
             }});
}

void BM_I420ToRgb24(benchmark::State& state) {
    const std::vector<BYTE> i420 = Samples(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2, 2);
    Ours ours(MakeVideoInfoType(MEDIASUBTYPE_I420, kWidth, kHeight, 12, 0));
    std::vector<BYTE> rgb(static_cast<std::size_t>(kRgbStride) * kHeight);
    const BYTE* y = i420.data();
    const BYTE* u = y + kWidth * kHeight;
    const BYTE* v = u + kWidth / 2 * kHeight / 2;
    Compare(state, [&] { ours.Run(i420); }, {[&] {
                libyuv::I420ToRGB24(y, kWidth, u, kWidth / 2, v, kWidth / 2, LastRow(rgb), -kRgbStride,
                                    kWidth, kHeight);
                benchmark::DoNotOptimize(rgb.data());
            }});
}

// A camera-like picture: smooth gradients with some detail, 4:2:2, quality 85.
std::vector<BYTE> CameraJpeg() {
    std::vector<BYTE> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const std::vector<BYTE> noise = Samples(bgr.size(), 3);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            BYTE* p = &bgr[static_cast<std::size_t>((row * kWidth + x) * 3)];
            const std::size_t i = static_cast<std::size_t>(row * kWidth + x) * 3;
            p[0] = static_cast<BYTE>(x * 255 / kWidth / 2 + noise[i] / 8);
            p[1] = static_cast<BYTE>(row * 255 / kHeight / 2 + noise[i + 1] / 8);
            p[2] = static_cast<BYTE>(((x / 40 + row / 40) % 2) * 120 + noise[i + 2] / 8);
        }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &jpeg, &size, TJSAMP_422, 85,
                    0) != 0)
        std::abort();
    std::vector<BYTE> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

void BM_MjpegToRgb24(benchmark::State& state) {
    const std::vector<BYTE> jpeg = CameraJpeg();
    Ours ours(MakeVideoInfoType(MEDIASUBTYPE_MJPG, kWidth, kHeight, 24, 0));
    std::vector<BYTE> rgb(static_cast<std::size_t>(kRgbStride) * kHeight);
    tjhandle decoder = tjInitDecompress();
    Compare(state, [&] { ours.Run(jpeg); }, {[&] {
                if (tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(),
                                  kWidth, kRgbStride, kHeight, TJPF_BGR, 0) != 0)
                    std::abort();
                benchmark::DoNotOptimize(rgb.data());
            }});
    tjDestroy(decoder);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}

BENCHMARK(BM_Yuy2ToRgb24)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_I420ToRgb24)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MjpegToRgb24)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
