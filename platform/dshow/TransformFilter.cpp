/*
 * Passes samples, stream ends, flushes and segments from an input pin through a filter to its
 * output pin. The pins hold little logic: they forward to TransformBase, which calls back into the
 * pins' base behaviour through CheckReceive, CheckEndOfStream and explicitly qualified calls, so
 * nothing recurses. streamLock_ serialises Receive and EndOfStream and lets Stop and EndFlush wait
 * for the sample in flight. Where both locks are held, the filter lock is taken first.
 */
#include "platform/dshow/TransformFilter.h"

#include "platform/dshow/Event.h"
#include "platform/dshow/SampleCopy.h"

namespace win {

// ---- Pins ------------------------------------------------------------------

TransformInputPin::TransformInputPin(TransformBase& filter, std::u16string name)
    : BaseInputPin(filter, std::move(name)), transform_(filter) {}

HRESULT TransformInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return transform_.CheckInputPinType(mt);
}

HRESULT TransformInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    // The answer may depend on the output pin's connection: the in-place filter hands out the
    // allocator agreed downstream, so the connection must not change meanwhile.
    std::lock_guard lock(Filter().FilterLock());
    return transform_.GetInputAllocator(ppAllocator);
}

HRESULT TransformInputPin::Receive(IMediaSample* pSample) {
    return transform_.Receive(pSample);
}
HRESULT TransformInputPin::EndOfStream() {
    return transform_.EndOfStream();
}
HRESULT TransformInputPin::BeginFlush() {
    return transform_.BeginFlush();
}
HRESULT TransformInputPin::EndFlush() {
    return transform_.EndFlush();
}

HRESULT TransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return transform_.NewSegment(tStart, tStop, dRate);
}

TransformOutputPin::TransformOutputPin(TransformBase& filter, std::u16string name)
    : BaseOutputPin(filter, std::move(name)), transform_(filter) {}

void* TransformOutputPin::FindInterface(REFIID riid) {
    // The filter is asked first, so an interface it offers wins over the pin's own; the base class
    // is reached only when it returns null.
    if (void* found = transform_.FindOutputPinInterface(riid); found != nullptr) return found;
    return BaseOutputPin::FindInterface(riid);
}

HRESULT TransformOutputPin::CheckConnect(IPin* pin) {
    // Output types are judged against the input's current type, so there is nothing to negotiate
    // until the input is connected.
    if (!transform_.InputPin().IsConnected()) return E_UNEXPECTED;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT TransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!transform_.InputPin().IsConnected()) return E_UNEXPECTED;
    return transform_.CheckOutputType(mt);
}

HRESULT TransformOutputPin::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    // A success code: someone listing types of an unconnected filter sees an empty list, not an
    // error.
    if (!transform_.InputPin().IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return transform_.GetOutputType(position, mt);
}

HRESULT TransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    return transform_.DecideOutputBufferSize(pAlloc, pProps);
}

HRESULT TransformOutputPin::DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
    return transform_.DecideOutputAllocator(pPin, allocator);
}

// ---- TransformBase ---------------------------------------------------------

TransformBase::TransformBase(const CLSID& clsid) : BaseFilter(clsid) {
    input_ = AddPin<TransformInputPin>(*this, u"In");
    output_ = AddPin<TransformOutputPin>(*this, u"Out");
}

HRESULT TransformBase::Stop() {
    std::lock_guard lock(FilterLock());
    // A second Stop returns here, so StopStreaming runs once for each successful start.
    if (IsStopped()) return S_OK;
    // Refuse samples and decommit both allocators (waking a Receive blocked
    // in GetBuffer), then wait for the sample in flight.
    HRESULT hr = BaseFilter::Stop();
    // This lock must come after BaseFilter::Stop. A Receive blocked in GetBuffer holds it, and
    // only the decommit makes that Receive return; taken earlier, the two would wait on each
    // other.
    DispatchingStreamLock held(streamLock_);
    StopStreaming();
    return hr;
}

HRESULT TransformBase::Pause() {
    std::lock_guard lock(FilterLock());
    // Running to Paused is not a start, so StartStreaming is skipped then, and a failure further
    // down does not undo a stream that was already going.
    const bool starting = IsStopped();
    if (starting) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = BaseFilter::Pause();
    if (FAILED(hr)) {
        if (starting) StopStreaming();
        return hr;
    }
    // Compared by address once the base class has paused. The null test matters: two pins without
    // an allocator would otherwise count as sharing one. The in-place Receive reads this flag with
    // acquire.
    sharedAllocator_.store(output_->Allocator() != nullptr && output_->Allocator() == input_->Allocator(),
                           std::memory_order_release);
    return hr;
}

HRESULT TransformBase::EndOfStream() {
    std::lock_guard lock(streamLock_);
    // The base check runs first; anything but S_OK, such as a refusal during a flush, goes back to
    // upstream and nothing is sent down.
    HRESULT hr = input_->CheckEndOfStream();
    if (hr != S_OK) return hr;
    if (!output_->IsConnected()) return S_OK;
    // The end goes downstream whatever became of the held-back data: a
    // downstream that refused it has stopped or failed already.
    DeliverHeldBack();
    return output_->DeliverEndOfStream();
}

// The flushes take no filter lock: they may come from a streaming thread, and
// connections do not change while samples flow.
HRESULT TransformBase::BeginFlush() {
    // streamLock_ is not taken here: a Receive blocked downstream may be holding it, and it is
    // this flush that sets that Receive free.
    if (!input_->IsConnected() || !output_->IsConnected()) return VFW_E_NOT_CONNECTED;
    input_->BaseInputPin::BeginFlush();
    // Downstream drops what it holds, which releases a Receive blocked there.
    return output_->DeliverBeginFlush();
}

HRESULT TransformBase::EndFlush() {
    if (!input_->IsConnected() || !output_->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The sample that was in flight when the flush began leaves first.
    {
        // The input accepts samples again only after the old Receive has let go of the lock, so no
        // stale sample slips in behind the flush. The lock is released before downstream is
        // called.
        DispatchingStreamLock held(streamLock_);
        input_->BaseInputPin::EndFlush();
    }
    return output_->DeliverEndFlush();
}

HRESULT TransformBase::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // The qualified call goes past TransformInputPin's override, which would lead straight back
    // here. The segment is kept on the input even when no output is connected.
    input_->BasePin::NewSegment(tStart, tStop, dRate);
    return output_->IsConnected() ? output_->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

// ---- TransformFilter -------------------------------------------------------

HRESULT TransformFilter::CheckOutputType(const AM_MEDIA_TYPE& mtOut) {
    return CheckTransform(InputPin().CurrentMediaType(), mtOut);
}

HRESULT TransformFilter::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    HRESULT hr = InputPin().CheckReceive(pSample);
    if (hr != S_OK) return hr;
    // With no output connected the sample is swallowed and reported as taken, so upstream keeps
    // streaming.
    if (!OutputPin().IsConnected()) return S_OK;
    ComPtr<IMediaSample> out;
    hr = OutputPin().GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // The output's type is the transform's own: an input type change stays here.
    CopySampleProperties(pSample, out.get(), SampleCopyOptions{.mediaType = false});
    // The properties are copied before this call, so a derived filter can still replace times or
    // flags on the output sample.
    hr = Transform(pSample, out.get());
    if (hr == S_OK) return OutputPin().Deliver(out.get());
    // A dropped sample is reported as S_OK, because S_FALSE from Receive would tell upstream to
    // stop sending.
    return hr == S_FALSE ? S_OK : hr;
}

// ---- TransformInPlaceFilter ------------------------------------------------

HRESULT TransformInPlaceFilter::CheckInputPinType(const AM_MEDIA_TYPE& mtIn) {
    HRESULT hr = CheckInputType(mtIn);
    if (hr != S_OK) return hr;
    // A new input type must suit downstream too: it travels on unchanged.
    if (IPin* downstream = OutputPin().ConnectedPin(); downstream != nullptr)
        return downstream->QueryAccept(&mtIn) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TransformInPlaceFilter::CheckOutputType(const AM_MEDIA_TYPE& mtOut) {
    // Samples travel on in the same buffers, so the output type must equal the input's; the
    // derived filter's own check then confirms it.
    if (!IsEqualMediaType(mtOut, InputPin().CurrentMediaType())) return VFW_E_TYPE_NOT_ACCEPTED;
    return CheckInputType(mtOut);
}

HRESULT TransformInPlaceFilter::GetOutputType(int position, AmMediaType& mt) {
    return OfferOneMediaType(position, mt, InputPin().CurrentMediaType());
}

HRESULT TransformInPlaceFilter::DecideOutputBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    // A pool of our own (when downstream refused the upstream one).
    return SizeCopyPool(InputPin().Allocator(), pAlloc, *pProps,
                        InputPin().CurrentMediaType());
}

HRESULT TransformInPlaceFilter::DecideOutputAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
    // Hand the upstream allocator on, so samples pass through without a copy.
    if (IMemAllocator* upstream = InputPin().Allocator(); upstream != nullptr) {
        // The read-only flag goes along so that downstream knows it must not write. If downstream
        // refuses the allocator, a separate pool is agreed below and Receive copies into it.
        if (SUCCEEDED(pPin->NotifyAllocator(upstream, InputPin().IsReadOnly() ? TRUE : FALSE))) {
            allocator = upstream;
            return S_OK;
        }
    }
    return OutputPin().StandardDecideAllocator(pPin, allocator);
}

HRESULT TransformInPlaceFilter::GetInputAllocator(IMemAllocator** ppAllocator) {
    // Once downstream is connected, upstream fills downstream's buffers.
    if (IMemAllocator* downstream = OutputPin().Allocator(); downstream != nullptr) {
        // The caller receives its own reference and releases it, as COM out parameters require.
        downstream->AddRef();
        *ppAllocator = downstream;
        return S_OK;
    }
    return TransformBase::GetInputAllocator(ppAllocator);
}

HRESULT TransformInPlaceFilter::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    HRESULT hr = InputPin().CheckReceive(pSample);
    if (hr != S_OK) return hr;
    if (!OutputPin().IsConnected()) return S_OK;

    // Sharing alone is not enough: read-only buffers may be in use elsewhere upstream, so they
    // take the copying path even when both pins have the same allocator.
    if (sharedAllocator_.load(std::memory_order_acquire) && !InputPin().IsReadOnly()) {
        hr = Transform(pSample);
        if (hr == S_OK) return OutputPin().Deliver(pSample);
        return hr == S_FALSE ? S_OK : hr;
    }

    // Two pools: copy into one of ours, then change the copy.
    ComPtr<IMediaSample> out;
    hr = OutputPin().GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Transform changes the sample it is given, so the copy needs the data and the properties
    // before the call.
    CopySampleData(pSample, out.get());
    CopySampleProperties(pSample, out.get());
    hr = Transform(out.get());
    if (hr == S_OK) return OutputPin().Deliver(out.get());
    return hr == S_FALSE ? S_OK : hr;
}

}  // namespace win
