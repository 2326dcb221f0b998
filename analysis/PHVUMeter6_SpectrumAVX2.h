// Inside the spectrum analyser: the parameters of the final scaling, and the
// analyser's per-buffer loops in 256-bit form, which run while the AVX2
// kernel set is active. Not for users of the unit.
#pragma once

#include <cstdint>

#include "analysis/PHVUMeter6.h"

namespace pixhaul::analysis_detail {

// y = max(v f - 50000, 0) range / 700000, optionally sqrt(range y), then
// minY + y (see Scaling).
struct ScalingParams {
    double f, range;
    int32_t minY;
    bool squareRoot;
};

// Each does what the 128-bit loop of the same name does, with the same sums
// and products (no fused multiplies), eight values a step; those that give
// a count did that many values and leave the rest to the caller.

// Stereo 16-bit frames mixed, the pre-emphasis riding along; previous is the
// last mixed value.
int32_t MixStereo16AVX2(const uint8_t* pcm, TComplex* data, int32_t count, float factor, float& previous);
// n zero values.
void ClearAVX2(TComplex* data, int32_t n);
// The scaled levels of the magnitudes of data.
int32_t ScaledMagnitudesAVX2(const TComplex* data, int32_t* out, int32_t n, const ScalingParams& scaling);

}  // namespace pixhaul::analysis_detail
