// Processor detection, the kernel set choice and the start-up sequence.
#include <cpuid.h>

#include <mutex>

#include "analysis/PHVUMeter6.h"
#include "analysis/PHVUMeter6_Startup.h"

namespace pixhaul {

namespace {

// constinit rules out a dynamic initialiser, which could otherwise run after another source's
// static initialisation had called EnsureStarted and wipe the detected values.
constinit TProcessorFeatures g_features;

constexpr uint32_t Bit(int n) {
    return uint32_t{1} << n;
}

}  // namespace

// These references alias the fields of g_features, so a read sees what start-up stored but does
// not itself trigger start-up.
const bool& hasMMX = g_features.hasMMX;
const bool& hasMMX2 = g_features.hasMMX2;
const bool& hasSSE = g_features.hasSSE;
const bool& hasSSE2 = g_features.hasSSE2;
const bool& hasSSE3 = g_features.hasSSE3;
const bool& has3DNow = g_features.has3DNow;
const bool& has3DNowExt = g_features.has3DNowExt;
const bool& has64 = g_features.has64;

TCPUIDProbe ProcessorProbe() {
    TCPUIDProbe probe;
    // Every x86-64 processor has CPUID (its ID flag always toggles).
    probe.HasCPUID = [] { return true; };
    probe.CPUID = [](uint32_t leaf, uint32_t subleaf) {
        TCPUIDRegisters r;
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    };
    // XGETBV raises an invalid-opcode fault unless the OSXSAVE bit is set, so this may be called
    // only after that bit has been checked.
    probe.XCR0 = [] {
        uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (uint64_t{hi} << 32) | lo;
    };
    return probe;
}

TProcessorFeatures DetectProcessorFeatures(const TCPUIDProbe& Probe) {
    TProcessorFeatures f;
    if (!Probe.HasCPUID || !Probe.CPUID || !Probe.HasCPUID()) return f;
    const TCPUIDRegisters basic = Probe.CPUID(0, 0);
    const TCPUIDRegisters leaf1 = basic.eax >= 1 ? Probe.CPUID(1, 0) : TCPUIDRegisters{};
    // The answer is the highest extended leaf: 0x80000008 lets leaf 0x80000001 be read, while
    // 0x80000000 or any lower value does not.
    const uint32_t highestExtended = Probe.CPUID(0x80000000u, 0).eax;
    const bool extended = highestExtended > 0x80000000u;
    const TCPUIDRegisters ext1 = extended ? Probe.CPUID(0x80000001u, 0) : TCPUIDRegisters{};

    f.hasMMX = (leaf1.edx & Bit(23)) != 0;
    f.hasMMX2 = (leaf1.edx & Bit(22)) != 0 || (extended && (ext1.edx & Bit(22)) != 0);
    if (extended) {
        f.has3DNow = (ext1.edx & Bit(31)) != 0;
        f.has3DNowExt = (ext1.edx & Bit(30)) != 0;
        f.has64 = (ext1.edx & Bit(29)) != 0;
    }

    // The packed sets' own needs, which the exported flags do not report.
    f.packedSSE2 = (leaf1.edx & Bit(26)) != 0;
    const bool fma = (leaf1.ecx & Bit(12)) != 0;
    const bool osxsave = (leaf1.ecx & Bit(27)) != 0;
    const bool avx = (leaf1.ecx & Bit(28)) != 0;
    // The operating system saves the SSE and AVX register state.
    const bool ymmSaved = osxsave && Probe.XCR0 && (Probe.XCR0() & 0x6) == 0x6;
    // Leaf 7 is asked for only if it exists, since Intel processors answer a too high basic leaf
    // with the data of the highest one.
    const bool avx2 = basic.eax >= 7 && (Probe.CPUID(7, 0).ebx & Bit(5)) != 0;
    // An XCR0 of 0x7 passes the mask (0x7 & 0x6 = 0x6), 0x3 does not. SSE2 is required too because
    // AVX2Kernels borrows the small SSE2 kernels.
    f.packedAVX2 = f.packedSSE2 && avx && fma && ymmSaved && avx2;
    return f;
}

// The widest set is tested first: packedAVX2 implies packedSSE2, so the reverse order would never
// reach ksAVX2.
TFFTKernelSet ChooseKernelSet(const TProcessorFeatures& Features) {
    if (Features.packedAVX2) return TFFTKernelSet::ksAVX2;
    if (Features.packedSSE2) return TFFTKernelSet::ksSSE2;
    return TFFTKernelSet::ksPlain;
}

bool KernelSetSupported(TFFTKernelSet Set) {
    analysis_detail::EnsureStarted();
    switch (Set) {
        case TFFTKernelSet::ksPlain:
            return true;
        case TFFTKernelSet::ksSSE2:
            return g_features.packedSSE2;
        case TFFTKernelSet::ksAVX2:
            return g_features.packedAVX2;
    }
    return false;
}

// Null needs its own test, as 0 % 16 is 0 and would pass for aligned.
bool IsValidSSEBuffer(void* const& P) {
    return P != nullptr && reinterpret_cast<uintptr_t>(P) % 16 == 0;
}

namespace analysis_detail {

// Concurrent callers wait until the first has finished. Nothing run inside the lambda may call
// back here, directly or through KernelSetSupported or StartupFeatures, because re-entering
// call_once on the same flag deadlocks.
void EnsureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_features = DetectProcessorFeatures(ProcessorProbe());
        StartFFTEngine(ChooseKernelSet(g_features));
        ChooseBlendKernel(g_features.hasMMX);
    });
}

const TProcessorFeatures& StartupFeatures() {
    EnsureStarted();
    return g_features;
}

namespace {
// Start-up with the library's static initialisation, so that the exported
// flags and tables hold their values before a host reads them.
[[maybe_unused]] const bool g_started = (EnsureStarted(), true);
}  // namespace

}  // namespace analysis_detail

}  // namespace pixhaul
