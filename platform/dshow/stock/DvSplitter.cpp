/*
 * Passes DV video through unchanged and only relabels it: interleaved dvsd goes in and
 * MEDIATYPE_Video dvsd comes out, with the frame bytes copied and nothing decoded. The input's
 * lSampleSize decides between NTSC and PAL, and from that one answer come the offered output type
 * and the buffer size. The input therefore has to be connected before the output can be offered a
 * type. RegisterDvSplitter puts the filter into the registry table.
 */
#include "platform/dshow/stock/DvSplitter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/DvFormat.h"

namespace win {

namespace {

// Thread contract: as TransformFilter.
class DvSplitter final : public TransformFilter {
public:
    DvSplitter() : TransformFilter(CLSID_DVSplitter) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Interleaved && mt.subtype == MEDIASUBTYPE_dvsd
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    // Compares a proposed output with the type this filter would offer for the same input. A
    // proposal with no format block (GUID_NULL) passes on major type and subtype alone.
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        if (FAILED(CheckInputType(in))) return VFW_E_TYPE_NOT_ACCEPTED;
        AmMediaType offered = VideoType(in);
        if (out.majortype != MEDIATYPE_Video || out.subtype != MEDIASUBTYPE_dvsd)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (out.formattype != GUID_NULL && out.formattype != FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
        if (out.formattype == FORMAT_VideoInfo) {
            if (out.pbFormat == nullptr || out.cbFormat < sizeof(VIDEOINFOHEADER))
                return VFW_E_TYPE_NOT_ACCEPTED;
            VIDEOINFOHEADER a;
            VIDEOINFOHEADER b;
            std::memcpy(&a, out.pbFormat, sizeof a);
            std::memcpy(&b, offered.pbFormat, sizeof b);
            // The heights are compared with their sign, so a picture of the right size but flipped
            // orientation is refused.
            if (a.bmiHeader.biWidth != b.bmiHeader.biWidth || a.bmiHeader.biHeight != b.bmiHeader.biHeight)
                return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (!InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt = VideoType(InputPin().CurrentMediaType());
        return S_OK;
    }
    // The frame size follows the connected input type, so the pool asked for is at least four
    // buffers of one whole frame.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        const LONG bytes = FrameBytes(InputPin().CurrentMediaType());
        return SetPoolAtLeast(alloc, *props, 4, bytes);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        if (FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to)) || from == nullptr || to == nullptr)
            return E_POINTER;
        const LONG length = in->GetActualDataLength();
        if (length <= 0) return S_FALSE;  // nothing to split
        // The pool was sized from the input type, not from the data. A PAL frame of 144000 bytes
        // arriving on a connection typed as NTSC (120000) can end here instead of overrunning the
        // buffer.
        if (length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
        std::memcpy(to, from, static_cast<std::size_t>(length));
        out->SetActualDataLength(length);
        // Each DV frame is coded on its own, so decoding can start at this one.
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    // Any sample size other than the NTSC one, zero included, counts as PAL.
    static bool IsNtsc(const AM_MEDIA_TYPE& in) {
        return in.lSampleSize == static_cast<ULONG>(kDvNtscFrameBytes);
    }
    static LONG FrameBytes(const AM_MEDIA_TYPE& in) { return DvFrameBytes(IsNtsc(in)); }
    static AmMediaType VideoType(const AM_MEDIA_TYPE& in) { return MakeDvVideoType(IsNtsc(in)); }
};

}  // namespace

void RegisterDvSplitter() {
    // The initializer of a function-local static runs once even when threads race, which makes
    // repeated calls harmless.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_DVSplitter;
        entry.factory = ComClassFactory<DvSplitter>();
        entry.friendlyName = u"DV Splitter";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_NORMAL;
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
