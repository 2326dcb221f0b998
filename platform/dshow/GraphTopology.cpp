/*
 * Asks filters and pins about themselves through their COM interfaces and returns owning pointers,
 * copies or optionals. In these queries a null argument or a failed call gives an empty result,
 * not an HRESULT, so callers can't tell the two apart. The lists come from enumerators read one
 * item at a time.
 */
#include "platform/dshow/GraphTopology.h"

#include <utility>

#include "platform/com/ComApi.h"

namespace win {

ComPtr<IUnknown> IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object != nullptr) object->QueryInterface(IID_IUnknown, identity.put_void());
    return identity;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a == b) return true;
    // One object may hand out different pointers for its different interfaces; COM promises a
    // stable pointer only for IUnknown.
    return IdentityOf(a) == IdentityOf(b);
}

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (filter == nullptr || FAILED(filter->EnumPins(pinEnum.put())) || !pinEnum) return pins;
    for (;;) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        if (pinEnum->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
        ComPtr<IPin> owned;
        // Attach takes over the reference Next handed out, without adding another that would leak.
        owned.Attach(pin);
        pins.push_back(std::move(owned));
    }
    return pins;
}

// A pin whose direction can't be read is in neither list, since an empty optional equals no
// direction.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    for (ComPtr<IPin>& pin : PinsOf(filter))
        if (DirectionOf(pin.get()) == direction) pins.push_back(std::move(pin));
    return pins;
}

std::optional<PIN_DIRECTION> DirectionOf(IPin* pin) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (pin == nullptr || FAILED(pin->QueryDirection(&direction))) return std::nullopt;
    return direction;
}

ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin == nullptr || FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    ComPtr<IBaseFilter> filter;
    PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return filter;
    // QueryPinInfo returns pFilter with a reference, which the result now owns.
    filter.Attach(info.pFilter);
    return filter;
}

WideString PinIdOf(IPin* pin) {
    LPWSTR id = nullptr;
    if (pin == nullptr || FAILED(pin->QueryId(&id)) || id == nullptr) return {};
    WideString text(id);
    // The caller owns the string QueryId allocated, so it is freed once text holds a copy.
    CoTaskMemFree(id);
    return text;
}

std::vector<AmMediaType> OfferedTypes(IPin* pin) {
    std::vector<AmMediaType> types;
    ComPtr<IEnumMediaTypes> typeEnum;
    if (pin == nullptr || FAILED(pin->EnumMediaTypes(typeEnum.put())) || !typeEnum) return types;
    for (;;) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (typeEnum->Next(1, &mt, &fetched) != S_OK || fetched != 1 || mt == nullptr) break;
        types.emplace_back(*mt);
        // Frees the format block as well as the record itself.
        DeleteMediaType(mt);
    }
    return types;
}

std::optional<AmMediaType> ConnectionTypeOf(IPin* pin) {
    AmMediaType mt;
    if (pin == nullptr || pin->ConnectionMediaType(&mt) != S_OK) return std::nullopt;
    return mt;
}

}  // namespace win
