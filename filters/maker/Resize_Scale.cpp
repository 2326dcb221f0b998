/*
 * Works out crop, canvas, picture and turn sizes for a frame of 24-bit pixels, then resamples,
 * rotates, copies and frames such pixels in memory. A Scaler is used in two steps: Prepare builds
 * the position and weight tables for one pair of sizes and one kernel, and Scale then runs over
 * those tables for each picture. Nearest picks pixels directly, while bilinear and the two
 * filtered kernels resample vertically into a row held by the Scaler and then horizontally out of
 * it. Those scratch rows are shared state, so one Scaler can't run two Scale calls at the same
 * time.
 */
#include "filters/maker/Resize_Scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace filters::resize {

namespace {

// Weights are fixed point with 16384 as one. ScaleFiltered's shifts depend on this: the vertical
// pass drops 8 of the 14 bits, leaving 64 a unit, and the horizontal pass drops the remaining 6 +
// 14 = 20. Changing the value means changing those shifts and their rounding terms too.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// The filtering kernels, of a distance in input pixels.
double CatmullRom(double x) {
    // With this value the curve is 1 at distance 0 and 0 at 1 and 2, so an unscaled position
    // reproduces its pixel. Between 1 and 2 it dips below zero (-0.0625 at 1.5), which is why
    // results can overshoot and need clamping.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

double Lanczos3(double x) {
    x = std::fabs(x);
    // At zero the formula below would divide 0 by 0; its limit there is 1.
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The left (upper) pixel under the centre of output position i and the
// weight of the pixel after it, of `unit`; the position is clamped to the
// input, and the last input pixel is reached with a weight of 0.
void LinearPosition(int i, int src, int dst, int unit, int32_t& first, uint16_t& frac) {
    // centre = ((2i + 1) * src - dst) / (2 * dst), exactly
    const int64_t num = (2 * static_cast<int64_t>(i) + 1) * src - dst;
    // Integers keep the position exact. For src 4, dst 8, unit 128, output 1 gives num 4 and den
    // 16, a quarter of a pixel past input 0, so first is 0 and frac is (4 * 128 + 8) / 16 = 32.
    const int64_t den = 2 * static_cast<int64_t>(dst);
    // The centre lies at or before that of the first input pixel, so that pixel is taken alone.
    if (num <= 0) {
        first = 0;
        frac = 0;
        return;
    }
    int64_t whole = num / den;
    int64_t f = ((num - whole * den) * unit + den / 2) / den;
    // Rounding can lift the fraction to a full unit; it is carried to the next pixel so that frac
    // stays below unit and the other weight stays at least 1.
    if (f >= unit) {
        ++whole;
        f = 0;
    }
    // Nothing follows the last pixel, so its neighbour must get no weight. In the 4 to 8 example
    // output 7 lands on 52 / 16 = 3.25 and becomes pixel 3 with weight 0.
    if (whole >= src - 1) {
        whole = src - 1;
        f = 0;
    }
    first = static_cast<int32_t>(whole);
    frac = static_cast<uint16_t>(f);
}

// One pixel of the horizontal bilinear pass: p and the pixel after it, the
// latter weighing r of 128.
void BilinearPixel(const uint8_t* p, uint32_t r, uint8_t* out) {
    // The weights add up to 128, so the largest sum is 255 * 128 + 64 = 32704, which shifts down
    // to 255 and needs no clamp.
    const uint32_t l = 128 - r;
    out[0] = static_cast<uint8_t>((p[0] * l + p[3] * r + 64) >> 7);
    out[1] = static_cast<uint8_t>((p[1] * l + p[4] * r + 64) >> 7);
    out[2] = static_cast<uint8_t>((p[2] * l + p[5] * r + 64) >> 7);
}

// The filtered kernels have negative weights, so sums can fall below 0 or rise above 255 beside
// sharp edges; a bare cast would wrap them.
uint8_t ClampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

// ---- Geometry -----------------------------------------------------------------

ResizeGeometry ResizeGeometry::Of(int width, int height, const ResizeSettings& s) {
    // The sizes are settled in processing order: crop, canvas with the picture inside it, then
    // turn. Canvas and picture sizes are those before the turn; only the output size takes the
    // swap into account.
    ResizeGeometry g;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The left and top margins are served first, and the opposite ones get what remains short of
    // one pixel. With width 10, left 8 and right 5, right is cut to 1 and the crop is 1 wide.
    const int left = std::clamp(s.cropLeft, 0, width - 1);
    const int right = std::clamp(s.cropRight, 0, width - 1 - left);
    const int top = std::clamp(s.cropTop, 0, height - 1);
    const int bottom = std::clamp(s.cropBottom, 0, height - 1 - top);
    g.cropX = left;
    g.cropY = top;
    g.cropWidth = width - left - right;
    g.cropHeight = height - top - bottom;

    g.canvasWidth = g.pictureWidth = g.cropWidth;
    g.canvasHeight = g.pictureHeight = g.cropHeight;
    if (s.mode >= 1 && s.mode <= 4) {
        // The cast needs Kernel's values to run from 0 in the order of modes 1 to 4. Other modes
        // skip this block and keep the cropped size as canvas and picture.
        g.kernel = static_cast<Kernel>(s.mode - 1);
        g.canvasWidth = s.width > 0 ? s.width : g.cropWidth;
        g.canvasHeight = s.height > 0 ? s.height : g.cropHeight;
        g.pictureWidth = g.canvasWidth;
        g.pictureHeight = g.canvasHeight;
        if (s.letterbox) {
            const int64_t cw = g.cropWidth;
            const int64_t ch = g.cropHeight;
            const int64_t tw = g.canvasWidth;
            const int64_t th = g.canvasHeight;
            // Compares tw / cw with th / ch by cross-multiplying, in 64 bits and without rounding.
            // A 1920x1080 crop in a 640x640 canvas gives 691200 <= 1228800, so the picture is 640
            // wide and 1384320 / 3840 = 360 high. The clamp keeps at least one row for very flat
            // pictures.
            if (tw * ch <= th * cw) {  // the width is the limit: bars above and below
                g.pictureHeight = static_cast<int>(std::clamp<int64_t>((2 * ch * tw + cw) / (2 * cw), 1, th));
            } else {  // bars left and right
                g.pictureWidth = static_cast<int>(std::clamp<int64_t>((2 * cw * th + ch) / (2 * ch), 1, tw));
            }
            // When the space left over is odd, the extra pixel goes to the right or the lower bar:
            // 5 spare columns split into 2 and 3.
            g.pictureX = (g.canvasWidth - g.pictureWidth) / 2;
            g.pictureY = (g.canvasHeight - g.pictureHeight) / 2;
        }
        // A scaling mode whose picture equals the crop leaves this false, even if the canvas is
        // larger and needs bars.
        g.scaled = g.pictureWidth != g.cropWidth || g.pictureHeight != g.cropHeight;
    }
    // The cast needs Turn's values 1 to 3 to match the rotate modes; anything else leaves the turn
    // at its default.
    if (s.rotateEnabled && s.rotateMode >= 1 && s.rotateMode <= 3) g.turn = static_cast<Turn>(s.rotateMode);
    const bool swap = g.turn == Turn::Quarter || g.turn == Turn::ThreeQuarters;
    g.outputWidth = swap ? g.canvasHeight : g.canvasWidth;
    g.outputHeight = swap ? g.canvasWidth : g.canvasHeight;
    return g;
}

// ---- Scaler -----------------------------------------------------------------------

bool Scaler::Axis::Build(int src, int dst, Kernel kernel) {
    // Input pixels per output pixel, so above 1 when shrinking.
    const double scale = static_cast<double>(src) / dst;
    // Stretching the kernel makes every input pixel count when shrinking. Halving with Lanczos
    // gives a support of 3 * 2 = 6 and 12 taps; enlarging keeps the plain radius.
    const double widen = std::max(1.0, scale);  // shrinking widens the kernel
    const double radius = kernel == Kernel::Lanczos ? 3.0 : 2.0;
    const double support = radius * widen;
    auto k = [&](double x) {
        return kernel == Kernel::Lanczos ? Lanczos3(x / widen) : CatmullRom(x / widen);
    };

    // Pixel centres sit at half positions, so output 0 of a halving maps to 0.5, midway between
    // inputs 0 and 1.
    auto centre = [&](int i) { return (i + 0.5) * scale - 0.5; };
    // A first round over all positions finds the widest window, since every output gets the same
    // number of taps in the flat weight table. The window leaves out both ends of the support,
    // where the kernel is 0.
    int most = 1;
    for (int i = 0; i < dst; ++i) {
        const double c = centre(i);
        const int lo = static_cast<int>(std::floor(c - support)) + 1;
        const int hi = static_cast<int>(std::ceil(c + support)) - 1;
        most = std::max(most, hi - lo + 1);
    }
    // An input shorter than the window can't supply more taps than it has pixels; the folding
    // below adds the surplus weights to those.
    taps = std::min(most, src);
    first.assign(static_cast<std::size_t>(dst), 0);
    weights.assign(static_cast<std::size_t>(dst) * static_cast<std::size_t>(taps), 0);
    std::vector<double> w(static_cast<std::size_t>(taps));
    for (int i = 0; i < dst; ++i) {
        const double c = centre(i);
        const int lo = static_cast<int>(std::floor(c - support)) + 1;
        // Keeps start to start + taps - 1 inside the input, which lets ScaleFiltered read all its
        // taps without bounds checks.
        const int start = std::clamp(lo, 0, src - taps);
        std::fill(w.begin(), w.end(), 0.0);
        // Positions outside the input fold onto its edge pixels.
        for (int p = lo; p < lo + most; ++p) {
            // The inner clamp repeats the edge pixel. Enlarging 4 to 8 with bicubic, output 0 has
            // its centre at -0.25 and covers positions -2 to 1; -2, -1 and 0 all add to the weight
            // of pixel 0.
            const int at = std::clamp(std::clamp(p, 0, src - 1) - start, 0, taps - 1);
            w[static_cast<std::size_t>(at)] += k(p - c);
        }
        double sum = 0.0;
        for (double v : w)
            sum += v;
        // Avoids dividing by zero below by falling back to the pixel nearest the centre.
        if (sum == 0.0) {
            w.assign(w.size(), 0.0);
            w[static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround(c)) - start, 0, taps - 1))] =
                1.0;
            sum = 1.0;
        }
        int32_t* out = &weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps)];
        int32_t total = 0;
        int largest = 0;
        for (int t = 0; t < taps; ++t) {
            out[t] = static_cast<int32_t>(std::lround(w[static_cast<std::size_t>(t)] / sum * kWeightOne));
            total += out[t];
            if (out[t] > out[largest]) largest = t;
        }
        // Rounding each weight may leave the total slightly off 16384, which would shift the
        // brightness of flat areas. The difference goes to the largest weight, where it matters
        // least in proportion.
        out[largest] += kWeightOne - total;  // the weights sum to one exactly
        first[static_cast<std::size_t>(i)] = start;
    }
    return true;
}

bool Scaler::Prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight, Kernel kernel) {
    // Zeroed first and set again last, so the width stays 0 whenever this call returns false, even
    // if an earlier one had succeeded.
    dstWidth_ = 0;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return false;
    try {
        kernel_ = kernel;
        // Equal sizes need no tables, whatever the kernel: Scale copies the rows.
        copy_ = srcWidth == dstWidth && srcHeight == dstHeight;
        const std::size_t srcValues = static_cast<std::size_t>(srcWidth) * 3;
        // Clearing drops the tables of an earlier size or kernel, and makes the resizes below fill
        // with zeros.
        xBytes_.clear();
        yRows_.clear();
        xFrac_.clear();
        yFrac_.clear();
        row8_.clear();
        xWeights_.clear();
        acc_.clear();
        mid_.clear();
        xPairs_.clear();
        if (!copy_) {
            switch (kernel) {
                case Kernel::Nearest:
                    xBytes_.resize(static_cast<std::size_t>(dstWidth));
                    yRows_.resize(static_cast<std::size_t>(dstHeight));
                    for (int x = 0; x < dstWidth; ++x) {
                        // The input pixel under the output's centre: for 4 to 2, output 0 gives 4
                        // / 4 = 1 and output 1 gives 12 / 4 = 3.
                        const int64_t at = ((2 * static_cast<int64_t>(x) + 1) * srcWidth) / (2 * dstWidth);
                        // Columns are stored as byte offsets, three a pixel. Rows stay plain
                        // indexes, because the stride is known only when Scale is called.
                        xBytes_[static_cast<std::size_t>(x)] =
                            static_cast<int32_t>(std::min<int64_t>(at, srcWidth - 1) * 3);
                    }
                    for (int y = 0; y < dstHeight; ++y) {
                        const int64_t at = ((2 * static_cast<int64_t>(y) + 1) * srcHeight) / (2 * dstHeight);
                        yRows_[static_cast<std::size_t>(y)] =
                            static_cast<int32_t>(std::min<int64_t>(at, srcHeight - 1));
                    }
                    break;
                case Kernel::Bilinear:
                    xBytes_.resize(static_cast<std::size_t>(dstWidth));
                    xFrac_.resize(static_cast<std::size_t>(dstWidth));
                    yRows_.resize(static_cast<std::size_t>(dstHeight));
                    yFrac_.resize(static_cast<std::size_t>(dstHeight));
                    for (int x = 0; x < dstWidth; ++x) {
                        int32_t first = 0;
                        // Columns weigh in 128ths and rows in 256ths; the shifts by 7 and by 8 in
                        // ScaleBilinear must match.
                        LinearPosition(x, srcWidth, dstWidth, 128, first,
                                       xFrac_[static_cast<std::size_t>(x)]);
                        xBytes_[static_cast<std::size_t>(x)] = first * 3;
                    }
                    for (int y = 0; y < dstHeight; ++y)
                        LinearPosition(y, srcHeight, dstHeight, 256, yRows_[static_cast<std::size_t>(y)],
                                       yFrac_[static_cast<std::size_t>(y)]);
                    row8_.resize(srcValues + 8);  // one pixel more, the last repeated, and a spare byte
                    xWeights_.resize(static_cast<std::size_t>(dstWidth) * 8);
                    for (std::size_t x = 0; x < static_cast<std::size_t>(dstWidth); ++x) {
                        const uint16_t r = xFrac_[x];
                        // The zero in every fourth lane cancels the extra byte picked up when a
                        // three-byte pixel is read as four.
                        const uint16_t l = static_cast<uint16_t>(128 - r);
                        const uint16_t lanes[8] = {l, l, l, 0, r, r, r, 0};
                        std::memcpy(&xWeights_[x * 8], lanes, sizeof lanes);
                    }
                    break;
                case Kernel::Bicubic:
                case Kernel::Lanczos:
                    if (!xAxis_.Build(srcWidth, dstWidth, kernel) ||
                        !yAxis_.Build(srcHeight, dstHeight, kernel))
                        return false;
                    acc_.resize(srcValues);
                    mid_.resize(srcValues + 16);  // the taps' reads run on past the row
                    {
                        // The horizontal weights two by two, as 16-bit pairs.
                        const int taps = xAxis_.taps;
                        // An odd tap count rounds up, and the spare half of the last pair keeps
                        // the zero from assign, so the extra pixel read for it adds nothing.
                        const int pairs = (taps + 1) / 2;
                        xPairs_.assign(static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(pairs),
                                       0);
                        for (int x = 0; x < dstWidth; ++x)
                            for (int t = 0; t < taps; ++t) {
                                const int32_t w = xAxis_.weights[static_cast<std::size_t>(x) *
                                                                     static_cast<std::size_t>(taps) +
                                                                 static_cast<std::size_t>(t)];
                                // The pairs hold signed 16-bit halves, so a weight that doesn't
                                // fit makes Prepare fail rather than get cut off.
                                if (w < -32768 || w > 32767) return false;
                                // Going through uint16_t drops the sign extension; otherwise a
                                // negative even tap would set all the upper bits and spoil its
                                // partner's half.
                                const uint32_t lane = static_cast<uint16_t>(static_cast<int16_t>(w));
                                int32_t& pair =
                                    xPairs_[static_cast<std::size_t>(x) * static_cast<std::size_t>(pairs) +
                                            static_cast<std::size_t>(t / 2)];
                                // Even taps take the low half and odd taps the high half, the
                                // order in which ScaleFiltered interleaves its pixels.
                                pair = static_cast<int32_t>(static_cast<uint32_t>(pair) |
                                                            lane << (16 * (t % 2)));
                            }
                    }
                    break;
            }
        }
        srcWidth_ = srcWidth;
        srcHeight_ = srcHeight;
        dstHeight_ = dstHeight;
        dstWidth_ = dstWidth;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Does nothing unless prepared. The source must hold the prepared input size and the target the
// prepared output size; each row gets its pixel bytes and any padding is left alone.
void Scaler::Scale(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride) {
    if (!Prepared()) return;
    if (copy_) {
        CopyPixels(src, srcStride, dst, dstStride, dstWidth_, dstHeight_);
        return;
    }
    switch (kernel_) {
        case Kernel::Nearest:
            ScaleNearest(src, srcStride, dst, dstStride);
            break;
        case Kernel::Bilinear:
            ScaleBilinear(src, srcStride, dst, dstStride);
            break;
        case Kernel::Bicubic:
        case Kernel::Lanczos:
            ScaleFiltered(src, srcStride, dst, dstStride);
            break;
    }
}

void Scaler::ScaleNearest(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                          std::ptrdiff_t dstStride) {
    const std::size_t rowBytes = static_cast<std::size_t>(dstWidth_) * 3;
    // No row index is -1, so the first row is always computed and the copy below has a finished
    // row before it.
    int previous = -1;
    for (int y = 0; y < dstHeight_; ++y) {
        uint8_t* out = dst + y * dstStride;
        const int sy = yRows_[static_cast<std::size_t>(y)];
        // Repeated rows are adjacent because yRows_ never decreases. The copy relies on the rows
        // being made in ascending order.
        if (sy == previous) {  // the same source row again: the row just made
            std::memcpy(out, out - dstStride, rowBytes);
            continue;
        }
        previous = sy;
        const uint8_t* in = src + sy * srcStride;
        const int32_t* xs = xBytes_.data();
        for (int x = 0; x < dstWidth_; ++x) {
            const uint8_t* p = in + xs[x];
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out += 3;
        }
    }
}

void Scaler::ScaleBilinear(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                           std::ptrdiff_t dstStride) {
    const int n = srcWidth_ * 3;
    uint8_t* row = row8_.data();
    const int32_t* xs = xBytes_.data();
    for (int y = 0; y < dstHeight_; ++y) {
        const int sy = yRows_[static_cast<std::size_t>(y)];
        const uint16_t f = yFrac_[static_cast<std::size_t>(y)];
        // Each output row blends its two source rows into row8_ first, so the horizontal step has
        // a single row to read.
        const uint8_t* a = src + sy * srcStride;
        // Vertical, into bytes; the lower row weighs f of 256.
        if (f == 0) {
            std::memcpy(row, a, static_cast<std::size_t>(n));
        } else {
            const uint8_t* b = src + std::min(sy + 1, srcHeight_ - 1) * srcStride;
            const uint16_t g = static_cast<uint16_t>(256 - f);
            // The weights add up to 256, so the largest sum, 255 * 256 + 128 = 65408, still fits
            // 16 bits. With a = 100, b = 200 and f = 64 the result is 32128 >> 8 = 125.
            for (int j = 0; j < n; ++j)
                row[j] = static_cast<uint8_t>(static_cast<uint16_t>(a[j] * g + b[j] * f + 128) >> 8);
        }
        // The last pixel once more, so that every column has a right neighbour.
        std::memcpy(row + n, row + n - 3, 3);
        // Horizontal: the right pixel weighs xFrac_ of 128.
        uint8_t* out = dst + y * dstStride;
        // The last column is kept out of the four-byte stores, which would write one byte past the
        // row's pixels.
        const int last = dstWidth_ - 1;
#if defined(__SSE2__)
        // Two output pixels a step: each pixel's two neighbours as eight
        // 16-bit lanes (B G R - B G R -), times their weights, the halves
        // added.
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(64);
        const uint16_t* weights = xWeights_.data();
        // Loads a pixel and its right neighbour as four bytes each, the left one in the low half
        // to line up with the l weights. For the last source pixel this reaches the repeated pixel
        // and the spare byte in row8_.
        auto neighbours = [&](int x) {
            const uint8_t* p = row + xs[x];
            uint32_t left = 0;
            uint32_t right = 0;
            std::memcpy(&left, p, 4);
            std::memcpy(&right, p + 3, 4);
            return static_cast<long long>(left | static_cast<uint64_t>(right) << 32);
        };
        int x = 0;
        for (; x + 2 <= last; x += 2) {
            const __m128i both = _mm_set_epi64x(neighbours(x + 1), neighbours(x));
            __m128i wa;
            __m128i wb;
            std::memcpy(&wa, weights + static_cast<std::size_t>(x) * 8, sizeof wa);
            std::memcpy(&wb, weights + static_cast<std::size_t>(x + 1) * 8, sizeof wb);
            // A product is at most 255 * 128 = 32640, so the low 16 bits hold all of it.
            const __m128i pa = _mm_mullo_epi16(_mm_unpacklo_epi8(both, zero), wa);
            const __m128i pb = _mm_mullo_epi16(_mm_unpackhi_epi8(both, zero), wb);
            // Gathers the left neighbours of both outputs in one register and the right ones in
            // the other, so a single addition finishes both pixels.
            const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(pa, pb), _mm_unpackhi_epi64(pa, pb));
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sums, half), 7), zero);
            const uint64_t two = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
            const uint32_t a0 = static_cast<uint32_t>(two);
            const uint32_t b0 = static_cast<uint32_t>(two >> 32);
            // The order matters: the second store overwrites the first one's surplus byte, and the
            // surplus of the second is overwritten by the next column's pixel.
            std::memcpy(out + x * 3, &a0, 4);  // each fourth byte is the next pixel's
            std::memcpy(out + x * 3 + 3, &b0, 4);
        }
        for (; x < last; ++x)
            BilinearPixel(row + xs[x], xFrac_[static_cast<std::size_t>(x)], out + x * 3);
#else
        for (int x = 0; x < last; ++x)
            BilinearPixel(row + xs[x], xFrac_[static_cast<std::size_t>(x)], out + x * 3);
#endif
        if (last >= 0) BilinearPixel(row + xs[last], xFrac_[static_cast<std::size_t>(last)], out + last * 3);
    }
}

void Scaler::ScaleFiltered(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                           std::ptrdiff_t dstStride) {
    const int n = srcWidth_ * 3;
    int32_t* acc = acc_.data();
    int16_t* mid = mid_.data();
    const int xt = xAxis_.taps;
    const int yt = yAxis_.taps;
    for (int y = 0; y < dstHeight_; ++y) {
        // Vertical: into 64 a unit, overshoot kept.
        const int sy = yAxis_.first[static_cast<std::size_t>(y)];
        const int32_t* yw = &yAxis_.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(yt)];
        {
            const uint8_t* s = src + sy * srcStride;
            // The first tap assigns instead of adding, which saves clearing acc_ for each row; it
            // must therefore run even when its weight is 0.
            const int32_t w = yw[0];
            for (int j = 0; j < n; ++j)
                acc[j] = w * s[j];
        }
        for (int t = 1; t < yt; ++t) {
            const int32_t w = yw[t];
            if (w == 0) continue;
            const uint8_t* s = src + (sy + t) * srcStride;
            for (int j = 0; j < n; ++j)
                acc[j] += w * s[j];
        }
        // 255 becomes 16320 here. The 16-bit range reaches about 511 in pixel units, leaving room
        // for overshoot that the horizontal weights may bring back into range.
        for (int j = 0; j < n; ++j)
            mid[j] = static_cast<int16_t>(std::clamp((acc[j] + 128) >> 8, -32768, 32767));
        // Horizontal.
        uint8_t* out = dst + y * dstStride;
        int x = 0;
#if defined(__SSE2__)
        // Two taps a step: their 16-bit B G R lanes interleaved, times both
        // weights, added into 32-bit sums.
        const int pairs = (xt + 1) / 2;
        // Stops before the last column because each store writes four bytes; the plain loop below
        // finishes the row.
        for (; x < dstWidth_ - 1; ++x) {
            const int16_t* p = mid + xAxis_.first[static_cast<std::size_t>(x)] * 3;
            const int32_t* w = &xPairs_[static_cast<std::size_t>(x) * static_cast<std::size_t>(pairs)];
            // Half of 1 << 20, so that the final shift rounds to nearest.
            __m128i sums = _mm_set1_epi32(1 << 19);
            for (int k = 0; k < pairs; ++k) {
                long long a = 0;
                long long b = 0;
                std::memcpy(&a, p, 8);
                std::memcpy(&b, p + 3, 8);
                // Puts the same channel of two adjacent pixels side by side, so the multiply-add
                // gives one 32-bit sum a channel. The fourth lane mixes in values of following
                // pixels and ends up in the surplus byte.
                const __m128i ab = _mm_unpacklo_epi16(_mm_cvtsi64_si128(a), _mm_cvtsi64_si128(b));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(ab, _mm_set1_epi32(w[k])));
                p += 6;
            }
            // The two saturating packs do the work of ClampByte: first to signed 16 bits, then to
            // 0 to 255.
            const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sums, 20), sums);
            const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
            std::memcpy(out + x * 3, &bgr, 4);  // the fourth byte is the next pixel's
        }
#endif
        // Takes just the last column after the SSE2 loop, or the whole row without it, with the
        // same weights, rounding and shift.
        for (; x < dstWidth_; ++x) {
            const int16_t* p = mid + xAxis_.first[static_cast<std::size_t>(x)] * 3;
            const int32_t* xw = &xAxis_.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(xt)];
            int32_t s0 = 1 << 19;
            int32_t s1 = 1 << 19;
            int32_t s2 = 1 << 19;
            for (int t = 0; t < xt; ++t) {
                s0 += xw[t] * p[0];
                s1 += xw[t] * p[1];
                s2 += xw[t] * p[2];
                p += 3;
            }
            out[x * 3] = ClampByte(s0 >> 20);
            out[x * 3 + 1] = ClampByte(s1 >> 20);
            out[x * 3 + 2] = ClampByte(s2 >> 20);
        }
    }
}

// ---- Rotation, copies, bars ----------------------------------------------------------

void RotateBottomUp(const uint8_t* src, std::ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                    std::ptrdiff_t dstStride, Turn turn) {
    // Rows are counted in memory order, so row 0 is the bottom of the picture. Width and height
    // are those of the source, and source and target must not overlap.
    auto in = [&](int row, int x) { return src + row * srcStride + x * 3; };
    auto put = [](uint8_t* d, const uint8_t* s) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    };
    switch (turn) {
        case Turn::None:
            CopyPixels(src, srcStride, dst, dstStride, width, height);
            return;
        case Turn::Half:
            // Both the rows and the pixels within them are reversed.
            for (int m = 0; m < height; ++m) {
                uint8_t* out = dst + m * dstStride;
                for (int x = 0; x < width; ++x)
                    put(out + x * 3, in(height - 1 - m, width - 1 - x));
            }
            return;
        case Turn::Quarter:
        case Turn::ThreeQuarters: {
            // The output is height wide and width high; tiles keep the
            // column reads within the cache.
            constexpr int kTile = 32;
            const bool quarter = turn == Turn::Quarter;
            for (int m0 = 0; m0 < width; m0 += kTile)
                for (int x0 = 0; x0 < height; x0 += kTile) {
                    const int m1 = std::min(m0 + kTile, width);
                    const int x1 = std::min(x0 + kTile, height);
                    for (int m = m0; m < m1; ++m) {
                        uint8_t* out = dst + m * dstStride;
                        // With a 3x2 source, a quarter turn puts in(0, 2), the bottom right pixel,
                        // at the output's bottom left, as a clockwise turn does. Three quarters
                        // puts in(1, 0), the top left pixel, there.
                        for (int x = x0; x < x1; ++x)
                            put(out + x * 3, quarter ? in(x, width - 1 - m) : in(height - 1 - x, m));
                    }
                }
            return;
        }
    }
}

// The strides may differ, as only the pixel bytes of each row are copied and padding isn't
// touched.
void CopyPixels(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                int width, int rows) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + y * dstStride, src + y * srcStride, bytes);
}

// Leaves the picture's own pixels alone, so it can run before or after they are written. The
// rectangle must lie inside the canvas, or the lengths computed below would wrap.
void PaintBars(uint8_t* canvas, std::ptrdiff_t stride, int width, int height, int x, int y, int pictureWidth,
               int pictureHeight) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Memory rows from the bottom: the bottom bar, the picture's rows, the top bar.
    const int below = height - y - pictureHeight;
    for (int m = 0; m < height; ++m) {
        uint8_t* row = canvas + m * stride;
        // y counts from the top while m counts from the bottom. With height 10, y 2 and a picture
        // 5 high, below is 3: rows 0 to 2 and 8 to 9 turn black, and 3 to 7 hold the picture.
        if (m < below || m >= height - y) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, static_cast<std::size_t>(x) * 3);
        const std::size_t after = static_cast<std::size_t>(x + pictureWidth) * 3;
        std::memset(row + after, 0, rowBytes - after);
    }
}

}  // namespace filters::resize
