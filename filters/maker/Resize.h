// The maker's resizer filter ("Morwick Resize"): one video input ("In"), one
// output ("Out"), both bottom-up 24-bit RGB (MEDIATYPE_Video,
// MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, rows padded to four bytes).
//
// Each frame is cropped (the margins given to SetCrop, clamped so that at
// least one pixel is left), then, for every mode but rm_CropOnly, scaled to
// the size given to SetSize (a side of 0 keeps the cropped side) with the
// mode's interpolation (nearest neighbour, bilinear, bicubic, Lanczos) or,
// with letterbox, scaled to keep its aspect, centred inside that size with
// black bars, and finally, once SetRotateEnabled(non-zero) was called,
// turned clockwise by SetRotateMode's quarter turns (rt_90 and rt_270 swap
// the sides).
//
// It is reached through IMWResize (graph/PHFiltersAPI6.h). The settings may
// be changed at any time; the output pin takes those in force when it
// connects, and keeps them until it connects again. Out-of-range modes,
// rotations and negative or oversized sizes answer E_INVALIDARG and change
// nothing.
//
// Create it with CoCreateInstance(pixhaul::CLSID_MWResize) once
// RegisterResize (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWResize, IMWResize

namespace filters {

// The largest side SetSize takes.
inline constexpr int32_t kResizeLargestSide = 16384;

// Enters the resizer filter in the filter registry table, once; later calls
// do nothing. Any thread.
void RegisterResize();

}  // namespace filters
