// The packed kernel set on AVX2 with FMA: four complex values a vector. This
// source alone is compiled for those instructions; start-up reaches it only
// on a processor that has them.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "analysis/PHVUMeter6_Kernels.h"

namespace {
#include "analysis/PHVUMeter6_KernelsCommon.inl"

struct V {
    static constexpr int kComplex = 4;
    // The 4-, 8- and 16-point transforms in registers: the leaves of every
    // larger one.
    static constexpr bool kLeaf16 = true;
    __m256 v;

    static V Load(const float* p) { return V{_mm256_loadu_ps(p)}; }
    static V Zero() { return V{_mm256_setzero_ps()}; }
    static void Store(float* p, V a) { _mm256_storeu_ps(p, a.v); }
    friend V operator+(V a, V b) { return V{_mm256_add_ps(a.v, b.v)}; }
    friend V operator-(V a, V b) { return V{_mm256_sub_ps(a.v, b.v)}; }
    // (re, im) -> (im, re) in each pair.
    static V SwapPairs(V a) { return V{_mm256_permute_ps(a.v, _MM_SHUFFLE(2, 3, 0, 1))}; }
    static V NegateOdd(V a) {
        return V{_mm256_xor_ps(a.v, _mm256_set_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f))};
    }
    // t + iu and t - iu, given su = SwapPairs(u): one alternating add and
    // subtract each, the second as a fused multiply by one (exact).
    static V PlusI(V t, V su) { return V{_mm256_addsub_ps(t.v, su.v)}; }
    static V MinusI(V t, V su) { return V{_mm256_fmsubadd_ps(_mm256_set1_ps(1.0f), t.v, su.v)}; }
    // z * w: even lanes z.re c - z.im s, odd lanes z.im c + z.re s.
    static V MulTwiddle(V z, V c, V s) {
        return V{_mm256_fmaddsub_ps(z.v, c.v, _mm256_mul_ps(SwapPairs(z).v, s.v))};
    }
    // z * conj(w): even lanes z.re c + z.im s, odd lanes z.im c - z.re s.
    static V MulConjTwiddle(V z, V c, V s) {
        return V{_mm256_fmsubadd_ps(z.v, c.v, _mm256_mul_ps(SwapPairs(z).v, s.v))};
    }

    // ---- The 16-point leaves, four registers of four values ----------------
    // Each gives the values of the recursion of plain kernels (same sums and
    // products, the twiddle products fused).

    static __m128 Sign(float e0, float e1, float e2, float e3) { return _mm_set_ps(e3, e2, e1, e0); }

    // (z0, z1) -> (z0 + z1, z0 - z1)
    [[gnu::always_inline]] static __m128 F2(__m128 z) {
        return _mm_add_ps(_mm_movelh_ps(z, z), _mm_xor_ps(_mm_movehl_ps(z, z), Sign(0.0f, 0.0f, -0.0f, -0.0f)));
    }
    // Both halves' 2-point transforms.
    [[gnu::always_inline]] static __m256 F2Both(__m256 z) {
        const __m256 lo = _mm256_permute_ps(z, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 hi = _mm256_permute_ps(z, _MM_SHUFFLE(3, 2, 3, 2));
        return _mm256_add_ps(lo, _mm256_xor_ps(hi, _mm256_set_ps(-0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f)));
    }
    // F(4): (X0, X2, X1, X3).
    [[gnu::always_inline]] static __m256 F4(__m256 z) {
        const __m128 lo = _mm256_castps256_ps128(z), hi = _mm256_extractf128_ps(z, 1);
        const __m128 s = _mm_add_ps(lo, hi), tu = _mm_sub_ps(lo, hi);
        const __m128 t = _mm_movelh_ps(tu, tu), u = _mm_movehl_ps(tu, tu);
        // (t + iu, t - iu)
        const __m128 part = _mm_add_ps(
            t, _mm_xor_ps(_mm_shuffle_ps(u, u, _MM_SHUFFLE(0, 1, 0, 1)), Sign(-0.0f, 0.0f, 0.0f, -0.0f)));
        return _mm256_set_m128(part, F2(s));
    }
    // U(4), its input in F(4)'s order.
    [[gnu::always_inline]] static __m256 U4(__m256 z) {
        const __m128 f = F2(_mm256_castps256_ps128(z));
        const __m128 g = F2(_mm256_extractf128_ps(z, 1));  // (p + q, p - q)
        // (p + q, -i (p - q))
        const __m128 k = _mm_xor_ps(_mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 3, 1, 0)), Sign(0.0f, 0.0f, 0.0f, -0.0f));
        return _mm256_set_m128(_mm_sub_ps(f, k), _mm_add_ps(f, k));
    }

    // Two 4-point transforms a lane each, [z0 z1 | y0 y1] and [z2 z3 | y2 y3]
    // (the regrouped halves): the sums and differences are one add and one
    // subtract, the 2-point steps and (t + iu, t - iu) in-lane shuffles.
    // Leaves (X0, X2 | Y0, Y2) in sums and (X1, X3 | Y1, Y3) in parts.
    [[gnu::always_inline]] static void F4Lanes(__m256 lo, __m256 hi, __m256& sums, __m256& parts) {
        const __m256 s = _mm256_add_ps(lo, hi), tu = _mm256_sub_ps(lo, hi);
        const __m256 t = _mm256_permute_ps(tu, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 u = _mm256_permute_ps(tu, _MM_SHUFFLE(2, 3, 2, 3));
        parts = _mm256_add_ps(t, _mm256_xor_ps(u, _mm256_set_ps(-0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f)));
        sums = F2Both(s);
    }

    // Two inverse 4-point transforms a lane each, their input in F4Lanes's
    // output order: the first halves of the results in lo, the second in hi.
    [[gnu::always_inline]] static void U4Lanes(__m256 sums, __m256 parts, __m256& lo, __m256& hi) {
        const __m256 f = F2Both(sums);
        const __m256 g = F2Both(parts);  // (p + q, p - q)
        // (p + q, -i (p - q))
        const __m256 k = _mm256_xor_ps(_mm256_permute_ps(g, _MM_SHUFFLE(2, 3, 1, 0)),
                                       _mm256_set_ps(-0.0f, 0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f));
        lo = _mm256_add_ps(f, k);
        hi = _mm256_sub_ps(f, k);
    }

    // [the first halves of c and d], [their second halves]; its own inverse.
    [[gnu::always_inline]] static void Regroup(__m256& c, __m256& d) {
        const __m256 lo = _mm256_permute2f128_ps(c, d, 0x20), hi = _mm256_permute2f128_ps(c, d, 0x31);
        c = lo;
        d = hi;
    }

    // F(4) and U(4) on two registers at once.
    [[gnu::always_inline]] static void F4Pair(__m256& c, __m256& d) {
        Regroup(c, d);
        F4Lanes(c, d, c, d);
        Regroup(c, d);
    }
    [[gnu::always_inline]] static void U4Pair(__m256& c, __m256& d) {
        Regroup(c, d);
        U4Lanes(c, d, c, d);
        Regroup(c, d);
    }

    // The twiddles of P(8) and Q(8) in both lanes: (1, w) with w = (h, h).
    static V Cos8() {
        const float h = pixhaul::fft_detail::kSqrtHalf;
        return V{_mm256_set_ps(h, h, 1.0f, 1.0f, h, h, 1.0f, 1.0f)};
    }
    static V Sin8() {
        const float h = pixhaul::fft_detail::kSqrtHalf;
        return V{_mm256_set_ps(h, h, 0.0f, 0.0f, h, h, 0.0f, 0.0f)};
    }

    // Two 8-point transforms, (a, b) and (c, d), at once: regrouped, P(8) of
    // both is one vertical step, then the 2-point transforms and the
    // 4-point ones a lane each.
    [[gnu::always_inline]] static inline void F8Pair(__m256& a, __m256& b, __m256& c, __m256& d);
    [[gnu::always_inline]] static inline void U8Pair(__m256& a, __m256& b, __m256& c, __m256& d);
    // The 8-point transforms at p and q.
    static void Forward8Pair(float* p, float* q);
    static void Inverse8Pair(float* p, float* q);
    // F(16) and U(16) of four registers; two of them side by side, their
    // 8-point transforms as one.
    [[gnu::always_inline]] static inline void F16(V& a, V& b, V& c, V& d);
    [[gnu::always_inline]] static inline void U16(V& a, V& b, V& c, V& d);
    static void Forward16Pair(float* p, float* q);
    static void Inverse16Pair(float* p, float* q);
    [[gnu::always_inline]] static inline void F16Pair(V& a0, V& b0, V& c0, V& d0, V& a1, V& b1, V& c1, V& d1);
    [[gnu::always_inline]] static inline void U16Pair(V& a0, V& b0, V& c0, V& d0, V& a1, V& b1, V& c1, V& d1);
    // F(64) from in to out and U(64) from x to out, in registers: the two
    // passes fused as in the larger transforms, then the leaves.
    static void Forward64(const float* in, float* out);
    static void Inverse64(float* x, float* out);
    // F(32) from in to out and U(32) from x to out, all in registers.
    static void Forward32(const float* in, float* out);
    static void Inverse32(float* x, float* out);
    // The same with the registers read and written through in(k), which
    // gives register k (values 4k .. 4k + 3 of the transform's input), and
    // out(k, v), which takes register k of its result: every register is
    // read before the first is written.
    template <class In, class Out>
    [[gnu::always_inline]] static inline void Forward64With(In in, Out out);
    template <class In, class Out>
    [[gnu::always_inline]] static inline void Inverse64With(In in, Out out);
    template <class In, class Out>
    [[gnu::always_inline]] static inline void Forward32With(In in, Out out);
    template <class In, class Out>
    [[gnu::always_inline]] static inline void Inverse32With(In in, Out out);
    // Two 16-point leaves, registers 0 .. 3 of each through its own in and out.
    template <class In0, class In1, class Out0, class Out1>
    [[gnu::always_inline]] static inline void Forward16PairWith(In0 in0, In1 in1, Out0 out0, Out1 out1);
    template <class In0, class In1, class Out0, class Out1>
    [[gnu::always_inline]] static inline void Inverse16PairWith(In0 in0, In1 in1, Out0 out0, Out1 out1);
    static auto From(const float* p) {
        return [p](int k) __attribute__((always_inline)) { return Load(p + 8 * k); };
    }
    static auto To(float* p) {
        return [p](int k, V v) __attribute__((always_inline)) { Store(p + 8 * k, v); };
    }

    // The in-place forms: the registers of 8 or 16 values at f loaded, run
    // through a transform and stored back.
    template <class Transform>
    [[gnu::always_inline]] static inline void At2(float* f, Transform transform) {
        __m256 a = _mm256_loadu_ps(f), b = _mm256_loadu_ps(f + 8);
        transform(a, b);
        _mm256_storeu_ps(f, a);
        _mm256_storeu_ps(f + 8, b);
    }
    template <class Transform>
    [[gnu::always_inline]] static inline void At4(float* f, Transform transform) {
        V a = Load(f), b = Load(f + 8), c = Load(f + 16), d = Load(f + 24);
        transform(a, b, c, d);
        Store(f, a), Store(f + 8, b), Store(f + 16, c), Store(f + 24, d);
    }

    // F(16) in registers: P(16), F(4) on each last quarter, F(8).
    static void Forward16(TComplex* x) {
        At4(reinterpret_cast<float*>(x), [](V& a, V& b, V& c, V& d) { F16(a, b, c, d); });
    }

    // F(8): P(8) with (1, w) on the third quarter and (1, conj w) on the
    // fourth, then F(2), F(2) and F(4).
    [[gnu::always_inline]] static void F8(__m256& a, __m256& b) {
        const __m256 sum = _mm256_add_ps(a, b), d = _mm256_sub_ps(a, b);
        const __m256 t = _mm256_permute2f128_ps(d, d, 0x00), u = _mm256_permute2f128_ps(d, d, 0x11);
        // [t + iu | t - iu]
        const __m256 m = _mm256_add_ps(
            t, _mm256_xor_ps(_mm256_permute_ps(u, _MM_SHUFFLE(2, 3, 0, 1)),
                             _mm256_set_ps(-0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, -0.0f)));
        const float h = pixhaul::fft_detail::kSqrtHalf;
        const V w = MulTwiddle(V{m}, V{_mm256_set_ps(h, h, 1.0f, 1.0f, h, h, 1.0f, 1.0f)},
                               V{_mm256_set_ps(-h, -h, 0.0f, 0.0f, h, h, 0.0f, 0.0f)});
        b = F2Both(w.v);
        a = F4(sum);
    }
    static void Forward8(float* f) {
        At2(f, [](__m256& a, __m256& b) { F8(a, b); });
    }

    // F(4) and U(4) on one register (the compiler's own vectors of the
    // plain 4-point kernel cross lanes four times).
    static void Forward4(float* f) { _mm256_storeu_ps(f, F4(_mm256_loadu_ps(f))); }
    static void Inverse4(float* f) { _mm256_storeu_ps(f, U4(_mm256_loadu_ps(f))); }

    // U(16) in registers: U(8), U(4) on each last quarter, Q(16).
    static void Inverse16(TComplex* x) {
        At4(reinterpret_cast<float*>(x), [](V& a, V& b, V& c, V& d) { U16(a, b, c, d); });
    }

    // U(8): U(4), U(2), U(2), then Q(8).
    [[gnu::always_inline]] static void U8(__m256& lo, __m256& hi) {
        const __m256 a = U4(lo);
        const float h = pixhaul::fft_detail::kSqrtHalf;
        // [p conj(w) | q w]
        const V pq = MulTwiddle(V{F2Both(hi)}, V{_mm256_set_ps(h, h, 1.0f, 1.0f, h, h, 1.0f, 1.0f)},
                                V{_mm256_set_ps(h, h, 0.0f, 0.0f, -h, -h, 0.0f, 0.0f)});
        const __m128 p = _mm256_castps256_ps128(pq.v), q = _mm256_extractf128_ps(pq.v, 1);
        const __m128 diff = _mm_sub_ps(p, q);
        // [p + q | -i (p - q)]
        const __m256 k = _mm256_set_m128(
            _mm_xor_ps(_mm_shuffle_ps(diff, diff, _MM_SHUFFLE(2, 3, 0, 1)), Sign(0.0f, -0.0f, 0.0f, -0.0f)),
            _mm_add_ps(p, q));
        lo = _mm256_add_ps(a, k);
        hi = _mm256_sub_ps(a, k);
    }
    static void Inverse8(float* f) {
        At2(f, [](__m256& a, __m256& b) { U8(a, b); });
    }

    [[gnu::always_inline]] static inline void ForwardStep16(V& a, V& b, V& c, V& d);
    [[gnu::always_inline]] static inline void InverseStep16(V& a, V& b, V& c, V& d);
};

#include "analysis/PHVUMeter6_KernelsPacked.inl"

// P(16) and Q(16) on the values in registers, the twiddles of 16 points.
void V::ForwardStep16(V& a, V& b, V& c, V& d) {
    ForwardStep(a, b, c, d, Load(g_packedCos[4]), Load(g_packedSin[4]));
}

void V::InverseStep16(V& a, V& b, V& c, V& d) {
    InverseStep(a, b, c, d, Load(g_packedCos[4]), Load(g_packedSin[4]));
}
void V::F8Pair(__m256& a, __m256& b, __m256& c, __m256& d) {
    Regroup(a, c);
    Regroup(b, d);
    // a, c: the first and second quarters of both; b, d: the third and fourth.
    V va{a}, vb{c}, vc{b}, vd{d};
    ForwardStep(va, vb, vc, vd, Cos8(), Sin8());
    F4Lanes(va.v, vb.v, a, c);
    b = F2Both(vc.v);
    d = F2Both(vd.v);
    Regroup(a, c);
    Regroup(b, d);
}
void V::U8Pair(__m256& a, __m256& b, __m256& c, __m256& d) {
    Regroup(a, c);
    Regroup(b, d);
    V va, vb;
    U4Lanes(a, c, va.v, vb.v);
    V vc{F2Both(b)}, vd{F2Both(d)};
    InverseStep(va, vb, vc, vd, Cos8(), Sin8());
    a = va.v;
    c = vb.v;
    b = vc.v;
    d = vd.v;
    Regroup(a, c);
    Regroup(b, d);
}

void V::Forward8Pair(float* p, float* q) {
    At2(p, [q](__m256& a, __m256& b) { At2(q, [&](__m256& c, __m256& d) { F8Pair(a, b, c, d); }); });
}
void V::Inverse8Pair(float* p, float* q) {
    At2(p, [q](__m256& a, __m256& b) { At2(q, [&](__m256& c, __m256& d) { U8Pair(a, b, c, d); }); });
}

void V::F16(V& a, V& b, V& c, V& d) {
    ForwardStep16(a, b, c, d);
    F4Pair(c.v, d.v);
    F8(a.v, b.v);
}

void V::U16(V& a, V& b, V& c, V& d) {
    U8(a.v, b.v);
    U4Pair(c.v, d.v);
    InverseStep16(a, b, c, d);
}

void V::F16Pair(V& a0, V& b0, V& c0, V& d0, V& a1, V& b1, V& c1, V& d1) {
    ForwardStep16(a0, b0, c0, d0);
    ForwardStep16(a1, b1, c1, d1);
    F4Pair(c0.v, d0.v);
    F4Pair(c1.v, d1.v);
    F8Pair(a0.v, b0.v, a1.v, b1.v);
}

void V::U16Pair(V& a0, V& b0, V& c0, V& d0, V& a1, V& b1, V& c1, V& d1) {
    U8Pair(a0.v, b0.v, a1.v, b1.v);
    U4Pair(c0.v, d0.v);
    U4Pair(c1.v, d1.v);
    InverseStep16(a0, b0, c0, d0);
    InverseStep16(a1, b1, c1, d1);
}

template <class In0, class In1, class Out0, class Out1>
void V::Forward16PairWith(In0 in0, In1 in1, Out0 out0, Out1 out1) {
    V a0 = in0(0), b0 = in0(1), c0 = in0(2), d0 = in0(3);
    V a1 = in1(0), b1 = in1(1), c1 = in1(2), d1 = in1(3);
    F16Pair(a0, b0, c0, d0, a1, b1, c1, d1);
    out0(0, a0), out0(1, b0), out0(2, c0), out0(3, d0);
    out1(0, a1), out1(1, b1), out1(2, c1), out1(3, d1);
}

template <class In0, class In1, class Out0, class Out1>
void V::Inverse16PairWith(In0 in0, In1 in1, Out0 out0, Out1 out1) {
    V a0 = in0(0), b0 = in0(1), c0 = in0(2), d0 = in0(3);
    V a1 = in1(0), b1 = in1(1), c1 = in1(2), d1 = in1(3);
    U16Pair(a0, b0, c0, d0, a1, b1, c1, d1);
    out0(0, a0), out0(1, b0), out0(2, c0), out0(3, d0);
    out1(0, a1), out1(1, b1), out1(2, c1), out1(3, d1);
}

void V::Forward16Pair(float* p, float* q) {
    Forward16PairWith(From(p), From(q), To(p), To(q));
}

void V::Inverse16Pair(float* p, float* q) {
    Inverse16PairWith(From(p), From(q), To(p), To(q));
}

// Register k holds the values 4k .. 4k + 3. The fused step at n = 4i runs
// P(64) on registers i, i + 4, i + 8, i + 12 and i + 2, i + 6, i + 10,
// i + 14, then P(32) on i, i + 2, i + 4, i + 6.
template <class In, class Out>
void V::Forward64With(In in, Out out) {
    V v0 = in(0), v1 = in(1), v2 = in(2), v3 = in(3), v4 = in(4), v5 = in(5), v6 = in(6), v7 = in(7);
    V v8 = in(8), v9 = in(9), v10 = in(10), v11 = in(11), v12 = in(12), v13 = in(13), v14 = in(14), v15 = in(15);
    const float *wc = g_packedCos[6], *ws = g_packedSin[6], *hc = g_packedCos[5], *hs = g_packedSin[5];
    ForwardStep(v0, v4, v8, v12, Load(wc), Load(ws));
    ForwardStep(v2, v6, v10, v14, Load(wc + 16), Load(ws + 16));
    ForwardStep(v0, v2, v4, v6, Load(hc), Load(hs));
    ForwardStep(v1, v5, v9, v13, Load(wc + 8), Load(ws + 8));
    ForwardStep(v3, v7, v11, v15, Load(wc + 24), Load(ws + 24));
    ForwardStep(v1, v3, v5, v7, Load(hc + 8), Load(hs + 8));
    F16Pair(v8, v9, v10, v11, v12, v13, v14, v15);
    out(8, v8), out(9, v9), out(10, v10), out(11, v11), out(12, v12), out(13, v13), out(14, v14), out(15, v15);
    F8Pair(v4.v, v5.v, v6.v, v7.v);
    F16(v0, v1, v2, v3);
    out(0, v0), out(1, v1), out(2, v2), out(3, v3), out(4, v4), out(5, v5), out(6, v6), out(7, v7);
}

template <class In, class Out>
void V::Inverse64With(In in, Out out) {
    V v0 = in(0), v1 = in(1), v2 = in(2), v3 = in(3), v4 = in(4), v5 = in(5), v6 = in(6), v7 = in(7);
    U16(v0, v1, v2, v3);
    U8Pair(v4.v, v5.v, v6.v, v7.v);
    V v8 = in(8), v9 = in(9), v10 = in(10), v11 = in(11), v12 = in(12), v13 = in(13), v14 = in(14), v15 = in(15);
    U16Pair(v8, v9, v10, v11, v12, v13, v14, v15);
    const float *wc = g_packedCos[6], *ws = g_packedSin[6], *hc = g_packedCos[5], *hs = g_packedSin[5];
    InverseStep(v0, v2, v4, v6, Load(hc), Load(hs));
    InverseStep(v0, v4, v8, v12, Load(wc), Load(ws));
    InverseStep(v2, v6, v10, v14, Load(wc + 16), Load(ws + 16));
    InverseStep(v1, v3, v5, v7, Load(hc + 8), Load(hs + 8));
    InverseStep(v1, v5, v9, v13, Load(wc + 8), Load(ws + 8));
    InverseStep(v3, v7, v11, v15, Load(wc + 24), Load(ws + 24));
    out(0, v0), out(1, v1), out(2, v2), out(3, v3), out(4, v4), out(5, v5), out(6, v6), out(7, v7);
    out(8, v8), out(9, v9), out(10, v10), out(11, v11), out(12, v12), out(13, v13), out(14, v14), out(15, v15);
}

// P(32): the quarters are two registers each, n = 0..3 in the first of
// them, n = 4..7 in the second; then F(8) twice and F(16).
// Named registers, not an array: the compiler copies an array of vectors
// through the stack in halves, and each whole reload then waits.
template <class In, class Out>
void V::Forward32With(In in, Out out) {
    V v0 = in(0), v1 = in(1), v2 = in(2), v3 = in(3), v4 = in(4), v5 = in(5), v6 = in(6), v7 = in(7);
    const float *wc = g_packedCos[5], *ws = g_packedSin[5];
    ForwardStep(v0, v2, v4, v6, Load(wc), Load(ws));
    ForwardStep(v1, v3, v5, v7, Load(wc + 8), Load(ws + 8));
    F8Pair(v4.v, v5.v, v6.v, v7.v);
    F16(v0, v1, v2, v3);
    out(0, v0), out(1, v1), out(2, v2), out(3, v3), out(4, v4), out(5, v5), out(6, v6), out(7, v7);
}

template <class In, class Out>
void V::Inverse32With(In in, Out out) {
    V v0 = in(0), v1 = in(1), v2 = in(2), v3 = in(3), v4 = in(4), v5 = in(5), v6 = in(6), v7 = in(7);
    U16(v0, v1, v2, v3);
    U8Pair(v4.v, v5.v, v6.v, v7.v);
    const float *wc = g_packedCos[5], *ws = g_packedSin[5];
    InverseStep(v0, v2, v4, v6, Load(wc), Load(ws));
    InverseStep(v1, v3, v5, v7, Load(wc + 8), Load(ws + 8));
    out(0, v0), out(1, v1), out(2, v2), out(3, v3), out(4, v4), out(5, v5), out(6, v6), out(7, v7);
}

void V::Forward64(const float* in, float* out) {
    Forward64With(From(in), To(out));
}
void V::Inverse64(float* x, float* out) {
    Inverse64With(From(x), To(out));
}
void V::Forward32(const float* in, float* out) {
    Forward32With(From(in), To(out));
}
void V::Inverse32(float* x, float* out) {
    Inverse32With(From(x), To(out));
}

// The transforms of 16 to 64 points in natural order, in registers: the
// forward one writes each value of its result straight to its place, the
// inverse one reads its input from theirs, so that neither needs the
// reorder's pass. Each complex value is one 64-bit lane.

// The reorder table of N points as start-up builds it, inverted: the place in
// natural order of each raw value.
template <int N>
constexpr std::array<uint16_t, N> NaturalPlaces() {
    std::array<uint16_t, N> r{};
    r[0] = 0;
    r[1] = 1;
    int t = 1, p = 1;
    for (int m = 2; m < N; m *= 2) {
        // The table of 2m from that of m, as BuildRevBins does it.
        t = 1 - t;
        p = 2 * p - t;
        std::array<uint16_t, N> to{};
        for (int j = 0; j < m; ++j)
            to[j] = to[j + m] = static_cast<uint16_t>(2 * r[j]);
        for (int j = p; j < p + m; ++j)
            ++to[j];
        r = to;
    }
    std::array<uint16_t, N> place{};
    for (int i = 0; i < N; ++i)
        place[r[i]] = static_cast<uint16_t>(i);
    return place;
}

template <int N>
constexpr std::array<uint16_t, N> kNatural = NaturalPlaces<N>();

// Register k of the raw values from O on: its four values scattered to
// their places, or gathered from them (times s).
template <int N, int O = 0>
auto ToNatural(TComplex* data) {
    return [d = reinterpret_cast<double*>(data)](int k, V v) __attribute__((always_inline)) {
        const __m256d x = _mm256_castps_pd(v.v);
        const __m128d lo = _mm256_castpd256_pd128(x), hi = _mm256_extractf128_pd(x, 1);
        _mm_storel_pd(d + kNatural<N>[O + 4 * k], lo);
        _mm_storeh_pd(d + kNatural<N>[O + 4 * k + 1], lo);
        _mm_storel_pd(d + kNatural<N>[O + 4 * k + 2], hi);
        _mm_storeh_pd(d + kNatural<N>[O + 4 * k + 3], hi);
    };
}

template <int N, int O = 0>
auto FromNatural(const TComplex* data, float s) {
    const auto* const d = reinterpret_cast<const double*>(data);
    return [d, scale = _mm256_set1_ps(s)](int k) __attribute__((always_inline)) {
        const __m128d lo =
            _mm_loadh_pd(_mm_load_sd(d + kNatural<N>[O + 4 * k]), d + kNatural<N>[O + 4 * k + 1]);
        const __m128d hi =
            _mm_loadh_pd(_mm_load_sd(d + kNatural<N>[O + 4 * k + 2]), d + kNatural<N>[O + 4 * k + 3]);
        return V{_mm256_mul_ps(_mm256_castpd_ps(_mm256_set_m128d(hi, lo)), scale)};
    };
}

template <int N>
void ForwardNatural(TComplex* x) {
    const auto in = V::From(reinterpret_cast<const float*>(x));
    const auto out = ToNatural<N>(x);
    if constexpr (N == 64) {
        V::Forward64With(in, out);
    } else if constexpr (N == 32) {
        V::Forward32With(in, out);
    } else {
        static_assert(N == 16);
        V a = in(0), b = in(1), c = in(2), d = in(3);
        V::F16(a, b, c, d);
        out(0, a), out(1, b), out(2, c), out(3, d);
    }
}

template <int N>
void InverseNatural(TComplex* x, float s) {
    const auto in = FromNatural<N>(x, s);
    const auto out = V::To(reinterpret_cast<float*>(x));
    if constexpr (N == 64) {
        V::Inverse64With(in, out);
    } else if constexpr (N == 32) {
        V::Inverse32With(in, out);
    } else {
        static_assert(N == 16);
        V a = in(0), b = in(1), c = in(2), d = in(3);
        V::U16(a, b, c, d);
        out(0, a), out(1, b), out(2, c), out(3, d);
    }
}

// The transforms of 128 to 512 points in natural order through the work
// buffer: the first forward pass moves the values to it, and each leaf
// writes its values straight to their places in data (the raw positions,
// and so the places, are known when the code is built); the inverse leaves
// read theirs from data, and the last pass returns the result. Neither runs
// the reorder's pass. The part of L points at raw offset O of the N-point
// transform, as PackedForwardFrom and PackedInverseTo split it.
template <int N, int O, int L>
void ForwardPartToNatural(TComplex* x, TComplex* data);
template <int N, int O, int L>
void InversePartFromNatural(const TComplex* data, float s, TComplex* x);

// The transforms that follow the pass of the part: the two quarters, the
// half's two quarters (two 16-point leaves as one), the half's half.
template <int N, int O, int L>
void ForwardChildrenToNatural(TComplex* x, TComplex* data) {
    ForwardPartToNatural<N, O + L / 2, L / 4>(x, data);
    ForwardPartToNatural<N, O + 3 * L / 4, L / 4>(x, data);
    if constexpr (L == 128) {
        const float* const f = reinterpret_cast<const float*>(x + O);
        V::Forward16PairWith(V::From(f + 64), V::From(f + 96), ToNatural<N, O + 32>(data),
                             ToNatural<N, O + 48>(data));
    } else {
        ForwardPartToNatural<N, O + L / 4, L / 8>(x, data);
        ForwardPartToNatural<N, O + 3 * L / 8, L / 8>(x, data);
    }
    ForwardPartToNatural<N, O, L / 4>(x, data);
}

template <int N, int O, int L>
void InverseChildrenFromNatural(const TComplex* data, float s, TComplex* x) {
    InversePartFromNatural<N, O, L / 4>(data, s, x);
    if constexpr (L == 128) {
        float* const f = reinterpret_cast<float*>(x + O);
        V::Inverse16PairWith(FromNatural<N, O + 32>(data, s), FromNatural<N, O + 48>(data, s), V::To(f + 64),
                             V::To(f + 96));
    } else {
        InversePartFromNatural<N, O + L / 4, L / 8>(data, s, x);
        InversePartFromNatural<N, O + 3 * L / 8, L / 8>(data, s, x);
    }
    InversePartFromNatural<N, O + L / 2, L / 4>(data, s, x);
    InversePartFromNatural<N, O + 3 * L / 4, L / 4>(data, s, x);
}

template <int N, int O, int L>
void ForwardPartToNatural(TComplex* x, TComplex* data) {
    const float* const f = reinterpret_cast<const float*>(x + O);
    if constexpr (L == 64) {
        V::Forward64With(V::From(f), ToNatural<N, O>(data));
    } else if constexpr (L == 32) {
        V::Forward32With(V::From(f), ToNatural<N, O>(data));
    } else {
        FusedPasses<L, false>(x + O, x + O);
        ForwardChildrenToNatural<N, O, L>(x, data);
    }
}

template <int N, int O, int L>
void InversePartFromNatural(const TComplex* data, float s, TComplex* x) {
    float* const f = reinterpret_cast<float*>(x + O);
    if constexpr (L == 64) {
        V::Inverse64With(FromNatural<N, O>(data, s), V::To(f));
    } else if constexpr (L == 32) {
        V::Inverse32With(FromNatural<N, O>(data, s), V::To(f));
    } else {
        InverseChildrenFromNatural<N, O, L>(data, s, x);
        FusedPasses<L, true>(x + O, x + O);
    }
}

// F(N) of data, left there in natural order, through the work buffer
// (Padded: see ForwardPadded).
template <int N, bool Padded = false>
void ForwardNaturalVia(TComplex* data, TComplex* work) {
    FusedPasses<N, false, Padded>(data, work);
    ForwardChildrenToNatural<N, 0, N>(work, data);
}

// U(N) of data in natural order times s, left in data, through the work
// buffer.
template <int N>
void InverseNaturalVia(TComplex* data, TComplex* work, float s) {
    InverseChildrenFromNatural<N, 0, N>(data, s, work);
    FusedPasses<N, true>(work, data);
}

#include "analysis/PHVUMeter6_KernelsReorder.inl"

// The reorder by blocks in 32-byte moves, each complex value one 64-bit lane:
// four blocks in, four runs of natural order out, one 4 x 4 transpose.
struct Blocks32 {
    static void Transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
        const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
        const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
        a = _mm256_permute2f128_pd(t0, t2, 0x20);
        b = _mm256_permute2f128_pd(t1, t3, 0x20);
        c = _mm256_permute2f128_pd(t0, t2, 0x31);
        d = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    static __m256d At(const TComplex* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
    static void Put(TComplex* p, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }

    static void Sort4(const TComplex* raw, const uint16_t* quarter, TComplex* o0, TComplex* o1, TComplex* o2,
                      TComplex* o3) {
        __m256d a = At(BlockAt(raw, quarter[0])), b = At(BlockAt(raw, quarter[1]));
        __m256d c = At(BlockAt(raw, quarter[2])), d = At(BlockAt(raw, quarter[3]));
        Transpose(a, b, c, d);
        Put(o0, a), Put(o1, b), Put(o2, c), Put(o3, d);
    }
    static void Unsort4(TComplex* raw, const uint16_t* quarter, const TComplex* i0, const TComplex* i1,
                        const TComplex* i2, const TComplex* i3, float s) {
        const __m256 scale = _mm256_set1_ps(s);
        const auto scaled = [scale](const TComplex* p) {
            return _mm256_castps_pd(_mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(p)), scale));
        };
        __m256d a = scaled(i0), b = scaled(i1), c = scaled(i2), d = scaled(i3);
        Transpose(a, b, c, d);
        Put(BlockAt(raw, quarter[0]), a), Put(BlockAt(raw, quarter[1]), b);
        Put(BlockAt(raw, quarter[2]), c), Put(BlockAt(raw, quarter[3]), d);
    }
};

}  // namespace

namespace pixhaul::fft_detail {

KernelSet AVX2Kernels() {
    // The SSE2 set's 2-, 4- and 8-point kernels, as the 3DNow! extensions set
    // took the 3DNow! set's 2-point ones: whole transforms of one to four
    // 128-bit values run faster without the 256-bit forms (measured).
    KernelSet set = PackedKernels();
    const KernelSet small = SSE2Kernels();
    for (int k = 0; k < 3; ++k) {
        set.forward[k] = small.forward[k];
        set.inverse[k] = small.inverse[k];
        set.forwardOut[k] = small.forwardOut[k];
        set.inverseOut[k] = small.inverseOut[k];
    }
    set.sort = SortBlocks<Blocks32>;
    set.unsort = UnsortBlocks<Blocks32>;
    set.forwardNatural[3] = ForwardNatural<16>;
    set.forwardNatural[4] = ForwardNatural<32>;
    set.forwardNatural[5] = ForwardNatural<64>;
    set.inverseNatural[3] = InverseNatural<16>;
    set.inverseNatural[4] = InverseNatural<32>;
    set.inverseNatural[5] = InverseNatural<64>;
    set.forwardNaturalVia[6] = ForwardNaturalVia<128>;
    set.forwardNaturalVia[7] = ForwardNaturalVia<256>;
    set.forwardNaturalVia[8] = ForwardNaturalVia<512>;
    set.inverseNaturalVia[6] = InverseNaturalVia<128>;
    set.inverseNaturalVia[7] = InverseNaturalVia<256>;
    set.inverseNaturalVia[8] = InverseNaturalVia<512>;
    set.forwardPaddedNaturalVia[6] = ForwardNaturalVia<128, true>;
    set.forwardPaddedNaturalVia[7] = ForwardNaturalVia<256, true>;
    set.forwardPaddedNaturalVia[8] = ForwardNaturalVia<512, true>;
    return set;
}

}  // namespace pixhaul::fft_detail
