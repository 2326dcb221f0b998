// The base of the filters that write a file through the File writer (the
// AVI Mux, the maker's WAV writer): an output pin of MEDIATYPE_Stream
// through which no sample goes (the filter writes through the peer input
// pin's IStream, so that it can come back and patch its headers), a new
// file at each Pause from Stopped, and the file finished at Stop at the
// latest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/Storage.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/stock/RiffWriter.h"

namespace win {

// Thread contract: as BaseOutputPin.
class MuxOutputPin final : public BaseOutputPin {
public:
    MuxOutputPin(BaseFilter& filter, std::u16string name, const GUID& subtype)
        : BaseOutputPin(filter, std::move(name)), subtype_(subtype) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
        return mt.subtype == subtype_ || mt.subtype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt.Clear();
        mt.majortype = MEDIATYPE_Stream;
        mt.subtype = subtype_;
        mt.formattype = FORMAT_None;
        mt.lSampleSize = 1;
        return S_OK;
    }

    // The peer's IStream: VFW_E_NOT_CONNECTED unconnected, E_NOINTERFACE
    // when the peer offers none (filter lock held).
    HRESULT PeerStream(ComPtr<IStream>& stream) {
        stream.Reset();
        if (!IsConnected()) return VFW_E_NOT_CONNECTED;
        if (FAILED(ConnectedPin()->QueryInterface(IID_IStream, stream.put_void())) || !stream) return E_NOINTERFACE;
        return S_OK;
    }

protected:
    // The pool is never used; the connection needs one all the same.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        ALLOCATOR_PROPERTIES request = *pProps;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, 16);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        return pAlloc->SetProperties(&request, &actual);
    }

private:
    const GUID subtype_;
};

// The name of a multiplexer's n-th input, as the platform's AVI Mux names
// them: "Input 01", "Input 02", ...
inline std::u16string NumberedInputName(int n) {
    return u"Input " + std::u16string{static_cast<char16_t>(u'0' + n / 10 % 10), static_cast<char16_t>(u'0' + n % 10)};
}

// What a writer reads of a sample.
struct SampleView {
    const BYTE* data = nullptr;
    uint32_t size = 0;
    REFERENCE_TIME start = 0;
    bool hasTime = false;
    bool syncPoint = false;
};
// E_POINTER when the sample has no buffer.
HRESULT ViewSample(IMediaSample* sample, SampleView& view);

// Thread contract: as BaseFilter. The run's state of a derived filter (what
// it writes, through Output()) is guarded by the run lock, taken after the
// filter lock and before the File writer's file lock (its IStream); the
// streaming threads take it in Receive and EndOfStream. Stop refuses
// samples first, then takes the run lock, so the sample in flight is
// written before the file is finished.
class StreamWriterFilter : public BaseFilter {
public:
    HRESULT Pause() override;
    HRESULT Stop() override;

protected:
    explicit StreamWriterFilter(const CLSID& clsid) : BaseFilter(clsid) {}
    // Adds the output pin (once, from the derived constructor, where the
    // pins' order is decided).
    void AddOutputPin(std::u16string name, const GUID& subtype);

    // A new file through `Output()`, which writes to the File writer from
    // offset 0 (filter lock and run lock held; no streaming thread runs).
    virtual HRESULT StartFileLocked() = 0;
    // Ends the file once a run (run lock held).
    virtual HRESULT FinishLocked() = 0;

    std::mutex& RunMutex() { return runMutex_; }
    RiffOutput& Output() { return output_; }
    MuxOutputPin& OutputPin() { return *outputPin_; }
    // Reports a failure of the run's writes once a run (run lock held).
    void ReportFailureLocked(HRESULT hr);

private:
    MuxOutputPin* outputPin_ = nullptr;
    std::mutex runMutex_;
    StreamRiffOutput output_;     // run lock
    bool failureSent_ = false;    // run lock
};

}  // namespace win
