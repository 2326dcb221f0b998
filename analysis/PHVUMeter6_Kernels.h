// Inside the FFT engine: the twiddle tables start-up builds and the kernel
// sets that fill the kernel table. Not for users of the unit.
//
// Thread contract: the tables are written once by start-up, before any
// kernel runs, and only read afterwards.
#pragma once

#include "graph/PHAudioEffects6.h"

namespace pixhaul::fft_detail {

// log2 of the sizes: 1 (2 points) .. 13 (8192 points).
inline constexpr int kMinLog = 1;
inline constexpr int kMaxLog = 13;
inline constexpr int kSizes = kMaxLog - kMinLog + 1;

struct Twiddle {
    float c, s;  // cos, sin of 2 pi i / n
};

// The tables of n = 32 .. 8192 (by log2 n), entry i = 1..m (entry 0 unused):
// m = n/4 - 1 up to 512 points, n/8 - 1 from 1024 on.
extern const Twiddle* g_twiddles[kMaxLog + 1];

// The packed sets' copies: for each n from 8 on, the twiddle of every
// n = 0 .. n/4 - 1 (the plain lookup unfolded), cosines and sines each
// doubled so that one pair of floats multiplies one complex value.
extern const float* g_packedCos[kMaxLog + 1];
extern const float* g_packedSin[kMaxLog + 1];

using Kernel = void (*)(TComplex* x);
// The same transforms out of place, for the reorder through a work buffer:
// the forward one transforms in (which it may overwrite) and leaves its
// result at x; the inverse one transforms x (which it overwrites) and leaves
// its result at out. A pass on the way makes the move, so that no copy is
// needed.
using ForwardOutKernel = void (*)(TComplex* in, TComplex* x);
using InverseOutKernel = void (*)(TComplex* x, TComplex* out);

// The reorder through the work buffer for N = 4Q points, by the tables'
// structure: the values j, j + Q, j + 2Q and j + 3Q of natural order (j < Q)
// are the raw block of four at 4 quarter[j] (quarter being the table of Q
// points), in an order that changes only at the split points of the tables
// of N and N/2. Over the j of a range, place p of the block holds the value
// j + offset[p]. At most three ranges.
struct BlockRange {
    int from, to;
    int offset[4];
};
struct BlockOrder {
    const uint16_t* quarter = nullptr;
    int q = 0;
    int count = 0;
    BlockRange range[3] = {};
};
// Sort sets data[i] := raw[R[i]] by the blocks; Unsort sets raw[R[i]] :=
// data[i] times s.
using SortKernel = void (*)(TComplex* data, const TComplex* raw, const BlockOrder& order);
using UnsortKernel = void (*)(TComplex* raw, const TComplex* data, const BlockOrder& order, float s);

// A transform in natural order in place, the reorder within it (a set may
// bring them for small sizes); the inverse one scales its input by s.
using ScaledKernel = void (*)(TComplex* x, float s);

// The same through a work buffer of N values (which they overwrite).
using ViaKernel = void (*)(TComplex* x, TComplex* work);
using ScaledViaKernel = void (*)(TComplex* x, TComplex* work, float s);

struct KernelSet {
    Kernel forward[kSizes];
    Kernel inverse[kSizes];
    ForwardOutKernel forwardOut[kSizes];
    InverseOutKernel inverseOut[kSizes];
    // The engine's own 16-byte reorder unless a set brings a wider one.
    SortKernel sort = nullptr;
    UnsortKernel unsort = nullptr;
    Kernel forwardNatural[kSizes] = {};
    ScaledKernel inverseNatural[kSizes] = {};
    ViaKernel forwardNaturalVia[kSizes] = {};
    ScaledViaKernel inverseNaturalVia[kSizes] = {};
    // The forward ones of input whose values from N/2 + 4 on are zeros,
    // which they do not read (see ForwardPadded): out of place, and in
    // natural order through the work buffer.
    ForwardOutKernel forwardPaddedOut[kSizes] = {};
    ViaKernel forwardPaddedNaturalVia[kSizes] = {};
};

// F(N) of data in place whose values from N/2 + 4 on are zeros, which need
// not be there: the spectrum's zero padding. The values dspDoFFT gives the
// data with those zeros (forward, unscaled), through the work buffer as it
// does; data from N/2 + 4 on holds the result's values afterwards as well.
void ForwardPadded(TComplex* data, int32_t N, bool reorder, void* work);

KernelSet PlainKernels();
KernelSet SSE2Kernels();
KernelSet AVX2Kernels();

// The single-precision constants of the unrolled kernels.
inline constexpr float kSqrtHalf = 0.70710677f;
inline constexpr float kCosPi8 = 0.9238795f;
inline constexpr float kSinPi8 = 0.38268343f;

}  // namespace pixhaul::fft_detail
