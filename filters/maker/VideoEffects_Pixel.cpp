// The pixel effects of the video-effects filter. Each works in place on the
// frame, keeps whatever it needs between frames in its EffectState, and
// allocates only when the frame size changes.
//
// Values: IntValue tunes most effects; 0 (or a value out of range) means the
// effect's default, given with each algorithm below.
//
// Speed: the loops run over whole rows with row pointers and no per-pixel
// branch or division, so the compiler vectorises them; VE_VECTOR_LOOP builds
// such a loop twice, for AVX2 and for the baseline processor, and the loader
// picks one by the processor. The table lookups and the sigma filter have
// AVX2 paths of their own behind a run-time check (SetSimdEnabled), each
// with a plain path that gives the same bytes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define VE_X86_SIMD 1
#if defined(__SANITIZE_THREAD__)
// The loader runs the clones' resolvers before the thread sanitizer's
// runtime is up, and instrumented they crash: one plain copy there.
#define VE_VECTOR_LOOP
#else
#define VE_VECTOR_LOOP [[gnu::target_clones("avx2", "default")]]
#endif
#else
#define VE_X86_SIMD 0
#define VE_VECTOR_LOOP
#endif

#include "filters/maker/VideoEffects_Parts.h"

namespace filters::video_effects {

namespace {

std::atomic<bool> g_simd{true};

bool UseAvx2() {
#if VE_X86_SIMD
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has && g_simd.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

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

void ApplyLutPlain(uint8_t* p, std::size_t n, const Lut& lut) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t a = lut[p[i]], b = lut[p[i + 1]], c = lut[p[i + 2]], d = lut[p[i + 3]];
        const uint8_t e = lut[p[i + 4]], g = lut[p[i + 5]], h = lut[p[i + 6]], k = lut[p[i + 7]];
        p[i] = a;
        p[i + 1] = b;
        p[i + 2] = c;
        p[i + 3] = d;
        p[i + 4] = e;
        p[i + 5] = g;
        p[i + 6] = h;
        p[i + 7] = k;
    }
    for (; i < n; ++i)
        p[i] = lut[p[i]];
}

#if VE_X86_SIMD
// The table in 16 slices of 16 bytes: slice k answers the bytes whose high
// nibble is k. A byte minus 16 k, plus 0x70 with saturation, keeps its low
// nibble and has its top bit clear (the shuffle then reads the slice) only
// within slice k; everywhere else the shuffle gives 0.
[[gnu::target("avx2")]] void ApplyLutAvx2(uint8_t* p, std::size_t n, const Lut& lut) {
    __m256i slices[16];
    for (int k = 0; k < 16; ++k)
        slices[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lut.data() + 16 * k)));
    const __m256i bias = _mm256_set1_epi8(0x70);
    const __m256i sixteen = _mm256_set1_epi8(16);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        __m256i r0 = _mm256_setzero_si256();
        __m256i r1 = _mm256_setzero_si256();
        for (int k = 0; k < 16; ++k) {
            r0 = _mm256_or_si256(r0, _mm256_shuffle_epi8(slices[k], _mm256_adds_epu8(x0, bias)));
            r1 = _mm256_or_si256(r1, _mm256_shuffle_epi8(slices[k], _mm256_adds_epu8(x1, bias)));
            x0 = _mm256_sub_epi8(x0, sixteen);
            x1 = _mm256_sub_epi8(x1, sixteen);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), r0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32), r1);
    }
    ApplyLutPlain(p + i, n - i, lut);
}
#endif

void ApplyLut(FrameView f, const Lut& lut) {
#if VE_X86_SIMD
    if (UseAvx2()) {
        ApplyLutAvx2(f.data, f.Bytes(), lut);
        return;
    }
#endif
    ApplyLutPlain(f.data, f.Bytes(), lut);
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
VE_VECTOR_LOOP void MaskChannels(uint8_t* p, std::size_t pixels, bool keepB, bool keepG, bool keepR) {
    const uint8_t mb = keepB ? 0xFF : 0;
    const uint8_t mg = keepG ? 0xFF : 0;
    const uint8_t mr = keepR ? 0xFF : 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        p[3 * i] &= mb;
        p[3 * i + 1] &= mg;
        p[3 * i + 2] &= mr;
    }
}
void MaskChannels(FrameView f, bool keepB, bool keepG, bool keepR) {
    MaskChannels(f.data, static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height), keepB, keepG,
                 keepR);
}

// One channel shown as a grey picture: the channel separation.
template <int channel>
VE_VECTOR_LOOP void ChannelAsGrey(uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t v = p[3 * i + channel];
        p[3 * i] = v;
        p[3 * i + 1] = v;
        p[3 * i + 2] = v;
    }
}
#if VE_X86_SIMD
// Sixteen pixels (three vectors) a step: output byte j of the block is
// input byte 3 (j / 3) + channel, which lies in one of the block's vectors;
// each output vector ORs the byte shuffles of the two it draws from.
template <int channel>
[[gnu::target("avx2")]] std::size_t ChannelAsGreyAvx2(uint8_t* p, std::size_t pixels) {
    auto maskOf = [](int out, int in) {
        alignas(16) int8_t m[16];
        for (int j = 0; j < 16; ++j) {
            const int src = 3 * ((16 * out + j) / 3) + channel;
            m[j] = static_cast<int8_t>(src / 16 == in ? src % 16 : -128);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    const __m128i m00 = maskOf(0, 0), m01 = maskOf(0, 1);
    const __m128i m10 = maskOf(1, 0), m11 = maskOf(1, 1), m12 = maskOf(1, 2);
    const __m128i m21 = maskOf(2, 1), m22 = maskOf(2, 2);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(p + 3 * i);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1), c = _mm_loadu_si128(at + 2);
        _mm_storeu_si128(at, _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
        _mm_storeu_si128(at + 1,
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                                      _mm_shuffle_epi8(c, m12)));
        _mm_storeu_si128(at + 2, _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
    }
    return i;
}
#endif
template <int channel>
void ChannelAsGreyRun(uint8_t* p, std::size_t pixels) {
    std::size_t done = 0;
#if VE_X86_SIMD
    // The vectoriser does the last channel's loop as well as this.
    if (channel != 2 && UseAvx2()) done = ChannelAsGreyAvx2<channel>(p, pixels);
#endif
    ChannelAsGrey<channel>(p + 3 * done, pixels - done);
}
void ChannelAsGrey(FrameView f, int channel) {
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    if (channel == 0)
        ChannelAsGreyRun<0>(f.data, pixels);
    else if (channel == 1)
        ChannelAsGreyRun<1>(f.data, pixels);
    else
        ChannelAsGreyRun<2>(f.data, pixels);
}

VE_VECTOR_LOOP void Invert(uint8_t* p, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(~p[i]);
}

// Luma with the Rec. 601 weights in 8-bit fixed point (they add up to 256).
inline int Luma(const uint8_t* p) {
    return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
}

VE_VECTOR_LOOP void Greyscale(uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto y =
            static_cast<uint8_t>((29 * p[3 * i] + 150 * p[3 * i + 1] + 77 * p[3 * i + 2] + 128) >> 8);
        p[3 * i] = y;
        p[3 * i + 1] = y;
        p[3 * i + 2] = y;
    }
}
void Greyscale(FrameView f) {
    Greyscale(f.data, static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
}

// Saturation: each channel moved away from (or towards) the pixel's luma by
// (100 + IntValue) %, IntValue -100 (grey) .. 100 (twice as saturated): the
// distance d from the luma becomes (d * k) >> 8 with k = (100 + v) 256 / 100
// (an arithmetic shift, so it rounds down), then clamped to 0..255.
// In 16 bits: (d * k) >> 8 is the high half of (d * 128) * (2 k), and the
// luma's weighted sum stays below 2^16.
inline uint8_t Saturated(int16_t y, int16_t d, int16_t k2) {
    const auto scaled =
        static_cast<int16_t>((static_cast<int32_t>(static_cast<int16_t>(d * 128)) * k2) >> 16);
    return static_cast<uint8_t>(
        std::min<int16_t>(255, std::max<int16_t>(0, static_cast<int16_t>(y + scaled))));
}
VE_VECTOR_LOOP void Saturation(uint8_t* __restrict p, std::size_t pixels, int16_t k2) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint16_t b = p[3 * i];
        const uint16_t g = p[3 * i + 1];
        const uint16_t r = p[3 * i + 2];
        const auto y = static_cast<int16_t>(static_cast<uint16_t>(29 * b + 150 * g + 77 * r + 128) >> 8);
        p[3 * i] = Saturated(y, static_cast<int16_t>(b - y), k2);
        p[3 * i + 1] = Saturated(y, static_cast<int16_t>(g - y), k2);
        p[3 * i + 2] = Saturated(y, static_cast<int16_t>(r - y), k2);
    }
}
void Saturation(FrameView f, int value) {
    const int k = (100 + std::clamp(value, -100, 100)) * 256 / 100;
    Saturation(f.data, static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height),
               static_cast<int16_t>(2 * k));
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

// A row's pixels in reverse order, from a copy of the row.
VE_VECTOR_LOOP void ReversePixels(uint8_t* __restrict out, const uint8_t* __restrict in, int width) {
    const uint8_t* from = in + static_cast<std::ptrdiff_t>(width - 1) * 3;
    for (int x = 0; x < width; ++x, from -= 3) {
        out[x * 3] = from[0];
        out[x * 3 + 1] = from[1];
        out[x * 3 + 2] = from[2];
    }
}

#if VE_X86_SIMD
// Five pixels a step with one byte shuffle: the 15 bytes of source pixels
// w-5-x .. w-1-x, reversed pixel by pixel, are output pixels x .. x+4. The
// 16-byte load reads one byte past them (the copy has room for it); the
// 16-byte store writes the first byte of pixel x+5, which the next step or
// the tail writes again.
[[gnu::target("avx2")]] void ReversePixelsAvx2(uint8_t* __restrict out, const uint8_t* __restrict in,
                                               int width) {
    const __m128i mask = _mm_setr_epi8(12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, 15);
    int x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(width - 5 - x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(x) * 3),
                         _mm_shuffle_epi8(v, mask));
    }
    ReversePixels(out + static_cast<std::ptrdiff_t>(x) * 3, in, width - x);
}
#endif

void FlipRight(FrameView f, EffectState& s) {
    const std::size_t row = static_cast<std::size_t>(f.width) * 3;
    s.scratch.resize(row + 16);  // room for the wide path's last load
    for (int y = 0; y < f.height; ++y) {
        uint8_t* line = f.Line(y);
        std::memcpy(s.scratch.data(), line, row);
#if VE_X86_SIMD
        if (UseAvx2()) {
            ReversePixelsAvx2(line, s.scratch.data(), f.width);
            continue;
        }
#endif
        ReversePixels(line, s.scratch.data(), f.width);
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

// The blur's rounded mean (sum + d/2) / d of a window of d <= 33 bytes, in
// 16 bits: the high half of (sum + d/2) * m, shifted right by s, where
// m = ceil(2^(16 + s) / d). With the multiplier's excess e = m d - 2^(16 + s)
// the quotient is exact while every sum + d/2 a window holds, times e, stays
// below 2^(16 + s); that always holds for the largest m below 2^16 (e is
// below d), and often for a smaller shift already.
struct BoxMean {
    uint16_t half;
    uint16_t m = 0;
    int shift = 0;
    explicit BoxMean(uint32_t d) : half(static_cast<uint16_t>(d / 2)) {
        // The smallest shift whose multiplier is exact for the largest sum;
        // the largest one below 2^16 always is.
        const uint64_t largest = 255 * d + d / 2;
        for (;; ++shift) {
            const uint64_t scale = uint64_t{1} << (16 + shift);
            const uint64_t multiplier = (scale + d - 1) / d;
            const bool fits = multiplier < 65536;
            if (fits && (largest * (multiplier * d - scale) < scale || (scale << 1) / d >= 65536)) {
                m = static_cast<uint16_t>(multiplier);
                break;
            }
        }
    }
    uint8_t operator()(uint16_t sum) const {
        const auto high =
            static_cast<uint16_t>((static_cast<uint32_t>(static_cast<uint16_t>(sum + half)) * m) >> 16);
        return static_cast<uint8_t>(high >> shift);
    }
};

// The horizontal sums of the pixels whose windows lie inside the row: bytes
// from..to of sums get the sum of the 2 r + 1 bytes of their channel round them.
VE_VECTOR_LOOP void RowWindowSums(const uint8_t* __restrict in, uint16_t* __restrict sums, int from, int to,
                                  int r) {
    for (int i = from; i < to; ++i)
        sums[i] = in[i - 3 * r];
    for (int k = -r + 1; k <= r; ++k) {
        const uint8_t* tap = in + 3 * k;
        for (int i = from; i < to; ++i)
            sums[i] = static_cast<uint16_t>(sums[i] + tap[i]);
    }
}

// The same with the radius known: one pass, straight to the means.
template <int R>
VE_VECTOR_LOOP void RowWindowMeans(const uint8_t* __restrict in, uint8_t* __restrict out, int from, int to,
                                   BoxMean mean) {
    for (int i = from; i < to; ++i) {
        uint16_t sum = 0;
        for (int k = -R; k <= R; ++k)
            sum = static_cast<uint16_t>(sum + in[i + 3 * k]);
        out[i] = mean(sum);
    }
}

VE_VECTOR_LOOP void MeansOf16(const uint16_t* __restrict sums, uint8_t* __restrict out, int from, int to,
                              BoxMean mean) {
    for (int i = from; i < to; ++i)
        out[i] = mean(sums[i]);
}

VE_VECTOR_LOOP void AddBytes(uint16_t* __restrict sums, const uint8_t* __restrict row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
}

// Vertical running sums over every byte of a row at once.
VE_VECTOR_LOOP void ColumnStep(uint16_t* __restrict sums, uint8_t* __restrict out,
                               const uint8_t* __restrict add, const uint8_t* __restrict sub, std::size_t n,
                               BoxMean mean) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = mean(sums[i]);
        sums[i] = static_cast<uint16_t>(sums[i] + add[i] - sub[i]);
    }
}

#if VE_X86_SIMD
// The blur's two steps in AVX2, 32 bytes at a time, the sums in 16-bit lanes.
[[gnu::target("avx2")]] inline __m256i BoxMeans(__m256i sums, __m256i half, __m256i m, __m128i shift) {
    return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(sums, half), m), shift);
}
[[gnu::target("avx2")]] inline __m256i Widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::target("avx2")]] inline void StoreMeans(uint8_t* out, __m256i low, __m256i high) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
}

// Bytes from..to of the row's horizontal means; the last step ends at to,
// overlapping the one before it (out is another buffer than in).
[[gnu::target("avx2")]] void RowWindowMeansAvx2(const uint8_t* in, uint8_t* out, int from, int to, int r,
                                                BoxMean mean) {
    const __m256i half = _mm256_set1_epi16(static_cast<int16_t>(mean.half));
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(mean.m));
    const __m128i shift = _mm_cvtsi32_si128(mean.shift);
    for (int step = from; step < to; step += 32) {
        const int i = std::min(step, to - 32);
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int k = -r; k <= r; ++k) {
            const uint8_t* tap = in + i + 3 * k;
            low = _mm256_add_epi16(low, Widen(tap));
            high = _mm256_add_epi16(high, Widen(tap + 16));
        }
        StoreMeans(out + i, BoxMeans(low, half, m, shift), BoxMeans(high, half, m, shift));
    }
}

// ColumnStep on the 32-byte steps of n; answers how many bytes it did.
[[gnu::target("avx2")]] std::size_t ColumnStepAvx2(uint16_t* sums, uint8_t* out, const uint8_t* add,
                                                   const uint8_t* sub, std::size_t n, BoxMean mean) {
    const __m256i half = _mm256_set1_epi16(static_cast<int16_t>(mean.half));
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(mean.m));
    const __m128i shift = _mm_cvtsi32_si128(mean.shift);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(sums + i);
        __m256i low = _mm256_loadu_si256(at);
        __m256i high = _mm256_loadu_si256(at + 1);
        StoreMeans(out + i, BoxMeans(low, half, m, shift), BoxMeans(high, half, m, shift));
        low = _mm256_sub_epi16(_mm256_add_epi16(low, Widen(add + i)), Widen(sub + i));
        high = _mm256_sub_epi16(_mm256_add_epi16(high, Widen(add + i + 16)), Widen(sub + i + 16));
        _mm256_storeu_si256(at, low);
        _mm256_storeu_si256(at + 1, high);
    }
    return i;
}
#endif

// Box blur of radius IntValue (1..16, default 2), horizontal then vertical;
// the edges are repeated, so a flat field stays flat. Inside the row each
// window is summed tap by tap (vectorised); the r pixels at either end sum
// their clamped windows one by one. The horizontal means of the rows the
// vertical windows hold (2 r + 2 of them) wait in a ring of row buffers, so
// the frame is read and written once, row after row.
void Blur(FrameView f, int value, EffectState& s) {
    const int r = ValueOr(value, 1, 16, 2);
    const BoxMean mean(static_cast<uint32_t>(2 * r + 1));
    const int w = f.width;
    const int h = f.height;
    const std::size_t stride = f.Stride();
    const int ringRows = 2 * r + 2;
    s.scratch.resize(static_cast<std::size_t>(ringRows) * stride);
    s.rowSums.resize(stride);
    uint16_t* rowSums = s.rowSums.data();
    const int inFrom = std::min(r, w);
    const int inTo = std::max(inFrom, w - r);
    auto slot = [&](int y) { return s.scratch.data() + static_cast<std::size_t>(y % ringRows) * stride; };
    // The horizontal means of memory row y into its ring slot.
    auto horizontal = [&](int y) {
        const uint8_t* in = f.data + static_cast<std::size_t>(y) * stride;
        uint8_t* out = slot(y);
#if VE_X86_SIMD
        if (UseAvx2() && (inTo - inFrom) * 3 >= 32) {
            RowWindowMeansAvx2(in, out, inFrom * 3, inTo * 3, r, mean);
        } else
#endif
            switch (r) {
                case 1:
                    RowWindowMeans<1>(in, out, inFrom * 3, inTo * 3, mean);
                    break;
                case 2:
                    RowWindowMeans<2>(in, out, inFrom * 3, inTo * 3, mean);
                    break;
                case 3:
                    RowWindowMeans<3>(in, out, inFrom * 3, inTo * 3, mean);
                    break;
                case 4:
                    RowWindowMeans<4>(in, out, inFrom * 3, inTo * 3, mean);
                    break;
                default:
                    RowWindowSums(in, rowSums, inFrom * 3, inTo * 3, r);
                    MeansOf16(rowSums, out, inFrom * 3, inTo * 3, mean);
                    break;
            }
        auto clamped = [&](int x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += in[std::clamp(x + k, 0, w - 1) * 3 + c];
                out[x * 3 + c] = mean(static_cast<uint16_t>(sum));
            }
        };
        for (int x = 0; x < inFrom; ++x)
            clamped(x);
        for (int x = inTo; x < w; ++x)
            clamped(x);
    };
    // Vertical: the window of rows y - r .. y + r (clamped) over the ring.
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        horizontal(y);
    s.words.assign(stride, 0);  // the columns' window sums
    uint16_t* sums = s.words.data();
    for (int k = -r; k <= r; ++k)
        AddBytes(sums, slot(std::clamp(k, 0, h - 1)), stride);
    for (int y = 0; y < h; ++y) {
        const int next = std::min(y + r + 1, h - 1);
        if (y + r + 1 <= h - 1) horizontal(next);  // overwrites no row the window still holds
        uint8_t* out = f.data + static_cast<std::size_t>(y) * stride;
        const uint8_t* add = slot(next);
        const uint8_t* sub = slot(std::max(y - r, 0));
        std::size_t done = 0;
#if VE_X86_SIMD
        if (UseAvx2()) done = ColumnStepAvx2(sums, out, add, sub, stride, mean);
#endif
        ColumnStep(sums + done, out + done, add + done, sub + done, stride - done, mean);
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

VE_VECTOR_LOOP void AddClamped(uint8_t* __restrict p, const int32_t* __restrict add, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(std::min(255, std::max(0, p[i] + add[i])));
}

// Noise of amplitude IntValue (1..255, default 32): colour noise adds an own
// value to each channel, mono noise one value to all three. The values walk
// the table from a random place by a random odd step (so they cover all of
// it before they repeat): laid out once a frame in that order, the walk is
// a tape that repeats every 4096 values, added to the frame piece by piece.
void Noise(FrameView f, int value, bool mono, EffectState& s) {
    PrepareNoise(s, ValueOr(value, 1, 255, 32));
    constexpr uint32_t kMask = 4095;
    uint32_t at = NextRandom(s.random) & kMask;
    const uint32_t step = (NextRandom(s.random) & kMask) | 1;  // odd: walks the whole table
    const int32_t* n = s.table.data();
    const std::size_t spread = mono ? 3 : 1;  // bytes a value covers
    const std::size_t period = 4096 * spread;
    s.sums.resize(period);
    int32_t* tape = s.sums.data();
    for (std::size_t j = 0; j < 4096; ++j, at = (at + step) & kMask)
        for (std::size_t c = 0; c < spread; ++c)
            tape[j * spread + c] = n[at];
    const std::size_t bytes = f.Bytes();
    for (std::size_t from = 0; from < bytes; from += period)
        AddClamped(f.data + from, tape, std::min(period, bytes - from));
}

// Squares of IntValue pixels (2..256, default 8), counted from the picture's
// top-left corner, each filled with its mean colour. A band of blocks sums
// its rows byte by byte (at most 256 rows of 255: 16 bits suffice), then
// each block its columns; the band's first row is filled once and copied.
void Mosaic(FrameView f, int value, EffectState& s) {
    const int b = ValueOr(value, 2, 256, 8);
    const std::size_t stride = f.Stride();
    s.words.resize(stride);
    uint16_t* columns = s.words.data();
    for (int y0 = 0; y0 < f.height; y0 += b) {
        const int y1 = std::min(y0 + b, f.height);
        std::fill(columns, columns + stride, uint16_t{0});
        for (int y = y0; y < y1; ++y)
            AddBytes(columns, f.Line(y), stride);
        uint8_t* first = f.Line(y0);
        for (int x0 = 0; x0 < f.width; x0 += b) {
            const int x1 = std::min(x0 + b, f.width);
            const int n = (y1 - y0) * (x1 - x0);
            int32_t sum[3] = {0, 0, 0};
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += columns[x * 3 + c];
            uint8_t m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            for (int x = x0; x < x1; ++x)
                std::memcpy(first + x * 3, m, 3);
        }
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(f.Line(y), first, stride);
    }
}

// The pixel 3 bytes at from, copied to to with one 4-byte move; the byte
// after to is overwritten (the caller writes it next or ignores it), the
// byte after from must be readable.
inline void CopyPixel4(uint8_t* to, const uint8_t* from) {
    uint32_t v;
    std::memcpy(&v, from, 4);
    std::memcpy(to, &v, 4);
}

// Every pixel takes a random neighbour's colour within IntValue pixels
// (1..32, default 4), counted in memory rows. Pixel j of the frame (in
// memory order) reads the noise table at a random start plus 8 j, so the
// offsets repeat every 512 pixels: they are worked out once a frame, and
// pixels whose neighbourhood lies inside the frame take them unclamped.
void Spray(FrameView f, int value, EffectState& s) {
    const int r = ValueOr(value, 1, 32, 4);
    PrepareNoise(s, r);
    const std::size_t bytes = f.Bytes();
    s.scratch.resize(bytes + 4);
    std::memcpy(s.scratch.data(), f.data, bytes);
    constexpr uint32_t kMask = 4095;
    constexpr std::size_t kPhases = 512;
    const uint32_t at0 = NextRandom(s.random) & kMask;
    const int32_t* n = s.table.data();
    const auto stride = static_cast<std::ptrdiff_t>(f.Stride());
    std::array<std::ptrdiff_t, kPhases> offsets{};
    for (std::size_t k = 0; k < kPhases; ++k) {
        const uint32_t a = (at0 + 8 * static_cast<uint32_t>(k)) & kMask;
        offsets[k] = n[a] * 3 + static_cast<std::ptrdiff_t>(n[(a + 1) & kMask]) * stride;
    }
    const uint8_t* src = s.scratch.data();
    const int w = f.width;
    const int h = f.height;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = f.data + static_cast<std::size_t>(y) * f.Stride();
        const uint8_t* in = src + static_cast<std::size_t>(y) * f.Stride();
        const std::size_t phase0 = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        auto clamped = [&](int x) {
            const uint32_t a =
                (at0 + 8 * static_cast<uint32_t>(phase0 + static_cast<std::size_t>(x))) & kMask;
            const int sx = std::clamp(x + n[a], 0, w - 1);
            const int sy = std::clamp(y + n[(a + 1) & kMask], 0, h - 1);
            std::memcpy(out + x * 3, src + static_cast<std::size_t>(sy) * f.Stride() + sx * 3, 3);
        };
        const bool innerRow = y >= r && y < h - r;
        const int from = innerRow ? std::min(r, w) : w;
        const int to = innerRow ? std::max(from, w - r) : w;
        for (int x = 0; x < from; ++x)
            clamped(x);
        std::size_t k = (phase0 + static_cast<std::size_t>(from)) % kPhases;
        for (int x = from; x < to; ++x) {
            CopyPixel4(out + x * 3, in + x * 3 + offsets[k]);
            k = (k + 1) % kPhases;
        }
        for (int x = to; x < w; ++x)
            clamped(x);
    }
}

// Marble: every pixel is displaced along two crossing sine waves, of
// amplitude Turbulence pixels (1..64, default 4) and period Scale pixels
// (2..1024, default 32), so straight edges become veined. A line's pixels
// come from the lines within amplitude of it, whose originals wait in a ring
// of 2 amplitude + 1 line buffers. Along a line the displacements repeat
// with the period: worked out once a line, they move the pixels whose
// neighbourhood lies inside the frame unclamped.
void Marble(const CMWEffect& e, FrameView f, EffectState& s) {
    const int amp = ValueOr(e.Turbulence, 1, 64, 4);
    const int period = e.Scale >= 2 && e.Scale <= 1024 ? static_cast<int>(e.Scale) : 32;
    const int ringLines = 2 * amp + 1;
    s.scratch.resize(static_cast<std::size_t>(ringLines) * f.Stride() + 4);
    s.table.resize(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i)
        s.table[static_cast<std::size_t>(i)] =
            static_cast<int32_t>(std::lround(amp * std::sin(2.0 * 3.14159265358979 * i / period)));
    // The wave repeated past its period, so an index of up to
    // period - 1 + 2 * amp needs no remainder.
    for (int i = period; i < period + 2 * amp + 1; ++i)
        s.table.push_back(s.table[static_cast<std::size_t>(i % period)]);
    const int32_t* wave = s.table.data();
    const int w = f.width;
    const int h = f.height;
    const auto stride = static_cast<std::ptrdiff_t>(f.Stride());
    std::vector<std::ptrdiff_t>& offsets = s.offsets;
    offsets.resize(static_cast<std::size_t>(period));
    uint8_t* ring = s.scratch.data();
    // Where the original of line y waits.
    auto slot = [&](int line) { return static_cast<std::ptrdiff_t>(line % ringLines) * stride; };
    auto keep = [&](int line) { std::memcpy(ring + slot(line), f.Line(line), f.Stride()); };
    for (int y = 0; y <= std::min(amp, h - 1); ++y)
        keep(y);
    for (int y = 0; y < h; ++y) {
        // Line y + amp takes the slot of line y - amp - 1, which no line
        // from y on reads; lines past y are still the frame's own.
        if (y > 0 && y + amp < h) keep(y + amp);
        uint8_t* out = f.Line(y);
        const int yPhase = y % period;
        const int yShift = wave[yPhase] + amp;
        auto dxOf = [&](int xPhase) { return wave[yPhase + wave[xPhase] + amp]; };
        auto dyOf = [&](int xPhase) { return wave[xPhase + yShift]; };
        auto clamped = [&](int x) {
            const int xPhase = x % period;
            const int sx = std::clamp(x + dxOf(xPhase), 0, w - 1);
            const int sy = std::clamp(y + dyOf(xPhase), 0, h - 1);
            std::memcpy(out + x * 3, ring + slot(sy) + sx * 3, 3);
        };
        const bool innerLine = y >= amp && y < h - amp;
        const int from = innerLine ? std::min(amp, w) : w;
        const int to = innerLine ? std::max(from, w - amp) : w;
        for (int x = 0; x < from; ++x)
            clamped(x);
        if (from < to) {
            for (int k = 0; k < period; ++k)
                offsets[static_cast<std::size_t>(k)] = slot(y + dyOf(k)) + dxOf(k) * 3;
            int k = from % period;
            for (int x = from; x < to; ++x) {
                CopyPixel4(out + x * 3, ring + x * 3 + offsets[static_cast<std::size_t>(k)]);
                k = k + 1 == period ? 0 : k + 1;
            }
        }
        for (int x = to; x < w; ++x)
            clamped(x);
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

VE_VECTOR_LOOP void Average(uint8_t* __restrict a, const uint8_t* __restrict b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// Blend deinterlacer: each line becomes the mean of itself and the line
// below it, so the two fields are merged.
void DeinterlaceBlend(FrameView f) {
    for (int y = 0; y + 1 < f.height; ++y)
        Average(f.Line(y), f.Line(y + 1), f.Stride());
}

VE_VECTOR_LOOP void TriangleRow(uint8_t* __restrict cur, uint8_t* __restrict above,
                                const uint8_t* __restrict below, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t original = cur[i];
        cur[i] = static_cast<uint8_t>((above[i] + 2 * original + below[i] + 2) >> 2);
        above[i] = original;
    }
}

// Triangle deinterlacer: the vertical (1, 2, 1) / 4 filter.
void DeinterlaceTriangle(FrameView f, EffectState& s) {
    const std::size_t stride = f.Stride();
    s.scratch.resize(stride);
    uint8_t* above = s.scratch.data();  // the original of the line above
    std::memcpy(above, f.Line(0), stride);
    for (int y = 1; y + 1 < f.height; ++y)
        TriangleRow(f.Line(y), above, f.Line(y + 1), stride);
}

VE_VECTOR_LOOP void CavtRow(uint8_t* __restrict cur, const uint8_t* __restrict above,
                            const uint8_t* __restrict below, const uint8_t* __restrict prev, std::size_t n,
                            uint8_t threshold) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t c = cur[i];
        const uint8_t p = prev[i];
        const auto change = static_cast<uint8_t>(std::max(c, p) - std::min(c, p));
        const auto mean = static_cast<uint8_t>((above[i] + below[i] + 1) >> 1);
        cur[i] = change > threshold ? mean : c;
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
            CavtRow(cur, f.Line(y - 1), f.Line(y + 1), s.previous.data() + (cur - f.data), f.Stride(),
                    static_cast<uint8_t>(threshold));
        }
    }
    s.previous.swap(s.scratch);
}

// In 16 bits: the pull (d * weight) / 16 rounds towards zero, as a shift of
// d * weight plus 15 when it is negative.
VE_VECTOR_LOOP void CastPull(uint8_t* __restrict p, const uint8_t* __restrict prev, std::size_t n,
                             int16_t threshold, int16_t weight) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto d = static_cast<int16_t>(prev[i] - p[i]);
        const auto scaled = static_cast<int16_t>(d * weight);
        const auto pull = static_cast<int16_t>((scaled + ((scaled >> 15) & 15)) >> 4);
        const bool near = d <= threshold && d >= -threshold;
        p[i] = static_cast<uint8_t>(p[i] + (near ? pull : 0));
    }
}

// CAST denoiser (temporal recursion): where a byte differs from the
// previous output by at most CASTParams[0] (default 16) it is pulled towards
// it by CASTParams[2] sixteenths (0..16, default 8); larger changes pass
// unchanged, so motion leaves no trails. The other parameters are kept.
void DenoiseCast(const CMWEffect& e, FrameView f, EffectState& s) {
    const int threshold = ValueOr(e.CASTParams[0], 1, 255, 16);
    const int weight = ValueOr(e.CASTParams[2], 0, 16, 8);
    const std::size_t bytes = f.Bytes();
    if (s.previous.size() == bytes)
        CastPull(f.data, s.previous.data(), bytes, static_cast<int16_t>(threshold),
                 static_cast<int16_t>(weight));
    s.previous.assign(f.data, f.data + bytes);
}

// The sigma filter on bytes from..to of one row: each byte becomes the
// rounded mean of those bytes of its 3 x 3 neighbourhood (same channel)
// that lie within threshold of it (the centre always does). out is another
// row than up, mid and down.
void SigmaRowPlain(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, std::size_t from,
                   std::size_t to, int threshold) {
    const uint8_t* lines[3] = {up, mid, down};
    for (std::size_t i = from; i < to; ++i) {
        const int centre = mid[i];
        int sum = 0;
        int n = 0;
        for (const uint8_t* line : lines)
            for (std::size_t j = i - 3; j <= i + 3; j += 3) {
                const int v = line[j];
                const int in = std::abs(v - centre) <= threshold ? 1 : 0;
                sum += in * v;
                n += in;
            }
        out[i] = static_cast<uint8_t>((sum + n / 2) / n);
    }
}

#if VE_X86_SIMD
// 32 bytes at a time. A neighbour is within threshold of the centre c when
// clamping it to [c - t, c + t] (saturated) leaves it as it is. The kept
// bytes are summed in 16 bits, the odd bytes apart and the even ones as what
// the 16-bit words' sum leaves beside them (no shuffles); the
// division is a multiply by ceil(65536 / n) keeping the high half, exact for
// n 2..9 and sums below 65536 / 8 (n = 1 is the centre alone).
// (sum + n / 2) / n in 16-bit lanes, the reciprocal's bytes looked up by n.
[[gnu::target("avx2")]] inline __m256i SigmaMean(__m256i sum, __m256i n, __m256i low, __m256i high) {
    const __m256i recip =
        _mm256_or_si256(_mm256_shuffle_epi8(low, n), _mm256_slli_epi16(_mm256_shuffle_epi8(high, n), 8));
    return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_srli_epi16(n, 1)), recip);
}

[[gnu::target("avx2")]] void SigmaRowAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                          uint8_t* out, std::size_t from, std::size_t to, int threshold) {
    static constexpr auto kRecip = [] {
        std::array<std::array<uint8_t, 16>, 2> bytes{};  // low and high bytes by n
        for (uint32_t n = 2; n <= 9; ++n) {
            const uint32_t r = (65536 + n - 1) / n;
            bytes[0][n] = static_cast<uint8_t>(r);
            bytes[1][n] = static_cast<uint8_t>(r >> 8);
        }
        return bytes;
    }();
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kRecip[0].data())));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kRecip[1].data())));
    const __m256i t = _mm256_set1_epi8(static_cast<char>(std::clamp(threshold, 0, 255)));
    const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
    const __m256i one = _mm256_set1_epi8(1);
    // The eight neighbours; the centre always counts.
    const uint8_t* taps[8] = {up - 3, up, up + 3, mid - 3, mid + 3, down - 3, down, down + 3};
    if (to - from < 32) {
        SigmaRowPlain(up, mid, down, out, from, to, threshold);
        return;
    }
    // The last step ends at to, overlapping the one before it: out is
    // written from the unchanged rows up, mid and down, so bytes done twice
    // come out the same.
    for (std::size_t step = from; step < to; step += 32) {
        const std::size_t i = std::min(step, to - 32);
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + i));
        const __m256i lo = _mm256_subs_epu8(c, t);
        const __m256i hi = _mm256_adds_epu8(c, t);
        __m256i n = one;
        __m256i sumAll = c;  // odd bytes times 256 plus even bytes, modulo 2^16
        __m256i sumOdd = _mm256_srli_epi16(c, 8);
        for (const uint8_t* tap : taps) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tap + i));
            const __m256i in = _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_min_epu8(v, hi), lo), v);
            n = _mm256_sub_epi8(n, in);
            const __m256i kept = _mm256_and_si256(v, in);
            sumAll = _mm256_add_epi16(sumAll, kept);
            sumOdd = _mm256_add_epi16(sumOdd, _mm256_srli_epi16(kept, 8));
        }
        const __m256i sumEven = _mm256_sub_epi16(sumAll, _mm256_slli_epi16(sumOdd, 8));
        const __m256i qEven = SigmaMean(sumEven, _mm256_and_si256(n, evenBytes), low, high);
        const __m256i qOdd = SigmaMean(sumOdd, _mm256_srli_epi16(n, 8), low, high);
        const __m256i q = _mm256_or_si256(qEven, _mm256_slli_epi16(qOdd, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_blendv_epi8(q, c, _mm256_cmpeq_epi8(n, one)));
    }
}
#endif

void SigmaRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, std::size_t from,
              std::size_t to, int threshold) {
    if (from >= to) return;
#if VE_X86_SIMD
    if (UseAvx2()) {
        SigmaRowAvx2(up, mid, down, out, from, to, threshold);
        return;
    }
#endif
    SigmaRowPlain(up, mid, down, out, from, to, threshold);
}

// The sigma filter over the frame but its outermost pixels; with a block
// mask only the 8 x 8 blocks (memory order) marked in it are filtered. The
// originals of the row being written and the one before it are kept in two
// row buffers; the row after it is still the frame's own.
void SigmaFilter(FrameView f, int threshold, EffectState& s, const std::vector<int32_t>* blocks) {
    const std::size_t stride = f.Stride();
    if (f.height < 3 || f.width < 3) return;
    s.scratch.resize(2 * stride);
    uint8_t* above = s.scratch.data();
    uint8_t* current = above + stride;
    std::memcpy(above, f.data, stride);
    const int blocksAcross = (f.width + 7) / 8;
    const std::size_t first = 3;
    const std::size_t last = stride - 3;  // the bytes of pixels 1 .. width - 2
    for (int row = 1; row + 1 < f.height; ++row) {
        uint8_t* out = f.data + static_cast<std::size_t>(row) * stride;
        std::memcpy(current, out, stride);
        const uint8_t* below = out + stride;
        if (blocks == nullptr) {
            SigmaRow(above, current, below, out, first, last, threshold);
        } else {
            // Runs of marked blocks along the row.
            const int32_t* marks = blocks->data() + static_cast<std::size_t>(row / 8) * blocksAcross;
            for (int bx = 0; bx < blocksAcross;) {
                if (marks[bx] == 0) {
                    ++bx;
                    continue;
                }
                int end = bx;
                while (end < blocksAcross && marks[end] != 0)
                    ++end;
                const std::size_t from = std::max(first, static_cast<std::size_t>(bx) * 24);
                const std::size_t to = std::min(last, static_cast<std::size_t>(end) * 24);
                SigmaRow(above, current, below, out, from, to, threshold);
                bx = end;
            }
        }
        std::swap(above, current);
    }
}

VE_VECTOR_LOOP void MinMaxInto(uint8_t* __restrict lo, uint8_t* __restrict hi, const uint8_t* __restrict row,
                               std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        lo[i] = std::min(lo[i], row[i]);
        hi[i] = std::max(hi[i], row[i]);
    }
}

// Mosquito denoiser: ringing lives next to edges in the blocks of a block
// coder, so only 8 x 8 blocks (memory order) whose green range exceeds 48
// hold an edge and get the sigma filter with threshold 10. Each band of 8
// rows takes every byte's least and greatest value down the band first.
void DenoiseMosquito(FrameView f, EffectState& s) {
    const int across = (f.width + 7) / 8;
    const int down = (f.height + 7) / 8;
    const std::size_t stride = f.Stride();
    std::vector<int32_t>& blocks = s.sums;
    blocks.assign(static_cast<std::size_t>(across * down), 0);
    s.previous.resize(2 * stride);
    uint8_t* lo = s.previous.data();
    uint8_t* hi = lo + stride;
    for (int by = 0; by < down; ++by) {
        std::memset(lo, 255, stride);
        std::memset(hi, 0, stride);
        for (int y = by * 8; y < std::min(by * 8 + 8, f.height); ++y)
            MinMaxInto(lo, hi, f.data + static_cast<std::size_t>(y) * stride, stride);
        for (int bx = 0; bx < across; ++bx) {
            int least = 255;
            int most = 0;
            for (int x = bx * 8; x < std::min(bx * 8 + 8, f.width); ++x) {
                least = std::min<int>(least, lo[x * 3 + 1]);
                most = std::max<int>(most, hi[x * 3 + 1]);
            }
            blocks[static_cast<std::size_t>(by * across + bx)] = most - least > 48 ? 1 : 0;
        }
    }
    SigmaFilter(f, 10, s, &blocks);
}

}  // namespace

bool SetSimdEnabled(bool enabled) {
    return g_simd.exchange(enabled);
}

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
            Saturation(f, v);
            break;
        case TMWEffectType::ef_greyscale:
            Greyscale(f);
            break;
        case TMWEffectType::ef_invert:
            Invert(f.data, f.Bytes());
            break;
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
            FlipRight(f, s);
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
