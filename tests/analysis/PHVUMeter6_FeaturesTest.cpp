// The processor detection on processors the tests make up, the kernel set
// each gets, and the blend of the meter's trail.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "analysis/PHVUMeter6.h"

namespace pixhaul {
namespace {

// Drives processor detection with invented CPUID answers, then checks the real processor, the SSE
// buffer test and the bitmap blend. A table of leaves becomes a probe, DetectProcessorFeatures
// turns the probe into flags, and ChooseKernelSet turns the flags into a kernel set. The active
// kernel set is shared by the whole program, so the test on the real processor ends by confirming
// that it is still the start-up one. The blend is checked by recomputing each byte from seeded
// random bitmaps.
constexpr uint32_t Bit(int n) {
    return uint32_t{1} << n;
}

// A processor given by its CPUID leaves; a missing leaf answers zeros.
TCPUIDProbe Processor(std::map<uint32_t, TCPUIDRegisters> leaves, bool hasCPUID = true, uint64_t xcr0 = 0x7) {
    // The probe's functions capture their values by copy, so it stays usable after the arguments
    // are gone. The subleaf is ignored. The default xcr0 of 0x7 has bits 0 to 2 set: x87, SSE and
    // AVX state saved by the system.
    TCPUIDProbe p;
    p.HasCPUID = [hasCPUID] { return hasCPUID; };
    p.CPUID = [leaves](uint32_t leaf, uint32_t) {
        auto it = leaves.find(leaf);
        return it == leaves.end() ? TCPUIDRegisters{} : it->second;
    };
    p.XCR0 = [xcr0] { return xcr0; };
    return p;
}

TEST(FeaturesTest, DetectionAndTheKernelSetOfEachProcessor) {
    // Leaf 1 EDX: bit 23 is MMX, 25 SSE and 26 SSE2.
    const uint32_t mmxSse2 = Bit(23) | Bit(26) | Bit(25);
    // Leaf 1 ECX: bit 12 is FMA, 27 OSXSAVE and 28 AVX.
    const uint32_t avxFma = Bit(12) | Bit(27) | Bit(28);
    // Some rows hold bits that must not count. Without CPUID the filled leaves are ignored; xcr0
    // 0x3 lacks bit 2, so AVX2 falls back to ksSSE2; and a highest extended leaf of 0x80000000
    // rules out 0x80000001, so its bit 29 does not give x64.
    const struct {
        const char* name;
        std::map<uint32_t, TCPUIDRegisters> leaves;
        bool hasCPUID;
        uint64_t xcr0;
        bool mmx, mmx2, now3d, now3dExt, x64;
        TFFTKernelSet set;
    } cases[] = {
        {"no CPUID", {{0, {7, 0, 0, 0}}, {1, {0, 0, avxFma, mmxSse2}}}, false, 7, false, false, false, false, false,
         TFFTKernelSet::ksPlain},
        {"a plain old processor", {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, 0}}}, true, 7, false, false, false, false, false,
         TFFTKernelSet::ksPlain},
        {"x86-64 with SSE2 only",
         {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, mmxSse2}}, {0x80000000u, {0x80000008u, 0, 0, 0}},
          {0x80000001u, {0, 0, 0, Bit(29)}}},
         true, 7, true, false, false, false, true, TFFTKernelSet::ksSSE2},
        {"AVX2 and FMA",
         {{0, {7, 0, 0, 0}}, {1, {0, 0, avxFma, mmxSse2 | Bit(22)}}, {7, {0, Bit(5), 0, 0}},
          {0x80000000u, {0x80000008u, 0, 0, 0}}, {0x80000001u, {0, 0, 0, Bit(29)}}},
         true, 7, true, true, false, false, true, TFFTKernelSet::ksAVX2},
        {"AVX2 whose registers the system does not save",
         {{0, {7, 0, 0, 0}}, {1, {0, 0, avxFma, mmxSse2}}, {7, {0, Bit(5), 0, 0}}}, true, 0x3, true, false, false,
         false, false, TFFTKernelSet::ksSSE2},
        {"3DNow! and MMX2 from the extended leaf",
         {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, Bit(23)}}, {0x80000000u, {0x80000001u, 0, 0, 0}},
          {0x80000001u, {0, 0, 0, Bit(31) | Bit(30) | Bit(22)}}},
         true, 7, true, true, true, true, false, TFFTKernelSet::ksPlain},
        {"highest extended leaf 0x80000000",
         {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, Bit(23)}}, {0x80000000u, {0x80000000u, 0, 0, 0}},
          {0x80000001u, {0, 0, 0, Bit(31) | Bit(30) | Bit(29) | Bit(22)}}},
         true, 7, true, false, false, false, false, TFFTKernelSet::ksPlain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TProcessorFeatures f = DetectProcessorFeatures(Processor(c.leaves, c.hasCPUID, c.xcr0));
        EXPECT_EQ(f.hasMMX, c.mmx);
        EXPECT_EQ(f.hasMMX2, c.mmx2);
        EXPECT_EQ(f.has3DNow, c.now3d);
        EXPECT_EQ(f.has3DNowExt, c.now3dExt);
        EXPECT_EQ(f.has64, c.x64);
        // The detection does not test for SSE: those flags stay False.
        EXPECT_FALSE(f.hasSSE || f.hasSSE2 || f.hasSSE3);
        // ksSSE2 is expected in rows where hasSSE2 is false, so the choice has to rest on other
        // fields of f.
        EXPECT_EQ(ChooseKernelSet(f), c.set);
    }
}

TEST(FeaturesTest, ThisProcessorRunsTheSetStartUpChose) {
    const TProcessorFeatures f = DetectProcessorFeatures(ProcessorProbe());
    EXPECT_EQ(StartupKernelSet(), ChooseKernelSet(f));
    EXPECT_EQ(ActiveKernelSet(), StartupKernelSet());
    EXPECT_EQ(hasMMX, f.hasMMX);
    EXPECT_FALSE(hasSSE2);
    EXPECT_TRUE(KernelSetSupported(TFFTKernelSet::ksPlain));
    // A refused set must leave the active one in place, which the last check confirms.
    if (!f.packedAVX2) {
        EXPECT_FALSE(UseKernelSet(TFFTKernelSet::ksAVX2));
    }
    EXPECT_EQ(ActiveKernelSet(), StartupKernelSet());
}

TEST(FeaturesTest, ValidSSEBuffers) {
    alignas(16) static uint8_t block[32];
    void* const null = nullptr;
    void* const aligned = block;
    // The block starts on a multiple of 16, so this address is 8 bytes off.
    void* const at8 = block + 8;
    EXPECT_FALSE(IsValidSSEBuffer(null));
    EXPECT_TRUE(IsValidSSEBuffer(aligned));
    EXPECT_FALSE(IsValidSSEBuffer(at8));
}

std::unique_ptr<win::TBitmap> Bitmap24(int w, int h, unsigned seed) {
    auto b = std::make_unique<win::TBitmap>();
    b->set_PixelFormat(win::TPixelFormat::pf24bit);
    b->SetSize(w, h);
    std::mt19937 gen(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->ScanLine(y));
        // Rows are padded to a multiple of 4 bytes: 7 pixels give (21 + 3) / 4 * 4 = 24. The
        // padding is filled too, since the blend test compares it.
        for (int x = 0; x < (w * 3 + 3) / 4 * 4; ++x)
            row[x] = static_cast<uint8_t>(gen());
    }
    return b;
}

TEST(BlendTest, EveryByteIsTheWeightedMixTruncated) {
    // 7 pixels: 21 bytes and 3 bytes of padding a row, all blended alike.
    for (int alpha : {0, 1, 5, 16, 31, 32}) {
        SCOPED_TRACE(alpha);
        // The destination gets its own seed, so bytes the blend fails to write show up as
        // mismatches.
        auto a = Bitmap24(7, 5, 1), b = Bitmap24(7, 5, 2), d = Bitmap24(7, 5, 3);
        Blendit(a.get(), b.get(), d.get(), alpha);
        for (int y = 0; y < 5; ++y) {
            const auto* ra = static_cast<uint8_t*>(a->ScanLine(y));
            const auto* rb = static_cast<uint8_t*>(b->ScanLine(y));
            const auto* rd = static_cast<uint8_t*>(d->ScanLine(y));
            // With alpha 5, bytes 10 and 21 give (10 * 27 + 21 * 5) / 32 = 375 / 32, truncated to
            // 11. Alpha 0 yields A and 32 yields B.
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(rd[x], (ra[x] * (32 - alpha) + rb[x] * alpha) / 32) << x << "," << y;
        }
    }
    // A destination smaller than A, or not 24-bit, is left alone.
    auto a = Bitmap24(40, 40, 4), b = Bitmap24(40, 40, 5), small = Bitmap24(8, 8, 6);
    const uint8_t before = static_cast<uint8_t*>(small->ScanLine(0))[0];
    // Writing 40 rows of 120 bytes would run past the 8 rows of 24 here.
    Blendit(a.get(), b.get(), small.get(), 16);
    EXPECT_EQ(static_cast<uint8_t*>(small->ScanLine(0))[0], before);
    win::TBitmap rgb32;
    rgb32.SetSize(40, 40);
    Blendit(a.get(), b.get(), &rgb32, 16);
}

}  // namespace
}  // namespace pixhaul
