// The blend of the VU meter's trail, with a plain and a packed kernel that
// give the same bytes.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "analysis/PHVUMeter6.h"
#include "analysis/PHVUMeter6_Startup.h"

namespace pixhaul {

namespace {

using BlendKernel = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* d, std::size_t n, int alpha);

void PlainBlend(const uint8_t* a, const uint8_t* b, uint8_t* d, std::size_t n, int alpha) {
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((a[i] * (32 - alpha) + b[i] * alpha) >> 5);
}

// Sixteen bytes a step in 16-bit lanes (255 * 32 fits), the tail plain.
void PackedBlend(const uint8_t* a, const uint8_t* b, uint8_t* d, std::size_t n, int alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(32 - alpha));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(alpha));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)),
                                          5);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)),
                                          5);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
    PlainBlend(a + i, b + i, d + i, n - i, alpha);
}

constinit BlendKernel g_blend = PlainBlend;

// The pixel memory of a bottom-up 24-bit bitmap: from its last scan line, the
// lowest address, row size times height bytes.
uint8_t* PixelMemory(win::TBitmap* bitmap, std::size_t& bytes) {
    bytes = 0;
    if (bitmap == nullptr || bitmap->Empty() || bitmap->PixelFormat() != win::TPixelFormat::pf24bit) return nullptr;
    const std::size_t row = (static_cast<std::size_t>(bitmap->Width()) * 3 + 3) & ~std::size_t{3};
    bytes = row * static_cast<std::size_t>(bitmap->Height());
    return static_cast<uint8_t*>(bitmap->ScanLine(bitmap->Height() - 1));
}

}  // namespace

namespace analysis_detail {
void ChooseBlendKernel(bool packed) {
    g_blend = packed ? PackedBlend : PlainBlend;
}
}  // namespace analysis_detail

void Blendit(win::TBitmap* A, win::TBitmap* B, win::TBitmap* D, int32_t Alpha) {
    analysis_detail::EnsureStarted();
    std::size_t na = 0, nb = 0, nd = 0;
    const uint8_t* a = PixelMemory(A, na);
    const uint8_t* b = PixelMemory(B, nb);
    uint8_t* d = PixelMemory(D, nd);
    if (a == nullptr || b == nullptr || d == nullptr || nb < na || nd < na) return;
    g_blend(a, b, d, na, std::clamp<int32_t>(Alpha, 0, 32));
}

}  // namespace pixhaul
