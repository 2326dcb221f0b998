// The DV Splitter: takes the interleaved DV stream of a camcorder
// (MEDIATYPE_Interleaved / dvsd) and sends its video on its output as
// MEDIATYPE_Video dvsd (FORMAT_VideoInfo, 720x576 for PAL frames of 144000
// bytes, 720x480 for NTSC frames of 120000 bytes), frame for frame with the
// input's times. The virtual camcorders interleave no audio, so the
// splitter offers no audio output.
//
// Create it with CoCreateInstance(CLSID_DVSplitter) once RegisterDvSplitter
// has run (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_DVSplitter = GUID::Parse("{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}");

// Enters the "DV Splitter" in the filter registry table (merit
// MERIT_NORMAL), once; later calls do nothing. Any thread.
void RegisterDvSplitter();

}  // namespace win
