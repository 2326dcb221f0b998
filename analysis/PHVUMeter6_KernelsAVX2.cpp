// The packed kernel set on AVX2 with FMA: four complex values a vector. This
// source alone is compiled for those instructions; start-up reaches it only
// on a processor that has them.
#include <immintrin.h>

#include "analysis/PHVUMeter6_Kernels.h"

namespace {
#include "analysis/PHVUMeter6_KernelsCommon.inl"

struct V {
    static constexpr int kComplex = 4;
    __m256 v;

    static V Load(const float* p) { return V{_mm256_loadu_ps(p)}; }
    static void Store(float* p, V a) { _mm256_storeu_ps(p, a.v); }
    friend V operator+(V a, V b) { return V{_mm256_add_ps(a.v, b.v)}; }
    friend V operator-(V a, V b) { return V{_mm256_sub_ps(a.v, b.v)}; }
    // (re, im) -> (im, re) in each pair.
    static V SwapPairs(V a) { return V{_mm256_permute_ps(a.v, _MM_SHUFFLE(2, 3, 0, 1))}; }
    static V NegateOdd(V a) {
        return V{_mm256_xor_ps(a.v, _mm256_set_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f))};
    }
    // z * w: even lanes z.re c - z.im s, odd lanes z.im c + z.re s.
    static V MulTwiddle(V z, V c, V s) {
        return V{_mm256_fmaddsub_ps(z.v, c.v, _mm256_mul_ps(SwapPairs(z).v, s.v))};
    }
    // z * conj(w): even lanes z.re c + z.im s, odd lanes z.im c - z.re s.
    static V MulConjTwiddle(V z, V c, V s) {
        return V{_mm256_fmsubadd_ps(z.v, c.v, _mm256_mul_ps(SwapPairs(z).v, s.v))};
    }
};

#include "analysis/PHVUMeter6_KernelsPacked.inl"
}  // namespace

namespace pixhaul::fft_detail {

KernelSet AVX2Kernels() {
    return PackedKernels();
}

}  // namespace pixhaul::fft_detail
