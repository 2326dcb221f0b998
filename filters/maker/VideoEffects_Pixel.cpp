// The pixel effects of the video-effects filter. Each works in place on the
// frame, keeps whatever it needs between frames in its EffectState, and
// allocates only when the frame size changes.
//
// Values: IntValue tunes most effects; 0 (or a value out of range) means the
// effect's default, given with each algorithm below.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filters/maker/VideoEffects_Parts.h"

namespace filters::video_effects {

namespace {

using Lut = std::array<uint8_t, 256>;

uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

int ValueOr(int value, int low, int high, int fallback) {
    return value >= low && value <= high ? value : fallback;
}

// xorshift32: the effects' own noise, the same from run to run.
uint32_t NextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void ApplyLut(FrameView f, const Lut& lut) {
    uint8_t* p = f.data;
    const std::size_t n = f.Bytes();
    for (std::size_t i = 0; i < n; ++i)
        p[i] = lut[p[i]];
}

template <class Fn>
Lut MakeLut(Fn fn) {
    Lut lut{};
    for (int i = 0; i < 256; ++i)
        lut[static_cast<std::size_t>(i)] = Clamp255(fn(i));
    return lut;
}

// Sets the channels whose mask byte is 0 to zero: keeps (ef_red and kin) or
// drops (ef_filter_*) channels. Channel order in memory: blue, green, red.
void MaskChannels(FrameView f, bool keepB, bool keepG, bool keepR) {
    uint8_t* p = f.data;
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    const uint8_t mb = keepB ? 0xFF : 0;
    const uint8_t mg = keepG ? 0xFF : 0;
    const uint8_t mr = keepR ? 0xFF : 0;
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        p[0] &= mb;
        p[1] &= mg;
        p[2] &= mr;
    }
}

// One channel shown as a grey picture: the channel separation.
void ChannelAsGrey(FrameView f, int channel) {
    uint8_t* p = f.data;
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        const uint8_t v = p[channel];
        p[0] = p[1] = p[2] = v;
    }
}

// Luma with the Rec. 601 weights in 8-bit fixed point (they add up to 256).
inline int Luma(const uint8_t* p) {
    return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
}

void Greyscale(FrameView f) {
    uint8_t* p = f.data;
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        const uint8_t y = static_cast<uint8_t>(Luma(p));
        p[0] = p[1] = p[2] = y;
    }
}

// Saturation: each channel moved away from (or towards) the pixel's luma by
// (100 + IntValue) %, IntValue -100 (grey) .. 100 (twice as saturated).
void Saturation(FrameView f, int value, EffectState& s) {
    const int k = (100 + std::clamp(value, -100, 100)) * 256 / 100;
    // scaled[d + 255]: the distance d from the luma, scaled; clamp[v + 512]: v clamped.
    s.table.resize(511 + 1280);
    int32_t* scaled = s.table.data();
    int32_t* clamp = scaled + 511;
    for (int d = -255; d <= 255; ++d)
        scaled[d + 255] = (d * k) >> 8;
    for (int v = -512; v < 768; ++v)
        clamp[v + 512] = std::clamp(v, 0, 255);
    uint8_t* p = f.data;
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        const int y = Luma(p);
        const int32_t* around = clamp + 512 + y;
        const int32_t* by = scaled + 255 - y;
        p[0] = static_cast<uint8_t>(around[by[p[0]]]);
        p[1] = static_cast<uint8_t>(around[by[p[1]]]);
        p[2] = static_cast<uint8_t>(around[by[p[2]]]);
    }
}

void FlipDown(FrameView f, EffectState& s) {
    const std::size_t stride = f.Stride();
    s.scratch.resize(stride);
    for (int y = 0; y < f.height / 2; ++y) {
        uint8_t* a = f.Line(y);
        uint8_t* b = f.Line(f.height - 1 - y);
        std::memcpy(s.scratch.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, s.scratch.data(), stride);
    }
}

void FlipRight(FrameView f) {
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = f.Line(y);
        for (int x = 0, r = f.width - 1; x < r; ++x, --r)
            for (int c = 0; c < 3; ++c)
                std::swap(row[x * 3 + c], row[r * 3 + c]);
    }
}

// The picture's top half reflected onto its bottom half.
void MirrorDown(FrameView f) {
    for (int y = (f.height + 1) / 2; y < f.height; ++y)
        std::memcpy(f.Line(y), f.Line(f.height - 1 - y), f.Stride());
}

// The picture's left half reflected onto its right half.
void MirrorRight(FrameView f) {
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = f.Line(y);
        for (int x = (f.width + 1) / 2; x < f.width; ++x)
            std::memcpy(row + x * 3, row + (f.width - 1 - x) * 3, 3);
    }
}

// Box blur of radius IntValue (1..16, default 2), horizontal then vertical
// with running sums; the edges are repeated, so a flat field stays flat.
// Means are rounded with an exact multiply and shift: ((sum + d/2) * m) >> 24
// with m = ceil(2^24 / d) equals (sum + d/2) / d for every sum a window holds.
void Blur(FrameView f, int value, EffectState& s) {
    const int r = ValueOr(value, 1, 16, 2);
    const uint32_t d = static_cast<uint32_t>(2 * r + 1);
    const uint32_t m = ((1u << 24) + d - 1) / d;
    const uint32_t half = d / 2;
    auto mean = [m, half](uint32_t sum) { return static_cast<uint8_t>(((sum + half) * m) >> 24); };
    const int w = f.width;
    const int h = f.height;
    // Horizontal: frame -> scratch.
    s.scratch.resize(f.Bytes());
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = f.data + static_cast<std::size_t>(y) * f.Stride();
        uint8_t* out = s.scratch.data() + static_cast<std::size_t>(y) * f.Stride();
        for (int c = 0; c < 3; ++c) {
            uint32_t sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += in[std::clamp(k, 0, w - 1) * 3 + c];
            int x = 0;
            // Near the edges the window is clamped; in between it is not.
            const int left = std::min(r, w);
            const int right = std::max(left, w - r - 1);
            for (; x < left; ++x) {
                out[x * 3 + c] = mean(sum);
                sum += in[std::min(x + r + 1, w - 1) * 3 + c] - in[std::max(x - r, 0) * 3 + c];
            }
            for (; x < right; ++x) {
                out[x * 3 + c] = mean(sum);
                sum += in[(x + r + 1) * 3 + c] - in[(x - r) * 3 + c];
            }
            for (; x < w; ++x) {
                out[x * 3 + c] = mean(sum);
                sum += in[std::min(x + r + 1, w - 1) * 3 + c] - in[std::max(x - r, 0) * 3 + c];
            }
        }
    }
    // Vertical: scratch -> frame, every column at once.
    const std::size_t stride = f.Stride();
    s.sums.assign(stride, 0);
    int32_t* sums = s.sums.data();
    const uint8_t* src = s.scratch.data();
    for (int k = -r; k <= r; ++k) {
        const uint8_t* row = src + static_cast<std::size_t>(std::clamp(k, 0, h - 1)) * stride;
        for (std::size_t i = 0; i < stride; ++i)
            sums[i] += row[i];
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* out = f.data + static_cast<std::size_t>(y) * stride;
        const uint8_t* add = src + static_cast<std::size_t>(std::min(y + r + 1, h - 1)) * stride;
        const uint8_t* sub = src + static_cast<std::size_t>(std::max(y - r, 0)) * stride;
        for (std::size_t i = 0; i < stride; ++i) {
            out[i] = mean(static_cast<uint32_t>(sums[i]));
            sums[i] += add[i] - sub[i];
        }
    }
}

// A table of 4096 noise values in -a..a, made when the amplitude changes;
// each frame reads it from a new random place.
void PrepareNoise(EffectState& s, int amplitude) {
    constexpr std::size_t kSize = 4096;
    if (s.table.size() == kSize + 1 && s.table[kSize] == amplitude) return;
    s.table.resize(kSize + 1);
    uint32_t seed = 0x2545F491u;
    for (std::size_t i = 0; i < kSize; ++i)
        s.table[i] =
            static_cast<int32_t>(NextRandom(seed) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
    s.table[kSize] = amplitude;
}

// Noise of amplitude IntValue (1..255, default 32): colour noise adds an own
// value to each channel, mono noise one value to all three.
void Noise(FrameView f, int value, bool mono, EffectState& s) {
    PrepareNoise(s, ValueOr(value, 1, 255, 32));
    constexpr uint32_t kMask = 4095;
    uint32_t at = NextRandom(s.random) & kMask;
    const uint32_t step = (NextRandom(s.random) & kMask) | 1;  // odd: walks the whole table
    uint8_t* p = f.data;
    const int32_t* n = s.table.data();
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        if (mono) {
            const int v = n[at];
            at = (at + step) & kMask;
            p[0] = Clamp255(p[0] + v);
            p[1] = Clamp255(p[1] + v);
            p[2] = Clamp255(p[2] + v);
        } else {
            for (int c = 0; c < 3; ++c) {
                p[c] = Clamp255(p[c] + n[at]);
                at = (at + step) & kMask;
            }
        }
    }
}

// Squares of IntValue pixels (2..256, default 8), counted from the picture's
// top-left corner, each filled with its mean colour.
void Mosaic(FrameView f, int value, EffectState& s) {
    const int b = ValueOr(value, 2, 256, 8);
    const int across = (f.width + b - 1) / b;
    s.sums.resize(static_cast<std::size_t>(across) * 3);
    int32_t* sums = s.sums.data();
    // Where each column's block sums are.
    s.table.resize(static_cast<std::size_t>(f.width));
    for (int x = 0; x < f.width; ++x)
        s.table[static_cast<std::size_t>(x)] = (x / b) * 3;
    const int32_t* at = s.table.data();
    for (int y0 = 0; y0 < f.height; y0 += b) {
        const int y1 = std::min(y0 + b, f.height);
        // The sums of a band of blocks, its rows read in memory order.
        std::fill(sums, sums + static_cast<std::ptrdiff_t>(across) * 3, 0);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = f.Line(y);
            for (int x = 0; x < f.width; ++x) {
                int32_t* sum = sums + at[x];
                sum[0] += row[x * 3];
                sum[1] += row[x * 3 + 1];
                sum[2] += row[x * 3 + 2];
            }
        }
        for (int bx = 0; bx < across; ++bx) {
            const int n = (y1 - y0) * (std::min((bx + 1) * b, f.width) - bx * b);
            for (int c = 0; c < 3; ++c)
                sums[bx * 3 + c] = (sums[bx * 3 + c] + n / 2) / n;
        }
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = f.Line(y);
            for (int x = 0; x < f.width; ++x) {
                const int32_t* m = sums + at[x];
                row[x * 3] = static_cast<uint8_t>(m[0]);
                row[x * 3 + 1] = static_cast<uint8_t>(m[1]);
                row[x * 3 + 2] = static_cast<uint8_t>(m[2]);
            }
        }
    }
}

// Every pixel takes a random neighbour's colour within IntValue pixels
// (1..32, default 4).
void Spray(FrameView f, int value, EffectState& s) {
    const int r = ValueOr(value, 1, 32, 4);
    PrepareNoise(s, r);
    s.scratch.assign(f.data, f.data + f.Bytes());
    constexpr uint32_t kMask = 4095;
    uint32_t at = NextRandom(s.random) & kMask;
    const int32_t* n = s.table.data();
    for (int y = 0; y < f.height; ++y) {
        uint8_t* out = f.data + static_cast<std::size_t>(y) * f.Stride();
        for (int x = 0; x < f.width; ++x) {
            const int sx = std::clamp(x + n[at], 0, f.width - 1);
            at = (at + 1) & kMask;
            const int sy = std::clamp(y + n[at], 0, f.height - 1);
            at = (at + 7) & kMask;
            std::memcpy(out + x * 3, s.scratch.data() + static_cast<std::size_t>(sy) * f.Stride() + sx * 3,
                        3);
        }
    }
}

// Marble: every pixel is displaced along two crossing sine waves, of
// amplitude Turbulence pixels (1..64, default 4) and period Scale pixels
// (2..1024, default 32), so straight edges become veined.
void Marble(const CMWEffect& e, FrameView f, EffectState& s) {
    const int amp = ValueOr(e.Turbulence, 1, 64, 4);
    const int period = e.Scale >= 2 && e.Scale <= 1024 ? static_cast<int>(e.Scale) : 32;
    s.scratch.assign(f.data, f.data + f.Bytes());
    s.table.resize(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i)
        s.table[static_cast<std::size_t>(i)] =
            static_cast<int32_t>(std::lround(amp * std::sin(2.0 * 3.14159265358979 * i / period)));
    // The wave repeated past its period, so an index of up to
    // period - 1 + 2 * amp needs no remainder.
    for (int i = period; i < period + 2 * amp + 1; ++i)
        s.table.push_back(s.table[static_cast<std::size_t>(i % period)]);
    const int32_t* wave = s.table.data();
    for (int y = 0; y < f.height; ++y) {
        uint8_t* out = f.Line(y);
        const int yPhase = y % period;
        const int yShift = wave[yPhase] + amp;
        int xPhase = 0;
        for (int x = 0; x < f.width; ++x) {
            const int dx = wave[yPhase + wave[xPhase] + amp];
            const int dy = wave[xPhase + yShift];
            xPhase = xPhase + 1 == period ? 0 : xPhase + 1;
            const int sx = std::clamp(x + dx, 0, f.width - 1);
            const int sy = std::clamp(y + dy, 0, f.height - 1);
            const uint8_t* in =
                s.scratch.data() + static_cast<std::size_t>(f.height - 1 - sy) * f.Stride() + sx * 3;
            std::memcpy(out + x * 3, in, 3);
        }
    }
}

// Shake: the picture moves down by a random 0..IntValue rows (1..256,
// default 8) each frame; the rows it leaves at the top are black.
void ShakeDown(FrameView f, int value, EffectState& s) {
    const int amp = ValueOr(value, 1, 256, 8);
    const int shift =
        std::min(static_cast<int>(NextRandom(s.random) % static_cast<uint32_t>(amp + 1)), f.height);
    if (shift == 0) return;
    // Bottom-up: the picture's line y + shift is memory row (h - 1 - y - shift).
    const std::size_t stride = f.Stride();
    std::memmove(f.data, f.data + static_cast<std::size_t>(shift) * stride,
                 static_cast<std::size_t>(f.height - shift) * stride);
    std::memset(f.data + static_cast<std::size_t>(f.height - shift) * stride, 0,
                static_cast<std::size_t>(shift) * stride);
}

// Blend deinterlacer: each line becomes the mean of itself and the line
// below it, so the two fields are merged.
void DeinterlaceBlend(FrameView f) {
    for (int y = 0; y + 1 < f.height; ++y) {
        uint8_t* a = f.Line(y);
        const uint8_t* b = f.Line(y + 1);
        for (std::size_t i = 0; i < f.Stride(); ++i)
            a[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    }
}

// Triangle deinterlacer: the vertical (1, 2, 1) / 4 filter.
void DeinterlaceTriangle(FrameView f, EffectState& s) {
    const std::size_t stride = f.Stride();
    s.scratch.resize(stride);
    uint8_t* above = s.scratch.data();  // the original of the line above
    std::memcpy(above, f.Line(0), stride);
    for (int y = 1; y + 1 < f.height; ++y) {
        uint8_t* cur = f.Line(y);
        const uint8_t* below = f.Line(y + 1);
        for (std::size_t i = 0; i < stride; ++i) {
            const uint8_t original = cur[i];
            cur[i] = static_cast<uint8_t>((above[i] + 2 * original + below[i] + 2) >> 2);
            above[i] = original;
        }
    }
}

// CAVT deinterlacer (content-adaptive vertical-temporal): a pixel of the
// second field (odd lines) that changed by more than CAVTParam (1..255,
// default 16) since the previous frame is moving, and is rebuilt from the
// lines above and below; still pixels keep their own line (weave).
void DeinterlaceCavt(const CMWEffect& e, FrameView f, EffectState& s) {
    const int threshold = ValueOr(e.CAVTParam, 1, 255, 16);
    const std::size_t bytes = f.Bytes();
    const bool havePrevious = s.previous.size() == bytes;
    s.scratch.assign(f.data, f.data + bytes);  // this frame's original, next frame's previous
    if (havePrevious) {
        for (int y = 1; y + 1 < f.height; y += 2) {
            uint8_t* cur = f.Line(y);
            const uint8_t* above = f.Line(y - 1);
            const uint8_t* below = f.Line(y + 1);
            const uint8_t* prev = s.previous.data() + static_cast<std::size_t>(cur - f.data);
            for (std::size_t i = 0; i < f.Stride(); ++i)
                if (std::abs(cur[i] - prev[i]) > threshold)
                    cur[i] = static_cast<uint8_t>((above[i] + below[i] + 1) >> 1);
        }
    }
    s.previous.swap(s.scratch);
}

// CAST denoiser (temporal recursion): where a byte differs from the
// previous output by at most CASTParams[0] (default 16) it is pulled towards
// it by CASTParams[2] sixteenths (0..16, default 8); larger changes pass
// unchanged, so motion leaves no trails. The other parameters are kept.
void DenoiseCast(const CMWEffect& e, FrameView f, EffectState& s) {
    const int threshold = ValueOr(e.CASTParams[0], 1, 255, 16);
    const int weight = ValueOr(e.CASTParams[2], 0, 16, 8);
    const std::size_t bytes = f.Bytes();
    if (s.previous.size() == bytes) {
        uint8_t* p = f.data;
        const uint8_t* prev = s.previous.data();
        for (std::size_t i = 0; i < bytes; ++i) {
            const int d = prev[i] - p[i];
            const int near = (d <= threshold) & (d >= -threshold);  // branch-free, so it vectorises
            p[i] = static_cast<uint8_t>(p[i] + near * ((d * weight) / 16));
        }
    }
    s.previous.assign(f.data, f.data + bytes);
}

// The sigma filter: each byte becomes the mean of those bytes of its 3 x 3
// neighbourhood (same channel) that lie within threshold of it; with a block
// mask only the 8 x 8 blocks marked in it are filtered.
void SigmaFilter(FrameView f, int threshold, EffectState& s, const std::vector<int32_t>* blocks) {
    const std::size_t stride = f.Stride();
    s.scratch.assign(f.data, f.data + f.Bytes());
    const uint8_t* src = s.scratch.data();
    const int blocksAcross = (f.width + 7) / 8;
    for (int row = 1; row + 1 < f.height; ++row) {
        uint8_t* out = f.data + static_cast<std::size_t>(row) * stride;
        const uint8_t* mid = src + static_cast<std::size_t>(row) * stride;
        for (int x = 1; x + 1 < f.width; ++x) {
            if (blocks != nullptr &&
                (*blocks)[static_cast<std::size_t>((row / 8) * blocksAcross + x / 8)] == 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = static_cast<std::size_t>(x * 3 + c);
                const int centre = mid[i];
                int sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const uint8_t* line =
                        mid + static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(stride);
                    for (int dx = -3; dx <= 3; dx += 3) {
                        const int v = line[static_cast<std::ptrdiff_t>(i) + dx];
                        if (std::abs(v - centre) <= threshold) {
                            sum += v;
                            ++n;
                        }
                    }
                }
                out[i] = static_cast<uint8_t>((sum + n / 2) / n);  // n >= 1: the centre itself
            }
        }
    }
}

// Mosquito denoiser: ringing lives next to edges in the blocks of a block
// coder, so only 8 x 8 blocks (memory order) whose green range exceeds 48
// hold an edge and get the sigma filter with threshold 10.
void DenoiseMosquito(FrameView f, EffectState& s) {
    const int across = (f.width + 7) / 8;
    const int down = (f.height + 7) / 8;
    std::vector<int32_t>& blocks = s.sums;
    blocks.assign(static_cast<std::size_t>(across * down), 0);
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            int lo = 255;
            int hi = 0;
            for (int y = by * 8; y < std::min(by * 8 + 8, f.height); ++y) {
                const uint8_t* row = f.data + static_cast<std::size_t>(y) * f.Stride();
                for (int x = bx * 8; x < std::min(bx * 8 + 8, f.width); ++x) {
                    lo = std::min<int>(lo, row[x * 3 + 1]);
                    hi = std::max<int>(hi, row[x * 3 + 1]);
                }
            }
            blocks[static_cast<std::size_t>(by * across + bx)] = hi - lo > 48 ? 1 : 0;
        }
    SigmaFilter(f, 10, s, &blocks);
}

}  // namespace

bool IsPixelEffect(TMWEffectType type) {
    return type != TMWEffectType::ef_text_logo && type != TMWEffectType::ef_graphic_logo &&
           static_cast<int>(type) <= static_cast<int>(TMWEffectType::ef_deint_cavt);
}

void ApplyPixelEffect(const CMWEffect& e, FrameView f, EffectState& s) {
    if (f.data == nullptr || f.width <= 0 || f.height <= 0) return;
    ++s.frames;
    const int v = e.IntValue;
    switch (static_cast<TMWEffectType>(e.EffectType)) {
        case TMWEffectType::ef_blue:
            MaskChannels(f, true, false, false);
            break;
        case TMWEffectType::ef_green:
            MaskChannels(f, false, true, false);
            break;
        case TMWEffectType::ef_red:
            MaskChannels(f, false, false, true);
            break;
        case TMWEffectType::ef_filter_blue:
            MaskChannels(f, false, true, true);
            break;
        case TMWEffectType::ef_filter_green:
            MaskChannels(f, true, false, true);
            break;
        case TMWEffectType::ef_filter_red:
            MaskChannels(f, true, true, false);
            break;
        case TMWEffectType::ef_filter_blue_2:
            ChannelAsGrey(f, 0);
            break;
        case TMWEffectType::ef_filter_green2:
            ChannelAsGrey(f, 1);
            break;
        case TMWEffectType::ef_filter_red2:
            ChannelAsGrey(f, 2);
            break;
        case TMWEffectType::ef_contrast: {
            // Contrast IntValue -100..100: distances from mid-grey scaled by (100 + v) %.
            const int k = 100 + std::clamp(v, -100, 100);
            ApplyLut(f, MakeLut([k](int i) { return 128 + ((i - 128) * k) / 100; }));
            break;
        }
        case TMWEffectType::ef_darkness: {
            // Darkness IntValue 0..255: every byte scaled by (255 - v) / 255.
            const int k = std::clamp(v, 0, 255);
            ApplyLut(f, MakeLut([k](int i) { return (i * (255 - k) + 127) / 255; }));
            break;
        }
        case TMWEffectType::ef_lightness: {
            // Lightness IntValue 0..255: every byte moved towards white by v / 255.
            const int k = std::clamp(v, 0, 255);
            ApplyLut(f, MakeLut([k](int i) { return i + ((255 - i) * k + 127) / 255; }));
            break;
        }
        case TMWEffectType::ef_saturation:
            Saturation(f, v, s);
            break;
        case TMWEffectType::ef_greyscale:
            Greyscale(f);
            break;
        case TMWEffectType::ef_invert: {
            // Eight bytes at a time.
            uint8_t* p = f.data;
            const std::size_t n = f.Bytes();
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t word = 0;
                std::memcpy(&word, p + i, 8);
                word = ~word;
                std::memcpy(p + i, &word, 8);
            }
            for (; i < n; ++i)
                p[i] = static_cast<uint8_t>(~p[i]);
            break;
        }
        case TMWEffectType::ef_posterize: {
            // Posterize to IntValue levels a channel (2..255, default 4).
            const int levels = ValueOr(v, 2, 255, 4);
            ApplyLut(f, MakeLut([levels](int i) {
                         const int step = (i * (levels - 1) + 127) / 255;
                         return (step * 255 + (levels - 1) / 2) / (levels - 1);
                     }));
            break;
        }
        case TMWEffectType::ef_solorize: {
            // Solarize: bytes above IntValue (1..254, default 128) are inverted.
            const int t = ValueOr(v, 1, 254, 128);
            ApplyLut(f, MakeLut([t](int i) { return i > t ? 255 - i : i; }));
            break;
        }
        case TMWEffectType::ef_flip_down:
            FlipDown(f, s);
            break;
        case TMWEffectType::ef_flip_right:
            FlipRight(f);
            break;
        case TMWEffectType::ef_mirror_down:
            MirrorDown(f);
            break;
        case TMWEffectType::ef_mirror_right:
            MirrorRight(f);
            break;
        case TMWEffectType::ef_blur:
            Blur(f, v, s);
            break;
        case TMWEffectType::ef_color_noise:
            Noise(f, v, false, s);
            break;
        case TMWEffectType::ef_mono_noise:
            Noise(f, v, true, s);
            break;
        case TMWEffectType::ef_mosaic:
            Mosaic(f, v, s);
            break;
        case TMWEffectType::ef_spray:
            Spray(f, v, s);
            break;
        case TMWEffectType::ef_marble:
            Marble(e, f, s);
            break;
        case TMWEffectType::ef_shake_down:
            ShakeDown(f, v, s);
            break;
        case TMWEffectType::ef_deint_blend:
            DeinterlaceBlend(f);
            break;
        case TMWEffectType::ef_deint_triangle:
            DeinterlaceTriangle(f, s);
            break;
        case TMWEffectType::ef_deint_cavt:
            DeinterlaceCavt(e, f, s);
            break;
        case TMWEffectType::ef_denoise_cast:
            DenoiseCast(e, f, s);
            break;
        case TMWEffectType::ef_denoise_adaptive:
            // Adaptive denoiser: the sigma filter with threshold AdaptiveParam1 (1..255, default 12).
            SigmaFilter(f, ValueOr(e.AdaptiveParam1, 1, 255, 12), s, nullptr);
            break;
        case TMWEffectType::ef_denoise_mosquito:
            DenoiseMosquito(f, s);
            break;
        default:
            break;
    }
}

}  // namespace filters::video_effects
