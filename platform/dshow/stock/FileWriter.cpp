#include "platform/dshow/stock/FileWriter.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/com/ComApi.h"
#include "platform/com/Storage.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/FileSink.h"

namespace win {

namespace {

// The File writer. Samples of a MEDIATYPE_Stream connection that carry a
// start time are written at that byte offset, as a multiplexer's are; every
// other sample (and every sample of any other type, whose times are times,
// not places in the file) is written at the end of the file.
// Thread contract: as FileSinkFilter; the input pin's IStream from any
// thread.
class FileWriter final : public FileSinkFilter {
public:
    FileWriter() : FileSinkFilter(CLSID_FileWriter, u"in") {}

protected:
    void FileCreated() override {
        byPosition_ = InputPin().CurrentMediaType().majortype == MEDIATYPE_Stream;
    }

    HRESULT WriteSample(IMediaSample* pSample, SinkFile& file) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        const LONG length = std::clamp<LONG>(pSample->GetActualDataLength(), 0, pSample->GetSize());
        if (length == 0) return S_OK;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        if (byPosition_ && SUCCEEDED(pSample->GetTime(&start, &end))) {
            if (start < 0) return E_INVALIDARG;
            return file.WriteAt(static_cast<uint64_t>(start), data, static_cast<std::size_t>(length));
        }
        return file.Append(data, static_cast<std::size_t>(length));
    }

private:
    // The file lock's.
    bool byPosition_ = false;
};

}  // namespace

void RegisterFileWriter() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_FileWriter;
        entry.factory = ComClassFactory<FileWriter>();
        entry.friendlyName = u"File writer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {
            RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Stream, GUID_NULL}}, true, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
