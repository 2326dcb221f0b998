// The WebM project's VP8 encoder filter ("VP8 Encoder"), over libvpx.
//
// One input ("In"): uncompressed video of FORMAT_VideoInfo (I420, YV12,
// NV12, YUY2, UYVY, RGB24, RGB32) of even width and height; anything else is
// refused. One output ("Out"): MEDIASUBTYPE_VP80 of the input's size and
// frame time. Each output sample is one VP8 frame with the input frame's
// times, a sync point when it is a key frame. The encoder holds no frame
// back (no look-ahead), so what went in is out when Receive returns.
//
// IVP8Encoder holds the settings in libvpx's own numbers and applies them at
// the next run (Pause from Stopped); -1 keeps libvpx's default for VP8
// (good-quality deadline, one thread, 256 kbit/s, VBR). The encoder runs
// with the number of threads set (libvpx's own worker threads).
//
// Create it with CoCreateInstance(pixhaul::CLSID_VP8Encoder) once
// RegisterVp8Encoder (or RegisterThirdPartyFilters) has run.
#pragma once

#include "graph/PHThirdPartyAPI6.h"  // CLSID_VP8Encoder, IVP8Encoder

namespace filters {

// Enters the VP8 encoder in the filter registry table (among all filters,
// merit MERIT_DO_NOT_USE), once. Any thread.
void RegisterVp8Encoder();

}  // namespace filters
