// The output pin of a multiplexer that writes a file through the File
// writer: MEDIATYPE_Stream of one subtype, no samples delivered through it;
// the multiplexer writes through the peer input pin's IStream instead, so
// that it can come back and patch its headers.
#pragma once

#include <algorithm>
#include <string>

#include "platform/com/Storage.h"
#include "platform/dshow/BaseFilter.h"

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

}  // namespace win
