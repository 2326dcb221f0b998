// The resizer's scaler on its own, over small and odd sizes, with pictures
// in buffers of exactly their size (rows without padding), so that a read
// or write past a picture shows in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filters/maker/Resize_Scale.h"

namespace filters::resize {
namespace {

const Kernel kKernels[] = {Kernel::Nearest, Kernel::Bilinear, Kernel::Bicubic, Kernel::Lanczos};

TEST(ResizeScaler, SmallAndOddSizesStayFlatAndInsideTheirBuffers) {
    const int sides[] = {1, 2, 3, 5, 8, 17};
    for (Kernel kernel : kKernels)
        for (int sw : sides)
            for (int sh : {1, 3, 8})
                for (int dw : sides)
                    for (int dh : {1, 2, 7}) {
                        std::vector<uint8_t> src(static_cast<std::size_t>(sw) * sh * 3);
                        for (std::size_t i = 0; i < src.size(); ++i)
                            src[i] = static_cast<uint8_t>(40 + 90 * (i % 3));  // B 40, G 130, R 220
                        std::vector<uint8_t> dst(static_cast<std::size_t>(dw) * dh * 3, 1);
                        Scaler scaler;
                        ASSERT_TRUE(scaler.Prepare(sw, sh, dw, dh, kernel));
                        scaler.Scale(src.data(), sw * 3, dst.data(), dw * 3);
                        int wrong = 0;
                        for (std::size_t i = 0; i < dst.size(); ++i)
                            wrong += dst[i] == 40 + 90 * (i % 3) ? 0 : 1;
                        EXPECT_EQ(wrong, 0) << static_cast<int>(kernel) << ": " << sw << "x" << sh << " -> "
                                            << dw << "x" << dh;
                    }
}

TEST(ResizeScaler, RefusesEmptySizes) {
    Scaler scaler;
    EXPECT_FALSE(scaler.Prepare(0, 4, 4, 4, Kernel::Bilinear));
    EXPECT_FALSE(scaler.Prepare(4, 4, 4, -1, Kernel::Lanczos));
    EXPECT_FALSE(scaler.Prepared());
}

// A tall thin picture turned by each quarter: every pixel lands once, and
// nothing is written outside the turned picture.
TEST(ResizeScaler, RotationOfTightBuffersMapsEveryPixel) {
    for (int w : {1, 2, 33, 70})
        for (int h : {1, 3, 40})
            for (Turn turn : {Turn::None, Turn::Quarter, Turn::Half, Turn::ThreeQuarters}) {
                std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * 3);
                for (int m = 0; m < h; ++m)  // memory row m, column x: bottom-up
                    for (int x = 0; x < w; ++x) {
                        uint8_t* p = &src[(static_cast<std::size_t>(m) * w + x) * 3];
                        p[0] = static_cast<uint8_t>(x);
                        p[1] = static_cast<uint8_t>(h - 1 - m);  // the picture row from the top
                        p[2] = 7;
                    }
                const bool swap = turn == Turn::Quarter || turn == Turn::ThreeQuarters;
                const int ow = swap ? h : w;
                const int oh = swap ? w : h;
                std::vector<uint8_t> dst(static_cast<std::size_t>(ow) * oh * 3, 0);
                RotateBottomUp(src.data(), w * 3, w, h, dst.data(), ow * 3, turn);
                int wrong = 0;
                for (int m = 0; m < oh; ++m)
                    for (int x = 0; x < ow; ++x) {
                        const int y = oh - 1 - m;  // output picture row from the top
                        int sx = x;
                        int sy = y;
                        if (turn == Turn::Quarter) {
                            sx = y;
                            sy = h - 1 - x;
                        } else if (turn == Turn::Half) {
                            sx = w - 1 - x;
                            sy = h - 1 - y;
                        } else if (turn == Turn::ThreeQuarters) {
                            sx = w - 1 - y;
                            sy = x;
                        }
                        const uint8_t* p = &dst[(static_cast<std::size_t>(m) * ow + x) * 3];
                        wrong += p[0] == sx && p[1] == sy && p[2] == 7 ? 0 : 1;
                    }
                EXPECT_EQ(wrong, 0) << w << "x" << h << " turn " << static_cast<int>(turn);
            }
}

}  // namespace
}  // namespace filters::resize
