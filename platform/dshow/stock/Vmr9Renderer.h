// The Video Mixing Renderer 9 ("Video Mixing Renderer 9",
// CLSID_VideoMixingRenderer9) in windowless mode: it draws into the pixel
// surface of the clipping window an application gives it
// (IVMRWindowlessControl9), mixing its input streams (IVMRFilterConfig9
// SetNumberOfStreams gives that many inputs, "VMR Input0" and up; each
// stream placed by IVMRMixerControl9), laying an alpha bitmap taken from a
// device context over the mix (IVMRMixerBitmap9) and deinterlacing
// interlaced input by the mode chosen through IVMRDeinterlaceControl9.
//
// Input 0 draws each sample at its time on the clock; the other inputs draw
// their samples as they come. Z order: higher values are drawn over lower
// ones; stream n starts at n.
//
// Deinterlace modes (any interlaced sample format): one per technology of
// DeinterlaceTech9_BOBLineReplicate, _BOBVerticalStretch, _MedianFiltering,
// _EdgeFiltering, _FieldAdaptive, _PixelAdaptive and _MotionVectorSteered,
// in that order, with identifiers of our own (Vmr9DeinterlaceModes).
//
// Create it with CoCreateInstance(CLSID_VideoMixingRenderer9) once
// RegisterVmr9Renderer has run (the engine's registration runs it as a
// program starts).
#pragma once

#include <vector>

#include "platform/dshow/Interfaces_Vmr9.h"

namespace win {

// One deinterlace mode the renderer offers.
struct Vmr9DeinterlaceMode {
    GUID id;
    DWORD technology = 0;  // one DeinterlaceTech9_... bit
    DWORD previousOutputFrames = 0;
    DWORD forwardRefSamples = 0;
    DWORD backwardRefSamples = 0;
};

// The modes, in the order GetNumberOfDeinterlaceModes lists them.
const std::vector<Vmr9DeinterlaceMode>& Vmr9DeinterlaceModes();

// Enters the Video Mixing Renderer 9 in the filter registry table, once. Any thread.
void RegisterVmr9Renderer();

}  // namespace win
