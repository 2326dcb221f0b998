// The FFT engine per size and kernel set against FFTW's single-precision
// complex FFT (measured plans, out of place) in the same run: a forward and
// a scaled inverse transform, both in natural order, against FFTW's forward
// and backward plans (which neither reorder nor scale), so that neither side
// copies its input again. Ours gets a work buffer for the reorder, as TDCFFT
// gives it. Both sides' buffers come from FFTW's allocator, on 32-byte
// boundaries (TDCFFT's own lie on cache lines).
//   ours_us      our two transforms
//   ref_us       FFTW's two
//   ratio        ours / FFTW
//   allocs       heap allocations per pair in steady state
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/PHVUMeter6.h"
#include "bench/AllocationCounter.h"
#include "bench/Compare.h"

namespace {

using pixhaul::TComplex;
using pixhaul::TFFTKernelSet;

std::vector<TComplex> Noise(int n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<TComplex> x(n);
    for (auto& c : x)
        c = TComplex{d(gen), d(gen)};
    return x;
}

void FFT(benchmark::State& state, TFFTKernelSet set) {
    const int n = static_cast<int>(state.range(0));
    if (!pixhaul::UseKernelSet(set)) {
        state.SkipWithError("the processor lacks this kernel set");
        return;
    }
    const auto input = Noise(n);
    auto* data = reinterpret_cast<TComplex*>(fftwf_alloc_complex(static_cast<std::size_t>(n)));
    auto* work = reinterpret_cast<TComplex*>(fftwf_alloc_complex(static_cast<std::size_t>(n)));
    std::copy(input.begin(), input.end(), data);
    auto* in = fftwf_alloc_complex(static_cast<std::size_t>(n));
    auto* out = fftwf_alloc_complex(static_cast<std::size_t>(n));
    auto* back = fftwf_alloc_complex(static_cast<std::size_t>(n));
    // Positive exponent forward, as ours; the negative one back.
    fftwf_plan forward = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_1d(n, out, back, FFTW_FORWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = input[i].re;
        in[i][1] = input[i].im;
    }
    const auto ours = [&] {
        pixhaul::dspDoFFT(data, n, false, false, true, work);
        pixhaul::dspDoFFT(data, n, true, true, true, work);
        benchmark::DoNotOptimize(data);
    };
    const auto theirs = [&] {
        fftwf_execute(forward);
        fftwf_execute(backward);
        benchmark::DoNotOptimize(back);
    };
    const uint64_t before = bench::AllocationCount();
    ours();
    state.counters["allocs"] = static_cast<double>(bench::AllocationCount() - before);
    bench::Compare(state, ours, {theirs}, n >= 2048 ? 20 : 200);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(in);
    fftwf_free(out);
    fftwf_free(back);
    fftwf_free(data);
    fftwf_free(work);
    pixhaul::UseKernelSet(pixhaul::StartupKernelSet());
}

void Plain(benchmark::State& state) {
    FFT(state, TFFTKernelSet::ksPlain);
}
void SSE2(benchmark::State& state) {
    FFT(state, TFFTKernelSet::ksSSE2);
}
void AVX2(benchmark::State& state) {
    FFT(state, TFFTKernelSet::ksAVX2);
}
BENCHMARK(Plain)->RangeMultiplier(2)->Range(2, 8192);
BENCHMARK(SSE2)->RangeMultiplier(2)->Range(2, 8192);
BENCHMARK(AVX2)->RangeMultiplier(2)->Range(2, 8192);

}  // namespace
