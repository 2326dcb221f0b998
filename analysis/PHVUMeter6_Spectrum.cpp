// The window and sample routines and the spectrum analyser.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/PHVUMeter6.h"
#include "analysis/PHVUMeter6_Kernels.h"
#include "analysis/PHVUMeter6_SpectrumAVX2.h"

namespace pixhaul {

namespace {

// A level as an integer: to the nearest (ties to even), saturated at the
// ends of the range, NaN as 0, so that no input can make a level wrap.
int32_t SaturatingRound(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    // The processor's conversion rounds to nearest, ties to even, under the
    // default rounding mode, as nearbyint does, without a library call.
    return _mm_cvtsd_si32(_mm_set_sd(v));
}

// The window's factor at n of count, in extended precision.
double WindowFactor(int32_t n, int32_t count, TWindowMode mode) {
    constexpr long double kPi = 3.14159265358979323846264338327950288L;
    const long double x = n, N = count;
    switch (mode) {
        case TWindowMode::wmRectangular:
            return 1.0;
        case TWindowMode::wmHanning:
            return static_cast<double>(0.5L - 0.5L * std::cos(2 * kPi * x / N));
        case TWindowMode::wmBartlett:
            return static_cast<double>(n < count / 2 ? 2 * x / (N - 1) : 2 - 2 * x / (N - 1));
        case TWindowMode::wmHamming:
            return static_cast<double>(0.54L - 0.46L * std::cos(2 * kPi * x / N));
        case TWindowMode::wmGaussian:
            return static_cast<double>(std::exp(-5 * (2 * x - N) * (2 * x - N) / (N * N)));
        case TWindowMode::wmBlackman:
            return static_cast<double>(0.42L - 0.5L * std::cos(2 * kPi * x / N) + 0.08L * std::cos(4 * kPi * x / N));
        case TWindowMode::wmBlackmanHarris: {
            const long double m = x + 0.5L;
            return static_cast<double>(0.35875L - 0.48829L * std::cos(2 * kPi * m / N) +
                                       0.14128L * std::cos(4 * kPi * m / N) - 0.01168L * std::cos(6 * kPi * m / N));
        }
    }
    return 1.0;
}

bool KnownWindow(TWindowMode mode) {
    return win::Ord(mode) <= win::Ord(TWindowMode::wmBlackmanHarris);
}

// sqrt(a^2 + b^2): two squared floats add up exactly in double.
inline float Magnitude(float a, float b) {
    const double x = a, y = b;
    return static_cast<float>(std::sqrt(x * x + y * y));
}

// Four floats to the nearest integers; beyond the integer range the largest
// integer, NaN the smallest, as the conversion of one value below gives.
inline __m128i SaturatingRound4(__m128 v) {
    // The conversion gives the smallest integer for NaN and for values
    // beyond the range; those beyond the top take the largest instead.
    const __m128i big = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
    return _mm_or_si128(_mm_and_si128(big, _mm_set1_epi32(2147483647)), _mm_andnot_si128(big, _mm_cvtps_epi32(v)));
}

}  // namespace

namespace analysis_detail {

// The 128-bit vectors of the final scaling (see LaneScaling).
struct Lanes4 {
    using F = __m128;
    using I = __m128i;
    static F Set1(float v) { return _mm_set1_ps(v); }
    static F Zero() { return _mm_setzero_ps(); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Max(F a, F b) { return _mm_max_ps(a, b); }
    static F Sqrt(F a) { return _mm_sqrt_ps(a); }
    static F ToFloat(I v) { return _mm_cvtepi32_ps(v); }
    static I Round(F v) { return SaturatingRound4(v); }
    static bool AllLess(F a, F b) { return _mm_movemask_ps(_mm_cmplt_ps(a, b)) == 0xF; }
};

namespace {
#include "analysis/PHVUMeter6_SpectrumLanes.inl"
}  // namespace

// The final scaling of the levels, four at a time in single precision
// (within a hundredth of a level of the double-precision formula at the
// default range): y = max(v F - 50000, 0), y = R y / 700000, optionally
// y = sqrt(R y), then MinY + y to the nearest integer, saturated.
class Scaling {
public:
    Scaling(double f, double range, int32_t minY, bool squareRoot)
        : params_{f, range, minY, squareRoot}, lanes_(params_) {}

    // Four levels at a time (see LaneScaling).
    __m128i FromSquares(__m128 s) const { return lanes_.FromSquares(s); }
    __m128i Apply(__m128i levels) const { return lanes_.Apply(levels); }
    // One level, in double precision, for the ends of rows.
    int32_t Apply(int32_t level) const {
        double y = level * params_.f - 50000.0;
        if (y < 0) y = 0;
        y *= params_.range / 700000.0;
        if (params_.squareRoot) y = std::sqrt(params_.range * y);
        return SaturatingRound(params_.minY + y);
    }
    const ScalingParams& Params() const { return params_; }

private:
    ScalingParams params_;
    LaneScaling<Lanes4> lanes_;
};

}  // namespace analysis_detail

namespace {

using analysis_detail::Scaling;

// The levels of n complex values: each magnitude, four at a time in single
// precision (within a unit of the exact root's nearest float), to the
// nearest integer, saturated, then scaled: the two steps in one pass.
void ScaledMagnitudes(const TComplex* data, int32_t* out, int32_t n, const Scaling& scaling, bool wide) {
    const auto* f = reinterpret_cast<const float*>(data);
    int32_t u = wide ? analysis_detail::ScaledMagnitudesAVX2(data, out, n, scaling.Params()) : 0;
    for (; u + 4 <= n; u += 4) {
        const __m128 p = _mm_loadu_ps(f + 2 * u), q = _mm_loadu_ps(f + 2 * u + 4);
        // (re0, re1, re2, re3) and (im0, im1, im2, im3)
        const __m128 re = _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 squares = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + u), scaling.FromSquares(squares));
    }
    for (; u < n; ++u)
        out[u] = scaling.Apply(SaturatingRound(Magnitude(data[u].re, data[u].im)));
}

// Whether the 256-bit loops run: while the AVX2 kernel set is active (so
// that the tests reach both forms by choosing the set).
bool Wide() {
    return ActiveKernelSet() == TFFTKernelSet::ksAVX2;
}

// n zero values from data on.
void Clear(TComplex* data, int32_t n, bool wide) {
    if (n <= 0) return;
    if (wide)
        analysis_detail::ClearAVX2(data, n);
    else
        std::fill_n(data, n, TComplex{0.0f, 0.0f});
}

// The scaling of a row's held levels.
void ScaleRow(int32_t* out, int32_t n, const Scaling& scaling) {
    int32_t u = 0;
    for (; u + 4 <= n; u += 4) {
        auto* p = reinterpret_cast<__m128i*>(out + u);
        _mm_storeu_si128(p, scaling.Apply(_mm_loadu_si128(p)));
    }
    for (; u < n; ++u)
        out[u] = scaling.Apply(out[u]);
}

// data[i].re -= factor * (data[i - 1].re as it was) for i = 1..n-1, two
// values a vector from the top down, so that each step reads its
// predecessors before they change: the sums and products of the plain loop.
void PreEmphasise(TComplex* data, int32_t n, float factor) {
    auto* f = reinterpret_cast<float*>(data);
    const __m128 k = _mm_set1_ps(factor);
    // The real parts change; the imaginary ones are kept as they are.
    const __m128 re = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
    int32_t i = n - 2;
    for (; i >= 1; i -= 2) {
        const __m128 v = _mm_loadu_ps(f + 2 * i), previous = _mm_loadu_ps(f + 2 * i - 2);
        const __m128 r = _mm_sub_ps(v, _mm_mul_ps(k, previous));
        _mm_storeu_ps(f + 2 * i, _mm_or_ps(_mm_and_ps(re, r), _mm_andnot_ps(re, v)));
    }
    // An even n leaves element 1 (an odd one has none left over).
    if (i == 0) data[1].re = data[1].re - factor * data[0].re;
}

// Stereo 16-bit frames, one after the other, mixed: (left + right) / 2,
// truncated toward zero, as complex values with a zero imaginary part; four
// frames a step. With a factor other than 0 the pre-emphasis rides along
// (each value less the factor times the mixed value before it; the first
// stays), with the sums and products of its own pass. Gives the last mixed
// value, the one the pre-emphasis carries into the value after them.
float MixStereo16(const uint8_t* pcm, TComplex* data, int32_t count, float factor, bool wide) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128 zero = _mm_setzero_ps(), k = _mm_set1_ps(factor);
    auto* f = reinterpret_cast<float*>(data);
    // The previous step's values (its last in the top lane); "before the
    // first" is 0.
    float before = 0.0f;
    int32_t u = wide ? analysis_detail::MixStereo16AVX2(pcm, data, count, factor, before) : 0;
    __m128 last = _mm_set1_ps(before);
    for (; u + 4 <= count; u += 4) {
        const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + 4 * static_cast<std::size_t>(u)));
        const __m128i sum = _mm_madd_epi16(frames, ones);
        // Adding the sign bit before the shift rounds toward zero.
        const __m128i half = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1);
        const __m128 v = _mm_cvtepi32_ps(half);
        // (last3, v0, v1, v2): each value's predecessor
        const __m128 t = _mm_shuffle_ps(last, v, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 previous = _mm_shuffle_ps(t, v, _MM_SHUFFLE(2, 1, 2, 0));
        const __m128 e = factor == 0.0f ? v : _mm_sub_ps(v, _mm_mul_ps(k, previous));
        _mm_storeu_ps(f + 2 * u, _mm_unpacklo_ps(e, zero));
        _mm_storeu_ps(f + 2 * u + 4, _mm_unpackhi_ps(e, zero));
        last = v;
    }
    float previous = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    for (; u < count; ++u) {
        int16_t l, r;
        std::memcpy(&l, pcm + 4 * static_cast<std::size_t>(u), 2);
        std::memcpy(&r, pcm + 4 * static_cast<std::size_t>(u) + 2, 2);
        const auto v = static_cast<float>((int32_t{l} + r) / 2);
        data[u] = TComplex{factor == 0.0f ? v : v - factor * previous, 0.0f};
        previous = v;
    }
    return previous;
}

// The scaling factor of each FFT size.
constexpr float kScaleOf[13] = {11.0f, 10.0f, 9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.2f, 2.4f, 1.5f, 1.2f, 1.0f};

bool ValidSize(TDCFFTSize size) {
    return win::Ord(size) <= win::Ord(TDCFFTSize::fts8192);
}

// One sample of Bits width at index i, on the 16-bit scale. NaN floats read
// as silence; floats beyond the integer range saturate.
template <int Bits, bool IsFloat>
int32_t ReadSample(const uint8_t* p, std::size_t i) {
    if constexpr (Bits == 8) {
        return (static_cast<int32_t>(p[i]) - 128) * 256;
    } else if constexpr (Bits == 16) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    } else if constexpr (Bits == 24) {
        T24BitSample s;
        std::memcpy(s.Bytes, p + 3 * i, 3);
        return Cvt24BitTo32(s) / 256;
    } else if constexpr (IsFloat) {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        // Exact in double: a float's 24 bits times a 15-bit constant.
        return SaturatingRound(static_cast<double>(f) * 32767.0);
    } else {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v / 65536;
    }
}

}  // namespace

// ---- Window and sample routines ------------------------------------------------

float GetWindowingValue(float Value, int32_t Index, int32_t Count, TWindowMode Mode) {
    if (!KnownWindow(Mode) || Mode == TWindowMode::wmRectangular) return Value;
    return static_cast<float>(static_cast<double>(Value) * WindowFactor(Index, Count, Mode));
}

float FFTSum(float A, float B) {
    return Magnitude(A, B);
}

int32_t Cvt24BitTo32(T24BitSample Sample) {
    return Sample.ToInteger();
}

T24BitSample Cvt32BitTo24(int32_t Value) {
    const auto u = static_cast<uint32_t>(Value);
    return T24BitSample{{static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16)}};
}

int8_t Clip_8(int32_t Value) {
    return static_cast<int8_t>(std::clamp<int32_t>(Value, -128, 127));
}

int16_t Clip_16(int32_t Value) {
    return static_cast<int16_t>(std::clamp<int32_t>(Value, -32768, 32767));
}

int32_t Clip_24(int32_t Value) {
    return std::clamp<int32_t>(Value, -8388608, 8388607);
}

int32_t Clip_32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, -2147483647, 2147483647));
}

float Clip_32F(float Value) {
    // NaN compares false both ways and passes through, as the others pass
    // their in-range values.
    if (Value > 1.0f) return 1.0f;
    if (Value < -1.0f) return -1.0f;
    return Value;
}

uint16_t ClipWORD(int32_t Value) {
    return static_cast<uint16_t>(std::clamp<int32_t>(Value, 0, 65535));
}

// ---- TDCSpectrum ------------------------------------------------------------------

TDCSpectrum::TDCSpectrum()
    : FFTObject(std::make_unique<TDCFFT>()),
      Output(std::make_unique<TVisualBuffer>()),
      window_(std::make_unique<float[]>(MaxFFTPoints)) {
    FFTObject->Scale = false;
    FFTObject->ReOrder = true;
    SetFFTSize(TDCFFTSize::fts1024);
    Flush();
}

TDCSpectrum::~TDCSpectrum() = default;

void TDCSpectrum::SetFFTSize(TDCFFTSize Value) {
    // A size beyond 8192 points would run the rows and buffers over.
    if (!ValidSize(Value)) return;
    FFTObject->FFTSize = Value;
    Points = FFTSizePoints(Value);
}

TDCFFTSize TDCSpectrum::GetFFTSize() const {
    return FFTObject->FFTSize;
}

void TDCSpectrum::SetSampleSkip(uint8_t Value) {
    SampleSkip = Value < 1 ? 1 : Value;
}

void TDCSpectrum::Flush() {
    for (auto& row : *Output)
        row.fill(0);
}

void TDCSpectrum::DoPreEmphesis(TComplex* Data, float Factor) {
    PreEmphasise(Data, Points, Factor);
}

void TDCSpectrum::PrepareWindow() {
    if (windowMode_ == WindowMode && windowPoints_ == Points) return;
    for (int32_t i = 0; i < Points; ++i)
        window_[i] = static_cast<float>(WindowFactor(i, Points, WindowMode));
    windowMode_ = WindowMode;
    windowPoints_ = Points;
}

void TDCSpectrum::Spectrum(int Row, int32_t Filled, const analysis_detail::Scaling& scaling, bool Emphasised) {
    settled_[Row] = Settled{};
    TComplex* data = FFTObject->Data;
    // Zeros stay zeros through the window, and the pre-emphasis changes only
    // the first of them: neither needs to run over the rest.
    if (KnownWindow(WindowMode) && WindowMode != TWindowMode::wmRectangular) {
        PrepareWindow();
        for (int32_t i = 0; i < Filled; ++i)
            data[i].re *= window_[i];
    }
    if (UsePreEmphasis && !Emphasised)
        PreEmphasise(data, std::min(Filled + 1, Points), static_cast<float>(PreEmphasis / 100.0));
    // The transform of the samples and their zeros: from N/2 + 4 on it
    // reads none, and Process does not write them.
    fft_detail::ForwardPadded(data, Points, FFTObject->ReOrder, FFTObject->Temp);
    ScaledMagnitudes(data, (*Output)[Row].data(), Points / 2, scaling, Wide());
}

void TDCSpectrum::Process(const void* Buffer, int32_t Size, uint8_t Bits, uint8_t Channels, bool IsFloat) {
    // Widths below a byte read no whole sample; they are refused like a
    // width of 0 (the count below would divide by zero).
    if (Buffer == nullptr || Size <= 0 || Bits < 8 || Channels == 0) return;
    // A size set around SetFFTSize beyond 8192 points is taken as 8192.
    if (!ValidSize(FFTObject->FFTSize)) SetFFTSize(TDCFFTSize::fts8192);
    Points = FFTSizePoints(FFTObject->FFTSize);

    const int32_t stride = SampleSkip < 1 ? 1 : SampleSkip;
    int32_t count = Size / (Bits / 8) / Channels / (SampleSkip + 1);
    count = std::min(count, Points / 2);
    const int rows = std::min<int>(Channels, VisualBufferChannels);
    const int reported = MixChannels ? 1 : rows;
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    const double f = kScaleOf[win::Ord(FFTObject->FFTSize)];
    const Scaling scaling(f, static_cast<double>(MaxY) - MinY, MinY, UseSquareRoot);
    // The rows this call analyses, 0 .. filledRows - 1, come out scaled.
    int filledRows = 0;

    const bool wide = Wide();
    // The samples fill at most half the transform; the zeros after them are
    // written up to N/2 + 4 only (the transform takes the rest as zeros).
    const int32_t padded = std::min(Points, Points / 2 + 4);
    const auto analyse = [&]<int B, bool F>() {
        TComplex* data = FFTObject->Data;
        const auto at = [&](int32_t u, int c) {
            return static_cast<std::size_t>(u) * Channels * static_cast<std::size_t>(stride) +
                   static_cast<std::size_t>(c);
        };
        // The samples fill the first count values whole; only the zeros up
        // to N/2 + 4 are written.
        if (MixChannels) {
            if (B == 16 && rows == 2 && Channels == 2 && stride == 1) {
                // Stereo 16-bit frames one after the other, the usual case:
                // without a window the pre-emphasis runs in the same pass.
                const bool emphasise =
                    UsePreEmphasis && (!KnownWindow(WindowMode) || WindowMode == TWindowMode::wmRectangular);
                const float factor = emphasise ? static_cast<float>(PreEmphasis / 100.0) : 0.0f;
                const float last = MixStereo16(bytes, data, count, factor, wide);
                Clear(data + count, padded - count, wide);
                if (factor != 0.0f && count < Points) data[count].re = 0.0f - factor * last;
                Spectrum(0, count, scaling, factor != 0.0f);
                filledRows = 1;
                return;
            } else if (rows == 2) {
                // Stereo, in a loop of its own that divides by a constant.
                for (int32_t u = 0; u < count; ++u) {
                    const int64_t sum = int64_t{ReadSample<B, F>(bytes, at(u, 0))} + ReadSample<B, F>(bytes, at(u, 1));
                    data[u] = TComplex{static_cast<float>(sum / 2), 0.0f};
                }
            } else {
                for (int32_t u = 0; u < count; ++u) {
                    int64_t sum = 0;
                    for (int c = 0; c < rows; ++c)
                        sum += ReadSample<B, F>(bytes, at(u, c));
                    data[u] = TComplex{static_cast<float>(sum / rows), 0.0f};
                }
            }
            Clear(data + count, padded - count, wide);
            Spectrum(0, count, scaling);
            filledRows = 1;
        } else {
            for (int c = 0; c < rows; ++c) {
                for (int32_t u = 0; u < count; ++u)
                    data[u] = TComplex{static_cast<float>(ReadSample<B, F>(bytes, at(u, c))), 0.0f};
                Clear(data + count, padded - count, wide);
                Spectrum(c, count, scaling);
            }
            filledRows = rows;
        }
    };
    switch (Bits) {
        case 8:
            analyse.template operator()<8, false>();
            break;
        case 16:
            analyse.template operator()<16, false>();
            break;
        case 24:
            analyse.template operator()<24, false>();
            break;
        case 32:
            if (IsFloat)
                analyse.template operator()<32, true>();
            else
                analyse.template operator()<32, false>();
            break;
        default:
            break;  // no new spectrum: the held levels are scaled and reported again
    }

    const int32_t levels = Points / 2;
    for (int r = filledRows; r < rows; ++r) {
        int32_t* out = (*Output)[r].data();
        // A row this call did not fill whose levels all sit at MinY, where
        // the scaling leaves them, is not scaled again: stereo mixed into
        // one spectrum would otherwise rescale its idle second row each time.
        Settled& settled = settled_[r];
        if (settled.levels == levels && settled.minY == MinY && MinY * f - 50000.0 <= 0) continue;
        ScaleRow(out, levels, scaling);
        const bool atMin = std::all_of(out, out + levels, [&](int32_t v) { return v == MinY; });
        settled = atMin ? Settled{levels, MinY} : Settled{};
    }
    if (OnVisualNotify) OnVisualNotify(Output.get(), MinY, MaxY, count, reported);
}

}  // namespace pixhaul
