#include "filters/maker/Dump.h"

#include <algorithm>
#include <new>

#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/FileSink.h"

namespace filters {

namespace {

using namespace win;

// Writes the bytes of each sample at the end of its file, in the order the
// samples arrive; their times play no part.
// Thread contract: as FileSinkFilter.
class Dump final : public FileSinkFilter {
public:
    Dump() : FileSinkFilter(pixhaul::CLSID_MWDump, u"Input") {}

protected:
    HRESULT WriteSample(IMediaSample* pSample, SinkFile& file) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        const LONG length = std::clamp<LONG>(pSample->GetActualDataLength(), 0, pSample->GetSize());
        return file.Append(data, static_cast<std::size_t>(length));
    }
};

}  // namespace

void RegisterDump() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWDump;
        entry.factory = ComClassFactory<Dump>();
        entry.friendlyName = u"Dump";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {}, true, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
