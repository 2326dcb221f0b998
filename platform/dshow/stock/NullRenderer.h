// The Null Renderer: its input ("In") accepts every media type and drops
// every sample it receives, without waiting for the clock; end of stream
// reports EC_COMPLETE as a renderer does.
//
// Create it with CoCreateInstance(CLSID_NullRenderer) once
// RegisterNullRenderer has run (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_NullRenderer = GUID::Parse("{C1F400A4-3F08-11D3-9F0B-006008039E37}");

// Enters the Null Renderer in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterNullRenderer();

}  // namespace win
