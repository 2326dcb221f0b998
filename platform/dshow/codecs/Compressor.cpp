/*
 * Turns a codec's irregular output into a filter's sample stream and lets an application pick the
 * output format. StreamConfig handles the choice: it checks state under the filter lock, asks the
 * derived class through its hooks and, if the output is already connected, has the graph reconnect
 * it. Streaming takes another path, under streamLock_: Receive checks the sample, Encode is the
 * derived class's work, and DeliverPacket copies each packet into a pool buffer. SetOutputPool has
 * to size that pool beforehand, since a packet is never split.
 */
#include "platform/dshow/codecs/Compressor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/codecs/CodecClassIds.h"

namespace win {

void AvDeleter::operator()(AVCodecContext* p) const {
    // FFmpeg's free functions take the pointer's address and null it; here that is only the
    // parameter's copy. sws_freeContext takes the plain pointer.
    avcodec_free_context(&p);
}
void AvDeleter::operator()(AVFrame* p) const {
    av_frame_free(&p);
}
void AvDeleter::operator()(AVPacket* p) const {
    av_packet_free(&p);
}
void AvDeleter::operator()(SwsContext* p) const {
    sws_freeContext(p);
}
void AvDeleter::operator()(SwrContext* p) const {
    swr_free(&p);
}

bool EncoderAvailable(const char* name) {
    return avcodec_find_encoder_by_name(name) != nullptr;
}

bool RegisterCompressor(const CLSID& clsid, const char16_t* friendlyName, REFGUID category, ClassFactory factory,
                        RegFilterPin input, RegFilterPin output) {
    RegisteredFilter entry;
    entry.clsid = clsid;
    entry.factory = std::move(factory);
    entry.friendlyName = friendlyName;
    entry.categories = {category};
    entry.merit = MERIT_DO_NOT_USE;
    // Both directions are set here whatever the caller passed, so a RegFilterPin may arrive
    // without one.
    input.direction = PINDIR_INPUT;
    output.direction = PINDIR_OUTPUT;
    entry.pins = {std::move(input), std::move(output)};
    return FilterRegistry::Register(std::move(entry));
}

// The output pin's IAMStreamConfig: counted on the pin, answered by the
// filter under its lock.
// Thread contract: any thread; each call takes the filter lock, and none is
// held while the graph reconnects the output.
class CompressorFilter::StreamConfig final : public IAMStreamConfig {
public:
    // Keeps no reference count of its own: identity and lifetime are the pin's, and the filter
    // owns this object, so filter_ outlives it.
    explicit StreamConfig(CompressorFilter& filter) : filter_(filter) {}

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        return filter_.OutputPin().QueryInterface(riid, ppvObject);
    }
    ULONG AddRef() override { return filter_.OutputPin().AddRef(); }
    ULONG Release() override { return filter_.OutputPin().Release(); }

    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
        if (pmt == nullptr) return E_POINTER;
        try {
            // Declared outside the locked block so that the reference survives it. It stays null
            // when the output is unconnected, and the call then ends with the stored choice.
            ComPtr<IFilterGraph> graph;
            {
                std::lock_guard lock(filter_.FilterLock());
                if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
                if (!filter_.InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
                TransformOutputPin& out = filter_.OutputPin();
                if (out.IsConnected()) {
                    if (IsEqualMediaType(out.CurrentMediaType(), *pmt)) return S_OK;
                    // Both this filter and the connected peer must agree before anything is
                    // stored, so a refusal leaves the earlier choice in place.
                    if (filter_.CheckTransform(filter_.InputPin().CurrentMediaType(), *pmt) != S_OK ||
                        out.ConnectedPin()->QueryAccept(pmt) != S_OK)
                        return VFW_E_INVALIDMEDIATYPE;
                    graph = filter_.Graph();
                    if (!graph) return VFW_E_NOT_IN_GRAPH;
                }
                HRESULT hr = filter_.ChooseOutputType(*pmt);
                if (FAILED(hr) || !graph) return hr;
            }
            // Connected: the graph reconnects the output with the new type.
            ComPtr<IFilterGraph2> graph2;
            IPin* out = &filter_.OutputPin();
            // Plain Reconnect carries no type, so that path depends on ChooseOutputType having run
            // first: the pin then offers the chosen type itself.
            return SUCCEEDED(graph.As(graph2)) ? graph2->ReconnectEx(out, pmt) : graph->Reconnect(out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
        if (ppmt == nullptr) return E_POINTER;
        *ppmt = nullptr;
        std::lock_guard lock(filter_.FilterLock());
        if (!filter_.InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
        try {
            AmMediaType mt;
            if (filter_.OutputPin().IsConnected()) {
                mt = filter_.OutputPin().CurrentMediaType();
            } else if (HRESULT hr = filter_.PreferredOutputType(mt); FAILED(hr)) {
                return hr;
            }
            *ppmt = CreateMediaType(&mt);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The caller owns the returned copy and frees it with DeleteMediaType.
        return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
        if (piCount == nullptr || piSize == nullptr) return E_POINTER;
        // An unconnected input is no error here: the count is 0 and the record size is still
        // given, while GetStreamCaps fails with VFW_E_NOT_CONNECTED.
        std::lock_guard lock(filter_.FilterLock());
        *piCount = filter_.InputPin().IsConnected() ? filter_.CapabilityCount() : 0;
        *piSize = filter_.CapabilitySize();
        return S_OK;
    }

    HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
        if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
        *ppmt = nullptr;
        std::lock_guard lock(filter_.FilterLock());
        if (!filter_.InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
        // S_FALSE passes SUCCEEDED although *ppmt is null. With one capability, index 0 is
        // answered, and 1 or -1 ends here.
        if (iIndex < 0 || iIndex >= filter_.CapabilityCount()) return S_FALSE;
        try {
            AmMediaType mt;
            if (HRESULT hr = filter_.Capability(iIndex, mt, pSCC); FAILED(hr)) return hr;
            *ppmt = CreateMediaType(&mt);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    CompressorFilter& filter_;
};

namespace {

constexpr CLSID kCompressorPages[] = {CLSID_CompressorFormatPage};

}  // namespace

// The filter is still under construction when StreamConfig receives it, so that constructor may
// only keep the reference.
CompressorFilter::CompressorFilter(const CLSID& clsid)
    : TransformFilter(clsid),
      FilterPropertyPages(kCompressorPages),
      config_(std::make_unique<StreamConfig>(*this)) {}

// Defined here because unique_ptr needs the complete StreamConfig to delete it, and the header
// only declares that class.
CompressorFilter::~CompressorFilter() = default;

void* CompressorFilter::FindInterface(REFIID riid) {
    if (void* pages = FindPropertyPages(riid)) return pages;
    return TransformFilter::FindInterface(riid);
}

void* CompressorFilter::FindOutputPinInterface(REFIID riid) {
    if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(config_.get());
    return nullptr;
}

HRESULT CompressorFilter::Receive(IMediaSample* pSample) {
    // Held through Encode, and so through each downstream delivery it makes.
    std::lock_guard lock(streamLock_);
    HRESULT hr = InputPin().CheckReceive(pSample);
    if (hr != S_OK) return hr;
    // With no output connected the sample is swallowed as a success, so upstream keeps running.
    if (!OutputPin().IsConnected()) return S_OK;
    return Encode(pSample);
}

HRESULT CompressorFilter::SetOutputPool(IMemAllocator* pAlloc, const ALLOCATOR_PROPERTIES& wanted, LONG bytes,
                                        LONG buffers) {
    // A size too large for a LONG can arrive as 0: a 16384 x 16384 frame at 8 bytes a pixel makes
    // MakeOutputType write biSizeImage 0, and the connection is refused here.
    if (bytes <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    ALLOCATOR_PROPERTIES request = wanted;
    // The larger of the two demands wins: a peer wanting 1 buffer where the codec asks for 3 gets
    // a request for 3.
    request.cBuffers = std::max<LONG>(request.cBuffers, buffers);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed with less than was requested. Fewer buffers will do, down to one,
    // but a smaller buffer will not.
    return actual.cbBuffer >= bytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CompressorFilter::DeliverPacket(const uint8_t* data, std::size_t size, const PacketTimes& times) {
    // The qualifier is needed: unqualified, the name would find this member instead of the free
    // function.
    return win::DeliverPacket(OutputPin(), data, size, times);
}

HRESULT DeliverPacket(BaseOutputPin& pin, const uint8_t* data, std::size_t size, const PacketTimes& times) {
    IMediaSample* out = nullptr;
    // On success this holds one reference to the sample, which every later exit must release.
    HRESULT hr = pin.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    // The sign is tested before the cast, because -1 would turn into a huge size_t and pass the
    // comparison. Passing this test also means size fits the LONG used below.
    if (FAILED(out->GetPointer(&dst)) || out->GetSize() < 0 || static_cast<std::size_t>(out->GetSize()) < size) {
        out->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    if (size > 0) std::memcpy(dst, data, size);
    out->SetActualDataLength(static_cast<LONG>(size));
    // Pool samples are reused, so every property is written in both cases; a skipped one could
    // keep the value of an earlier packet.
    if (times.hasTimes) {
        // SetTime takes non-const pointers and `times` is const, hence the copies.
        REFERENCE_TIME start = times.start;
        REFERENCE_TIME stop = times.stop;
        out->SetTime(&start, &stop);
    } else {
        out->SetTime(nullptr, nullptr);
    }
    if (times.hasMediaTimes) {
        LONGLONG start = times.mediaStart;
        LONGLONG stop = times.mediaStop;
        out->SetMediaTime(&start, &stop);
    } else {
        out->SetMediaTime(nullptr, nullptr);
    }
    out->SetSyncPoint(times.syncPoint ? TRUE : FALSE);
    out->SetDiscontinuity(times.discontinuity ? TRUE : FALSE);
    out->SetPreroll(times.preroll ? TRUE : FALSE);
    // The result goes back unchanged, S_FALSE included; VideoCompressor::ReceivePackets stops its
    // loop on anything but S_OK.
    hr = pin.Deliver(out);
    // Drops only this function's reference; the buffer returns to the pool once downstream has
    // released its own.
    out->Release();
    return hr;
}

}  // namespace win
