// The conversion rows' vector code against their pixel-at-a-time code: a
// row of 32 pixels runs through the vector code, rows of two pixels
// (below its width) through the other, and every chroma pair, with every
// luma level among them, must give the same bytes, so the result does not
// depend on the processor.
#include "platform/dshow/stock/YuvToRgb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace win::yuv;

constexpr int kWidth = 32;  // one run of the vector code
constexpr int kPairs = kWidth / 2;

TEST(YuvToRgb, VectorRowsGiveThePixelAtATimeBytesForEveryLevel) {
    // Each layout converts the kPairs chroma pairs of `u`, `v` and the luma
    // of `y`, `count` pixels from pixel `first`, into `out`.
    using Row = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int first, int count,
                         uint8_t* out, int bytes);
    const struct {
        const char* name;
        Row row;
    } layouts[] = {
        {"YUY2",
         [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int first, int count, uint8_t* out, int bytes) {
             std::array<uint8_t, 2 * kWidth> packed;
             for (int i = 0; i < kPairs; ++i)
                 packed[4 * i] = y[2 * i], packed[4 * i + 1] = u[i], packed[4 * i + 2] = y[2 * i + 1],
                                packed[4 * i + 3] = v[i];
             Yuy2RowToRgb(packed.data() + 2 * first, out, count, bytes);
         }},
        {"UYVY",
         [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int first, int count, uint8_t* out, int bytes) {
             std::array<uint8_t, 2 * kWidth> packed;
             for (int i = 0; i < kPairs; ++i)
                 packed[4 * i] = u[i], packed[4 * i + 1] = y[2 * i], packed[4 * i + 2] = v[i],
                                packed[4 * i + 3] = y[2 * i + 1];
             UyvyRowToRgb(packed.data() + 2 * first, out, count, bytes);
         }},
        {"I420",
         [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int first, int count, uint8_t* out, int bytes) {
             PlanarRowToRgb(y + first, u + first / 2, v + first / 2, out, count, bytes);
         }},
        {"NV12",
         [](const uint8_t* y, const uint8_t* u, const uint8_t* v, int first, int count, uint8_t* out, int bytes) {
             std::array<uint8_t, kWidth> uv;
             for (int i = 0; i < kPairs; ++i)
                 uv[2 * i] = u[i], uv[2 * i + 1] = v[i];
             SemiPlanarRowToRgb(y + first, uv.data() + first, out, count, bytes);
         }},
    };
    for (const auto& layout : layouts)
        for (const int bytes : {3, 4}) {
            int mismatches = 0;
            for (int pair = 0; pair < 65536; pair += kPairs) {
                std::array<uint8_t, kWidth> y;
                std::array<uint8_t, kPairs> u, v;
                for (int i = 0; i < kPairs; ++i) {
                    const int c = pair + i;
                    u[i] = static_cast<uint8_t>(c & 0xFF);
                    v[i] = static_cast<uint8_t>(c >> 8);
                    y[2 * i] = static_cast<uint8_t>(c * 7);
                    y[2 * i + 1] = static_cast<uint8_t>(c * 13 + 101);
                }
                std::array<uint8_t, 4 * kWidth> vector{}, single{};
                layout.row(y.data(), u.data(), v.data(), 0, kWidth, vector.data(), bytes);
                for (int x = 0; x < kWidth; x += 2)
                    layout.row(y.data(), u.data(), v.data(), x, 2, single.data() + bytes * x, bytes);
                if (std::memcmp(vector.data(), single.data(), static_cast<std::size_t>(bytes * kWidth)) != 0 &&
                    ++mismatches <= 3)
                    ADD_FAILURE() << layout.name << " to " << 8 * bytes << " bits differs at chroma pairs from "
                                  << pair;
            }
            EXPECT_EQ(mismatches, 0) << layout.name << " to " << 8 * bytes << " bits";
        }
}

}  // namespace
