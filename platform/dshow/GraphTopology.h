// Small walks over filters and pins that the graph manager and the capture
// graph builder share: a filter's pins, a pin's peer and filter, the types a
// pin offers, object identity.
//
// Thread contract: plain functions without state; they call the objects
// given on the calling thread and hold no lock of their own.
#pragma once

#include <optional>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"

namespace win {

// The object's own IUnknown (the identity COM compares), or null.
ComPtr<IUnknown> IdentityOf(IUnknown* object);
// True when both point into the same object (null equals only null).
bool SameObject(IUnknown* a, IUnknown* b);

// The filter's pins in its enumeration order.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter);
// The filter's pins of one direction, in its enumeration order.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction);

// The pin's direction; nothing when the pin does not say.
std::optional<PIN_DIRECTION> DirectionOf(IPin* pin);
// The pin the pin is connected to, or null.
ComPtr<IPin> PeerOf(IPin* pin);
// The filter the pin belongs to, or null.
ComPtr<IBaseFilter> FilterOf(IPin* pin);
// The pin's identifier (IPin::QueryId); empty when it has none.
WideString PinIdOf(IPin* pin);

// The media types a pin offers (IPin::EnumMediaTypes), in its order.
std::vector<AmMediaType> OfferedTypes(IPin* pin);
// The connection's media type, or nothing when the pin is not connected.
std::optional<AmMediaType> ConnectionTypeOf(IPin* pin);

}  // namespace win
