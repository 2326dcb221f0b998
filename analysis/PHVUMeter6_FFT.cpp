// The FFT engine: start-up's tables, the kernel table, dspDoFFT and TDCFFT.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "analysis/PHVUMeter6.h"
#include "analysis/PHVUMeter6_Kernels.h"
#include "analysis/PHVUMeter6_Startup.h"

namespace pixhaul {

namespace fft_detail {
const Twiddle* g_twiddles[kMaxLog + 1] = {};
const float* g_packedCos[kMaxLog + 1] = {};
const float* g_packedSin[kMaxLog + 1] = {};
}  // namespace fft_detail

namespace {

using fft_detail::kMaxLog;
using fft_detail::kMinLog;
using fft_detail::kSizes;
using fft_detail::KernelSet;
using fft_detail::Twiddle;

// The reorder tables, one block: RevBins2 first, each table after the last.
struct ReorderTables {
    std::array<uint16_t, 2> r2;
    std::array<uint16_t, 4> r4;
    std::array<uint16_t, 8> r8;
    std::array<uint16_t, 16> r16;
    std::array<uint16_t, 32> r32;
    std::array<uint16_t, 64> r64;
    std::array<uint16_t, 128> r128;
    std::array<uint16_t, 256> r256;
    std::array<uint16_t, 512> r512;
    std::array<uint16_t, 1024> r1024;
    std::array<uint16_t, 2048> r2048;
    std::array<uint16_t, 4096> r4096;
    std::array<uint16_t, 8192> r8192;

    // The tables before that of 2^log points hold 2 + 4 + ... + 2^(log-1)
    // entries.
    uint16_t* Of(int log) { return r2.data() + (std::size_t{1} << log) - 2; }
};
static_assert(sizeof(ReorderTables) == sizeof(uint16_t) * (2 * 8192 - 2), "the tables follow each other");

constinit ReorderTables g_revBins;

// Twiddle pairs of n = 32 .. 8192 (index 0 unused in each).
constinit std::array<std::vector<Twiddle>, kMaxLog + 1> g_twiddleStore;
constinit std::array<std::vector<float>, kMaxLog + 1> g_packedCosStore, g_packedSinStore;

// Each reorder table as its cycles, so that the reorder moves every value
// once, in place: the two-element cycles as one list of pairs, swapped in a
// loop without a branch (most cycles are swaps, and a loop per cycle of two
// costs a mispredicted exit each); the longer ones as a cycle's indices j0,
// j1, ... with j(t+1) = R[j(t)], one cycle after the other, and the cycles'
// lengths (fixed points left out).
struct ReorderCycles {
    std::vector<uint16_t> swaps;
    std::vector<uint16_t> index;
    std::vector<uint16_t> length;
};
constinit std::array<ReorderCycles, kMaxLog + 1> g_cycles, g_inverseCycles;

// For each table of 2M points, the p of the step that built it from the
// table of M: R_2M[j] and R_2M[j + M] are 2 R_M[j] and 2 R_M[j] + 1, in that
// order for j < p and the other way round from p on.
constinit std::array<int, kMaxLog + 1> g_split{};

// Every table here is constant-initialised: the start-up fills them during
// the library's static initialisation, and a dynamic initialiser that ran
// after it would wipe what it filled.
constinit KernelSet g_kernels{};
constinit std::atomic<TFFTKernelSet> g_active{TFFTKernelSet::ksPlain};
constinit TFFTKernelSet g_startupSet = TFFTKernelSet::ksPlain;
// Set once the tables and the kernel table are built: the transform's call
// path tests it instead of going through the start-up's once-guard.
constinit std::atomic<bool> g_engineReady{false};

void BuildRevBins() {
    g_revBins.r2 = {0, 1};
    int t = 1, p = 1;
    for (int log = 1; log < kMaxLog; ++log) {
        const int m = 1 << log;
        const uint16_t* from = g_revBins.Of(log);
        uint16_t* to = g_revBins.Of(log + 1);
        t = 1 - t;
        p = 2 * p - t;
        g_split[log + 1] = p;
        for (int j = 0; j < m; ++j)
            to[j] = to[j + m] = static_cast<uint16_t>(2 * from[j]);
        for (int j = p; j < p + m; ++j)
            ++to[j];
    }
}

void BuildCycles() {
    for (int log = 1; log <= kMaxLog; ++log) {
        const int n = 1 << log;
        const uint16_t* r = g_revBins.Of(log);
        ReorderCycles& c = g_cycles[log];
        std::vector<bool> seen(static_cast<std::size_t>(n), false);
        for (int start = 0; start < n; ++start) {
            if (seen[start] || r[start] == start) continue;
            std::vector<uint16_t> cycle;
            for (int j = start; !seen[j]; j = r[j]) {
                seen[j] = true;
                cycle.push_back(static_cast<uint16_t>(j));
            }
            ReorderCycles& back = g_inverseCycles[log];
            if (cycle.size() == 2) {
                c.swaps.insert(c.swaps.end(), cycle.begin(), cycle.end());
                back.swaps.insert(back.swaps.end(), cycle.begin(), cycle.end());
            } else {
                c.index.insert(c.index.end(), cycle.begin(), cycle.end());
                c.length.push_back(static_cast<uint16_t>(cycle.size()));
                back.index.insert(back.index.end(), cycle.rbegin(), cycle.rend());
                back.length.push_back(static_cast<uint16_t>(cycle.size()));
            }
        }
    }
}

// data[i] := data[R[i]] for every i (forward) or data[R[i]] := data[i]
// (inverse), along the cycles: the inverse walks each cycle backwards.
// Values move as 64-bit words, four a step along a long cycle.
void Reorder(TComplex* data, const ReorderCycles& c) {
    static_assert(sizeof(TComplex) == sizeof(uint64_t));
    char* bytes = reinterpret_cast<char*>(data);
    const auto get = [bytes](uint16_t i) {
        uint64_t v;
        std::memcpy(&v, bytes + std::size_t{i} * sizeof(uint64_t), sizeof v);
        return v;
    };
    const auto put = [bytes](uint16_t i, uint64_t v) {
        std::memcpy(bytes + std::size_t{i} * sizeof(uint64_t), &v, sizeof v);
    };
    for (std::size_t k = 0; k < c.swaps.size(); k += 2) {
        const uint64_t a = get(c.swaps[k]), b = get(c.swaps[k + 1]);
        put(c.swaps[k], b);
        put(c.swaps[k + 1], a);
    }
    const uint16_t* j = c.index.data();
    for (const uint16_t length : c.length) {
        const uint64_t first = get(j[0]);
        int t = 0;
        for (; t + 4 < length; t += 4) {
            const uint64_t v1 = get(j[t + 1]), v2 = get(j[t + 2]), v3 = get(j[t + 3]), v4 = get(j[t + 4]);
            put(j[t], v1);
            put(j[t + 1], v2);
            put(j[t + 2], v3);
            put(j[t + 3], v4);
        }
        for (; t + 1 < length; ++t)
            put(j[t], get(j[t + 1]));
        put(j[length - 1], first);
        j += length;
    }
}

#include "analysis/PHVUMeter6_KernelsReorder.inl"

// The engine's reorder through the work buffer by blocks (see BlockOrder),
// for the sets without a wider one: each block two 16-byte halves, each
// complex value one 64-bit lane.
struct Blocks16 {
    static __m128d At(const TComplex* p) { return _mm_loadu_pd(reinterpret_cast<const double*>(p)); }
    static void Put(TComplex* p, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(p), v); }

    static void Sort4(const TComplex* raw, const uint16_t* quarter, TComplex* o0, TComplex* o1, TComplex* o2,
                      TComplex* o3) {
        const TComplex *b0 = BlockAt(raw, quarter[0]), *b1 = BlockAt(raw, quarter[1]);
        const TComplex *b2 = BlockAt(raw, quarter[2]), *b3 = BlockAt(raw, quarter[3]);
        TComplex* const out[4] = {o0, o1, o2, o3};
        for (int h = 0; h < 4; h += 2) {
            // Places h and h + 1 of the four blocks.
            const __m128d a = At(b0 + h), b = At(b1 + h), c = At(b2 + h), d = At(b3 + h);
            Put(out[h], _mm_unpacklo_pd(a, b));
            Put(out[h] + 2, _mm_unpacklo_pd(c, d));
            Put(out[h + 1], _mm_unpackhi_pd(a, b));
            Put(out[h + 1] + 2, _mm_unpackhi_pd(c, d));
        }
    }
    static void Unsort4(TComplex* raw, const uint16_t* quarter, const TComplex* i0, const TComplex* i1,
                        const TComplex* i2, const TComplex* i3, float s) {
        const __m128 scale = _mm_set1_ps(s);
        const auto scaled = [scale](const TComplex* p) {
            return _mm_castps_pd(_mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p)), scale));
        };
        TComplex *b0 = BlockAt(raw, quarter[0]), *b1 = BlockAt(raw, quarter[1]);
        TComplex *b2 = BlockAt(raw, quarter[2]), *b3 = BlockAt(raw, quarter[3]);
        const TComplex* const in[4] = {i0, i1, i2, i3};
        for (int h = 0; h < 4; h += 2) {
            const __m128d a = scaled(in[h]), b = scaled(in[h + 1]);
            const __m128d c = scaled(in[h] + 2), d = scaled(in[h + 1] + 2);
            Put(b0 + h, _mm_unpacklo_pd(a, b));
            Put(b1 + h, _mm_unpackhi_pd(a, b));
            Put(b2 + h, _mm_unpacklo_pd(c, d));
            Put(b3 + h, _mm_unpackhi_pd(c, d));
        }
    }
};

// The blocks of each table from 8 points on.
constinit std::array<fft_detail::BlockOrder, kMaxLog + 1> g_blockOrders{};

void BuildBlockOrders() {
    for (int log = 3; log <= kMaxLog; ++log) {
        const int q = 1 << (log - 2);
        const int half = g_split[log - 1], full = g_split[log];
        fft_detail::BlockOrder& order = g_blockOrders[log];
        order.quarter = g_revBins.Of(log - 2);
        order.q = q;
        // Natural j of the first quarter is at raw 4 R_Q[j] + 2 [j >= half]
        // + [j >= full], j + 2Q beside it; j + Q and j + 3Q, at place
        // 2 [j < half] + [j + Q >= full] and beside it. So the order changes
        // only where j passes half, full or full - Q.
        std::vector<int> cuts{0, q};
        for (const int cut : {half, full, full - q})
            if (cut > 0 && cut < q) cuts.push_back(cut);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const int j = cuts[k];
            const int a = j >= half ? 1 : 0, b = j >= full ? 1 : 0, c = j + q >= full ? 1 : 0;
            fft_detail::BlockRange& range = order.range[order.count++];
            range.from = j;
            range.to = cuts[k + 1];
            range.offset[2 * a + b] = 0;
            range.offset[2 * (1 - a) + c] = q;
            range.offset[2 * a + (1 - b)] = 2 * q;
            range.offset[2 * (1 - a) + (1 - c)] = 3 * q;
        }
    }
}

void BuildTwiddles() {
    // The step in double, the angle and its sine and cosine in extended
    // precision, stored as floats.
    constexpr long double kTwoPi = 6.283185307179586477L;
    for (int log = 5; log <= kMaxLog; ++log) {
        const int n = 1 << log;
        const int m = n <= 512 ? n / 4 - 1 : n / 8 - 1;
        const double step = static_cast<double>(kTwoPi) / n;
        auto& table = g_twiddleStore[log];
        table.assign(static_cast<std::size_t>(m) + 1, Twiddle{1.0f, 0.0f});
        for (int i = 1; i <= m; ++i) {
            const long double angle = static_cast<long double>(i) * static_cast<long double>(step);
            table[i] = Twiddle{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        }
        fft_detail::g_twiddles[log] = table.data();
    }
}

// The twiddle of n for N points by the plain lookup, from the float tables
// (the 8- and 16-point kernels' constants below 32 points).
Twiddle PlainTwiddle(int log, int n) {
    const int N = 1 << log;
    if (n == 0) return Twiddle{1.0f, 0.0f};
    if (N == 8) return Twiddle{fft_detail::kSqrtHalf, fft_detail::kSqrtHalf};
    if (N == 16) {
        const Twiddle w[4] = {{1.0f, 0.0f},
                              {fft_detail::kCosPi8, fft_detail::kSinPi8},
                              {fft_detail::kSqrtHalf, fft_detail::kSqrtHalf},
                              {fft_detail::kSinPi8, fft_detail::kCosPi8}};
        return w[n];
    }
    if (N <= 512 || n < N / 8) return g_twiddleStore[log][n];
    if (n == N / 8) return Twiddle{fft_detail::kSqrtHalf, fft_detail::kSqrtHalf};
    const Twiddle t = g_twiddleStore[log][N / 4 - n];
    return Twiddle{t.s, t.c};
}

// The packed copies hold the very floats of the plain lookup, so every set
// multiplies by the same twiddles.
void BuildPackedTwiddles() {
    for (int log = 3; log <= kMaxLog; ++log) {
        const int q = (1 << log) / 4;
        auto& c = g_packedCosStore[log];
        auto& s = g_packedSinStore[log];
        c.resize(2 * static_cast<std::size_t>(q));
        s.resize(2 * static_cast<std::size_t>(q));
        for (int n = 0; n < q; ++n) {
            const Twiddle w = PlainTwiddle(log, n);
            c[2 * n] = c[2 * n + 1] = w.c;
            s[2 * n] = s[2 * n + 1] = w.s;
        }
        fft_detail::g_packedCos[log] = c.data();
        fft_detail::g_packedSin[log] = s.data();
    }
}

KernelSet KernelsOf(TFFTKernelSet set) {
    KernelSet kernels = set == TFFTKernelSet::ksAVX2   ? fft_detail::AVX2Kernels()
                        : set == TFFTKernelSet::ksSSE2 ? fft_detail::SSE2Kernels()
                                                       : fft_detail::PlainKernels();
    if (kernels.sort == nullptr) kernels.sort = SortBlocks<Blocks16>;
    if (kernels.unsort == nullptr) kernels.unsort = UnsortBlocks<Blocks16>;
    return kernels;
}

int LogOf(int32_t n) {
    if (n < 2 || n > MaxFFTPoints || (n & (n - 1)) != 0) return 0;
    return std::countr_zero(static_cast<uint32_t>(n));
}

}  // namespace

namespace analysis_detail {

void StartFFTEngine(TFFTKernelSet set) {
    BuildRevBins();
    BuildCycles();
    BuildBlockOrders();
    BuildTwiddles();
    BuildPackedTwiddles();
    g_startupSet = set;
    g_kernels = KernelsOf(set);
    g_active.store(set);
    g_engineReady.store(true, std::memory_order_release);
}

}  // namespace analysis_detail

const std::array<uint16_t, 2>& RevBins2 = g_revBins.r2;
const std::array<uint16_t, 4>& RevBins4 = g_revBins.r4;
const std::array<uint16_t, 8>& RevBins8 = g_revBins.r8;
const std::array<uint16_t, 16>& RevBins16 = g_revBins.r16;
const std::array<uint16_t, 32>& RevBins32 = g_revBins.r32;
const std::array<uint16_t, 64>& RevBins64 = g_revBins.r64;
const std::array<uint16_t, 128>& RevBins128 = g_revBins.r128;
const std::array<uint16_t, 256>& RevBins256 = g_revBins.r256;
const std::array<uint16_t, 512>& RevBins512 = g_revBins.r512;
const std::array<uint16_t, 1024>& RevBins1024 = g_revBins.r1024;
const std::array<uint16_t, 2048>& RevBins2048 = g_revBins.r2048;
const std::array<uint16_t, 4096>& RevBins4096 = g_revBins.r4096;
const std::array<uint16_t, 8192>& RevBins8192 = g_revBins.r8192;

const uint16_t* RevBinsOf(int32_t N) {
    const int log = LogOf(N);
    if (log == 0) return nullptr;
    analysis_detail::EnsureStarted();
    return g_revBins.Of(log);
}

TFFTKernelSet StartupKernelSet() {
    analysis_detail::EnsureStarted();
    return g_startupSet;
}

TFFTKernelSet ActiveKernelSet() {
    analysis_detail::EnsureStarted();
    return g_active.load();
}

bool UseKernelSet(TFFTKernelSet Set) {
    analysis_detail::EnsureStarted();
    if (!KernelSetSupported(Set)) return false;
    g_kernels = KernelsOf(Set);
    g_active.store(Set);
    return true;
}

// Whether the n values at a and at b share memory.
bool Overlap(const TComplex* a, const void* b, int n) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    const auto bytes = sizeof(TComplex) * static_cast<uintptr_t>(n);
    return x < y + bytes && y < x + bytes;
}

// The work buffer the reorder may use, nil for none: a buffer that shares
// memory with the data would lose values, and four points and fewer need
// none.
TComplex* WorkBuffer(const TComplex* data, int32_t N, void* work) {
    return N > 4 && work != nullptr && !Overlap(data, work, N) ? static_cast<TComplex*>(work) : nullptr;
}

// The reorder of N = 4 (RevBins4 = 0, 2, 1, 3, its own inverse): one swap.
void Swap12(TComplex* data) {
    std::swap(data[1], data[2]);
}

void dspDoFFT(TComplex* data, int32_t N, bool inverse, bool scale, bool reorder, void* work) {
    const int log = LogOf(N);
    if (log == 0 || data == nullptr) return;
    if (!g_engineReady.load(std::memory_order_acquire)) analysis_detail::EnsureStarted();
    // RevBins2 is the identity: two points need no reorder.
    reorder = reorder && N > 2;
    // With a work buffer the forward transform leaves its result there and
    // the reorder brings it back, data[i] := work[R[i]]; the inverse one
    // sets work[R[i]] := data[i] and its transform returns the result to
    // data; the reorder moves whole blocks of four. Without one the reorder
    // runs in place along the table's cycles, about twice as slow. Neither
    // allocates.
    TComplex* const buffer = WorkBuffer(data, N, work);
    const int k = log - kMinLog;
    const float s = 1.0f / static_cast<float>(N);
    // A set may bring transforms in natural order for some sizes, the
    // reorder inside them: in registers, or through the work buffer.
    if (reorder && !inverse && g_kernels.forwardNatural[k] != nullptr) {
        g_kernels.forwardNatural[k](data);
        return;
    }
    if (reorder && inverse && g_kernels.inverseNatural[k] != nullptr) {
        g_kernels.inverseNatural[k](data, scale ? s : 1.0f);
        return;
    }
    if (reorder && buffer != nullptr && !inverse && g_kernels.forwardNaturalVia[k] != nullptr) {
        g_kernels.forwardNaturalVia[k](data, buffer);
        return;
    }
    if (reorder && buffer != nullptr && inverse && g_kernels.inverseNaturalVia[k] != nullptr) {
        g_kernels.inverseNaturalVia[k](data, buffer, scale ? s : 1.0f);
        return;
    }
    if (!inverse) {
        if (!reorder) {
            g_kernels.forward[k](data);
        } else if (buffer != nullptr) {
            g_kernels.forwardOut[k](data, buffer);
            g_kernels.sort(data, buffer, g_blockOrders[log]);
        } else {
            g_kernels.forward[k](data);
            if (N == 4)
                Swap12(data);
            else
                Reorder(data, g_cycles[log]);
        }
        return;
    }
    if (reorder && buffer != nullptr) {
        // The scale rides along with the reorder: one pass over the data.
        g_kernels.unsort(buffer, data, g_blockOrders[log], scale ? s : 1.0f);
        g_kernels.inverseOut[k](buffer, data);
        return;
    }
    if (scale) {
        float* f = reinterpret_cast<float*>(data);
        // Four floats a step (2N is a multiple of four) so that the compiler
        // turns each step into one vector multiply.
        for (int32_t i = 0; i < 2 * N; i += 4) {
            f[i] *= s;
            f[i + 1] *= s;
            f[i + 2] *= s;
            f[i + 3] *= s;
        }
    }
    if (reorder) {
        if (N == 4)
            Swap12(data);
        else
            Reorder(data, g_inverseCycles[log]);
    }
    g_kernels.inverse[k](data);
}

namespace fft_detail {

void ForwardPadded(TComplex* data, int32_t N, bool reorder, void* work) {
    const int log = LogOf(N);
    if (log == 0 || data == nullptr) return;
    if (!g_engineReady.load(std::memory_order_acquire)) analysis_detail::EnsureStarted();
    TComplex* const buffer = WorkBuffer(data, N, work);
    const int k = log - kMinLog;
    if (reorder && buffer != nullptr && g_kernels.forwardPaddedNaturalVia[k] != nullptr) {
        g_kernels.forwardPaddedNaturalVia[k](data, buffer);
        return;
    }
    if (reorder && buffer != nullptr && g_kernels.forwardPaddedOut[k] != nullptr) {
        g_kernels.forwardPaddedOut[k](data, buffer);
        g_kernels.sort(data, buffer, g_blockOrders[log]);
        return;
    }
    // Otherwise the zeros are written and the transform runs as any other.
    std::fill(data + std::min(N, N / 2 + 4), data + N, TComplex{0.0f, 0.0f});
    dspDoFFT(data, N, false, false, reorder, work);
}

}  // namespace fft_detail

// ---- TDCFFT ---------------------------------------------------------------------

TDCFFT::TDCFFT()
    : temp_(std::make_unique<Buffer>()), data_(std::make_unique<Buffer>()) {
    Temp = temp_->values;
    Data = data_->values;
    Flush();
}

TDCFFT::~TDCFFT() = default;

void TDCFFT::FFT() {
    dspDoFFT(Data, GetFFTSize(), false, Scale, ReOrder, Temp);
}

void TDCFFT::IFFT() {
    dspDoFFT(Data, GetFFTSize(), true, Scale, ReOrder, Temp);
}

int32_t TDCFFT::GetFFTSize() const {
    // A value beyond the enumeration, written into the field directly, has
    // no size: the transforms leave the data alone.
    if (win::Ord(FFTSize) > win::Ord(TDCFFTSize::fts8192)) return 0;
    return FFTSizePoints(FFTSize);
}

void TDCFFT::Flush() {
    std::fill_n(Data, MaxFFTPoints, TComplex{0.0f, 0.0f});
}

}  // namespace pixhaul
