// The video-effects filter's drawing at 1920 x 1080, one core: a text logo,
// a picture logo and a colour effect together; each pixel effect alone;
// motion detection; the chroma key. A plain copy of the frame is the
// reference measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/maker/VideoEffects_Parts.h"

namespace {

using namespace filters::video_effects;
using pixhaul::TMWEffectType;

// A row is 1920 * 3 = 5760 bytes, already a multiple of 4, so the tightly packed test frames need
// no row padding.
constexpr int kW = 1920;
constexpr int kH = 1080;

// Seeds change only the noise: frames from two seeds share the same horizontal ramp and differ by
// at most 15 in a byte.
std::vector<uint8_t> TestFrame(uint8_t seed) {
    std::vector<uint8_t> f(static_cast<std::size_t>(kW) * kH * 3);
    uint32_t s = 0x12345678u + seed;
    for (std::size_t i = 0; i < f.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        // i / 3 % kW is the column, so the ramp runs from 0 to 1919 / 8 = 239; the top four bits
        // of s add 0 to 15. The largest sum is 254, which fits a byte without wrapping.
        f[i] = static_cast<uint8_t>((i / 3 % kW) / 8 + (s >> 28));  // a ramp with a little noise
    }
    return f;
}

// Fields not set here stay zero from the value initialisation, so an effect that reads other
// parameters needs them filled in by the caller.
CMWEffect EffectOf(TMWEffectType type, int value = 0) {
    CMWEffect e{};
    e.EffectType = static_cast<int32_t>(type);
    e.Enabled = -1;
    e.IntValue = value;
    return e;
}

void BM_FrameCopyReference(benchmark::State& state) {
    std::vector<uint8_t> a = TestFrame(1);
    std::vector<uint8_t> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_FrameCopyReference)->Unit(benchmark::kMillisecond);

void BM_TextPictureAndColour(benchmark::State& state) {
    std::vector<uint8_t> frame = TestFrame(2);
    pixhaul::CMWEffect_Main item;
    pixhaul::ClearEffect(item.Effect);
    CMWTextLogo logo = item.Effect.TextLogo;
    logo.FontSize = 32;
    logo.FontColor = 0x00FFFFFF;
    logo.TransparentBackground = 0;
    logo.BackgroundColor = 0x00402000;
    logo.Transparency = 200;
    TextRenderer renderer;
    Picture text;
    // Rendered once before the loop, so the timing covers drawing the finished text picture and
    // not rasterising it.
    renderer.Render(logo, u"Pixhaul 2026-12-31 11:00:00", u"Arial", text);
    Picture picture;
    picture.width = 320;
    picture.height = 180;
    picture.bgra.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 200);
    EffectState colourState;
    const CMWEffect colour = EffectOf(TMWEffectType::ef_contrast, 30);
    for (auto _ : state) {
        FrameView view{frame.data(), kW, kH};
        // The colour effect runs before both pictures are drawn, so within a pass it does not
        // touch their pixels. The frame is not refilled between passes: what one pass writes is
        // the next one's input.
        ApplyPixelEffect(colour, view, colourState);
        // 1580 + 320 = 1900, which leaves a 20-pixel margin at the right edge, matching the one at
        // the top.
        DrawPicture(picture, view, 1580, 20, 255, false, 0);
        DrawPicture(text, view, 20, 20, 255, false, 0);
        benchmark::ClobberMemory();
    }
    state.SetLabel("text " + std::to_string(text.width) + "x" + std::to_string(text.height));
}
BENCHMARK(BM_TextPictureAndColour)->Unit(benchmark::kMillisecond);

void BM_PixelEffect(benchmark::State& state) {
    const auto type = static_cast<TMWEffectType>(state.range(0));
    std::vector<uint8_t> frame = TestFrame(3);
    CMWEffect e = EffectOf(type, 0);
    if (type == TMWEffectType::ef_denoise_cast) {
        const int cast[10] = {16, 0, 8, 4, 4, 128, 16, 12, 6, 192};
        std::memcpy(e.CASTParams, cast, sizeof cast);
    }
    // Must be the same object for the warm-up call and the loop, otherwise the first timed pass
    // would pay for the allocations.
    EffectState effectState;
    FrameView view{frame.data(), kW, kH};
    ApplyPixelEffect(e, view, effectState);  // scratch buffers made once
    for (auto _ : state) {
        ApplyPixelEffect(e, view, effectState);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(win::GetEnumName(type)));
}
// DenseRange includes both ends and steps by one, so each integer between the two enumerators is
// run as an effect type.
BENCHMARK(BM_PixelEffect)
    ->DenseRange(static_cast<int>(TMWEffectType::ef_blue), static_cast<int>(TMWEffectType::ef_deint_cavt))
    ->Unit(benchmark::kMillisecond);

void BM_MotionDetection(benchmark::State& state) {
    std::vector<uint8_t> a = TestFrame(4);
    std::vector<uint8_t> b = TestFrame(5);
    MotionDetector detector;
    detector.Configure(MotionDetector::Settings{});
    bool flip = false;
    for (auto _ : state) {
        // Alternating two frames with different noise means the detector, which lives across
        // iterations, is not handed the same picture twice in a row.
        FrameView view{flip ? a.data() : b.data(), kW, kH};
        benchmark::DoNotOptimize(detector.Process(view));
        flip = !flip;
    }
}
BENCHMARK(BM_MotionDetection)->Unit(benchmark::kMillisecond);

void BM_ChromaKey(benchmark::State& state) {
    std::vector<uint8_t> frame = TestFrame(6);
    ChromaKeyer keyer;
    Picture image;
    image.width = 640;
    image.height = 360;
    // At 640x360 the image is a third of the frame's size in each direction.
    image.bgra.assign(static_cast<std::size_t>(image.width) * image.height * 4, 90);
    for (auto _ : state) {
        keyer.Apply(FrameView{frame.data(), kW, kH}, 1, 110, 70, image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChromaKey)->Unit(benchmark::kMillisecond);

}  // namespace
