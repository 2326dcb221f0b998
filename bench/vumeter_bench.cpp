// The VU meter's cost on the streaming thread: a second of 44.1 kHz 16-bit
// stereo in its 50 ms buffers through the meter's buffer callback, against
// the FFTs the meter runs on them (one 1024-point transform a buffer).
//   ours_us      a second of audio through the meter
//   ref_us       its twenty FFTs alone
//   ratio        ours / ref
//   allocs       heap allocations per second of audio in steady state
#include <cmath>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/Compare.h"
#include "graph/PHClasses6_VUMeter.h"

namespace {

void VUMeterPerSecond(benchmark::State& state) {
    constexpr int kRate = 44100, kBuffers = 20, kFrames = kRate / kBuffers;
    std::vector<int16_t> pcm(static_cast<std::size_t>(kFrames) * 2 * kBuffers);
    for (std::size_t i = 0; i < pcm.size() / 2; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            static_cast<int16_t>(std::lround(16000 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / kRate)));
    pixhaul::TDSVUMeter meter;
    meter.SampleBits = 16;
    meter.SampleChannels = 2;
    const auto second = [&] {
        for (int b = 0; b < kBuffers; ++b)
            meter.BufferCB(0.0, reinterpret_cast<win::BYTE*>(pcm.data() + static_cast<std::size_t>(b) * kFrames * 2),
                           kFrames * 4);
    };
    pixhaul::TDCFFT fft;
    fft.FFTSize = pixhaul::TDCFFTSize::fts1024;
    fft.ReOrder = true;
    const auto ffts = [&] {
        for (int b = 0; b < kBuffers; ++b) {
            for (int i = 0; i < 512; ++i)
                fft.Data[i] = pixhaul::TComplex{static_cast<float>(pcm[static_cast<std::size_t>(b) * kFrames * 2 + 2 * i]), 0};
            fft.FFT();
        }
        benchmark::DoNotOptimize(fft.Data);
    };
    second();
    const uint64_t before = bench::AllocationCount();
    second();
    state.counters["allocs"] = static_cast<double>(bench::AllocationCount() - before);
    bench::Compare(state, second, {ffts}, 10);
}
BENCHMARK(VUMeterPerSecond);

}  // namespace
