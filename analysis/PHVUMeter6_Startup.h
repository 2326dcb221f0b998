// Inside the unit: the start-up sequence (detection, the FFT engine's tables
// and kernel table, the blend kernel), run once per process.
#pragma once

#include "analysis/PHVUMeter6.h"

namespace pixhaul::analysis_detail {

// Runs start-up on the first call, on whichever thread makes it; every later
// call returns at once.
void EnsureStarted();
// The FFT engine's part of start-up, with the kernel set detection chose.
void StartFFTEngine(TFFTKernelSet set);
// The blend's part: the packed kernel when MMX is there.
void ChooseBlendKernel(bool packed);
// The features start-up detected.
const TProcessorFeatures& StartupFeatures();

}  // namespace pixhaul::analysis_detail
