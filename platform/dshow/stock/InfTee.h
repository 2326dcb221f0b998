// The Infinite Pin Tee: one input ("Input") and any number of outputs, each
// carrying every input sample.
//
// There is always exactly one free (unconnected) output: connecting the last
// free one adds a new one, named "Output1", "Output2", ... in turn, and
// disconnecting an output removes the surplus free ones. Every connected
// output carries the same frames with the same times; outputs that cannot
// share the upstream buffers get copies in their own allocator's buffers.
//
// Create it with CoCreateInstance(CLSID_InfTee) once RegisterInfTee has run
// (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_InfTee = GUID::Parse("{F8388A40-D5BB-11D0-BE5A-0080C706568E}");

// Enters the Infinite Pin Tee in the filter registry table, once; later calls
// do nothing. Any thread.
void RegisterInfTee();

}  // namespace win
