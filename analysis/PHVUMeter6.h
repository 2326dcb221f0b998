// The audio analysis unit: the split-radix FFT engine with its reorder
// tables and kernel sets, the processor features that choose the set, the
// window and sample routines, the spectrum analyser, and the blend that
// makes the VU meter's trail. The VU meter wrapper that uses them is in
// graph/PHClasses6_VUMeter.h.
//
// Start-up (detection, reorder tables, twiddle tables, kernel table, blend
// kernel) runs once per process, before anything here is used: on the
// library's static initialisation and, for a caller that comes earlier, on
// first use. Afterwards the flags, the tables and the kernel table are only
// read, so the free routines may run on any number of threads at once, each
// call with its own buffers. TDCFFT and TDCSpectrum objects are used by one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "graph/PHAudioEffects6.h"
#include "platform/vcl/Graphics.h"

namespace pixhaul {

// ---- Processor features and kernel sets -------------------------------------

// What the processor offers, as the unit exports it. hasSSE, hasSSE2 and
// hasSSE3 are always False (the detection does not test for SSE); the kernel
// set choice reads its own flags below.
extern const bool& hasMMX;
extern const bool& hasMMX2;
extern const bool& hasSSE;
extern const bool& hasSSE2;
extern const bool& hasSSE3;
extern const bool& has3DNow;
extern const bool& has3DNowExt;
extern const bool& has64;

// One CPUID answer.
struct TCPUIDRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where the detection reads the processor from: the real instruction by
// default; tests give their own processors.
struct TCPUIDProbe {
    // False when the processor has no CPUID (the ID flag cannot be toggled).
    std::function<bool()> HasCPUID;
    std::function<TCPUIDRegisters(uint32_t leaf, uint32_t subleaf)> CPUID;
    // The register-state mask the operating system enabled (XGETBV 0); read
    // only when CPUID reports OSXSAVE.
    std::function<uint64_t()> XCR0;
};
TCPUIDProbe ProcessorProbe();

// The kernel sets that may fill the kernel table: the plain floating-point
// set, which defines the results, and two packed sets working on four and
// eight floats at a time.
enum class TFFTKernelSet : uint8_t { ksPlain, ksSSE2, ksAVX2 };

struct TProcessorFeatures {
    bool hasMMX = false, hasMMX2 = false, hasSSE = false, hasSSE2 = false, hasSSE3 = false;
    bool has3DNow = false, has3DNowExt = false, has64 = false;
    // What the packed kernel sets need: SSE2; AVX2 with FMA and the
    // operating system saving the 256-bit registers.
    bool packedSSE2 = false;
    bool packedAVX2 = false;
};

TProcessorFeatures DetectProcessorFeatures(const TCPUIDProbe& Probe);
// The best set the features allow: AVX2, then SSE2, then plain.
TFFTKernelSet ChooseKernelSet(const TProcessorFeatures& Features);
// The set start-up chose, and the set the kernel table holds now.
TFFTKernelSet StartupKernelSet();
TFFTKernelSet ActiveKernelSet();
// Refills the kernel table with a set the processor can run (tests and
// benchmarks compare the sets). False, and nothing changes, for a set the
// processor lacks. Only while no transform runs.
bool UseKernelSet(TFFTKernelSet Set);
bool KernelSetSupported(TFFTKernelSet Set);

// True when P is not nil and a multiple of 16.
bool IsValidSSEBuffer(void* const& P);

// ---- FFT engine ---------------------------------------------------------------

inline constexpr int MaxFFTPoints = 8192;

// R_N[k] is where the forward kernel of N points leaves X[k]; each table is
// a permutation of 0..N-1.
extern const std::array<uint16_t, 2>& RevBins2;
extern const std::array<uint16_t, 4>& RevBins4;
extern const std::array<uint16_t, 8>& RevBins8;
extern const std::array<uint16_t, 16>& RevBins16;
extern const std::array<uint16_t, 32>& RevBins32;
extern const std::array<uint16_t, 64>& RevBins64;
extern const std::array<uint16_t, 128>& RevBins128;
extern const std::array<uint16_t, 256>& RevBins256;
extern const std::array<uint16_t, 512>& RevBins512;
extern const std::array<uint16_t, 1024>& RevBins1024;
extern const std::array<uint16_t, 2048>& RevBins2048;
extern const std::array<uint16_t, 4096>& RevBins4096;
extern const std::array<uint16_t, 8192>& RevBins8192;
// The table of N points (2..8192); nil for any other N.
const uint16_t* RevBinsOf(int32_t N);

// In place on data[0..N-1]. Forward: X[k] = sum x[n] e^(+2 pi i n k / N),
// never scaled. Inverse: x[n] = s * sum X[k] e^(-2 pi i n k / N), s = 1/N
// when scale is set. With reorder the forward output and the inverse input
// are in natural order, otherwise in RevBins order. The reorder may
// overwrite work[0..N-1] when work is given (it must then hold N values);
// it runs in place without one. Neither way allocates. An N that is not a
// power of two from 2 to 8192 leaves data untouched.
void dspDoFFT(TComplex* data, int32_t N, bool inverse, bool scale, bool reorder, void* work);

// A transform buffer with its work buffer. Thread contract: one thread at a
// time; its owner reads and writes the fields directly.
class TDCFFT {
public:
    TDCFFT();
    ~TDCFFT();
    TDCFFT(const TDCFFT&) = delete;
    TDCFFT& operator=(const TDCFFT&) = delete;

    void FFT();
    void IFFT();
    // The point count, 2^(FFTSize + 1); 0 for a value beyond fts8192.
    int32_t GetFFTSize() const;
    // Zero-fills all 8192 elements of Data.
    void Flush();

    TComplex* Temp;  // owned, 8192 elements
    TComplex* Data;  // owned, 8192 elements
    bool Scale = true;
    bool ReOrder = true;
    TDCFFTSize FFTSize = TDCFFTSize::fts512;

private:
    // Each buffer starts on a cache line: the packed kernels' 32-byte loads
    // and stores then never straddle two (one in two would at an address
    // 16 bytes past one, about a tenth slower from 1024 points, measured).
    struct alignas(64) Buffer {
        TComplex values[MaxFFTPoints];
    };
    std::unique_ptr<Buffer> temp_, data_;
};

// ---- Window and sample routines --------------------------------------------------

// Value times the window of Mode at Index of Count; a mode outside the
// enumeration returns Value.
float GetWindowingValue(float Value, int32_t Index, int32_t Count, TWindowMode Mode);
// sqrt(A^2 + B^2).
float FFTSum(float A, float B);
int32_t Cvt24BitTo32(T24BitSample Sample);
T24BitSample Cvt32BitTo24(int32_t Value);
int8_t Clip_8(int32_t Value);
int16_t Clip_16(int32_t Value);
int32_t Clip_24(int32_t Value);
// -2147483647 .. 2147483647.
int32_t Clip_32(int64_t Value);
float Clip_32F(float Value);
uint16_t ClipWORD(int32_t Value);

// ---- Spectrum analyser -------------------------------------------------------

namespace analysis_detail {
class Scaling;  // the final scaling of the levels, inside the unit
}  // namespace analysis_detail

// Turns one buffer of interleaved PCM into up to ten rows of levels scaled
// into MinY..MaxY and hands them to OnVisualNotify. All memory is taken at
// creation; Process allocates nothing. Thread contract: one thread at a time
// (the streaming thread in the VU meter); the event runs on the caller's
// thread and its data is valid only during the call.
class TDCSpectrum {
public:
    TDCSpectrum();
    virtual ~TDCSpectrum();
    TDCSpectrum(const TDCSpectrum&) = delete;
    TDCSpectrum& operator=(const TDCSpectrum&) = delete;

    // A value outside fts2..fts8192 is refused: the size stays.
    void SetFFTSize(TDCFFTSize Value);
    TDCFFTSize GetFFTSize() const;
    // 0 becomes 1.
    void SetSampleSkip(uint8_t Value);
    uint8_t GetSampleSkip() const { return SampleSkip; }
    void Flush();
    void DoPreEmphesis(TComplex* Data, float Factor);
    void Process(const void* Buffer, int32_t Size, uint8_t Bits, uint8_t Channels, bool IsFloat);

    bool UseSquareRoot = true;
    TWindowMode WindowMode = TWindowMode::wmRectangular;
    int32_t MinY = 0;
    int32_t MaxY = 100;
    std::unique_ptr<TDCFFT> FFTObject;
    int32_t Points = 1024;
    bool MixChannels = true;
    std::unique_ptr<TVisualBuffer> Output;  // zero-filled; PVisualBuffer points here
    TDCVisualNotifyEvent OnVisualNotify;
    uint8_t PreEmphasis = 90;
    bool UsePreEmphasis = true;
    uint8_t SampleSkip = 1;

private:
    // One spectrum of the transform buffer into Row, its levels scaled;
    // values from Filled on are zero. Emphasised: the pre-emphasis ran
    // already, with the samples' conversion.
    void Spectrum(int Row, int32_t Filled, const analysis_detail::Scaling& scaling, bool Emphasised = false);
    void PrepareWindow();

    // Rows that hold MinY throughout and that the scaling would leave so:
    // the level count and MinY they settled at (levels 0: not settled).
    struct Settled {
        int32_t levels = 0;
        int32_t minY = 0;
    };
    std::array<Settled, VisualBufferChannels> settled_{};

    // The window's factors for the mode and size they were made for.
    std::unique_ptr<float[]> window_;
    TWindowMode windowMode_ = TWindowMode::wmRectangular;
    int32_t windowPoints_ = 0;
};

// ---- Blend ---------------------------------------------------------------------

// D byte := (A byte * (32 - Alpha) + B byte * Alpha) div 32 over the pixel
// memory of A, a 24-bit bitmap (its row padding included); B and D are
// 24-bit bitmaps at least as large. Alpha is clamped to 0..32. Bitmaps of
// another format or too small are left alone.
void Blendit(win::TBitmap* A, win::TBitmap* B, win::TBitmap* D, int32_t Alpha);

}  // namespace pixhaul
