#include "platform/dshow/stock/SampleGrabber.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/SampleCopy.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

// The acceptance rule of SetMediaType: GUID_NULL fields are wildcards, a
// format type without a block takes any block of that format type.
bool FitsGrabberType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& wanted) {
    if (wanted.majortype != GUID_NULL && wanted.majortype != mt.majortype) return false;
    if (wanted.subtype != GUID_NULL && wanted.subtype != mt.subtype) return false;
    if (wanted.formattype == GUID_NULL) return true;
    if (wanted.formattype != mt.formattype) return false;
    if (wanted.cbFormat == 0 || wanted.pbFormat == nullptr) return true;
    return mt.cbFormat == wanted.cbFormat && mt.pbFormat != nullptr &&
           std::memcmp(mt.pbFormat, wanted.pbFormat, wanted.cbFormat) == 0;
}

class SampleGrabberFilter;

// The grabber's input. Thread contract: as BaseInputPin.
class GrabberInputPin final : public BaseInputPin {
public:
    explicit GrabberInputPin(SampleGrabberFilter& filter);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The base behaviour, for the filter.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    HRESULT BaseBeginFlush() { return BaseInputPin::BeginFlush(); }
    HRESULT BaseEndFlush() { return BaseInputPin::EndFlush(); }
    HRESULT BaseNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
        return BaseInputPin::NewSegment(tStart, tStop, dRate);
    }

private:
    SampleGrabberFilter& grabber_;
};

// The grabber's output: the input's type, the input's allocator handed on
// when downstream takes it. Thread contract: as BaseOutputPin.
class GrabberOutputPin final : public BaseOutputPin {
public:
    explicit GrabberOutputPin(SampleGrabberFilter& filter);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) override;

private:
    SampleGrabberFilter& grabber_;
};

// The Sample Grabber (see the header).
// Thread contract: IBaseFilter and ISampleGrabber methods come from any
// thread; the filter's own state is guarded by the filter lock, the
// accepted type by acceptMutex_, the callback by callbackMutex_, the copy of
// the last sample by bufferMutex_. Receive, EndOfStream and the flushes
// come from the upstream streaming thread and hold the streaming lock
// (never the filter lock); Stop waits on it. Callbacks run on the streaming
// thread with the streaming lock held.
class SampleGrabberFilter final : public BaseFilter, public ISampleGrabber {
public:
    SampleGrabberFilter() : BaseFilter(CLSID_SampleGrabber) {
        input_ = AddPin<GrabberInputPin>(*this);
        output_ = AddPin<GrabberOutputPin>(*this);
    }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    // ---- IMediaFilter --------------------------------------------------

    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        // Refuse samples and decommit (waking a Receive blocked in
        // GetBuffer), then wait for the sample in flight.
        HRESULT hr = BaseFilter::Stop();
        DispatchingStreamLock held(streamLock_);
        oneShotDone_ = false;
        {
            std::lock_guard completeLock(completeMutex_);
            completePending_ = false;
        }
        return hr;
    }

    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        HRESULT hr = BaseFilter::Pause();
        if (FAILED(hr)) return hr;
        sharedAllocator_.store(output_->Allocator() != nullptr && output_->Allocator() == input_->Allocator(),
                               std::memory_order_release);
        return hr;
    }

    HRESULT Run(REFERENCE_TIME tStart) override {
        std::lock_guard lock(FilterLock());
        HRESULT hr = BaseFilter::Run(tStart);
        if (FAILED(hr)) return hr;
        // An end of stream that came while paused is reported now, as a
        // renderer reports it.
        std::lock_guard completeLock(completeMutex_);
        if (completePending_) {
            completePending_ = false;
            NotifyEvent(EC_COMPLETE, S_OK, 0);
        }
        return hr;
    }

    // With nothing connected downstream the grabber is where the stream
    // ends: the graph waits for its EC_COMPLETE.
    ULONG GetMiscFlags() override { return output_->IsConnected() ? 0 : AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // ---- ISampleGrabber ------------------------------------------------

    HRESULT SetOneShot(BOOL OneShot) override {
        oneShot_.store(OneShot != FALSE, std::memory_order_release);
        return S_OK;
    }

    HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override {
        if (pType == nullptr) return E_POINTER;
        try {
            AmMediaType copy(*pType);
            if (copy.cbFormat != pType->cbFormat) return E_OUTOFMEMORY;
            std::lock_guard lock(acceptMutex_);
            accepted_ = std::move(copy);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override {
        if (pType == nullptr) return E_POINTER;
        return input_->ConnectionMediaType(pType);
    }

    HRESULT SetBufferSamples(BOOL BufferThem) override {
        bufferSamples_.store(BufferThem != FALSE, std::memory_order_release);
        return S_OK;
    }

    HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override {
        if (pBufferSize == nullptr) return E_POINTER;
        std::lock_guard lock(bufferMutex_);
        if (!buffered_) return VFW_E_WRONG_STATE;
        if (pBuffer == nullptr) {
            *pBufferSize = bufferLength_;
            return S_OK;
        }
        if (*pBufferSize < bufferLength_) return E_OUTOFMEMORY;
        if (bufferLength_ > 0) std::memcpy(pBuffer, buffer_.get(), static_cast<std::size_t>(bufferLength_));
        *pBufferSize = bufferLength_;
        return S_OK;
    }

    HRESULT GetCurrentSample(IMediaSample** ppSample) override {
        if (ppSample != nullptr) *ppSample = nullptr;
        return E_NOTIMPL;
    }

    HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCall) override {
        if (WhichMethodToCall != 0 && WhichMethodToCall != 1) return E_INVALIDARG;
        ComPtr<ISampleGrabberCB> next(pCallback);
        std::lock_guard lock(callbackMutex_);
        callback_.Swap(next);
        callbackMethod_ = WhichMethodToCall;
        // The old callback is released after the lock, as `next` goes.
        return S_OK;
    }

    // ---- What the pins ask ---------------------------------------------

    GrabberInputPin& InputPin() const { return *input_; }
    GrabberOutputPin& OutputPin() const { return *output_; }

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) {
        {
            std::lock_guard lock(acceptMutex_);
            if (!FitsGrabberType(mt, accepted_)) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        // A new input type travels on unchanged: downstream must take it too.
        if (IPin* downstream = output_->ConnectedPin(); downstream != nullptr)
            return downstream->QueryAccept(&mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT Receive(IMediaSample* pSample) {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckReceive(pSample);
        if (hr != S_OK) return hr;
        if (oneShotDone_) return S_FALSE;  // the one sample of a one-shot has gone
        Grab(pSample);
        if (output_->IsConnected()) hr = DeliverDownstream(pSample);
        if (oneShot_.load(std::memory_order_acquire)) {
            oneShotDone_ = true;
            SignalEndOfStream();
        }
        return hr;
    }

    HRESULT EndOfStream() {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckEndOfStream();
        if (hr != S_OK) return hr;
        // A one-shot has sent its end of stream already.
        return oneShotDone_ ? S_OK : SignalEndOfStream();
    }

    // The flushes take no filter lock: they may come from a streaming thread,
    // and connections do not change while samples flow.
    HRESULT BeginFlush() {
        input_->BaseBeginFlush();
        return output_->IsConnected() ? output_->DeliverBeginFlush() : S_OK;
    }

    HRESULT EndFlush() {
        // The sample in flight when the flush began leaves first. A flush
        // starts a new stream: a one-shot may grab again, and an end of
        // stream not yet reported is forgotten.
        {
            DispatchingStreamLock held(streamLock_);
            input_->BaseEndFlush();
            oneShotDone_ = false;
            {
                std::lock_guard completeLock(completeMutex_);
                completePending_ = false;
            }
        }
        return output_->IsConnected() ? output_->DeliverEndFlush() : S_OK;
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
        input_->BaseNewSegment(tStart, tStop, dRate);
        return output_->IsConnected() ? output_->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_ISampleGrabber) return static_cast<ISampleGrabber*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    // Keeps a copy of the sample's bytes and calls the callback, on the
    // streaming thread.
    void Grab(IMediaSample* sample) {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) data = nullptr;
        const LONG length = data != nullptr ? std::max<LONG>(sample->GetActualDataLength(), 0) : 0;

        if (bufferSamples_.load(std::memory_order_acquire)) {
            std::lock_guard lock(bufferMutex_);
            // The copy reuses its storage; it grows only for a larger sample.
            if (length > bufferCapacity_) {
                buffer_.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(length)]);
                bufferCapacity_ = buffer_ ? length : 0;
            }
            buffered_ = buffer_ != nullptr || length == 0;
            bufferLength_ = buffered_ ? length : 0;
            if (buffered_ && length > 0) std::memcpy(buffer_.get(), data, static_cast<std::size_t>(length));
        }

        ComPtr<ISampleGrabberCB> callback;
        LONG method = 0;
        {
            std::lock_guard lock(callbackMutex_);
            callback = callback_;
            method = callbackMethod_;
        }
        if (!callback) return;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        const HRESULT timed = sample->GetTime(&start, &end);
        const double seconds =
            timed == S_OK || timed == VFW_S_NO_STOP_TIME ? static_cast<double>(start) / UNITS : 0.0;
        // What the callback answers does not change the stream.
        if (method == 0)
            callback->SampleCB(seconds, sample);
        else
            callback->BufferCB(seconds, data, length);
    }

    // Hands the sample on: itself when both connections share the
    // allocator, else a copy in a buffer of the output's pool.
    HRESULT DeliverDownstream(IMediaSample* sample) {
        if (sharedAllocator_.load(std::memory_order_acquire)) return output_->Deliver(sample);
        ComPtr<IMediaSample> out;
        HRESULT hr = output_->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        CopySampleData(sample, out.get());
        CopySampleProperties(sample, out.get());
        return output_->Deliver(out.get());
    }

    // The end of the stream through the grabber: downstream, or to the
    // graph when the grabber renders (held until Run while paused). Called
    // with the streaming lock held.
    HRESULT SignalEndOfStream() {
        if (output_->IsConnected()) return output_->DeliverEndOfStream();
        std::lock_guard completeLock(completeMutex_);
        if (State() == State_Running)
            NotifyEvent(EC_COMPLETE, S_OK, 0);
        else if (State() == State_Paused)
            completePending_ = true;
        return S_OK;
    }

    GrabberInputPin* input_;
    GrabberOutputPin* output_;

    // Held by Receive, EndOfStream and EndFlush; Stop waits on it (lock
    // order: filter lock, then this).
    StreamingLock streamLock_;
    std::atomic<bool> sharedAllocator_{false};
    bool oneShotDone_ = false;  // streaming lock

    std::mutex completeMutex_;
    bool completePending_ = false;  // completeMutex_

    std::atomic<bool> oneShot_{false};
    std::atomic<bool> bufferSamples_{false};

    std::mutex acceptMutex_;
    AmMediaType accepted_;  // acceptMutex_; all GUID_NULL: every type

    std::mutex callbackMutex_;
    ComPtr<ISampleGrabberCB> callback_;  // callbackMutex_
    LONG callbackMethod_ = 0;            // callbackMutex_

    std::mutex bufferMutex_;
    std::unique_ptr<BYTE[]> buffer_;  // bufferMutex_, as the three below
    LONG bufferCapacity_ = 0;
    LONG bufferLength_ = 0;
    bool buffered_ = false;
};

// ---- Pins ------------------------------------------------------------------

GrabberInputPin::GrabberInputPin(SampleGrabberFilter& filter)
    : BaseInputPin(filter, u"Input"), grabber_(filter) {}

HRESULT GrabberInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return grabber_.CheckInputType(mt);
}

HRESULT GrabberInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    // Once downstream is connected, upstream fills downstream's buffers.
    if (IMemAllocator* downstream = grabber_.OutputPin().Allocator(); downstream != nullptr) {
        downstream->AddRef();
        *ppAllocator = downstream;
        return S_OK;
    }
    return BaseInputPin::GetAllocator(ppAllocator);
}

HRESULT GrabberInputPin::Receive(IMediaSample* pSample) {
    return grabber_.Receive(pSample);
}
HRESULT GrabberInputPin::EndOfStream() {
    return grabber_.EndOfStream();
}
HRESULT GrabberInputPin::BeginFlush() {
    return grabber_.BeginFlush();
}
HRESULT GrabberInputPin::EndFlush() {
    return grabber_.EndFlush();
}
HRESULT GrabberInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return grabber_.NewSegment(tStart, tStop, dRate);
}

GrabberOutputPin::GrabberOutputPin(SampleGrabberFilter& filter)
    : BaseOutputPin(filter, u"Output"), grabber_(filter) {}

HRESULT GrabberOutputPin::CheckConnect(IPin* pin) {
    if (!grabber_.InputPin().IsConnected()) return E_UNEXPECTED;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT GrabberOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!grabber_.InputPin().IsConnected()) return E_UNEXPECTED;
    return IsEqualMediaType(mt, grabber_.InputPin().CurrentMediaType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GrabberOutputPin::GetMediaType(int position, AmMediaType& mt) {
    return OfferOneMediaType(
        position, mt, grabber_.InputPin().IsConnected() ? &grabber_.InputPin().CurrentMediaType() : nullptr);
}

HRESULT GrabberOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    // A pool of our own (downstream refused the upstream one).
    return SizeCopyPool(grabber_.InputPin().Allocator(), pAlloc, *pProps,
                        grabber_.InputPin().CurrentMediaType());
}

HRESULT GrabberOutputPin::DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
    // Hand the upstream allocator on, so samples pass without a copy.
    GrabberInputPin& input = grabber_.InputPin();
    if (IMemAllocator* upstream = input.Allocator(); upstream != nullptr) {
        if (SUCCEEDED(pPin->NotifyAllocator(upstream, input.IsReadOnly() ? TRUE : FALSE))) {
            allocator = upstream;
            return S_OK;
        }
    }
    return BaseOutputPin::DecideAllocator(pPin, allocator);
}

}  // namespace

void RegisterSampleGrabber() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_SampleGrabber;
        entry.factory = ComClassFactory<SampleGrabberFilter>();
        entry.friendlyName = u"SampleGrabber";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {}}, RegFilterPin{PINDIR_OUTPUT, {}}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
