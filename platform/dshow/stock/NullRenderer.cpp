#include "platform/dshow/stock/NullRenderer.h"

#include <new>

#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

// Takes every type and drops every sample as it comes, without waiting for
// the clock; the renderer base holds the first sample while paused and
// reports EC_COMPLETE.
// Thread contract: as RendererFilter.
class NullRenderer final : public RendererFilter {
public:
    NullRenderer() : RendererFilter(CLSID_NullRenderer, false, u"In") {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

}  // namespace

void RegisterNullRenderer() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_NullRenderer;
        entry.factory = ComClassFactory<NullRenderer>();
        entry.friendlyName = u"Null Renderer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {}, true, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
