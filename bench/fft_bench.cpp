// The FFT engine per size and kernel set against FFTW's single-precision
// complex FFT (a measured plan, out of place) in the same run, and the
// spectrum analyser's cost per buffer against the FFT it runs.
//   ratio        ours / FFTW (fft) or analyser / its FFT alone (spectrum)
//   allocs       heap allocations per call in steady state
#include <fftw3.h>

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

// Ours in natural order (with the reorder step, as FFTW delivers it).
void FFT(benchmark::State& state, TFFTKernelSet set) {
    const int n = static_cast<int>(state.range(0));
    if (!pixhaul::UseKernelSet(set)) {
        state.SkipWithError("the processor lacks this kernel set");
        return;
    }
    const auto input = Noise(n);
    std::vector<TComplex> data = input, work(n);
    auto* in = fftwf_alloc_complex(static_cast<std::size_t>(n));
    auto* out = fftwf_alloc_complex(static_cast<std::size_t>(n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = input[i].re;
        in[i][1] = input[i].im;
    }
    const auto ours = [&] {
        data = input;  // the same copy on both sides keeps the values bounded
        pixhaul::dspDoFFT(data.data(), n, false, false, true, work.data());
        benchmark::DoNotOptimize(data.data());
    };
    const auto theirs = [&] {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    };
    const uint64_t before = bench::AllocationCount();
    ours();
    state.counters["allocs"] = static_cast<double>(bench::AllocationCount() - before);
    bench::Compare(state, ours, {theirs}, n >= 2048 ? 20 : 200);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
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
