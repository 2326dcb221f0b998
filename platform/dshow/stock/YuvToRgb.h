// Rows of 8-bit YUV into RGB32 rows (blue, green, red, 0xFF in memory) or
// RGB24 rows (blue, green, red) by
// the BT.601 studio-range formula
//
//     R = 1.164383 (Y - 16)                     + 1.596027 (V - 128)
//     G = 1.164383 (Y - 16) - 0.391762 (U - 128) - 0.812968 (V - 128)
//     B = 1.164383 (Y - 16) + 2.017232 (U - 128)
//
// in fixed point with six fractional bits, so every channel is within one
// level of the formula rounded (libyuv's own tables round the blue factor
// to 2 and miss by two levels in saturated blues and yellows). Each chroma
// sample applies to two neighbouring pixels of a row; widths are even.
// The rows run 32 pixels at a time with AVX2 where the processor has
// it; the rest, and processors without it, take the same arithmetic one
// pixel at a time, so the result does not depend on the processor.
//
// Thread contract: plain functions on the caller's buffers; any thread.
#pragma once

#include <cstdint>

namespace win::yuv {

// Each writes `width` pixels of bytesPerPixel bytes: 4 (ARGB) or 3 (RGB24:
// blue, green, red).
// Planar rows: width luma samples, width / 2 of each chroma.
void PlanarRowToRgb(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                    int bytesPerPixel);
// A luma row and a row of interleaved U, V pairs (NV12).
void SemiPlanarRowToRgb(const uint8_t* y, const uint8_t* uv, uint8_t* out, int width, int bytesPerPixel);
// Packed 4:2:2 rows: Y0 U Y1 V (YUY2) and U Y0 V Y1 (UYVY).
void Yuy2RowToRgb(const uint8_t* yuy2, uint8_t* out, int width, int bytesPerPixel);
void UyvyRowToRgb(const uint8_t* uyvy, uint8_t* out, int width, int bytesPerPixel);

}  // namespace win::yuv
