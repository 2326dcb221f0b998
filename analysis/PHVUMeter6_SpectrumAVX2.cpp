// The spectrum analyser's per-buffer loops on AVX2. This source is compiled
// for AVX2 without fused multiplies, so that each level is the one the
// 128-bit loops give; the analyser calls it only while the AVX2 kernel set
// is active.
#include "analysis/PHVUMeter6_SpectrumAVX2.h"

#include <immintrin.h>

#include <cstddef>

namespace pixhaul::analysis_detail {

namespace {

// Eight floats to the nearest integers, saturated as the 128-bit form does.
inline __m256i SaturatingRound8(__m256 v) {
    const __m256i big = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OS));
    return _mm256_or_si256(_mm256_and_si256(big, _mm256_set1_epi32(2147483647)),
                           _mm256_andnot_si256(big, _mm256_cvtps_epi32(v)));
}

struct Lanes8 {
    using F = __m256;
    using I = __m256i;
    static F Set1(float v) { return _mm256_set1_ps(v); }
    static F Zero() { return _mm256_setzero_ps(); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
    static I Round(F v) { return SaturatingRound8(v); }
    static bool AllLess(F a, F b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LT_OS)) == 0xFF; }
};

#include "analysis/PHVUMeter6_SpectrumLanes.inl"

}  // namespace

int32_t MixStereo16AVX2(const uint8_t* pcm, TComplex* data, int32_t count, float factor, float& previous) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256 zero = _mm256_setzero_ps(), k = _mm256_set1_ps(factor);
    // Lane i takes lane i - 1; lane 0 takes lane 7 (of the step before).
    const __m256i back = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    auto* f = reinterpret_cast<float*>(data);
    __m256 last = zero;  // the previous step's values; "before the first" is 0
    int32_t u = 0;
    for (; u + 8 <= count; u += 8) {
        const __m256i frames =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pcm + 4 * static_cast<std::size_t>(u)));
        const __m256i sum = _mm256_madd_epi16(frames, ones);
        // Adding the sign bit before the shift rounds toward zero.
        const __m256i half = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srli_epi32(sum, 31)), 1);
        const __m256 v = _mm256_cvtepi32_ps(half);
        // (last7, v0, ..., v6): each value's predecessor
        const __m256 before =
            _mm256_blend_ps(_mm256_permutevar8x32_ps(v, back), _mm256_permutevar8x32_ps(last, back), 0x01);
        const __m256 e = factor == 0.0f ? v : _mm256_sub_ps(v, _mm256_mul_ps(k, before));
        // (e0, 0, e1, 0 | e4, 0, e5, 0) and (e2, 0, e3, 0 | e6, 0, e7, 0)
        const __m256 lo = _mm256_unpacklo_ps(e, zero), hi = _mm256_unpackhi_ps(e, zero);
        _mm256_storeu_ps(f + 2 * u, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(f + 2 * u + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
        last = v;
    }
    previous = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(last, _mm256_set1_epi32(7)));
    return u;
}

void ClearAVX2(TComplex* data, int32_t n) {
    auto* f = reinterpret_cast<float*>(data);
    const __m256 zero = _mm256_setzero_ps();
    int32_t u = 0;
    for (; u + 4 <= n; u += 4)
        _mm256_storeu_ps(f + 2 * u, zero);
    for (; u < n; ++u)
        data[u] = TComplex{0.0f, 0.0f};
}

int32_t ScaledMagnitudesAVX2(const TComplex* data, int32_t* out, int32_t n, const ScalingParams& params) {
    const LaneScaling<Lanes8> scaling(params);
    const auto* f = reinterpret_cast<const float*>(data);
    int32_t u = 0;
    for (; u + 8 <= n; u += 8) {
        const __m256 p = _mm256_loadu_ps(f + 2 * u), q = _mm256_loadu_ps(f + 2 * u + 8);
        // (re0, re1, re4, re5 | re2, re3, re6, re7) and the same of im
        const __m256 re = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 squares = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
        // The pairs of levels back in order: 0, 2, 1, 3.
        const __m256i levels =
            _mm256_permute4x64_epi64(scaling.FromSquares(squares), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + u), levels);
    }
    return u;
}

}  // namespace pixhaul::analysis_detail
