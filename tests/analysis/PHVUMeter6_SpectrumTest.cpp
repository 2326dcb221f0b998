// The spectrum analyser: tones of known frequency and level in every sample
// format, silence, the counts and rows it reports, the refused inputs, and
// the window and sample routines it is built from.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "analysis/PHVUMeter6.h"

namespace pixhaul {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved PCM of a sine at `bin` cycles per 1024 samples on every
// channel, amplitude `level` of full scale.
std::vector<uint8_t> Tone(int bits, bool isFloat, int channels, int frames, double bin, double level) {
    const int bytes = bits / 8;
    std::vector<uint8_t> pcm(static_cast<std::size_t>(frames * channels * bytes));
    for (int i = 0; i < frames; ++i) {
        const double s = level * std::sin(2 * kPi * bin * i / 1024.0);
        for (int c = 0; c < channels; ++c) {
            uint8_t* p = pcm.data() + static_cast<std::size_t>((i * channels + c) * bytes);
            if (bits == 8) {
                *p = static_cast<uint8_t>(std::lround(128 + 127 * s));
            } else if (bits == 16) {
                const auto v = static_cast<int16_t>(std::lround(32767 * s));
                std::memcpy(p, &v, 2);
            } else if (bits == 24) {
                const auto v = static_cast<int32_t>(std::lround(8388607 * s));
                const T24BitSample t = Cvt32BitTo24(v);
                std::memcpy(p, t.Bytes, 3);
            } else if (isFloat) {
                const auto v = static_cast<float>(s);
                std::memcpy(p, &v, 4);
            } else {
                const auto v = static_cast<int32_t>(std::lround(2147483647.0 * s));
                std::memcpy(p, &v, 4);
            }
        }
    }
    return pcm;
}

struct Result {
    int events = 0;
    int numSamples = -1;
    int channels = -1;
};

// An analyser that counts its events.
struct Analyser {
    TDCSpectrum spectrum;
    Result result;
    Analyser() {
        spectrum.OnVisualNotify = [this](PVisualBuffer, int32_t, int32_t, int32_t n, int32_t c) {
            ++result.events;
            result.numSamples = n;
            result.channels = c;
        };
    }
    const int32_t* Row(int r) const { return (*spectrum.Output)[r].data(); }
    int PeakBin(int r = 0) const {
        const int32_t* row = Row(r);
        return static_cast<int>(std::max_element(row + 1, row + spectrum.Points / 2) - row);
    }
};

// The body under every kernel set the processor has: the analyser's own
// loops follow the set (AVX2 has 256-bit forms of them).
void InEverySet(const std::function<void()>& body) {
    for (TFFTKernelSet set : {TFFTKernelSet::ksPlain, TFFTKernelSet::ksSSE2, TFFTKernelSet::ksAVX2}) {
        if (!UseKernelSet(set)) continue;
        SCOPED_TRACE("kernel set " + std::to_string(static_cast<int>(set)));
        body();
    }
    UseKernelSet(StartupKernelSet());
}

TEST(SpectrumTest, ATonePeaksAtItsBinInEveryFormatAndChannelCount) {
    InEverySet([&] {
        const struct {
            int bits;
            bool isFloat;
            int channels;
        } formats[] = {{8, false, 1},  {8, false, 2},  {16, false, 1}, {16, false, 2},
                       {24, false, 2}, {32, false, 2}, {32, true, 1},  {32, true, 2}};
        Analyser reference;
        const auto ref = Tone(16, false, 2, 1024, 100, 0.5);
        reference.spectrum.Process(ref.data(), static_cast<int32_t>(ref.size()), 16, 2, false);
        const int32_t refLevel = reference.Row(0)[100];
        ASSERT_GT(refLevel, 50);
        for (const auto& f : formats) {
            SCOPED_TRACE(std::to_string(f.bits) + (f.isFloat ? " float " : " int ") +
                         std::to_string(f.channels));
            Analyser a;
            const auto pcm = Tone(f.bits, f.isFloat, f.channels, 1024, 100, 0.5);
            a.spectrum.Process(pcm.data(), static_cast<int32_t>(pcm.size()), static_cast<uint8_t>(f.bits),
                               static_cast<uint8_t>(f.channels), f.isFloat);
            EXPECT_EQ(a.result.events, 1);
            EXPECT_EQ(a.result.numSamples, 512);
            EXPECT_EQ(a.result.channels, 1);
            EXPECT_EQ(a.PeakBin(), 100);
            // Every format lands on the same 16-bit scale.
            EXPECT_NEAR(a.Row(0)[100], refLevel, 2);
            // Far from the tone the rectangular window's leakage stays low.
            EXPECT_LT(a.Row(0)[400], refLevel / 4);
        }
    });
}

// The level of one bin as FFTW sees the analyser's input: the samples, the
// pre-emphasis, the transform's magnitude and the scaling into 0..100.
TEST(SpectrumTest, LevelsMatchTheSpectrumThatFFTWComputes) {
    InEverySet([&] {
        Analyser a;
        const auto pcm = Tone(16, false, 1, 1024, 37.5, 0.8);
        a.spectrum.Process(pcm.data(), static_cast<int32_t>(pcm.size()), 16, 1, false);
        std::vector<std::complex<double>> in(1024), out(1024);
        std::vector<double> x(1024, 0.0);
        for (int i = 0; i < 512; ++i) {
            int16_t v;
            std::memcpy(&v, pcm.data() + 2 * i, 2);
            x[i] = v;
        }
        const double factor = static_cast<float>(90 / 100.0);
        for (int i = 1023; i >= 1; --i)
            in[i] = x[i] - factor * x[i - 1];
        in[0] = x[0];
        fftw_plan plan = fftw_plan_dft_1d(1024, reinterpret_cast<fftw_complex*>(in.data()),
                                          reinterpret_cast<fftw_complex*>(out.data()), FFTW_BACKWARD,
                                          FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        for (int u = 0; u < 512; ++u) {
            const double v = std::nearbyint(std::abs(out[u]));
            const double y = std::max(0.0, v * static_cast<double>(2.4f) - 50000) * 100 / 700000;
            ASSERT_NEAR(a.Row(0)[u], std::sqrt(100 * y), 1.0) << u;
        }
    });
}

TEST(SpectrumTest, SilenceGivesTheBottomOfTheRange) {
    InEverySet([&] {
        Analyser a;
        a.spectrum.MinY = 5;
        a.spectrum.MaxY = 70;
        std::vector<uint8_t> silence(4096, 0);
        a.spectrum.Process(silence.data(), 4096, 16, 2, false);
        EXPECT_EQ(a.result.numSamples, 512);
        for (int u = 0; u < 512; ++u)
            ASSERT_EQ(a.Row(0)[u], 5) << u;
        // Full scale reaches far beyond the top: the levels are not clamped.
        const auto loud = Tone(16, false, 2, 1024, 64, 1.0);
        a.spectrum.Process(loud.data(), static_cast<int32_t>(loud.size()), 16, 2, false);
        EXPECT_GT(a.Row(0)[64], 70);
    });
}

TEST(SpectrumTest, CountsRowsAndHeldValues) {
    Analyser a;
    std::vector<uint8_t> pcm(2000, 0);
    a.spectrum.Process(pcm.data(), 2000, 16, 2, false);
    EXPECT_EQ(a.result.numSamples, 250);

    // Twelve channels unmixed: ten rows, each its own tone.
    Analyser rows;
    rows.spectrum.MixChannels = false;
    std::vector<int16_t> twelve(512 * 12);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 12; ++c)
            twelve[i * 12 + c] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * kPi * (20 + 10 * c) * i / 1024)));
    rows.spectrum.Process(twelve.data(), static_cast<int32_t>(twelve.size() * 2), 16, 12, false);
    EXPECT_EQ(rows.result.channels, 10);
    // 512 frames, counted over SampleSkip + 1: the first 256 are read.
    EXPECT_EQ(rows.result.numSamples, 256);
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(rows.PeakBin(c), 20 + 10 * c) << c;

    // An unsupported width reads nothing but still scales and reports the
    // held levels.
    const int32_t held = rows.Row(0)[20];
    rows.spectrum.Process(twelve.data(), 4096, 12, 2, false);
    EXPECT_EQ(rows.result.events, 2);
    EXPECT_NE(rows.Row(0)[20], held);

    // Mixed again, the second row is not filled but its held levels still
    // pass through the scaling, down to the bottom of the range.
    rows.spectrum.Process(twelve.data(), static_cast<int32_t>(twelve.size() * 2), 16, 12, false);
    rows.spectrum.MixChannels = true;
    const int32_t second = rows.Row(1)[30];
    ASSERT_GT(second, 0);
    rows.spectrum.Process(twelve.data(), 4096, 16, 2, false);
    EXPECT_NE(rows.Row(1)[30], second);
    for (int i = 0; i < 3; ++i)
        rows.spectrum.Process(twelve.data(), 4096, 16, 2, false);
    EXPECT_EQ(rows.Row(1)[30], 0);
}

// Stereo 16-bit frames mix to (left + right) / 2 truncated toward zero:
// a constant -30001 + 0 mixes to -15000 (not -15001), whole vectors of
// frames and the frames after them alike, seen in the DC level.
TEST(SpectrumTest, StereoMixesTruncateTowardZero) {
    InEverySet([&] {
        for (int frames : {1024, 1020}) {
            SCOPED_TRACE(frames);
            Analyser a;
            a.spectrum.UsePreEmphasis = false;
            a.spectrum.UseSquareRoot = false;
            a.spectrum.MaxY = 700000;  // the scaling's division cancels
            std::vector<int16_t> pcm(static_cast<std::size_t>(frames) * 2, 0);
            for (int i = 0; i < frames; ++i)
                pcm[2 * static_cast<std::size_t>(i)] = -30001;
            a.spectrum.Process(pcm.data(), frames * 4, 16, 2, false);
            const int count = frames / 2;
            ASSERT_EQ(a.result.numSamples, count);
            EXPECT_NEAR(a.Row(0)[0], count * 15000.0 * static_cast<double>(2.4f) - 50000, 4);
        }
    });
}

// Stereo 16-bit audio takes the pre-emphasis in the pass that mixes it; the
// levels are those of the same samples as mono, which runs it on its own.
TEST(SpectrumTest, StereoGivesTheLevelsOfTheSameSamplesAsMono) {
    InEverySet([&] {
        for (int frames : {1024, 1022, 200}) {
            SCOPED_TRACE(frames);
            const auto mono = Tone(16, false, 1, frames, 37.5, 0.8);
            const auto stereo = Tone(16, false, 2, frames, 37.5, 0.8);
            Analyser one, two;
            one.spectrum.Process(mono.data(), static_cast<int32_t>(mono.size()), 16, 1, false);
            two.spectrum.Process(stereo.data(), static_cast<int32_t>(stereo.size()), 16, 2, false);
            ASSERT_EQ(one.result.numSamples, two.result.numSamples);
            for (int u = 0; u < 512; ++u)
                ASSERT_EQ(one.Row(0)[u], two.Row(0)[u]) << u;
        }
    });
}

// Only the samples given are analysed: a short buffer after a long one gives
// the levels it gives alone (the rest of the transform's input is cleared).
TEST(SpectrumTest, AShortBufferAfterALongOneGivesItsOwnLevels) {
    InEverySet([&] {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(channels);
            const auto loud = Tone(16, false, channels, 1024, 100, 1.0);
            const auto quiet = Tone(16, false, channels, 203, 37.5, 0.3);
            Analyser used, fresh;
            used.spectrum.Process(loud.data(), static_cast<int32_t>(loud.size()), 16,
                                  static_cast<uint8_t>(channels), false);
            used.spectrum.Process(quiet.data(), static_cast<int32_t>(quiet.size()), 16,
                                  static_cast<uint8_t>(channels), false);
            fresh.spectrum.Process(quiet.data(), static_cast<int32_t>(quiet.size()), 16,
                                   static_cast<uint8_t>(channels), false);
            for (int u = 0; u < 512; ++u)
                ASSERT_EQ(used.Row(0)[u], fresh.Row(0)[u]) << u;
        }
    });
}

// Each real part less the factor times its predecessor's old value; the
// imaginary parts, even infinite ones, stay as they are.
TEST(SpectrumTest, PreEmphasisTakesThePredecessorsOldValues) {
    for (TDCFFTSize size : {TDCFFTSize::fts2, TDCFFTSize::fts16}) {
        TDCSpectrum s;
        s.SetFFTSize(size);
        std::vector<TComplex> x(static_cast<std::size_t>(s.Points));
        for (int i = 0; i < s.Points; ++i)
            x[i] = TComplex{static_cast<float>(i * i + 1), i == 1 ? std::numeric_limits<float>::infinity() : -1.0f * i};
        auto y = x;
        s.DoPreEmphesis(y.data(), 0.75f);
        EXPECT_EQ(y[0].re, x[0].re);
        for (int i = 1; i < s.Points; ++i) {
            ASSERT_EQ(y[i].re, x[i].re - 0.75f * x[i - 1].re) << i;
            ASSERT_EQ(y[i].im, x[i].im) << i;
        }
        EXPECT_EQ(y[0].im, x[0].im);
    }
}

TEST(SpectrumTest, RefusedInputsFireNoEvent) {
    Analyser a;
    std::vector<uint8_t> pcm(4096, 1);
    const struct {
        const void* buffer;
        int32_t size;
        uint8_t bits, channels;
    } refused[] = {{nullptr, 4096, 16, 2}, {pcm.data(), 0, 16, 2}, {pcm.data(), -4, 16, 2},
                   {pcm.data(), 4096, 0, 2}, {pcm.data(), 4096, 16, 0}, {pcm.data(), 4096, 1, 2},
                   {pcm.data(), 4096, 7, 2}};
    for (const auto& r : refused)
        a.spectrum.Process(r.buffer, r.size, r.bits, r.channels, false);
    EXPECT_EQ(a.result.events, 0);
}

TEST(SpectrumTest, NaNAndInfiniteFloatsGiveFiniteLevels) {
    Analyser clean, dirty;
    auto pcm = Tone(32, true, 1, 1024, 50, 0.5);
    clean.spectrum.Process(pcm.data(), static_cast<int32_t>(pcm.size()), 32, 1, true);
    // NaN samples read as silence; infinities saturate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(pcm.data() + 4 * 300, &nan, 4);
    dirty.spectrum.Process(pcm.data(), static_cast<int32_t>(pcm.size()), 32, 1, true);
    EXPECT_EQ(dirty.PeakBin(), 50);
    EXPECT_NEAR(dirty.Row(0)[50], clean.Row(0)[50], 2);
    std::vector<float> inf(1024, std::numeric_limits<float>::infinity());
    dirty.spectrum.Process(inf.data(), 4096, 32, 1, true);
    EXPECT_EQ(dirty.result.events, 2);
    EXPECT_GT(dirty.Row(0)[0], 100);
    std::vector<float> nans(1024, nan);
    dirty.spectrum.Process(nans.data(), 4096, 32, 1, true);
    for (int u = 0; u < 512; ++u)
        ASSERT_EQ(dirty.Row(0)[u], 0) << u;
}

TEST(SpectrumTest, SizesAndSkipsStayInRange) {
    TDCSpectrum s;
    EXPECT_EQ(s.Points, 1024);
    EXPECT_EQ(s.GetFFTSize(), TDCFFTSize::fts1024);
    s.SetFFTSize(TDCFFTSize::fts8192);
    EXPECT_EQ(s.Points, 8192);
    // Beyond 8192 points the rows would overrun: refused.
    s.SetFFTSize(static_cast<TDCFFTSize>(13));
    EXPECT_EQ(s.Points, 8192);
    EXPECT_EQ(s.GetFFTSize(), TDCFFTSize::fts8192);
    s.FFTObject->FFTSize = static_cast<TDCFFTSize>(20);
    std::vector<int16_t> pcm(32768, 1000);
    s.Process(pcm.data(), 65536, 16, 1, false);
    EXPECT_EQ(s.Points, 8192);
    s.SetSampleSkip(0);
    EXPECT_EQ(s.GetSampleSkip(), 1);
    s.SetSampleSkip(255);
    EXPECT_EQ(s.GetSampleSkip(), 255);
}

TEST(SpectrumTest, WindowsTakeTheirValues) {
    const struct {
        TWindowMode mode;
        int n, count;
        double want;
    } cases[] = {
        {TWindowMode::wmRectangular, 3, 64, 1.0},
        {TWindowMode::wmHanning, 0, 64, 0.0},
        {TWindowMode::wmHanning, 32, 64, 1.0},
        {TWindowMode::wmHanning, 16, 64, 0.5},
        {TWindowMode::wmBartlett, 16, 64, 32.0 / 63},
        {TWindowMode::wmBartlett, 48, 64, 2 - 96.0 / 63},
        {TWindowMode::wmHamming, 0, 64, 0.08},
        {TWindowMode::wmGaussian, 32, 64, 1.0},
        {TWindowMode::wmGaussian, 0, 64, std::exp(-5.0)},
        {TWindowMode::wmBlackman, 0, 64, 0.0},
        {TWindowMode::wmBlackman, 32, 64, 1.0},
        {TWindowMode::wmBlackmanHarris, 0, 64,
         0.35875 - 0.48829 * std::cos(kPi / 64) + 0.14128 * std::cos(2 * kPi / 64) - 0.01168 * std::cos(3 * kPi / 64)},
        {static_cast<TWindowMode>(7), 0, 64, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GetWindowingValue(2.0f, c.n, c.count, c.mode), 2.0 * c.want, 1e-6)
            << win::Ord(c.mode) << " n=" << c.n;

    // A Hanning window keeps a tone between bins from leaking far.
    Analyser plain, hann;
    hann.spectrum.WindowMode = TWindowMode::wmHanning;
    const auto pcm = Tone(16, false, 1, 1024, 100.5, 0.5);
    plain.spectrum.Process(pcm.data(), 2048, 16, 1, false);
    hann.spectrum.Process(pcm.data(), 2048, 16, 1, false);
    EXPECT_EQ(hann.PeakBin(), 101);
    EXPECT_LT(hann.Row(0)[300], plain.Row(0)[300]);
}

TEST(SpectrumTest, SampleRoutines) {
    EXPECT_EQ(Cvt24BitTo32(T24BitSample{{0x00, 0x00, 0x80}}), -8388608);
    EXPECT_EQ(Cvt24BitTo32(T24BitSample{{0xFF, 0xFF, 0x7F}}), 8388607);
    const T24BitSample low = Cvt32BitTo24(0x12345678);
    EXPECT_EQ(low.Bytes[0], 0x78);
    EXPECT_EQ(low.Bytes[2], 0x34);
    EXPECT_EQ(Clip_8(-300), -128);
    EXPECT_EQ(Clip_8(100), 100);
    EXPECT_EQ(Clip_16(40000), 32767);
    EXPECT_EQ(Clip_24(-9000000), -8388608);
    EXPECT_EQ(Clip_32(-2147483648LL), -2147483647);
    EXPECT_EQ(Clip_32(5000000000LL), 2147483647);
    EXPECT_EQ(Clip_32F(1.5f), 1.0f);
    EXPECT_EQ(Clip_32F(-0.25f), -0.25f);
    EXPECT_EQ(ClipWORD(-5), 0);
    EXPECT_EQ(ClipWORD(70000), 65535);
    EXPECT_FLOAT_EQ(FFTSum(3.0f, 4.0f), 5.0f);
}

}  // namespace
}  // namespace pixhaul
