// The maker's screen-capture source ("Morwick Screen Capture 4"): a live
// source with one video output ("Capture") that copies a rectangle of a
// display's pixels into every frame.
//
// Format: bottom-up RGB24 (blue, green, red; rows padded to 4 bytes) of the
// rectangle's size, at the frame rate set (10 frames a second until one is
// set). The rectangle is in the chosen display's own coordinates, its
// top-left corner at (0, 0); the parts of it outside that display are
// black. The display: SetDisplayIndex below 1 is the primary display, n >= 1
// the display whose device name is "\\.\DISPLAYn" (no such display: black
// frames). Frames are time-stamped against the graph's clock and paced by
// it; each is a key frame.
//
// Settings (IMWScreenCapture, IMWScreenCapture2):
//  - SetRect fixes the output size at the next connection; while connected,
//    a new rectangle moves the captured area (its top-left corner) and keeps
//    the connected size. An empty or inverted rectangle, or one whose frame
//    would not fit a sample (2 GiB), leaves the pin with no format to offer,
//    so it cannot connect.
//  - SetFrameRate: frames a second, above 0 and at most 1000 (E_INVALIDARG
//    otherwise); the rate in force when streaming starts paces the stream.
//  - SetCaptureCursor: the mouse cursor (GetCursorPos) is drawn as a small
//    arrow, its tip at the cursor's position, into every later frame.
//  - SetPictureMode(0 or 1) / GetPictureMode: stored and read back (the
//    frames are key frames either way).
//  - SetOverlay(Bitmap, Flags): a copy of a bottom-up 32-bit picture (blue,
//    green, red, alpha; width x 4 bytes a row) of the current output size
//    is alpha-blended over every later frame (alpha 255 covers, 0 leaves the
//    frame); a nil Bitmap removes it. E_UNEXPECTED while the output size is
//    empty. An overlay of another size than the frames (the pin connected
//    anew with another rectangle) is not drawn.
//
// Create it with CoCreateInstance(pixhaul::CLSID_MWScreenCapture) once
// RegisterScreenCapture (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWScreenCapture

namespace filters {

// The filter's property page: the captured region, frame rate and cursor.
inline constexpr win::CLSID CLSID_MWScreenCapturePage =
    win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90F01}");

// Enters the screen-capture source in the filter registry table, once;
// later calls do nothing. Any thread.
void RegisterScreenCapture();

}  // namespace filters
