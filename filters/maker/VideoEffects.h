// The maker's video-effects filter ("MW Video Effects Pro"): one video input
// ("In"), one output ("Out"), an in-place transform on bottom-up 24-bit RGB
// frames (MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, a positive
// height, rows padded to four bytes). The effects and the frame callback see
// the frame packed, width x 3 bytes a row.
//
// For every frame, on the upstream streaming thread and in this order, it
// detects motion (when enabled, on the frame as it came), keys out the
// chroma-key colour (when enabled), draws the effect list (when enabled;
// each record within its start and stop sample times, 0 and 0 meaning
// always), draws the motion highlight, calls the frame callback (when
// callbacks are enabled and one is set) and then the motion callback after
// each comparison. With frame dropping on, frames whose motion level is
// below the threshold are not delivered.
//
// It is reached through IMWEffectsPro, IMWEffects45, IMWMotDetConfig and
// IMWChromaKey (graph/PHFiltersAPI6.h). Records are copied with their
// strings when added; a picture logo's pixels are copied from its bitmap
// handle (which the caller may then delete) or read from its file when its
// record is added or updated, the chroma-key picture when it is set.
//
// Create it with CoCreateInstance(pixhaul::CLSID_MWVideoEffectsPro) once
// RegisterVideoEffects (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWVideoEffectsPro

namespace filters {

// Enters the video-effects filter in the filter registry table, once; later
// calls do nothing. Any thread.
void RegisterVideoEffects();

}  // namespace filters
