#include "platform/dshow/stock/YuvToRgb.h"

#include <immintrin.h>

#include <algorithm>

namespace win::yuv {

namespace {

// The factors times 64 (six fractional bits) times 256, each taken by a
// rounding multiply of x * 128 (x * 256 for blue, whose factor needs 17
// bits: half of it); that gives factor * x to 1/64 of a level or better.
constexpr int kLuma = 19077;    // 1.164383 * 64 * 256
constexpr int kBlueU = 16525;   // 2.017232 * 64 * 256 / 2 (129 * 256 + 26, halved)
constexpr int kGreenU = 6419;   // 0.391762 * 64 * 256
constexpr int kGreenV = 13320;  // 0.812968 * 64 * 256
constexpr int kRedV = 26149;    // 1.596027 * 64 * 256 (102 * 256 + 37)

// The 16-bit operations the vector code uses, one lane at a time.
inline int Saturate(int v) {
    return std::clamp(v, -32768, 32767);
}
inline int MulRound(int a, int b) {  // _mm256_mulhrs_epi16
    return (a * b + 0x4000) >> 15;
}
inline uint8_t Level(int v64) {  // v64 already holds the half for rounding
    return static_cast<uint8_t>(std::clamp(Saturate(v64) >> 6, 0, 255));
}

// The same arithmetic as the vector code: the luma term with the rounding
// half, and the chroma terms of blue, green and red.
template <int Bytes>
inline void Pixel(int luma, int cb, int cr, uint8_t* out) {
    const int d = cb - 128;
    const int e = cr - 128;
    const int yt = MulRound((luma - 16) * 128, kLuma) + 32;
    const int bu = MulRound(d * 256, kBlueU);
    const int guv = MulRound(d * 128, kGreenU) + MulRound(e * 128, kGreenV);
    const int rv = MulRound(e * 128, kRedV);
    out[0] = Level(yt + bu);
    out[1] = Level(yt - guv);
    out[2] = Level(yt + rv);
    if constexpr (Bytes == 4) out[3] = 0xFF;
}

// Pixels [from, width) one at a time; `at(x, y, u, v)` reads pixel x.
template <int Bytes, class Reader>
void ScalarPixels(int from, int width, uint8_t* out, Reader at) {
    for (int x = from; x < width; ++x) {
        int luma = 0;
        int cb = 0;
        int cr = 0;
        at(x, luma, cb, cr);
        Pixel<Bytes>(luma, cb, cr, out + Bytes * x);
    }
}

// ---- AVX2 ----------------------------------------------------------------
//
// Samples travel as 16-bit lanes. The chroma terms are worked out once per
// chroma sample and then doubled for the two pixels they cover.

#define PIXHAUL_AVX2 __attribute__((target("avx2"))) inline

// The luma term of 16 luma samples, with the rounding half.
PIXHAUL_AVX2 __m256i LumaTerm(__m256i luma) {
    const __m256i y = _mm256_slli_epi16(_mm256_sub_epi16(luma, _mm256_set1_epi16(16)), 7);
    return _mm256_add_epi16(_mm256_mulhrs_epi16(y, _mm256_set1_epi16(kLuma)), _mm256_set1_epi16(32));
}

struct ChromaTerms {
    __m256i blue, green, red;
};

PIXHAUL_AVX2 ChromaTerms Chroma(__m256i cb, __m256i cr) {
    const __m256i d = _mm256_sub_epi16(cb, _mm256_set1_epi16(128));
    const __m256i e = _mm256_sub_epi16(cr, _mm256_set1_epi16(128));
    const __m256i d7 = _mm256_slli_epi16(d, 7);
    const __m256i e7 = _mm256_slli_epi16(e, 7);
    ChromaTerms t;
    t.blue = _mm256_mulhrs_epi16(_mm256_slli_epi16(d, 8), _mm256_set1_epi16(kBlueU));
    t.green = _mm256_add_epi16(_mm256_mulhrs_epi16(d7, _mm256_set1_epi16(kGreenU)),
                               _mm256_mulhrs_epi16(e7, _mm256_set1_epi16(kGreenV)));
    t.red = _mm256_mulhrs_epi16(e7, _mm256_set1_epi16(kRedV));
    return t;
}

// Each term of the low (high) four samples of each 128-bit lane, doubled.
PIXHAUL_AVX2 ChromaTerms DoubledLow(const ChromaTerms& t) {
    return {_mm256_unpacklo_epi16(t.blue, t.blue), _mm256_unpacklo_epi16(t.green, t.green),
            _mm256_unpacklo_epi16(t.red, t.red)};
}
PIXHAUL_AVX2 ChromaTerms DoubledHigh(const ChromaTerms& t) {
    return {_mm256_unpackhi_epi16(t.blue, t.blue), _mm256_unpackhi_epi16(t.green, t.green),
            _mm256_unpackhi_epi16(t.red, t.red)};
}

// Sixteen pixels out, of 3 or 4 bytes: the eight of the low 128-bit lane go
// to `low`, the eight of the high lane to `high`.
template <int Bytes>
PIXHAUL_AVX2 void Store16(__m256i yt, const ChromaTerms& c, uint8_t* low, uint8_t* high) {
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(yt, c.blue), 6);
    const __m256i g = _mm256_srai_epi16(_mm256_subs_epi16(yt, c.green), 6);
    const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(yt, c.red), 6);
    // Per lane: B R and G A bytes, then B G / R A pairs, then B G R A quads.
    const __m256i br = _mm256_packus_epi16(b, r);
    const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(0xFF));
    const __m256i bg = _mm256_unpacklo_epi8(br, ga);
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    const __m256i first = _mm256_unpacklo_epi16(bg, ra);   // pixels 0-3 of each lane
    const __m256i second = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 of each lane
    if constexpr (Bytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high), _mm256_permute2x128_si256(first, second, 0x31));
    } else {
        // Drop the fourth bytes: 12 bytes of each four pixels, then the 24
        // bytes of a lane as 16 and 8.
        const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                              4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i f = _mm256_shuffle_epi8(first, drop);
        const __m256i g12 = _mm256_shuffle_epi8(second, drop);
        const __m256i head = _mm256_or_si256(f, _mm256_slli_si256(g12, 12));
        const __m256i tail = _mm256_srli_si256(g12, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(head));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(low + 16), _mm256_castsi256_si128(tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(head, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(high + 16), _mm256_extracti128_si256(tail, 1));
    }
}

PIXHAUL_AVX2 __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 pixels whose 16 chroma samples come as 16-bit lanes [0-7 | 8-15]:
// doubled, the low halves of the lanes cover pixels 0-7 and 16-23, the
// high halves pixels 8-15 and 24-31, which is how unpacking the 32 luma
// bytes with zeros lays the luma out.
template <int Bytes>
PIXHAUL_AVX2 void Convert32(const uint8_t* y, __m256i cb, __m256i cr, uint8_t* out) {
    const ChromaTerms c = Chroma(cb, cr);
    const __m256i luma = Load32(y);
    const __m256i zero = _mm256_setzero_si256();
    Store16<Bytes>(LumaTerm(_mm256_unpacklo_epi8(luma, zero)), DoubledLow(c), out, out + 16 * Bytes);
    Store16<Bytes>(LumaTerm(_mm256_unpackhi_epi8(luma, zero)), DoubledHigh(c), out + 8 * Bytes,
                   out + 24 * Bytes);
}

// Each returns the pixels done (a multiple of 32).
template <int Bytes>
__attribute__((target("avx2"))) int PlanarAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                               uint8_t* out, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i cb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2)));
        const __m256i cr = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2)));
        Convert32<Bytes>(y + x, cb, cr, out + Bytes * x);
    }
    return x;
}

template <int Bytes>
__attribute__((target("avx2"))) int SemiPlanarAvx2(const uint8_t* y, const uint8_t* uv, uint8_t* out,
                                                   int width) {
    const __m256i lowBytes = _mm256_set1_epi16(0xFF);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i pairs = Load32(uv + x);
        Convert32<Bytes>(y + x, _mm256_and_si256(pairs, lowBytes), _mm256_srli_epi16(pairs, 8),
                         out + Bytes * x);
    }
    return x;
}

// Packed 4:2:2: luma in the low byte of each 16-bit word (YUY2) or the high
// one (UYVY), the chroma words alternating U, V.
template <bool LumaLow, int Bytes>
__attribute__((target("avx2"))) int PackedAvx2(const uint8_t* src, uint8_t* out, int width) {
    const __m256i lowBytes = _mm256_set1_epi16(0xFF);
    const __m256i lowWords = _mm256_set1_epi32(0xFFFF);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = Load32(src + 2 * x);       // pixels 0-15
        const __m256i b = Load32(src + 2 * x + 32);  // pixels 16-31
        const __m256i lumaA = LumaLow ? _mm256_and_si256(a, lowBytes) : _mm256_srli_epi16(a, 8);
        const __m256i lumaB = LumaLow ? _mm256_and_si256(b, lowBytes) : _mm256_srli_epi16(b, 8);
        const __m256i chromaA = LumaLow ? _mm256_srli_epi16(a, 8) : _mm256_and_si256(a, lowBytes);
        const __m256i chromaB = LumaLow ? _mm256_srli_epi16(b, 8) : _mm256_and_si256(b, lowBytes);
        // Per lane U (V) of A's four macropixels, then B's: doubled, the low
        // halves give A's pixels in order, the high halves B's.
        const __m256i cb =
            _mm256_packs_epi32(_mm256_and_si256(chromaA, lowWords), _mm256_and_si256(chromaB, lowWords));
        const __m256i cr = _mm256_packs_epi32(_mm256_srli_epi32(chromaA, 16), _mm256_srli_epi32(chromaB, 16));
        const ChromaTerms c = Chroma(cb, cr);
        uint8_t* at = out + Bytes * x;
        Store16<Bytes>(LumaTerm(lumaA), DoubledLow(c), at, at + 8 * Bytes);
        Store16<Bytes>(LumaTerm(lumaB), DoubledHigh(c), at + 16 * Bytes, at + 24 * Bytes);
    }
    return x;
}

#undef PIXHAUL_AVX2

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

template <bool LumaLow, int Bytes>
void PackedRow(const uint8_t* src, uint8_t* out, int width) {
    const int done = HasAvx2() ? PackedAvx2<LumaLow, Bytes>(src, out, width) : 0;
    ScalarPixels<Bytes>(done, width, out, [&](int x, int& luma, int& cb, int& cr) {
        const uint8_t* macro = src + 4 * (x / 2);
        const int lumaAt = LumaLow ? 0 : 1;
        const int chromaAt = LumaLow ? 1 : 0;
        luma = macro[lumaAt + 2 * (x % 2)];
        cb = macro[chromaAt];
        cr = macro[chromaAt + 2];
    });
}

template <int Bytes>
void PlanarRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
    const int done = HasAvx2() ? PlanarAvx2<Bytes>(y, u, v, out, width) : 0;
    ScalarPixels<Bytes>(done, width, out, [&](int x, int& luma, int& cb, int& cr) {
        luma = y[x];
        cb = u[x / 2];
        cr = v[x / 2];
    });
}

template <int Bytes>
void SemiPlanarRow(const uint8_t* y, const uint8_t* uv, uint8_t* out, int width) {
    const int done = HasAvx2() ? SemiPlanarAvx2<Bytes>(y, uv, out, width) : 0;
    ScalarPixels<Bytes>(done, width, out, [&](int x, int& luma, int& cb, int& cr) {
        luma = y[x];
        cb = uv[2 * (x / 2)];
        cr = uv[2 * (x / 2) + 1];
    });
}

}  // namespace

void PlanarRowToRgb(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                    int bytesPerPixel) {
    if (bytesPerPixel == 4)
        PlanarRow<4>(y, u, v, out, width);
    else
        PlanarRow<3>(y, u, v, out, width);
}

void SemiPlanarRowToRgb(const uint8_t* y, const uint8_t* uv, uint8_t* out, int width, int bytesPerPixel) {
    if (bytesPerPixel == 4)
        SemiPlanarRow<4>(y, uv, out, width);
    else
        SemiPlanarRow<3>(y, uv, out, width);
}

void Yuy2RowToRgb(const uint8_t* yuy2, uint8_t* out, int width, int bytesPerPixel) {
    if (bytesPerPixel == 4)
        PackedRow<true, 4>(yuy2, out, width);
    else
        PackedRow<true, 3>(yuy2, out, width);
}

void UyvyRowToRgb(const uint8_t* uyvy, uint8_t* out, int width, int bytesPerPixel) {
    if (bytesPerPixel == 4)
        PackedRow<false, 4>(uyvy, out, width);
    else
        PackedRow<false, 3>(uyvy, out, width);
}

}  // namespace win::yuv
