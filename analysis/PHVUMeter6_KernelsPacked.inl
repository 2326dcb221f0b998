// The packed kernels as templates over a vector of floats V holding
// V::kComplex complex values: the passes work on V::kComplex values of n at
// once with the packed twiddle copies; transforms too small for a whole
// vector per quarter run the plain kernels. Included inside an unnamed
// namespace after the plain kernels and the definition of V, by each
// packed set's source. Includes nothing itself.

using pixhaul::fft_detail::g_packedCos;
using pixhaul::fft_detail::g_packedSin;

// The smallest transform whose quarter fills a vector: from there on the
// packed passes run.
constexpr int kPackedFrom = 4 * V::kComplex;

// One forward butterfly of P(N) on four vectors in registers.
inline void ForwardStep(V& a, V& b, V& c, V& d, V cw, V sw) {
    const V t = a - c;
    const V su = V::SwapPairs(b - d);
    a = a + c;
    b = b + d;
    c = V::MulTwiddle(V::PlusI(t, su), cw, sw);
    d = V::MulConjTwiddle(V::MinusI(t, su), cw, sw);
}

// One inverse butterfly of Q(N) on four vectors in registers.
inline void InverseStep(V& a, V& b, V& c, V& d, V cw, V sw) {
    const V p = V::MulConjTwiddle(c, cw, sw);
    const V r = V::MulTwiddle(d, cw, sw);
    const V s = p + r;
    const V se = V::SwapPairs(p - r);
    c = a - s;
    a = a + s;
    d = V::PlusI(b, se);
    b = V::MinusI(b, se);
}

// A single pass, for the sizes below the fused ones, from the values at in
// to out (the same place or a distinct one).
template <int N, bool Inverse>
inline void PackedPass(const TComplex* in, TComplex* out) {
    constexpr int q = N / 4;
    const float* f = reinterpret_cast<const float*>(in);
    float* o = reinterpret_cast<float*>(out);
    const float *wc = g_packedCos[Log2(N)], *ws = g_packedSin[Log2(N)];
    const auto step = Inverse ? InverseStep : ForwardStep;
    for (int n = 0; n < q; n += V::kComplex) {
        V a = V::Load(f + 2 * n), b = V::Load(f + 2 * (n + q));
        V c = V::Load(f + 2 * (n + 2 * q)), d = V::Load(f + 2 * (n + 3 * q));
        step(a, b, c, d, V::Load(wc + 2 * n), V::Load(ws + 2 * n));
        V::Store(o + 2 * n, a);
        V::Store(o + 2 * (n + q), b);
        V::Store(o + 2 * (n + 2 * q), c);
        V::Store(o + 2 * (n + 3 * q), d);
    }
}

// Two passes fused: forward, P(N) and then P(N/2) on the first half; inverse,
// Q(N/2) on the first half and then Q(N). Each step runs the pass of N at n
// and n + N/8 and the pass of N/2 at n on the four first-half values while
// they are in registers, so that half the loads and stores of two passes go.
// The sums and products are those of the two passes one after the other.
// Padded (forward only): the values from N/2 + 4 on are zeros, not read;
// those before are.
template <int N, bool Inverse, bool Padded = false>
inline void FusedPasses(const TComplex* in, TComplex* out) {
    static_assert(!Padded || !Inverse);
    constexpr int q = N / 4, h = N / 8;
    const float* f = reinterpret_cast<const float*>(in);
    float* o = reinterpret_cast<float*>(out);
    const float *wc = g_packedCos[Log2(N)], *ws = g_packedSin[Log2(N)];
    const float *hc = g_packedCos[Log2(N) - 1], *hs = g_packedSin[Log2(N) - 1];
    const auto step = Inverse ? InverseStep : ForwardStep;
    const bool down = StepDown(in, out);
    const int last = h - V::kComplex, stride = down ? -V::kComplex : V::kComplex;
    for (int n = down ? last : 0, i = 0; i <= last; n += stride, i += V::kComplex) {
        V a0 = V::Load(f + 2 * n), a1 = V::Load(f + 2 * (n + h));
        V b0 = V::Load(f + 2 * (n + q)), b1 = V::Load(f + 2 * (n + q + h));
        V c0, c1, d0, d1;
        if constexpr (Padded) {
            c0 = n < 4 ? V::Load(f + 2 * (n + 2 * q)) : V::Zero();
            c1 = d0 = d1 = V::Zero();
        } else {
            c0 = V::Load(f + 2 * (n + 2 * q)), c1 = V::Load(f + 2 * (n + 2 * q + h));
            d0 = V::Load(f + 2 * (n + 3 * q)), d1 = V::Load(f + 2 * (n + 3 * q + h));
        }
        if constexpr (Inverse) step(a0, a1, b0, b1, V::Load(hc + 2 * n), V::Load(hs + 2 * n));
        step(a0, b0, c0, d0, V::Load(wc + 2 * n), V::Load(ws + 2 * n));
        step(a1, b1, c1, d1, V::Load(wc + 2 * (n + h)), V::Load(ws + 2 * (n + h)));
        if constexpr (!Inverse) step(a0, a1, b0, b1, V::Load(hc + 2 * n), V::Load(hs + 2 * n));
        V::Store(o + 2 * n, a0);
        V::Store(o + 2 * (n + h), a1);
        V::Store(o + 2 * (n + q), b0);
        V::Store(o + 2 * (n + q + h), b1);
        V::Store(o + 2 * (n + 2 * q), c0);
        V::Store(o + 2 * (n + 2 * q + h), c1);
        V::Store(o + 2 * (n + 3 * q), d0);
        V::Store(o + 2 * (n + 3 * q + h), d1);
    }
}

// From this size on the half transform is itself a pass and three smaller
// transforms (not a leaf), and its eighth fills a vector: the two passes fuse.
constexpr int kFusedFrom = V::kLeaf16 ? 64 : 2 * kPackedFrom;
static_assert(kFusedFrom / 8 >= V::kComplex);

// From this size on an out-of-place transform runs its pass in place and
// moves the values in its smaller transforms: the pass's eight values a step
// lie 4 KiB apart or more, each step's reads and writes in one set of the
// first-level cache, and with a work buffer at nearly the same address bits
// the reads and writes together overflow it (measured: out of place 1.3 to
// 1.6 times the pass in place at 4096 points).
constexpr int kMoveFrom = 2048;

// n values from in to out, for the leaves, which work in place.
template <int N>
inline void CopyValues(const TComplex* in, TComplex* out) {
    for (int i = 0; i < N; ++i)
        out[i] = in[i];
}

template <int N, bool Padded = false>
inline void PackedForwardFrom(TComplex* in, TComplex* x);
template <int N>
inline void PackedInverseTo(TComplex* x, TComplex* out);

// F(M) and U(M) in place at p and at q: two 8- or 16-point leaves run as one.
template <int M>
inline void ForwardTwo(TComplex* p, TComplex* q) {
    if constexpr (M == 8 && V::kLeaf16) {
        V::Forward8Pair(reinterpret_cast<float*>(p), reinterpret_cast<float*>(q));
    } else if constexpr (M == 16 && V::kLeaf16) {
        V::Forward16Pair(reinterpret_cast<float*>(p), reinterpret_cast<float*>(q));
    } else {
        PackedForwardFrom<M>(p, p);
        PackedForwardFrom<M>(q, q);
    }
}

template <int M>
inline void InverseTwo(TComplex* p, TComplex* q) {
    if constexpr (M == 8 && V::kLeaf16) {
        V::Inverse8Pair(reinterpret_cast<float*>(p), reinterpret_cast<float*>(q));
    } else if constexpr (M == 16 && V::kLeaf16) {
        V::Inverse16Pair(reinterpret_cast<float*>(p), reinterpret_cast<float*>(q));
    } else {
        PackedInverseTo<M>(p, p);
        PackedInverseTo<M>(q, q);
    }
}

// F(N) of the values at in, left at x: the first pass below kMoveFrom reads
// in, all else runs in place, on in before it and on x after it (in's values
// are lost). With in = x the transform in place. Padded: the values from N/2
// + 4 on are zeros and not read (from kFusedFrom points on).
template <int N, bool Padded>
inline void PackedForwardFrom(TComplex* in, TComplex* x) {
    static_assert(!Padded || N >= kFusedFrom);
    if constexpr (N <= 16 && (V::kLeaf16 || N < kPackedFrom)) {
        if (in != x) CopyValues<N>(in, x);
        if constexpr (N == 16 && V::kLeaf16)
            V::Forward16(x);
        else if constexpr (N == 8 && V::kLeaf16)
            V::Forward8(reinterpret_cast<float*>(x));
        else if constexpr (N == 4 && V::kLeaf16)
            V::Forward4(reinterpret_cast<float*>(x));
        else
            PlainForward<N>(x);
    } else if constexpr (N == 32 && V::kLeaf16) {
        V::Forward32(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(x));
    } else if constexpr (N == 64 && V::kLeaf16) {
        V::Forward64(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(x));
    } else if constexpr (N >= kMoveFrom) {
        // The large passes in place on in (its values are not needed after
        // this), the move in the first pass below kMoveFrom.
        FusedPasses<N, false, Padded>(in, in);
        PackedForwardFrom<N / 4>(in + N / 2, x + N / 2);
        PackedForwardFrom<N / 4>(in + 3 * N / 4, x + 3 * N / 4);
        PackedForwardFrom<N / 8>(in + N / 4, x + N / 4);
        PackedForwardFrom<N / 8>(in + 3 * N / 8, x + 3 * N / 8);
        PackedForwardFrom<N / 4>(in, x);
    } else if constexpr (N >= kFusedFrom) {
        // F(N/2) unfolded: its pass ran fused with this one.
        FusedPasses<N, false, Padded>(in, x);
        ForwardTwo<N / 4>(x + N / 2, x + 3 * N / 4);
        ForwardTwo<N / 8>(x + N / 4, x + 3 * N / 8);
        PackedForwardFrom<N / 4>(x, x);
    } else {
        PackedPass<N, false>(in, x);
        ForwardTwo<N / 4>(x + N / 2, x + 3 * N / 4);
        PackedForwardFrom<N / 2>(x, x);
    }
}

// U(N) of the values at x, left at out: all but the last pass runs in place
// on x, the last writes out. With out = x the transform in place.
template <int N>
inline void PackedInverseTo(TComplex* x, TComplex* out) {
    if constexpr (N <= 16 && (V::kLeaf16 || N < kPackedFrom)) {
        if constexpr (N == 16 && V::kLeaf16)
            V::Inverse16(x);
        else if constexpr (N == 8 && V::kLeaf16)
            V::Inverse8(reinterpret_cast<float*>(x));
        else if constexpr (N == 4 && V::kLeaf16)
            V::Inverse4(reinterpret_cast<float*>(x));
        else
            PlainInverse<N>(x);
        if (out != x) CopyValues<N>(x, out);
    } else if constexpr (N == 32 && V::kLeaf16) {
        V::Inverse32(reinterpret_cast<float*>(x), reinterpret_cast<float*>(out));
    } else if constexpr (N == 64 && V::kLeaf16) {
        V::Inverse64(reinterpret_cast<float*>(x), reinterpret_cast<float*>(out));
    } else if constexpr (N >= kMoveFrom) {
        // The move in the last pass below kMoveFrom, the large passes in
        // place on out.
        PackedInverseTo<N / 4>(x, out);
        PackedInverseTo<N / 8>(x + N / 4, out + N / 4);
        PackedInverseTo<N / 8>(x + 3 * N / 8, out + 3 * N / 8);
        PackedInverseTo<N / 4>(x + N / 2, out + N / 2);
        PackedInverseTo<N / 4>(x + 3 * N / 4, out + 3 * N / 4);
        FusedPasses<N, true>(out, out);
    } else if constexpr (N >= kFusedFrom) {
        PackedInverseTo<N / 4>(x, x);
        InverseTwo<N / 8>(x + N / 4, x + 3 * N / 8);
        InverseTwo<N / 4>(x + N / 2, x + 3 * N / 4);
        FusedPasses<N, true>(x, out);
    } else {
        PackedInverseTo<N / 2>(x, x);
        InverseTwo<N / 4>(x + N / 2, x + 3 * N / 4);
        PackedPass<N, true>(x, out);
    }
}

template <int N>
void PackedForward(TComplex* x) {
    PackedForwardFrom<N>(x, x);
}

template <int N>
void PackedInverse(TComplex* x) {
    PackedInverseTo<N>(x, x);
}

pixhaul::fft_detail::KernelSet PackedKernels() {
    pixhaul::fft_detail::KernelSet set{
        {PackedForward<2>, PackedForward<4>, PackedForward<8>, PackedForward<16>, PackedForward<32>,
         PackedForward<64>, PackedForward<128>, PackedForward<256>, PackedForward<512>, PackedForward<1024>,
         PackedForward<2048>, PackedForward<4096>, PackedForward<8192>},
        {PackedInverse<2>, PackedInverse<4>, PackedInverse<8>, PackedInverse<16>, PackedInverse<32>,
         PackedInverse<64>, PackedInverse<128>, PackedInverse<256>, PackedInverse<512>, PackedInverse<1024>,
         PackedInverse<2048>, PackedInverse<4096>, PackedInverse<8192>},
        {PackedForwardFrom<2>, PackedForwardFrom<4>, PackedForwardFrom<8>, PackedForwardFrom<16>,
         PackedForwardFrom<32>, PackedForwardFrom<64>, PackedForwardFrom<128>, PackedForwardFrom<256>,
         PackedForwardFrom<512>, PackedForwardFrom<1024>, PackedForwardFrom<2048>, PackedForwardFrom<4096>,
         PackedForwardFrom<8192>},
        {PackedInverseTo<2>, PackedInverseTo<4>, PackedInverseTo<8>, PackedInverseTo<16>, PackedInverseTo<32>,
         PackedInverseTo<64>, PackedInverseTo<128>, PackedInverseTo<256>, PackedInverseTo<512>,
         PackedInverseTo<1024>, PackedInverseTo<2048>, PackedInverseTo<4096>, PackedInverseTo<8192>},
    };
    set.forwardPaddedOut[6] = PackedForwardFrom<128, true>;
    set.forwardPaddedOut[7] = PackedForwardFrom<256, true>;
    set.forwardPaddedOut[8] = PackedForwardFrom<512, true>;
    set.forwardPaddedOut[9] = PackedForwardFrom<1024, true>;
    set.forwardPaddedOut[10] = PackedForwardFrom<2048, true>;
    set.forwardPaddedOut[11] = PackedForwardFrom<4096, true>;
    set.forwardPaddedOut[12] = PackedForwardFrom<8192, true>;
    return set;
}
