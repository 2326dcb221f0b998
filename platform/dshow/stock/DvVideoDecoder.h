// The DV Video Decoder: decodes DV video (MEDIATYPE_Video dvsd) with
// libavcodec's DV decoder into RGB24 (bottom-up BI_RGB) or YUY2, offered in
// that order. Its IIPDVDec chooses the picture size: DVRESOLUTION_FULL (the
// frame's 720x576, or 720x480 for NTSC), _HALF (360x288), _QUARTER (180x144)
// or _DC (88x72; 88x60 for NTSC); full is the default. The choice decides the
// output types, so it cannot change while the output is connected.
//
// Create it with CoCreateInstance(CLSID_DVVideoCodec) once
// RegisterDvVideoDecoder has run (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_DVVideoCodec = GUID::Parse("{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}");

// Enters the "DV Video Decoder" in the filter registry table (merit
// MERIT_PREFERRED), once; later calls do nothing. Any thread.
void RegisterDvVideoDecoder();

}  // namespace win
