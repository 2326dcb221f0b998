// The plain kernels as templates over the point count: the unrolled 2- to
// 16-point kernels and the scalar passes. Included inside an unnamed
// namespace by each kernel-set source, so that every set compiles its own
// copy with its own instruction set and no copy is shared between them.
// Includes nothing itself.

using pixhaul::TComplex;
using pixhaul::fft_detail::g_twiddles;
using pixhaul::fft_detail::kCosPi8;
using pixhaul::fft_detail::kSinPi8;
using pixhaul::fft_detail::kSqrtHalf;
using pixhaul::fft_detail::Twiddle;

constexpr int Log2(int n) {
    return n <= 1 ? 0 : 1 + Log2(n / 2);
}

// The twiddle of n for N points, by the plain lookup: n = 0 is 1, up to 512
// points entry n of N's table, from 1024 on the eighth-turn table with the
// symmetry cos/sin exchange. The 8- and 16-point kernels use the constants.
template <int N>
inline Twiddle TwiddleOf(int n) {
    if constexpr (N == 8) {
        return Twiddle{kSqrtHalf, kSqrtHalf};
    } else if constexpr (N == 16) {
        constexpr Twiddle w[4] = {{1.0f, 0.0f}, {kCosPi8, kSinPi8}, {kSqrtHalf, kSqrtHalf}, {kSinPi8, kCosPi8}};
        return w[n];
    } else if constexpr (N <= 512) {
        return g_twiddles[Log2(N)][n];
    } else {
        if (n == N / 8) return Twiddle{kSqrtHalf, kSqrtHalf};
        if (n < N / 8) return g_twiddles[Log2(N)][n];
        const Twiddle t = g_twiddles[Log2(N)][N / 4 - n];
        return Twiddle{t.s, t.c};
    }
}

// One step of the forward pass P(N) at n with twiddle w (n = 0: no
// multiply), reading the values at i0..i3 and leaving them at x0..x3.
template <bool Unit>
inline void ForwardButterfly(const TComplex* i0, const TComplex* i1, const TComplex* i2, const TComplex* i3,
                             TComplex* x0, TComplex* x1, TComplex* x2, TComplex* x3, Twiddle w) {
    const TComplex a = *i0, b = *i1, c = *i2, d = *i3;
    *x0 = TComplex{a.re + c.re, a.im + c.im};
    *x1 = TComplex{b.re + d.re, b.im + d.im};
    const float tr = a.re - c.re, ti = a.im - c.im;
    const float ur = b.re - d.re, ui = b.im - d.im;
    // (t + iu) * w and (t - iu) * conj(w)
    const float pr = tr - ui, pi = ti + ur;
    const float mr = tr + ui, mi = ti - ur;
    if constexpr (Unit) {
        *x2 = TComplex{pr, pi};
        *x3 = TComplex{mr, mi};
    } else {
        *x2 = TComplex{pr * w.c - pi * w.s, pr * w.s + pi * w.c};
        *x3 = TComplex{mr * w.c + mi * w.s, mi * w.c - mr * w.s};
    }
}

// The step in place.
template <bool Unit>
inline void ForwardButterfly(TComplex* x0, TComplex* x1, TComplex* x2, TComplex* x3, Twiddle w) {
    ForwardButterfly<Unit>(x0, x1, x2, x3, x0, x1, x2, x3, w);
}

// One step of the inverse pass Q(N), from i0..i3 to x0..x3.
template <bool Unit>
inline void InverseButterfly(const TComplex* i0, const TComplex* i1, const TComplex* i2, const TComplex* i3,
                             TComplex* x0, TComplex* x1, TComplex* x2, TComplex* x3, Twiddle w) {
    const TComplex a = *i0, b = *i1;
    TComplex p = *i2, q = *i3;
    if constexpr (!Unit) {
        // p * conj(w), q * w
        p = TComplex{p.re * w.c + p.im * w.s, p.im * w.c - p.re * w.s};
        q = TComplex{q.re * w.c - q.im * w.s, q.re * w.s + q.im * w.c};
    }
    const float sr = p.re + q.re, si = p.im + q.im;
    const float dr = p.re - q.re, di = p.im - q.im;
    *x0 = TComplex{a.re + sr, a.im + si};
    *x2 = TComplex{a.re - sr, a.im - si};
    *x1 = TComplex{b.re + di, b.im - dr};
    *x3 = TComplex{b.re - di, b.im + dr};
}

template <bool Unit>
inline void InverseButterfly(TComplex* x0, TComplex* x1, TComplex* x2, TComplex* x3, Twiddle w) {
    InverseButterfly<Unit>(x0, x1, x2, x3, x0, x1, x2, x3, w);
}

// A pass: n = 0 without a multiply, then the twiddle ranges of the lookup
// each in a loop of its own, so that no step tests which range it is in.
template <int N, class Butterfly>
inline void PlainPass(TComplex* x, Butterfly butterfly) {
    constexpr int q = N / 4;
    const auto step = [&](int n, Twiddle w) { butterfly(x + n, x + n + q, x + n + 2 * q, x + n + 3 * q, w); };
    if constexpr (N <= 512) {
        for (int n = 1; n < q; ++n)
            step(n, TwiddleOf<N>(n));
    } else {
        const Twiddle* table = g_twiddles[Log2(N)];
        for (int n = 1; n < N / 8; ++n)
            step(n, table[n]);
        step(N / 8, Twiddle{kSqrtHalf, kSqrtHalf});
        for (int n = N / 8 + 1; n < q; ++n)
            step(n, Twiddle{table[q - n].s, table[q - n].c});
    }
}

template <int N>
inline void PlainForwardPass(TComplex* x) {
    constexpr int q = N / 4;
    ForwardButterfly<true>(x, x + q, x + 2 * q, x + 3 * q, Twiddle{1.0f, 0.0f});
    PlainPass<N>(x, [](auto... p) { ForwardButterfly<false>(p...); });
}

template <int N>
inline void PlainInversePass(TComplex* x) {
    constexpr int q = N / 4;
    InverseButterfly<true>(x, x + q, x + 2 * q, x + 3 * q, Twiddle{1.0f, 0.0f});
    PlainPass<N>(x, [](auto... p) { InverseButterfly<false>(p...); });
}

// The step at n of a pass over quarters, from in to out.
template <bool Inverse, bool Unit>
inline void PlainButterfly(const TComplex* in, TComplex* out, int n, int quarter, Twiddle w) {
    const TComplex* const i = in + n;
    TComplex* const o = out + n;
    if constexpr (Inverse)
        InverseButterfly<Unit>(i, i + quarter, i + 2 * quarter, i + 3 * quarter, o, o + quarter, o + 2 * quarter,
                               o + 3 * quarter, w);
    else
        ForwardButterfly<Unit>(i, i + quarter, i + 2 * quarter, i + 3 * quarter, o, o + quarter, o + 2 * quarter,
                               o + 3 * quarter, w);
}

// Two passes fused, as in the packed sets: forward, P(N) at n and n + N/8 and
// then P(N/2) at n; inverse, Q(N/2) at n and then Q(N) at n and n + N/8. The
// eight values of a step stay in registers between the passes. The forward
// step reads in and leaves its values at x, the inverse one reads x and
// leaves them at out (the same place or a distinct one).
template <int N, bool Inverse, bool First>
inline void PlainFusedStep(const TComplex* in, TComplex* x, TComplex* out, int n) {
    constexpr int q = N / 4, h = N / 8;
    if constexpr (Inverse) {
        PlainButterfly<true, First>(x, x, n, h, TwiddleOf<N / 2>(n));
        PlainButterfly<true, First>(x, out, n, q, TwiddleOf<N>(n));
        PlainButterfly<true, false>(x, out, n + h, q, TwiddleOf<N>(n + h));
    } else {
        PlainButterfly<false, First>(in, x, n, q, TwiddleOf<N>(n));
        PlainButterfly<false, false>(in, x, n + h, q, TwiddleOf<N>(n + h));
        PlainButterfly<false, First>(x, x, n, h, TwiddleOf<N / 2>(n));
    }
}

// Whether a pass from in to out should step down from its last step: when
// out lies a little above in, modulo 4 KiB, a step that reads after the last
// step's writes reads at the low address bits just written, and the
// processor holds each such load back as if it read the stored value (at
// 4096 points this doubled the pass). Stepping down, every read lies below
// the writes before it. In place (the same bits) the steps go up.
inline bool StepDown(const void* in, const void* out) {
    const auto d = (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) & 4095u;
    return d != 0 && d <= 2048;
}

template <int N, bool Inverse>
inline void PlainFusedPasses(const TComplex* in, TComplex* x, TComplex* out) {
    // Stepping down, the steps after the first go from the last one.
    const bool down = StepDown(Inverse ? x : in, Inverse ? out : x);
    PlainFusedStep<N, Inverse, true>(in, x, out, 0);
    for (int i = 1; i < N / 8; ++i)
        PlainFusedStep<N, Inverse, false>(in, x, out, down ? N / 8 - i : i);
}

// From this size on the half transform is a pass and three smaller ones.
constexpr int kPlainFusedFrom = 16;

// F(N): the pass, the two quarter transforms, the half transform.
template <int N>
inline void PlainForward(TComplex* x) {
    if constexpr (N == 2) {
        const TComplex a = x[0], b = x[1];
        x[0] = TComplex{a.re + b.re, a.im + b.im};
        x[1] = TComplex{a.re - b.re, a.im - b.im};
    } else if constexpr (N == 4) {
        PlainForwardPass<4>(x);
        PlainForward<2>(x);
    } else if constexpr (N >= kPlainFusedFrom) {
        // F(N/2) unfolded: its pass ran fused with this one.
        PlainFusedPasses<N, false>(x, x, x);
        PlainForward<N / 4>(x + N / 2);
        PlainForward<N / 4>(x + 3 * N / 4);
        PlainForward<N / 8>(x + N / 4);
        PlainForward<N / 8>(x + 3 * N / 8);
        PlainForward<N / 4>(x);
    } else {
        PlainForwardPass<N>(x);
        PlainForward<N / 4>(x + N / 2);
        PlainForward<N / 4>(x + 3 * N / 4);
        PlainForward<N / 2>(x);
    }
}

// U(N): the half transform, the two quarter transforms, the pass.
template <int N>
inline void PlainInverse(TComplex* x) {
    if constexpr (N == 2) {
        PlainForward<2>(x);
    } else if constexpr (N == 4) {
        PlainForward<2>(x);
        PlainInversePass<4>(x);
    } else if constexpr (N >= kPlainFusedFrom) {
        PlainInverse<N / 4>(x);
        PlainInverse<N / 8>(x + N / 4);
        PlainInverse<N / 8>(x + 3 * N / 8);
        PlainInverse<N / 4>(x + N / 2);
        PlainInverse<N / 4>(x + 3 * N / 4);
        PlainFusedPasses<N, true>(x, x, x);
    } else {
        PlainInverse<N / 2>(x);
        PlainInverse<N / 4>(x + N / 2);
        PlainInverse<N / 4>(x + 3 * N / 4);
        PlainInversePass<N>(x);
    }
}

// The out-of-place forms of the plain kernels: from 16 points on the first
// (forward) or last (inverse) fused passes make the move, below a copy; from
// kMovePlainFrom on the passes run in place and the smaller transforms make
// it, as in the packed sets (the steps' eight values lie 4 KiB apart and
// more, and the reads and writes of a step overflow their cache set when the
// work buffer lies at nearly the same address bits).
constexpr int kMovePlainFrom = 2048;

template <int N>
void PlainForwardOut(TComplex* in, TComplex* x) {
    if constexpr (N >= kMovePlainFrom) {
        PlainFusedPasses<N, false>(in, in, in);
        PlainForwardOut<N / 4>(in + N / 2, x + N / 2);
        PlainForwardOut<N / 4>(in + 3 * N / 4, x + 3 * N / 4);
        PlainForwardOut<N / 8>(in + N / 4, x + N / 4);
        PlainForwardOut<N / 8>(in + 3 * N / 8, x + 3 * N / 8);
        PlainForwardOut<N / 4>(in, x);
    } else if constexpr (N >= kPlainFusedFrom) {
        PlainFusedPasses<N, false>(in, x, x);
        PlainForward<N / 4>(x + N / 2);
        PlainForward<N / 4>(x + 3 * N / 4);
        PlainForward<N / 8>(x + N / 4);
        PlainForward<N / 8>(x + 3 * N / 8);
        PlainForward<N / 4>(x);
    } else {
        for (int i = 0; i < N; ++i)
            x[i] = in[i];
        PlainForward<N>(x);
    }
}

template <int N>
void PlainInverseOut(TComplex* x, TComplex* out) {
    if constexpr (N >= kMovePlainFrom) {
        PlainInverseOut<N / 4>(x, out);
        PlainInverseOut<N / 8>(x + N / 4, out + N / 4);
        PlainInverseOut<N / 8>(x + 3 * N / 8, out + 3 * N / 8);
        PlainInverseOut<N / 4>(x + N / 2, out + N / 2);
        PlainInverseOut<N / 4>(x + 3 * N / 4, out + 3 * N / 4);
        PlainFusedPasses<N, true>(out, out, out);
    } else if constexpr (N >= kPlainFusedFrom) {
        PlainInverse<N / 4>(x);
        PlainInverse<N / 8>(x + N / 4);
        PlainInverse<N / 8>(x + 3 * N / 8);
        PlainInverse<N / 4>(x + N / 2);
        PlainInverse<N / 4>(x + 3 * N / 4);
        PlainFusedPasses<N, true>(x, x, out);
    } else {
        PlainInverse<N>(x);
        for (int i = 0; i < N; ++i)
            out[i] = x[i];
    }
}
