// The built-in minimal filters of the virtual devices, one shape per device
// kind (see DeviceKind in Devices.h for the pins of each).
//
// Streaming output pins are live: while the graph runs they send one sample
// per frame interval of the graph's clock, carrying the whole frame (or
// buffer) of their one media type: uniform grey video, silent audio, DV
// frames left blank, null MPEG-2 transport packets. Analog pins (tuner,
// TV audio, crossbar) and the encoder's program-stream output connect but
// send nothing; input pins accept their media type and take what arrives.
// The audio renderer takes PCM and keeps to the clock.
//
// Thread contract: as the engine's base filters (BaseFilter.h).
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/dshow/Interfaces_Filter.h"

namespace win::devices {

// A new minimal filter for the device (its class is FilterClassOf(kind));
// VFW_E_NOT_FOUND for a screen.
HRESULT CreateMinimalDeviceFilter(const Device& device, ComPtr<IBaseFilter>& filter);

}  // namespace win::devices
