// The packed kernel set on SSE2: two complex values a vector.
#include <emmintrin.h>

#include "analysis/PHVUMeter6_Kernels.h"

namespace {
#include "analysis/PHVUMeter6_KernelsCommon.inl"

struct V {
    static constexpr int kComplex = 2;
    static constexpr bool kLeaf16 = false;
    static void Forward16(TComplex*) {}
    static void Inverse16(TComplex*) {}
    static void Forward8(float*) {}
    static void Inverse8(float*) {}
    static void Forward4(float*) {}
    static void Inverse4(float*) {}
    static void Forward8Pair(float*, float*) {}
    static void Inverse8Pair(float*, float*) {}
    static void Forward16Pair(float*, float*) {}
    static void Inverse16Pair(float*, float*) {}
    static void Forward32(const float*, float*) {}
    static void Inverse32(float*, float*) {}
    static void Forward64(const float*, float*) {}
    static void Inverse64(float*, float*) {}
    __m128 v;

    static V Load(const float* p) { return V{_mm_loadu_ps(p)}; }
    static V Zero() { return V{_mm_setzero_ps()}; }
    static void Store(float* p, V a) { _mm_storeu_ps(p, a.v); }
    friend V operator+(V a, V b) { return V{_mm_add_ps(a.v, b.v)}; }
    friend V operator-(V a, V b) { return V{_mm_sub_ps(a.v, b.v)}; }
    friend V operator*(V a, V b) { return V{_mm_mul_ps(a.v, b.v)}; }
    // (re, im) -> (im, re) in each pair.
    static V SwapPairs(V a) { return V{_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1))}; }
    static V NegateOdd(V a) { return V{_mm_xor_ps(a.v, _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f))}; }
    static V NegateEven(V a) { return V{_mm_xor_ps(a.v, _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f))}; }
    // t + iu and t - iu, given su = SwapPairs(u).
    static V PlusI(V t, V su) { return t - NegateOdd(su); }
    static V MinusI(V t, V su) { return t + NegateOdd(su); }
    // z * w and z * conj(w), with w as doubled cosines and sines.
    static V MulTwiddle(V z, V c, V s) { return z * c + NegateEven(SwapPairs(z) * s); }
    static V MulConjTwiddle(V z, V c, V s) { return z * c + NegateOdd(SwapPairs(z) * s); }
};

#include "analysis/PHVUMeter6_KernelsPacked.inl"
}  // namespace

namespace pixhaul::fft_detail {

KernelSet SSE2Kernels() {
    return PackedKernels();
}

}  // namespace pixhaul::fft_detail
