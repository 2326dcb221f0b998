// The FFT engine against FFTW in double precision, for every size, both
// directions and every kernel set the processor runs.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "analysis/PHVUMeter6.h"
#include "analysis/PHVUMeter6_Kernels.h"

namespace pixhaul {
namespace {

constexpr TFFTKernelSet kSets[] = {TFFTKernelSet::ksPlain, TFFTKernelSet::ksSSE2, TFFTKernelSet::ksAVX2};

const char* SetName(TFFTKernelSet s) {
    switch (s) {
        case TFFTKernelSet::ksPlain:
            return "plain";
        case TFFTKernelSet::ksSSE2:
            return "sse2";
        case TFFTKernelSet::ksAVX2:
            return "avx2";
    }
    return "?";
}

// Puts the start-up set back after a test that switched.
class FFTTest : public ::testing::Test {
protected:
    // The kernel set is shared by the whole process. GoogleTest calls TearDown even when an ASSERT
    // has left the test early, so a failure does not carry its set into the next test.
    void TearDown() override { UseKernelSet(StartupKernelSet()); }
};

// The same n and seed give the same values again, so a failing size can be rerun with its own
// input.
std::vector<TComplex> Noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<TComplex> x(n);
    for (auto& c : x)
        c = TComplex{d(gen), d(gen)};
    return x;
}

// FFTW's transform of x in double precision; FFTW_BACKWARD has the positive
// exponent of our forward transform.
std::vector<std::complex<double>> Reference(const std::vector<TComplex>& x, int sign) {
    // FFTW does not scale in either direction, so its results compare directly with unscaled
    // transforms here. FFTW_ESTIMATE plans without overwriting the arrays, which is why in may be
    // filled before the plan is made.
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<double>> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = {x[i].re, x[i].im};
    fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                      reinterpret_cast<fftw_complex*>(out.data()), sign, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

std::vector<std::complex<double>> AsDouble(const std::vector<TComplex>& x) {
    std::vector<std::complex<double>> out(x.size());
    for (std::size_t k = 0; k < x.size(); ++k)
        out[k] = {x[k].re, x[k].im};
    return out;
}

// relativeRms is the error's energy against the reference's, as a square root; maxOfRms is the
// worst single error in units of the reference's RMS value.
struct Error {
    double relativeRms, maxOfRms;
};

// With got 3 and 4.5 against 3 and 4, the error energy is 0.25 and the reference energy 25, so
// relativeRms is 0.1 and maxOfRms 0.5 / 3.54, about 0.14. The second figure is there for a single
// bad bin, which an average over 8192 bins would shrink about 90 times. The reference must not be
// all zeros, since both figures divide by its size.
Error Compare(const std::vector<TComplex>& got, const std::vector<std::complex<double>>& want) {
    double err2 = 0, ref2 = 0, maxErr = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double e = std::abs(std::complex<double>(got[i].re, got[i].im) - want[i]);
        err2 += e * e;
        ref2 += std::norm(want[i]);
        maxErr = std::max(maxErr, e);
    }
    const double rms = std::sqrt(ref2 / static_cast<double>(got.size()));
    return Error{std::sqrt(err2 / ref2), maxErr / rms};
}

TEST_F(FFTTest, EverySizeAndSetMatchesFFTWInBothDirections) {
    for (TFFTKernelSet set : kSets) {
        if (!KernelSetSupported(set)) continue;
        ASSERT_TRUE(UseKernelSet(set));
        for (int n = 2; n <= MaxFFTPoints; n *= 2) {
            SCOPED_TRACE(std::string(SetName(set)) + " N=" + std::to_string(n));
            const auto x = Noise(n, static_cast<unsigned>(n));
            auto forward = x;
            // After the size come the flags inverse, scale and reorder, then the work buffer,
            // which may be null.
            dspDoFFT(forward.data(), n, false, false, true, nullptr);
            const Error f = Compare(forward, Reference(x, FFTW_BACKWARD));
            // The bounds are relative to single precision, whose step is about 1.2e-7: an RMS
            // error of 3e-7 is some two and a half steps.
            EXPECT_LE(f.relativeRms, 3e-7);
            EXPECT_LE(f.maxOfRms, 1.5e-6);

            // The inverse is tested on the raw noise and not on the forward result, so errors in
            // the two directions cannot cancel out. It also runs the path with a work buffer.
            auto inverse = x;
            std::vector<TComplex> work(n);
            dspDoFFT(inverse.data(), n, true, false, true, work.data());
            const Error i = Compare(inverse, Reference(x, FFTW_FORWARD));
            EXPECT_LE(i.relativeRms, 3e-7);
            EXPECT_LE(i.maxOfRms, 1.5e-6);

            // Forward, then the scaled inverse: the input again.
            dspDoFFT(forward.data(), n, true, true, true, work.data());
            // The bound is a little wider than for one transform because the rounding of two adds
            // up.
            EXPECT_LE(Compare(forward, AsDouble(x)).relativeRms, 4e-7);
        }
    }
}

TEST_F(FFTTest, TwoAndFourPointsAreExact) {
    for (TFFTKernelSet set : kSets) {
        if (!UseKernelSet(set)) continue;
        SCOPED_TRACE(SetName(set));
        // The sum is (3+5, 1-2) = (8, -1) and the difference (3-5, 1+2) = (-2, 3). Small integers
        // add without rounding in float, so exact comparison is right here.
        TComplex two[2] = {{3, 1}, {5, -2}};
        dspDoFFT(two, 2, false, false, true, nullptr);
        EXPECT_EQ(two[0].re, 8);
        EXPECT_EQ(two[0].im, -1);
        EXPECT_EQ(two[1].re, -2);
        EXPECT_EQ(two[1].im, 3);
        // The 2-point inverse is the same butterfly.
        dspDoFFT(two, 2, true, false, true, nullptr);
        // Unscaled, forward and inverse multiply the input by N = 2: 3 becomes 6 and -2 becomes
        // -4.
        EXPECT_EQ(two[0].re, 6);
        EXPECT_EQ(two[1].im, -4);

        // x = (0, 1, 0, 0): the positive exponent gives (1, i, -1, -i).
        TComplex four[4] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
        // Scale is set on purpose: a forward transform has to ignore it, or these values would
        // come out as quarters.
        dspDoFFT(four, 4, false, true, true, nullptr);
        const float want[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(four[k].re, want[k][0]) << k;
            EXPECT_EQ(four[k].im, want[k][1]) << k;
        }
        // Without reorder the order is X0, X2, X1, X3.
        TComplex raw[4] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
        dspDoFFT(raw, 4, false, false, false, nullptr);
        // Place 1 holds X2 = -1, place 2 holds X1 = i and place 3 holds X3 = -i.
        EXPECT_EQ(raw[1].re, -1);
        EXPECT_EQ(raw[2].im, 1);
        EXPECT_EQ(raw[3].im, -1);
    }
}

TEST_F(FFTTest, ReorderTablesArePermutationsAndTheRawOutputFollowsThem) {
    EXPECT_EQ(RevBins2, (std::array<uint16_t, 2>{0, 1}));
    EXPECT_EQ(RevBins4, (std::array<uint16_t, 4>{0, 2, 1, 3}));
    // This is not plain bit reversal, which would put X3 at place 6 and X7 at place 7; here they
    // sit at 7 and 6. Code that reads raw output has to go through these tables.
    EXPECT_EQ(RevBins8, (std::array<uint16_t, 8>{0, 4, 2, 7, 1, 5, 3, 6}));
    EXPECT_EQ(RevBins16, (std::array<uint16_t, 16>{0, 8, 4, 14, 2, 10, 7, 13, 1, 9, 5, 15, 3, 11, 6, 12}));
    EXPECT_EQ(RevBinsOf(8192), RevBins8192.data());
    EXPECT_EQ(RevBinsOf(3), nullptr);
    for (TFFTKernelSet set : kSets) {
        if (!UseKernelSet(set)) continue;
        for (int n = 2; n <= MaxFFTPoints; n *= 2) {
            SCOPED_TRACE(std::string(SetName(set)) + " N=" + std::to_string(n));
            const uint16_t* bins = RevBinsOf(n);
            ASSERT_NE(bins, nullptr);
            // N distinct values, all below N by the next check, can only be a permutation of 0 to
            // N-1.
            EXPECT_EQ(std::set<uint16_t>(bins, bins + n).size(), static_cast<std::size_t>(n));
            EXPECT_LT(*std::max_element(bins, bins + n), n);
            // X[k] sits at R[k] of the raw output, and the raw inverse takes
            // that order back.
            const auto x = Noise(n, 7);
            auto natural = x, raw = x;
            dspDoFFT(natural.data(), n, false, false, true, nullptr);
            dspDoFFT(raw.data(), n, false, false, false, nullptr);
            for (int k = 0; k < n; ++k) {
                // Reordering moves values without computing, so the two outputs must agree exactly
                // and no tolerance is allowed.
                ASSERT_EQ(raw[bins[k]].re, natural[k].re) << k;
                ASSERT_EQ(raw[bins[k]].im, natural[k].im) << k;
            }
            dspDoFFT(raw.data(), n, true, true, false, nullptr);
            EXPECT_LE(Compare(raw, AsDouble(x)).relativeRms, 4e-7);
        }
    }
}

// The reorder through a work buffer (a gather from a copy) and in place
// (along the cycles) give the very same values in every set; the work buffer
// is written in its first N values only. The work buffer lies just above the
// data and further on, modulo 4 KiB, so that the passes that make the move
// run both upwards and downwards.
TEST_F(FFTTest, TheReorderGivesTheSameValuesWithAndWithoutAWorkBuffer) {
    // Far outside the noise range of -1 to 1, so a stray write of input values shows up.
    const TComplex sentinel{12345.0f, -6789.0f};
    for (TFFTKernelSet set : kSets) {
        if (!KernelSetSupported(set)) continue;
        ASSERT_TRUE(UseKernelSet(set));
        for (int n = 2; n <= MaxFFTPoints; n *= 2) {
            const auto x = Noise(n, 13);
            for (bool inverse : {false, true})
                for (bool scale : {false, true})
                    for (int gap : {2, 300}) {
                        SCOPED_TRACE(std::string(SetName(set)) + " N=" + std::to_string(n) +
                                     (inverse ? " inverse" : " forward") + (scale ? " scaled" : "") + " gap " +
                                     std::to_string(gap));
                        auto inPlace = x;
                        dspDoFFT(inPlace.data(), n, inverse, scale, true, nullptr);
                        // The data, a gap, the work buffer and four values after it.
                        std::vector<TComplex> memory(static_cast<std::size_t>(2 * n + gap + 4), sentinel);
                        TComplex* const viaWork = memory.data();
                        // With values of two 4-byte floats and N a multiple of 512, the data fills
                        // whole 4 KiB pages, so a gap of 2 puts the work buffer 16 bytes above the
                        // data modulo 4 KiB and a gap of 300 puts it 2400 bytes above, past the
                        // halfway point.
                        TComplex* const work = viaWork + n + gap;
                        std::copy(x.begin(), x.end(), viaWork);
                        dspDoFFT(viaWork, n, inverse, scale, true, work);
                        for (int k = 0; k < n; ++k)
                            ASSERT_TRUE(inPlace[k].re == viaWork[k].re && inPlace[k].im == viaWork[k].im) << k;
                        // The gap catches writes past the end of the data or before the start of
                        // the work buffer; the next loop checks the four values after the buffer.
                        for (int k = n; k < n + gap; ++k)
                            ASSERT_TRUE(viaWork[k].re == sentinel.re && viaWork[k].im == sentinel.im) << k;
                        for (int k = n; k < n + 4; ++k)
                            ASSERT_TRUE(work[k].re == sentinel.re && work[k].im == sentinel.im) << k;
                        // A work buffer that overlaps the data does not spoil it.
                        std::vector<TComplex> shared(static_cast<std::size_t>(2 * n));
                        std::copy(x.begin(), x.end(), shared.begin());
                        // The work buffer starts in the middle of the data: for N = 8 it covers
                        // values 4 to 11 of the 16, so its first half is the data's upper half.
                        // The result must still equal the one made without a buffer.
                        dspDoFFT(shared.data(), n, inverse, scale, true, shared.data() + n / 2);
                        for (int k = 0; k < n; ++k)
                            ASSERT_TRUE(inPlace[k].re == shared[k].re && inPlace[k].im == shared[k].im) << k;
                    }
        }
    }
}

// The spectrum's transform of zero-padded input reads nothing from N/2 + 4
// on and gives the values of the transform of the input with its zeros.
TEST_F(FFTTest, APaddedTransformIgnoresTheUpperValuesAndGivesThoseOfTheZeros) {
    for (TFFTKernelSet set : kSets) {
        if (!KernelSetSupported(set)) continue;
        ASSERT_TRUE(UseKernelSet(set));
        for (int n = 2; n <= MaxFFTPoints; n *= 2) {
            // For N = 16 the zeros start at 12. Up to N = 8 the minimum is N itself, so nothing is
            // zeroed and the padded transform must equal the ordinary one on full input.
            const int from = std::min(n, n / 2 + 4);
            auto zeros = Noise(n, 29);
            std::fill(zeros.begin() + from, zeros.end(), TComplex{0.0f, 0.0f});
            for (bool reorder : {false, true})
                for (bool withWork : {false, true}) {
                    SCOPED_TRACE(std::string(SetName(set)) + " N=" + std::to_string(n) +
                                 (reorder ? " natural" : " raw") + (withWork ? " work" : ""));
                    auto expected = zeros;
                    std::vector<TComplex> work(static_cast<std::size_t>(n));
                    dspDoFFT(expected.data(), n, false, false, reorder, withWork ? work.data() : nullptr);
                    auto padded = zeros;
                    // Where the other copy has zeros this one has huge values, so reading even one
                    // of them would swamp the result and fail the exact comparison.
                    std::fill(padded.begin() + from, padded.end(), TComplex{1e30f, -1e30f});
                    fft_detail::ForwardPadded(padded.data(), n, reorder, withWork ? work.data() : nullptr);
                    for (int k = 0; k < n; ++k)
                        ASSERT_TRUE(expected[k].re == padded[k].re && expected[k].im == padded[k].im) << k;
                }
        }
    }
}

TEST_F(FFTTest, PackedSetsGiveThePlainResults) {
    for (TFFTKernelSet set : {TFFTKernelSet::ksSSE2, TFFTKernelSet::ksAVX2}) {
        if (!KernelSetSupported(set)) continue;
        for (int n = 2; n <= MaxFFTPoints; n *= 2) {
            SCOPED_TRACE(std::string(SetName(set)) + " N=" + std::to_string(n));
            const auto x = Noise(n, 11);
            for (bool inverse : {false, true}) {
                auto plain = x, packed = x;
                // The set is switched before each transform because both run in the same pass of
                // the loop; leaving one switch out would compare a set with itself.
                UseKernelSet(TFFTKernelSet::ksPlain);
                dspDoFFT(plain.data(), n, inverse, false, false, nullptr);
                UseKernelSet(set);
                dspDoFFT(packed.data(), n, inverse, false, false, nullptr);
                // Close and not equal: packed kernels may round differently from the plain ones.
                // Both outputs are left in raw order, so this looks at the transform without the
                // reorder.
                EXPECT_LE(Compare(packed, AsDouble(plain)).relativeRms, 2e-7) << (inverse ? "inverse" : "forward");
            }
        }
    }
}

TEST_F(FFTTest, UnsupportedSizesLeaveTheDataAlone) {
    // Too small, not a power of two, a power of two beyond the largest size, and negative. The
    // array has 200 values, so a transform that accepted 16384 would run far past its end.
    for (int n : {0, 1, 3, 100, 16384, -8}) {
        auto x = Noise(200, 3);
        const auto before = x;
        dspDoFFT(x.data(), n, false, false, true, nullptr);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(x[i].re == before[i].re && x[i].im == before[i].im) << n;
    }
}

TEST_F(FFTTest, ScaleActsOnTheInverseOnly) {
    const auto x = Noise(64, 5);
    auto scaled = x, unscaled = x;
    dspDoFFT(scaled.data(), 64, false, true, true, nullptr);
    dspDoFFT(unscaled.data(), 64, false, false, true, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(scaled[i].re, unscaled[i].re);
    // Unscaled inverse of a forward result: N times the input.
    dspDoFFT(unscaled.data(), 64, true, false, true, nullptr);
    // The tolerance is absolute, for values that reach 64 in size.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(unscaled[i].re, 64 * x[i].re, 2e-4) << i;
}

TEST_F(FFTTest, TheObjectOwnsItsBuffersAndTransformsItsSize) {
    TDCFFT fft;
    EXPECT_EQ(fft.GetFFTSize(), 512);
    // On cache lines, for the packed kernels' 32-byte loads and stores.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.Data) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.Temp) % 64, 0u);
    EXPECT_TRUE(fft.Scale);
    EXPECT_TRUE(fft.ReOrder);
    fft.FFTSize = TDCFFTSize::fts8;
    // A one at index 1 transforms to exp(+2*pi*i*k/8), so bin 1 is cos and sin of 45 degrees, both
    // about 0.7071. The positive sine pins down the sign of the exponent. This counts on Data
    // being zero after construction.
    fft.Data[1] = TComplex{1, 0};
    fft.Data[8] = TComplex{5, 5};  // beyond the size: not touched
    fft.FFT();
    EXPECT_NEAR(fft.Data[1].re, std::cos(2 * M_PI / 8), 1e-6);
    EXPECT_NEAR(fft.Data[1].im, std::sin(2 * M_PI / 8), 1e-6);
    EXPECT_EQ(fft.Data[8].re, 5);
    fft.IFFT();
    // Scale is on by default, so the inverse divides by 8 and brings the single one back.
    EXPECT_NEAR(fft.Data[1].re, 1, 1e-6);
    EXPECT_NEAR(fft.Data[0].re, 0, 1e-6);
    // A size beyond the enumeration transforms nothing.
    fft.FFTSize = static_cast<TDCFFTSize>(200);
    EXPECT_EQ(fft.GetFFTSize(), 0);
    const TComplex kept = fft.Data[1];
    fft.FFT();
    EXPECT_EQ(fft.Data[1].re, kept.re);
    fft.Flush();
    // Checks the full capacity, since Flush has to clear past the current transform size as well:
    // Data[8] still held 5 from above.
    for (int i = 0; i < MaxFFTPoints; ++i)
        ASSERT_TRUE(fft.Data[i].re == 0 && fft.Data[i].im == 0);
}

}  // namespace
}  // namespace pixhaul
