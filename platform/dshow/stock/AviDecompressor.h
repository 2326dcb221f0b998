// The AVI Decompressor: decodes YUY2, UYVY, I420 (and IYUV), YV12, NV12 and
// MJPG video into RGB24 or RGB32 (FORMAT_VideoInfo, bottom-up BI_RGB, rows
// padded to four bytes). The output offers RGB32 first, then RGB24, of the
// input's size.
//
// Create it with CoCreateInstance(CLSID_AVIDec) once RegisterAviDecompressor
// has run (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_AVIDec = GUID::Parse("{CF49D4E0-1115-11CE-B03A-0020AF0BA770}");

// Enters the "AVI Decompressor" in the filter registry table (merit
// MERIT_NORMAL), once; later calls do nothing. Any thread.
void RegisterAviDecompressor();

}  // namespace win
