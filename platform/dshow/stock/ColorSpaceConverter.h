// The Color Space Converter: a transform between the uncompressed RGB video
// types RGB24, RGB32, RGB555 and RGB565 (FORMAT_VideoInfo in and out,
// bottom-up rows padded to four bytes, any width). The output offers the
// input's own type first, then the others from the deepest to the shallowest
// (RGB32, RGB24, RGB565, RGB555), all of the input's size.
//
// Create it with CoCreateInstance(CLSID_Colour) once
// RegisterColorSpaceConverter has run (the engine calls it as a program
// starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_Colour = GUID::Parse("{1643E180-90F5-11CE-97D5-00AA0055595A}");

// Enters the "Color Space Converter" in the filter registry table (merit
// MERIT_UNLIKELY + 1, as on the platform: intelligent connect tries it after
// the normal-merit decoders), once; later calls do nothing. Any thread.
void RegisterColorSpaceConverter();

}  // namespace win
