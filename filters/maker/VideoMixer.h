// The maker's picture-in-picture mixer ("MW Video Mixer"): kMWVideoMixerInputs
// video inputs ("Input 1" .. "Input 16"; RGB24 or RGB32, bottom-up) and one
// output ("Output", bottom-up RGB24), composed as IMWVideoMixer
// (graph/PHFiltersAPI6.h) describes.
//
// The main input's streaming thread composes and delivers; every other
// input's thread scales its frame into its layer's picture and returns, so
// a slow or stopped source never holds the main picture up. Scaling is
// bilinear (libyuv); a background image is read through GDI+.
//
// Create it with CoCreateInstance(pixhaul::CLSID_MWVideoMixer) once
// RegisterVideoMixer (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWVideoMixer

namespace filters {

// Enters the mixer in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterVideoMixer();

}  // namespace filters
