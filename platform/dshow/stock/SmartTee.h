// The Smart Tee: one input ("Input"), a "Capture" output and a "Preview"
// output.
//
// The capture output delivers every input sample as it is, times included.
// The preview output delivers a copy of each sample in a buffer of its own
// allocator, without time stamps, and never holds up the capture output:
// when no preview buffer is free at the moment a sample arrives, that sample
// is not previewed. Both outputs take the input's media type and tell their
// category (PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW) through
// IKsPropertySet, as capture pins do.
//
// Create it with CoCreateInstance(CLSID_SmartTee) once RegisterSmartTee has
// run (the engine calls it as a program starts).
#pragma once

#include "platform/dshow/StockClassIds.h"  // CLSID_SmartTee

namespace win {

// Enters the Smart Tee in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterSmartTee();

}  // namespace win
