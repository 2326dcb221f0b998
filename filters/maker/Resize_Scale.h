// The picture work of the maker's resizer filter, on 24-bit pixels in blue,
// green, red order: where the crop, the scaled picture and its bars fall
// (ResizeGeometry), the scaling itself (Scaler) and quarter-turn rotation.
//
// Pictures are given as their first row in memory and the distance between
// rows in bytes; the routines are symmetric from top to bottom, so a
// bottom-up frame is handed over as it lies in memory. Only the rotations
// and the letterbox bars care which row is the picture's top: they take
// bottom-up frames, as the filter has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace filters::resize {

// How the picture is scaled (the TMWResizeMode values but the first).
enum class Kernel : uint8_t { Nearest, Bilinear, Bicubic, Lanczos };

// A quarter turn clockwise, counted in turns (the TMWRotateMode ordinals).
enum class Turn : uint8_t { None, Quarter, Half, ThreeQuarters };

// The settings the filter was given, as they stand.
struct ResizeSettings {
    int32_t mode = 1;  // a TMWResizeMode ordinal; 0 crops only
    bool letterbox = false;
    int32_t width = 0;   // 0 keeps the cropped width
    int32_t height = 0;  // 0 keeps the cropped height
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropRight = 0;
    int32_t cropBottom = 0;
    bool rotateEnabled = false;
    int32_t rotateMode = 0;  // a TMWRotateMode ordinal
};

// Where every part of the work falls for one input size. Sizes are at least
// 1 x 1. Rows are counted from the picture's top (x from its left).
struct ResizeGeometry {
    int cropX = 0, cropY = 0;           // the cropped picture's top-left corner in the input
    int cropWidth = 1, cropHeight = 1;  // what is left of the input after the crop
    bool scaled = false;                // the cropped picture is resampled
    Kernel kernel = Kernel::Nearest;
    int canvasWidth = 1, canvasHeight = 1;  // the picture before rotation (bars included)
    int pictureX = 0, pictureY = 0;         // the scaled picture inside the canvas
    int pictureWidth = 1, pictureHeight = 1;
    Turn turn = Turn::None;
    int outputWidth = 1, outputHeight = 1;  // after rotation

    // The geometry for an input of width x height (both at least 1): crop
    // margins are clamped to what the input has (negative ones count as 0,
    // and the right and bottom ones give way so that a pixel stays), a zero
    // target side keeps the cropped side, a letterboxed picture keeps the
    // cropped picture's aspect inside the target with the rest black, and
    // rotation by a quarter or three quarters swaps the sides.
    static ResizeGeometry Of(int width, int height, const ResizeSettings& settings);
};

// Bytes of one row of 24-bit pixels, padded to four bytes.
inline std::size_t RowBytes(int width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

// Scales 24-bit pictures of one size into another. Sample positions are
// centred (pixel i covers [i, i + 1)), edges repeat their outer pixels.
// Nearest takes the pixel under each output centre; Bilinear weighs the two
// nearest pixels along each axis; Bicubic (Catmull-Rom, a = -0.5) and
// Lanczos (three lobes) widen their kernels when they shrink, so that a
// shrunk picture does not alias. Weights are fixed point summing exactly to
// one, so a flat picture stays flat, and a picture scaled to its own size
// comes out unchanged.
// Prepare allocates every table and row buffer; Scale allocates nothing.
// Thread contract: one thread at a time (the streaming thread, with Prepare
// on the graph's thread while nothing is scaled).
class Scaler {
public:
    // False, leaving the scaler unprepared, for a side below 1 or when
    // memory runs out.
    bool Prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight, Kernel kernel);
    bool Prepared() const { return dstWidth_ > 0; }

    // Scales the prepared source size at src into dst (rows of dstStride
    // bytes); neither picture may overlap the other.
    void Scale(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride);

    // One axis of a filtering kernel: for each output position the first
    // input position and `taps` weights (fixed point, 1 << 14 in all).
    struct Axis {
        int taps = 0;
        std::vector<int32_t> first;
        std::vector<int32_t> weights;  // taps per output position
        bool Build(int src, int dst, Kernel kernel);
    };

private:
    void ScaleNearest(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride);
    void ScaleBilinear(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride);
    void ScaleFiltered(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride);

    Kernel kernel_ = Kernel::Nearest;
    int srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
    bool copy_ = false;               // same size: rows are copied
    std::vector<int32_t> xBytes_;     // Nearest and Bilinear: byte offset of each output column's left pixel
    std::vector<int32_t> yRows_;      // Nearest and Bilinear: each output row's upper source row
    std::vector<uint16_t> xFrac_;     // Bilinear: weight of the right pixel, of 128
    std::vector<uint16_t> yFrac_;     // Bilinear: weight of the lower pixel, of 256
    Axis xAxis_, yAxis_;              // Bicubic and Lanczos
    std::vector<uint16_t> xWeights_;  // Bilinear: per output column, 16-bit lanes of the two pixels' weights
    std::vector<uint8_t> row8_;       // Bilinear: one row blended vertically
    std::vector<int32_t> acc_;        // Bicubic and Lanczos: one row's vertical sums
    std::vector<int16_t> mid_;        // Bicubic and Lanczos: one row filtered vertically, 64 a unit
    std::vector<int32_t> xPairs_;     // Bicubic and Lanczos: the horizontal weights as pairs of 16-bit lanes
};

// Rotates a bottom-up picture of width x height clockwise by `turn` into a
// bottom-up picture of the turned size; Turn::None copies.
void RotateBottomUp(const uint8_t* src, std::ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                    std::ptrdiff_t dstStride, Turn turn);

// Copies `rows` rows of `width` pixels.
void CopyPixels(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                int width, int rows);

// Paints black what lies outside the picture rectangle (from the top-left
// corner) of a bottom-up canvas.
void PaintBars(uint8_t* canvas, std::ptrdiff_t stride, int width, int height, int x, int y, int pictureWidth,
               int pictureHeight);

}  // namespace filters::resize
