// The converters' cost per frame: the conversion function the AVI
// Decompressor and the renderers run (VideoConverter::Convert), against the
// fastest library call for the same conversion measured in the same run,
// for each input (YUY2, I420, NV12, MJPEG), each output (RGB24, RGB32, both
// bottom-up) and three frame sizes (640x480, 1280x720, 1920x1080).
//
//   YUY2   libyuv YUY2ToARGB; for RGB24, which libyuv has no single call
//          for, YUY2ToARGB + ARGBToRGB24 in 16-row chunks and
//          YUY2ToI422 + I422ToRGB24
//   I420   libyuv I420ToRGB24 / I420ToARGB
//   NV12   libyuv NV12ToRGB24 / NV12ToARGB
//   MJPEG  TurboJPEG tjDecompress2 to BGR / BGRX (a 4:2:2 camera picture)
//
// Counters as bench/Compare.h says; the target ratio is 1.2 for YUY2 to
// RGB32 and 1.3 for the others.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/Compare.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace {

using namespace win;

enum Input { kYuy2, kI420, kNv12, kMjpeg };
const char* const kInputNames[] = {"YUY2", "I420", "NV12", "MJPEG"};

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

VideoFrameFormat Format(const AmMediaType& mt) {
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    if (!f) std::abort();
    return *f;
}

// A camera-like picture: smooth gradients with some detail, 4:2:2, quality 85.
std::vector<BYTE> CameraJpeg(int w, int h) {
    std::vector<BYTE> bgr(static_cast<std::size_t>(w) * h * 3);
    const std::vector<BYTE> noise = Samples(bgr.size(), 3);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(row * w + x) * 3;
            bgr[i] = static_cast<BYTE>(x * 255 / w / 2 + noise[i] / 8);
            bgr[i + 1] = static_cast<BYTE>(row * 255 / h / 2 + noise[i + 1] / 8);
            bgr[i + 2] = static_cast<BYTE>(((x / 40 + row / 40) % 2) * 120 + noise[i + 2] / 8);
        }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder, bgr.data(), w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_422, 85, 0) != 0)
        std::abort();
    std::vector<BYTE> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

// args: input, output bytes a pixel (3 or 4), width, height.
void BM_Convert(benchmark::State& state) {
    const auto input = static_cast<Input>(state.range(0));
    const int bytes = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = static_cast<int>(state.range(3));
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<BYTE> src;
    AmMediaType type;
    switch (input) {
        case kYuy2:
            src = Samples(pixels * 2, 1);
            type = MakeVideoInfoType(MEDIASUBTYPE_YUY2, w, h, 16, 0);
            break;
        case kI420:
            src = Samples(pixels * 3 / 2, 2);
            type = MakeVideoInfoType(MEDIASUBTYPE_I420, w, h, 12, 0);
            break;
        case kNv12:
            src = Samples(pixels * 3 / 2, 4);
            type = MakeVideoInfoType(MEDIASUBTYPE_NV12, w, h, 12, 0);
            break;
        case kMjpeg:
            src = CameraJpeg(w, h);
            type = MakeVideoInfoType(MEDIASUBTYPE_MJPG, w, h, 24, 0);
            break;
    }
    const VideoFrameFormat in = Format(type);
    const VideoFrameFormat out =
        Format(MakeRgbVideoType(bytes == 4 ? VideoFormat::RGB32 : VideoFormat::RGB24, w, h, 0));
    VideoConverter converter;
    if (!converter.Prepare(in, out)) std::abort();
    std::vector<BYTE> ours(static_cast<std::size_t>(out.frameBytes));
    // The references write bottom-up rows too: the last row first, stepping back.
    const int stride = w * bytes;
    std::vector<BYTE> ref(static_cast<std::size_t>(stride) * h);
    uint8_t* last = ref.data() + static_cast<std::ptrdiff_t>(h - 1) * stride;
    const BYTE* y = src.data();
    const BYTE* u = y + pixels;
    const BYTE* v = u + pixels / 4;
    std::vector<BYTE> argbRows(static_cast<std::size_t>(w) * 4 * 16);
    std::vector<BYTE> i422(pixels * 2);
    tjhandle decoder = tjInitDecompress();
    std::vector<std::function<void()>> refs;
    switch (input) {
        case kYuy2:
            if (bytes == 4) {
                refs.push_back([&] { libyuv::YUY2ToARGB(src.data(), w * 2, last, -stride, w, h); });
                break;
            }
            refs.push_back([&] {
                for (int row = 0; row < h; row += 16) {
                    const int n = std::min(16, h - row);
                    libyuv::YUY2ToARGB(src.data() + row * w * 2, w * 2, argbRows.data(), w * 4, w, n);
                    libyuv::ARGBToRGB24(argbRows.data(), w * 4, last - row * stride, -stride, w, n);
                }
            });
            refs.push_back([&] {
                BYTE* py = i422.data();
                BYTE* pu = py + pixels;
                BYTE* pv = pu + pixels / 2;
                libyuv::YUY2ToI422(src.data(), w * 2, py, w, pu, w / 2, pv, w / 2, w, h);
                libyuv::I422ToRGB24(py, w, pu, w / 2, pv, w / 2, last, -stride, w, h);
            });
            break;
        case kI420:
            refs.push_back([&] {
                if (bytes == 4)
                    libyuv::I420ToARGB(y, w, u, w / 2, v, w / 2, last, -stride, w, h);
                else
                    libyuv::I420ToRGB24(y, w, u, w / 2, v, w / 2, last, -stride, w, h);
            });
            break;
        case kNv12:
            refs.push_back([&] {
                if (bytes == 4)
                    libyuv::NV12ToARGB(y, w, u, w, last, -stride, w, h);
                else
                    libyuv::NV12ToRGB24(y, w, u, w, last, -stride, w, h);
            });
            break;
        case kMjpeg:
            refs.push_back([&] {
                if (tjDecompress2(decoder, src.data(), static_cast<unsigned long>(src.size()), ref.data(), w,
                                  stride, h, bytes == 4 ? TJPF_BGRX : TJPF_BGR, TJFLAG_BOTTOMUP) != 0)
                    std::abort();
            });
            break;
    }
    for (auto& r : refs)
        r = [r, &ref] {
            r();
            benchmark::DoNotOptimize(ref.data());
        };
    bench::Compare(
        state,
        [&] {
            if (converter.Convert(src.data(), src.size(), ours.data(), ours.size()) != S_OK) std::abort();
            benchmark::DoNotOptimize(ours.data());
        },
        refs, input == kMjpeg ? 5 : 20);
    tjDestroy(decoder);
    state.SetLabel(std::string(kInputNames[input]) + (bytes == 4 ? " to RGB32" : " to RGB24"));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int input : {kYuy2, kI420, kNv12, kMjpeg})
        for (int bytes : {3, 4})
            for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
                b->Args({input, bytes, w, h});
}

BENCHMARK(BM_Convert)->Apply(Sizes)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
