// The Enhanced Video Renderer ("Enhanced Video Renderer",
// CLSID_EnhancedVideoRenderer) with its own mixer and presenter: it draws
// into the pixel surface of the window the display control is given,
// mixing its input streams ("EVR Input0" and up, as many as
// IEVRFilterConfig::SetNumberOfStreams asks for), with the alpha bitmap of
// the mixer laid over the mix.
//
// Services (IMFGetService::GetService): MR_VIDEO_RENDER_SERVICE gives
// IMFVideoDisplayControl; MR_VIDEO_MIXER_SERVICE gives IMFVideoMixerControl
// and IMFVideoMixerBitmap. Custom mixers and presenters are not supported:
// InitializeRenderer takes null for both (keeping the renderer's own).
//
// Input 0 draws each sample at its time on the clock; the other inputs draw
// their samples as they come. Z order: higher values are drawn over lower
// ones; stream 0 is always at 0, stream n starts at n.
//
// Create it with CoCreateInstance(CLSID_EnhancedVideoRenderer) once
// RegisterEvrRenderer has run (the video renderer wrapper, TDSScreen, runs it
// as it is made; a program that uses the filter on its own calls it).
#pragma once

#include "platform/evr/Interfaces_Evr.h"

namespace win {

// Enters the Enhanced Video Renderer in the filter registry table, once. Any thread.
void RegisterEvrRenderer();

}  // namespace win
