// The pixel effects of the video-effects filter, each on a small frame
// with a known result or a property that must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/filters/maker/VideoEffectsTestSupport.h"

namespace filters::video_effects {
namespace {

using namespace test;
using T = TMWEffectType;

// A frame with a different colour at every pixel.
Frame Gradient(int w, int h) {
    // Blue depends on x alone and green on y alone. On the 8 x 6 frames used here blue runs up to
    // 7 * 20 + 5 = 145 and green up to 5 * 30 + 7 = 157, so neither wraps and no two pixels share
    // a colour.
    Frame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.Set(x, y, static_cast<uint8_t>(x * 20 + 5), static_cast<uint8_t>(y * 30 + 7),
                  static_cast<uint8_t>((x * 7 + y * 11) % 256));
    return f;
}

// The view points into the frame's own bytes, so the effect changes f in place. Each call starts
// with a new EffectState, so nothing carries over from an earlier frame. Tests of effects that
// compare frames keep a state of their own and call ApplyPixelEffect directly.
void Apply(Frame& f, const CMWEffect& e) {
    EffectState state;
    ApplyPixelEffect(e, f.View(), state);
}

// The frame is filled with blue 10, green 20, red 30, so a channel can be told by its value. The
// ef_filter types without a 2 clear the named channel, those with a 2 copy it to all three, and
// ef_invert gives 255 - 10 = 245 for blue.
TEST(VideoEffectsPixelTest, ChannelEffectsKeepDropOrSeparateChannels) {
    const struct {
        T type;
        uint8_t b, g, r;
    } cases[] = {
        {T::ef_blue, 10, 0, 0},
        {T::ef_green, 0, 20, 0},
        {T::ef_red, 0, 0, 30},
        {T::ef_filter_blue, 0, 20, 30},
        {T::ef_filter_green, 10, 0, 30},
        {T::ef_filter_red, 10, 20, 0},
        {T::ef_filter_blue_2, 10, 10, 10},
        {T::ef_filter_green2, 20, 20, 20},
        {T::ef_filter_red2, 30, 30, 30},
        {T::ef_invert, 245, 235, 225},
    };
    for (const auto& c : cases) {
        Frame f(4, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                f.Set(x, y, 10, 20, 30);
        Apply(f, EffectOf(c.type));
        EXPECT_TRUE(f.Is(3, 1, c.b, c.g, c.r)) << TypeName(c.type);
    }
}

// The expected bytes follow from simple formulas. Contrast scales the distance from 128: value 100
// doubles it, so 100 becomes 128 - 56 = 72 and 200 becomes 272, clamped to 255, while -100
// collapses 30 to 128. Darkness 51 takes away 51/255 of the byte, so 100 becomes 80. Solorize
// inverts bright bytes, and a larger value lowers the point where that starts: 100 stays at value
// 0 but becomes 155 at value 50.
TEST(VideoEffectsPixelTest, ToneCurvesMoveBytesAsTheirValueSays) {
    const struct {
        T type;
        int value;
        uint8_t in;
        uint8_t out;
    } cases[] = {
        {T::ef_contrast, 100, 100, 72}, {T::ef_contrast, 100, 200, 255}, {T::ef_contrast, -100, 30, 128},
        {T::ef_contrast, 0, 77, 77},    {T::ef_darkness, 255, 200, 0},   {T::ef_darkness, 0, 200, 200},
        {T::ef_darkness, 51, 100, 80},  {T::ef_lightness, 255, 10, 255}, {T::ef_lightness, 0, 10, 10},
        {T::ef_solorize, 0, 200, 55},   {T::ef_solorize, 0, 100, 100},   {T::ef_solorize, 50, 100, 155},
        {T::ef_posterize, 2, 100, 0},   {T::ef_posterize, 2, 200, 255},  {T::ef_saturation, -100, 90, 90},
    };
    for (const auto& c : cases) {
        Frame f(4, 1, c.in);
        Apply(f, EffectOf(c.type, c.value));
        // The cast to int makes the failure message print a number, since a uint8_t would be
        // streamed as a character.
        EXPECT_EQ(f.At(2, 0)[1], c.out) << TypeName(c.type) << " " << c.value << " of " << int(c.in);
    }
}

// Greyscale must give three equal bytes. Full desaturation is held to a looser rule: blue and red
// may differ by one level.
TEST(VideoEffectsPixelTest, GreyscaleLeavesEqualChannelsAndDesaturatedIsGrey) {
    for (T type : {T::ef_greyscale}) {
        Frame f = Gradient(8, 6);
        Apply(f, EffectOf(type));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = f.At(x, y);
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            }
    }
    Frame f = Gradient(8, 6);
    Apply(f, EffectOf(T::ef_saturation, -100));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = f.At(x, y);
            EXPECT_LE(std::abs(p[0] - p[2]), 1) << x << "," << y;
        }
}

TEST(VideoEffectsPixelTest, InvertTwiceIsTheIdentity) {
    Frame f = Gradient(8, 4);
    const auto before = f.bytes;
    Apply(f, EffectOf(T::ef_invert));
    // Without this check an invert that did nothing would pass, because the bytes would also equal
    // the original at the end.
    EXPECT_NE(f.bytes, before);
    Apply(f, EffectOf(T::ef_invert));
    EXPECT_EQ(f.bytes, before);
}

// One red pixel sits at (1, 0) on a field of 50, off both centre lines, so that each effect gives
// it a distinct target: (1, 4) downwards and (6, 0) to the right. A flip exchanges the two
// positions, so the source loses the mark. A mirror copies the upper or left half over the other
// one, so the source keeps it.
TEST(VideoEffectsPixelTest, FlipsAndMirrorsMoveAMarkedPixel) {
    const int w = 8;
    const int h = 5;
    const struct {
        T type;
        int toX, toY;
        bool keepsSource;
    } cases[] = {
        {T::ef_flip_down, 1, h - 1, false},
        {T::ef_flip_right, w - 2, 0, false},
        {T::ef_mirror_down, 1, h - 1, true},
        {T::ef_mirror_right, w - 2, 0, true},
    };
    for (const auto& c : cases) {
        Frame f(w, h, 50);
        f.Set(1, 0, 255, 0, 0);  // near the top-left corner
        Apply(f, EffectOf(c.type));
        EXPECT_TRUE(f.Is(c.toX, c.toY, 255, 0, 0)) << TypeName(c.type);
        EXPECT_EQ(f.Is(1, 0, 255, 0, 0), c.keepsSource) << TypeName(c.type);
    }
}

// The frame holds each byte value once per channel, so the set collects the whole output range of
// the curve. Four levels spread over 0 to 255 lie 255 / 3 = 85 apart.
TEST(VideoEffectsPixelTest, PosterizeLeavesOnlyTheGivenNumberOfLevels) {
    Frame f(256, 1);
    for (int x = 0; x < 256; ++x)
        f.Set(x, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x));
    Apply(f, EffectOf(T::ef_posterize, 4));
    std::set<uint8_t> levels(f.bytes.begin(), f.bytes.end());
    EXPECT_EQ(levels, (std::set<uint8_t>{0, 85, 170, 255}));
}

// Averaging or moving equal pixels must give 77 again, so a read outside the picture or a wrong
// divisor shows up as another value. The records carry IntValue 0 and zeroed parameters, which
// means the effects must also cope with those.
TEST(VideoEffectsPixelTest, EffectsThatMoveOrMixPixelsKeepAFlatFieldFlat) {
    for (T type :
         {T::ef_blur, T::ef_mosaic, T::ef_spray, T::ef_marble, T::ef_deint_blend, T::ef_deint_triangle,
          T::ef_denoise_adaptive, T::ef_denoise_mosquito, T::ef_denoise_cast, T::ef_deint_cavt}) {
        Frame f(16, 12, 77);
        EffectState state;
        ApplyPixelEffect(EffectOf(type), f.View(), state);
        ApplyPixelEffect(EffectOf(type), f.View(), state);  // temporal ones need a previous frame
        EXPECT_EQ(std::count(f.bytes.begin(), f.bytes.end(), 77), static_cast<long>(f.bytes.size()))
            << TypeName(type);
    }
}

// 225 divides evenly by 9, so rounding plays no part: the row pass leaves 75 in three pixels and
// the column pass 25 in nine, which add up to 225 again. The two zero checks lie two pixels from
// the centre, just outside the box.
TEST(VideoEffectsPixelTest, BlurSpreadsAPointAndKeepsItsWeight) {
    Frame f(9, 9, 0);
    f.Set(4, 4, 0, 225, 0);
    Apply(f, EffectOf(T::ef_blur, 1));  // 3 x 3 box
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x)
            EXPECT_EQ(f.At(x, y)[1], 25) << x << "," << y;
    EXPECT_EQ(f.At(2, 4)[1], 0);
    EXPECT_EQ(f.At(4, 6)[1], 0);
}

// The one lit pixel gives its block (160 + 0 + 0 + 0) / 4 = 40. The pixels at (2, 0) and (0, 2)
// are the first of the neighbouring blocks and show that the mean does not leak. Both sides divide
// by 2, so partial blocks do not occur here.
TEST(VideoEffectsPixelTest, MosaicFillsEachBlockWithItsMean) {
    Frame f(4, 4, 0);
    f.Set(0, 0, 0, 160, 0);  // block (0, 0) of 2 x 2: mean 40
    Apply(f, EffectOf(T::ef_mosaic, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(f.At(x, y)[1], 40);
    EXPECT_EQ(f.At(2, 0)[1], 0);
    EXPECT_EQ(f.At(0, 2)[1], 0);
}

// A base of 128 with an amplitude of 10 stays between 118 and 138, far from the clamps at 0 and
// 255. Some bytes may draw an offset of zero, so just more than half of the 1536 bytes have to
// change. Mono noise must add the same offset to all three channels of a pixel.
TEST(VideoEffectsPixelTest, NoiseStaysWithinItsAmplitudeAndMonoNoiseKeepsGreyGrey) {
    for (T type : {T::ef_color_noise, T::ef_mono_noise}) {
        Frame f(32, 16, 128);
        Apply(f, EffectOf(type, 10));
        int changed = 0;
        for (std::size_t i = 0; i < f.bytes.size(); ++i) {
            ASSERT_LE(std::abs(f.bytes[i] - 128), 10) << TypeName(type);
            changed += f.bytes[i] != 128 ? 1 : 0;
        }
        EXPECT_GT(changed, static_cast<int>(f.bytes.size()) / 2) << TypeName(type);
        if (type != T::ef_mono_noise) continue;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                ASSERT_TRUE(f.At(x, y)[0] == f.At(x, y)[1] && f.At(x, y)[1] == f.At(x, y)[2]);
            }
    }
}

// The picture is black up to x = 15 and 200 from x = 16. Any blending would create a value between
// the two, while moving whole pixels cannot. The change must show near the edge, and the probes at
// x = 2 and x = 29 lie 13 or more pixels away from it.
TEST(VideoEffectsPixelTest, SprayAndMarbleOnlyMoveColoursThatWereThere) {
    for (T type : {T::ef_spray, T::ef_marble}) {
        Frame f(32, 32, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x)
                f.Set(x, y, 200, 200, 200);
        const auto before = f.bytes;
        CMWEffect e = EffectOf(type, 3);
        e.Turbulence = 3;
        e.Scale = 8;
        Apply(f, e);
        EXPECT_NE(f.bytes, before) << TypeName(type);
        for (uint8_t b : f.bytes)
            ASSERT_TRUE(b == 0 || b == 200) << TypeName(type);
        // Far from the edge nothing changes.
        EXPECT_TRUE(f.Is(2, 10, 0, 0, 0)) << TypeName(type);
        EXPECT_TRUE(f.Is(29, 10, 200, 200, 200)) << TypeName(type);
    }
}

TEST(VideoEffectsPixelTest, ShakeMovesThePictureDownAndBlackensTheTop) {
    Frame original(4, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 4; ++x)
            original.Set(x, y, static_cast<uint8_t>(y + 1), 0, 0);
    EffectState state;
    std::set<int> shifts;
    for (int n = 0; n < 40; ++n) {
        // A new copy for each round keeps the shifts from adding up, while the one state lives on
        // through all 40 rounds.
        Frame f = original;
        ApplyPixelEffect(EffectOf(T::ef_shake_down, 5), f.View(), state);
        int shift = 0;
        // The bound of 20 stops the scan at the last line if the whole frame came out black; the
        // assertion below then fails instead of a read past the frame.
        while (shift < 20 && f.At(0, shift)[0] == 0)
            ++shift;
        ASSERT_LE(shift, 5);
        for (int y = shift; y < 20; ++y)
            ASSERT_EQ(f.At(0, y)[0], y - shift + 1);
        shifts.insert(shift);
    }
    EXPECT_GT(shifts.size(), 2u) << "the shake varies from frame to frame";
}

// Interlaced lines: 0 on even lines, 200 on odd ones.
Frame Combed(int w, int h) {
    // Each inner line has neighbours of the opposite value above and below, the strongest comb
    // pattern a deinterlacer can meet with these two levels.
    Frame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(y % 2 == 0 ? 0 : 200);
            f.Set(x, y, v, v, v);
        }
    return f;
}

TEST(VideoEffectsPixelTest, BlendAndTriangleDeinterlacersMergeTheFields) {
    for (T type : {T::ef_deint_blend, T::ef_deint_triangle}) {
        Frame f = Combed(4, 8);
        Apply(f, EffectOf(type));
        for (int y = 1; y < 7; ++y)
            EXPECT_EQ(f.At(1, y)[0], 100) << TypeName(type) << " line " << y;
    }
}

TEST(VideoEffectsPixelTest, CavtRebuildsOnlyMovingPixelsOfTheSecondField) {
    EffectState state;
    Frame first(4, 6, 50);
    ApplyPixelEffect(EffectOf(T::ef_deint_cavt), first.View(), state);
    Frame second(4, 6, 50);
    second.Set(1, 3, 250, 250, 250);  // moved, odd line
    second.Set(2, 2, 250, 250, 250);  // moved, even line: kept
    second.Set(3, 1, 60, 60, 60);     // within the threshold: kept
    ApplyPixelEffect(EffectOf(T::ef_deint_cavt), second.View(), state);
    EXPECT_TRUE(second.Is(1, 3, 50, 50, 50));
    EXPECT_TRUE(second.Is(2, 2, 250, 250, 250));
    EXPECT_TRUE(second.Is(3, 1, 60, 60, 60));
}

// Both calls must share the state, since the first frame is what the second is pulled towards. The
// change from 100 to 110 ends at (100 + 110) / 2 = 105, while the jump to 200 is taken as real
// motion and stays.
TEST(VideoEffectsPixelTest, CastPullsSmallChangesTowardsThePreviousFrameOnly) {
    EffectState state;
    CMWEffect e = EffectOf(T::ef_denoise_cast);
    const int cast[10] = {16, 0, 8, 4, 4, 128, 16, 12, 6, 192};
    std::copy(cast, cast + 10, e.CASTParams);
    Frame first(4, 2, 100);
    ApplyPixelEffect(e, first.View(), state);
    Frame second(4, 2, 100);
    second.Set(0, 0, 110, 110, 110);  // small: halfway back
    second.Set(1, 0, 200, 200, 200);  // large: passes
    ApplyPixelEffect(e, second.View(), state);
    EXPECT_TRUE(second.Is(0, 0, 105, 105, 105));
    EXPECT_TRUE(second.Is(1, 0, 200, 200, 200));
}

// The step from 0 to 200 lies between x = 3 and x = 4, and both sides must keep their exact
// values, so pixels across the edge may not be averaged in. For the ripple, a 3 x 3 mean would
// give (206 + 8 * 200) / 9, about 201, which is below the limit of 203. AdaptiveParam1 is left at
// 0, and smoothing is expected even so.
TEST(VideoEffectsPixelTest, SpatialDenoisersSmoothRipplesAndKeepEdges) {
    for (T type : {T::ef_denoise_adaptive, T::ef_denoise_mosquito}) {
        Frame f(16, 8, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 16; ++x)
                f.Set(x, y, 200, 200, 200);
        f.Set(6, 3, 206, 206, 206);  // a ripple beside the edge
        Apply(f, EffectOf(type));
        EXPECT_LT(f.At(6, 3)[1], 203) << TypeName(type);
        EXPECT_EQ(f.At(3, 3)[1], 0) << TypeName(type);
        EXPECT_EQ(f.At(4, 3)[1], 200) << TypeName(type);
    }
}

// A noisy picture: ramps with a little noise, different in every channel.
Frame Noisy(int w, int h, uint32_t seed) {
    Frame f(w, h);
    for (std::size_t i = 0; i < f.bytes.size(); ++i) {
        // The unsigned arithmetic wraps by definition, so a seed gives the same picture on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The ramp reaches 96 * 2 = 192 and the top five bits of the seed add at most 31, so the
        // sum peaks at 223 and the cast loses nothing.
        f.bytes[i] = static_cast<uint8_t>((i % 97) * 2 + (seed >> 27));
    }
    return f;
}

// The blur and the sigma filter as their comments define them, written
// plainly, against the effects on frames taller and shorter than their
// windows.
TEST(VideoEffectsPixelTest, BlurAndSigmaFilterFollowTheirPlainDefinitions) {
    // Memory rows and byte columns; the edges repeated.
    auto blur = [](const Frame& in, int r) {
        const int w = in.width;
        const int h = in.height;
        // The window is d samples wide, and adding d / 2 before the division rounds to nearest:
        // for r = 1 a sum of 76 gives 25 and a sum of 77 gives 26. The row pass is rounded to
        // bytes before the column pass reads it, so an effect that divided once by d * d could
        // differ by a level.
        const int d = 2 * r + 1;
        std::vector<uint8_t> across(in.bytes.size());
        std::vector<uint8_t> out(in.bytes.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum +=
                            in.bytes[(static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)) * 3 + c];
                    across[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                        static_cast<uint8_t>((sum + d / 2) / d);
                }
        for (int y = 0; y < h; ++y)
            for (std::size_t i = 0; i < static_cast<std::size_t>(w) * 3; ++i) {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += across[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w * 3 + i];
                out[static_cast<std::size_t>(y) * w * 3 + i] = static_cast<uint8_t>((sum + d / 2) / d);
            }
        return out;
    };
    auto sigma = [](const Frame& in, int t) {
        const std::size_t stride = static_cast<std::size_t>(in.width) * 3;
        // Starting from a copy leaves the outermost rows and pixels as they were, because the
        // loops below visit inner pixels alone. Reads come from the input, so filtered bytes never
        // feed into their neighbours.
        std::vector<uint8_t> out = in.bytes;
        for (int y = 1; y + 1 < in.height; ++y)
            for (std::size_t i = 3; i + 3 < stride; ++i) {
                const int c = in.bytes[y * stride + i];
                int sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -3; dx <= 3; dx += 3) {
                        // A step of 3 bytes reaches the same channel of the next pixel. A negative
                        // dx wraps when it is converted to size_t, but the sum wraps back to the
                        // right index because i is at least 3.
                        const int v = in.bytes[(y + dy) * stride + i + dx];
                        if (std::abs(v - c) <= t) {
                            sum += v;
                            ++n;
                        }
                    }
                // The centre byte always passes its own test, so n is at least 1. With t = 12, a
                // centre of 100 and neighbours 95, 110 and 130, the 130 is left out and the result
                // is (305 + 1) / 3 = 102.
                out[y * stride + i] = static_cast<uint8_t>((sum + n / 2) / n);
            }
        return out;
    };
    // Radius 16 needs a window of 33, which fits into 40 x 37 but not into the other two sizes.
    // The 3 x 3 frame leaves the sigma filter a single inner pixel. A threshold of 255 admits all
    // nine samples, which makes it a plain mean.
    const struct { int w, h; } sizes[] = {{40, 37}, {23, 6}, {3, 3}};
    for (const auto& size : sizes) {
        const Frame original = Noisy(size.w, size.h, 7);
        for (int r : {1, 2, 4, 5, 16}) {
            Frame f = original;
            Apply(f, EffectOf(T::ef_blur, r));
            EXPECT_EQ(f.bytes, blur(original, r)) << "blur " << r << " on " << size.w << "x" << size.h;
        }
        for (int t : {1, 12, 40, 255}) {
            Frame f = original;
            CMWEffect e = EffectOf(T::ef_denoise_adaptive);
            e.AdaptiveParam1 = t;
            Apply(f, e);
            EXPECT_EQ(f.bytes, sigma(original, t)) << "sigma " << t << " on " << size.w << "x" << size.h;
        }
    }
}

// The AVX2 paths against the plain ones, on a frame of noisy ramps whose
// rows hold whole 32-byte steps and a tail, with values that reach the
// ends of each effect's range.
TEST(VideoEffectsPixelTest, TheAvx2PathsGiveTheBytesOfThePlainPaths) {
    const struct {
        T type;
        int value;
        int param;  // AdaptiveParam1 / CASTParams[0] / CAVTParam
    } cases[] = {
        {T::ef_contrast, 60, 0},
        {T::ef_contrast, -40, 0},
        {T::ef_darkness, 90, 0},
        {T::ef_lightness, 200, 0},
        {T::ef_posterize, 5, 0},
        {T::ef_solorize, 77, 0},
        {T::ef_blur, 1, 0},
        {T::ef_blur, 2, 0},
        {T::ef_blur, 7, 0},
        {T::ef_blur, 16, 0},
        {T::ef_saturation, 100, 0},
        {T::ef_saturation, -70, 0},
        {T::ef_denoise_adaptive, 0, 1},
        {T::ef_denoise_adaptive, 0, 12},
        {T::ef_denoise_adaptive, 0, 40},
        {T::ef_denoise_adaptive, 0, 255},
        {T::ef_denoise_mosquito, 0, 0},
        {T::ef_denoise_cast, 0, 20},
        {T::ef_deint_cavt, 0, 10},
        {T::ef_mosaic, 3, 0},
        {T::ef_spray, 2, 0},
        {T::ef_marble, 0, 0},
        {T::ef_color_noise, 40, 0},
        {T::ef_mono_noise, 255, 0},
        {T::ef_greyscale, 0, 0},
        {T::ef_flip_right, 0, 0},
        {T::ef_filter_blue_2, 0, 0},
        {T::ef_filter_green2, 0, 0},
        {T::ef_invert, 0, 0},
    };
    // The one param goes into three fields, so a single table can serve all the types. Rows are 70
    // * 3 = 210 bytes long: six steps of 32 and a tail of 18.
    for (const auto& c : cases) {
        CMWEffect e = EffectOf(c.type, c.value);
        e.AdaptiveParam1 = c.param;
        e.CASTParams[0] = c.param;
        e.CASTParams[2] = 5;
        e.CAVTParam = c.param;
        e.Turbulence = 3;
        e.Scale = 9;
        std::vector<uint8_t> results[2];
        for (bool simd : {true, false}) {
            // The former setting is put back after the two calls, so this test does not change the
            // path that later tests take.
            const bool before = SetSimdEnabled(simd);
            // Both runs need a new state and the same seeds, or the temporal and random effects
            // would differ for reasons other than the path taken.
            EffectState state;
            Frame first = Noisy(70, 21, 1);
            Frame second = Noisy(70, 21, 2);
            ApplyPixelEffect(e, first.View(), state);
            ApplyPixelEffect(e, second.View(), state);  // the temporal ones compare with the first
            SetSimdEnabled(before);
            results[simd ? 0 : 1] = first.bytes;
            // Both frames are joined into one buffer, so the comparison covers the first call,
            // with no frame before it, as well as the second.
            results[simd ? 0 : 1].insert(results[simd ? 0 : 1].end(), second.bytes.begin(),
                                         second.bytes.end());
        }
        EXPECT_EQ(results[0], results[1]) << TypeName(c.type) << " " << c.value << " " << c.param;
    }
}

TEST(VideoEffectsPixelTest, EveryTypeButTheLogosIsAPixelEffect) {
    // The loop relies on the type values running without gaps from 0 to ef_deint_cavt. A type
    // added after that one is not visited until this bound is moved.
    for (int i = 0; i <= static_cast<int>(T::ef_deint_cavt); ++i) {
        const auto type = static_cast<T>(i);
        EXPECT_EQ(IsPixelEffect(type), type != T::ef_text_logo && type != T::ef_graphic_logo) << i;
    }
}

}  // namespace
}  // namespace filters::video_effects
