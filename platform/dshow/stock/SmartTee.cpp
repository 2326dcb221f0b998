#include "platform/dshow/stock/SmartTee.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/PinCategory.h"
#include "platform/dshow/SampleCopy.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/TeeInputPin.h"

namespace win {

namespace {

class SmartTee;

// The input: any media type; a new one must suit the connected outputs'
// peers, since the outputs carry the input's type.
using SmartTeeInputPin = TeeInputPin<SmartTee>;

// What both outputs share: the input's type, a connection only once the
// input has one, and the pin category.
// Thread contract: as BaseOutputPin.
class TeeOutputPin : public BaseOutputPin {
public:
    TeeOutputPin(BaseFilter& filter, SmartTeeInputPin& input, std::u16string name, const GUID& category)
        : BaseOutputPin(filter, std::move(name)), input_(input), category_(*this, category) {}

    WIN_FORWARD_IUNKNOWN(BaseOutputPin)

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
        return IsEqualMediaType(mt, input_.CurrentMediaType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, input_.IsConnected() ? &input_.CurrentMediaType() : nullptr);
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IKsPropertySet) return static_cast<IKsPropertySet*>(&category_);
        return BaseOutputPin::FindInterface(riid);
    }
    HRESULT CheckConnect(IPin* pin) override {
        if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
        return BaseOutputPin::CheckConnect(pin);
    }
    // A pool as big as the upstream one, and big enough for the type and
    // for downstream's wishes.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        return SizeCopyPool(input_.Allocator(), pAlloc, *pProps,
                            input_.CurrentMediaType(), MinimumBuffers());
    }
    virtual LONG MinimumBuffers() const { return 1; }

    SmartTeeInputPin& input_;

private:
    PinCategory category_;
};

// The capture output: every sample with its times. Downstream is offered
// the upstream buffers, so the samples pass through as they are (read-only
// when upstream said so); else they are copied into a pool of its own.
// Thread contract: as BaseOutputPin; Send runs on the upstream streaming
// thread.
class CaptureOutputPin final : public TeeOutputPin {
public:
    CaptureOutputPin(BaseFilter& filter, SmartTeeInputPin& input)
        : TeeOutputPin(filter, input, u"Capture", PIN_CATEGORY_CAPTURE) {}

    // At Pause: whether the upstream samples pass through.
    void DecideSharing() {
        shared_.store(Allocator() != nullptr && Allocator() == input_.Allocator(), std::memory_order_release);
    }

    HRESULT Send(IMediaSample* sample) {
        if (shared_.load(std::memory_order_acquire)) return Deliver(sample);
        ComPtr<IMediaSample> out;
        HRESULT hr = GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        CopySampleData(sample, out.get());
        CopySampleProperties(sample, out.get());
        return Deliver(out.get());
    }

protected:
    HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) override {
        if (IMemAllocator* upstream = input_.Allocator(); upstream != nullptr) {
            if (SUCCEEDED(pPin->NotifyAllocator(upstream, input_.IsReadOnly() ? TRUE : FALSE))) {
                allocator = upstream;
                return S_OK;
            }
        }
        return BaseOutputPin::DecideAllocator(pPin, allocator);
    }

private:
    std::atomic<bool> shared_{false};
};

// The preview output: a copy of each sample in a buffer of this pin's pool,
// without times, handed downstream by a thread of its own, so that a slow or
// blocked preview never holds up the capture output. A sample that finds no
// free preview buffer at once is not previewed.
// Thread contract: as BaseOutputPin; Offer, QueueEndOfStream and the flushes
// come from the upstream streaming thread (flushes also from the graph's
// thread); the delivery thread runs from Active to Inactive. The queue is
// guarded by mutex_.
class PreviewOutputPin final : public TeeOutputPin {
public:
    PreviewOutputPin(BaseFilter& filter, SmartTeeInputPin& input)
        : TeeOutputPin(filter, input, u"Preview", PIN_CATEGORY_PREVIEW) {}

    ~PreviewOutputPin() override { StopThread(); }

    HRESULT Active() override {
        HRESULT hr = TeeOutputPin::Active();
        if (FAILED(hr)) return hr;
        ALLOCATOR_PROPERTIES props;
        Allocator()->GetProperties(&props);
        {
            std::lock_guard lock(mutex_);
            DropQueuedLocked();
            // Every queued sample is a buffer of the pool, and the end of the
            // stream takes one more place: pushing never allocates.
            capacity_ = static_cast<std::size_t>(std::max<LONG>(props.cBuffers, 1)) + 1;
            try {
                queue_.reserve(capacity_);
            } catch (const std::bad_alloc&) {
                TeeOutputPin::Inactive();
                return E_OUTOFMEMORY;
            }
            stop_ = false;
            flushing_ = false;
            busy_ = false;
            failed_ = false;
        }
        exited_.Reset();
        try {
            thread_ = std::thread([this] { ThreadMain(); });
        } catch (const std::system_error&) {
            exited_.Set();
            TeeOutputPin::Inactive();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT Inactive() override {
        // Decommitting first wakes nothing here (Offer never waits), but
        // keeps a late Offer from getting a buffer.
        HRESULT hr = TeeOutputPin::Inactive();
        StopThread();
        return hr;
    }

    // Copies the sample into a free preview buffer and queues it; without a
    // free buffer right now the sample is not previewed.
    void Offer(IMediaSample* sample) {
        {
            std::lock_guard lock(mutex_);
            if (stop_ || flushing_ || failed_) return;
        }
        ComPtr<IMediaSample> out;
        if (FAILED(GetDeliveryBuffer(out.put(), nullptr, nullptr, AM_GBF_NOWAIT))) return;
        CopySampleData(sample, out.get());
        CopySampleProperties(sample, out.get(), SampleCopyOptions{.times = false});
        Push(std::move(out));
    }

    // The end of the stream follows the samples queued before it.
    void QueueEndOfStream() { Push(ComPtr<IMediaSample>()); }

    void StartFlush() {
        {
            std::lock_guard lock(mutex_);
            flushing_ = true;
            DropQueuedLocked();
        }
        // Downstream lets go of what it holds, which frees a delivery in progress.
        DeliverBeginFlush();
    }

    void FinishFlush() {
        {
            // A sample taken off the queue before the flush leaves first.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !busy_; });
            DropQueuedLocked();
            flushing_ = false;
        }
        DeliverEndFlush();
    }

protected:
    LONG MinimumBuffers() const override { return 2; }

private:
    struct Item {
        ComPtr<IMediaSample> sample;  // null for the end of the stream
    };

    // Queues a sample or, for null, the end of the stream; what cannot be
    // queued is let go (outside the lock).
    void Push(ComPtr<IMediaSample> sample) {
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            const bool refused = stop_ || flushing_ || (failed_ && sample);
            if (!refused && queue_.size() < capacity_) {
                queue_.push_back(Item{std::move(sample)});
                queued = true;
            }
        }
        if (queued) changed_.notify_all();
    }

    void DropQueuedLocked() { queue_.clear(); }

    void StopThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            WaitDispatchingSentMessages(exited_);
            thread_.join();
        }
        std::lock_guard lock(mutex_);
        DropQueuedLocked();
    }

    void ThreadMain() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) break;
                item = std::move(queue_.front());
                queue_.erase(queue_.begin());
                busy_ = true;
            }
            HRESULT hr = S_OK;
            if (item.sample) {
                hr = Deliver(item.sample.get());
                item.sample.Reset();  // back to the pool before the thread says it is free
            } else {
                hr = DeliverEndOfStream();
            }
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
                // A preview that fails takes no more samples until the next
                // run; the capture output goes on.
                if (FAILED(hr) && !flushing_ && !stop_) failed_ = true;
            }
            changed_.notify_all();
        }
        exited_.Set();
    }

    std::thread thread_;
    AmEvent exited_{true, true};  // set when no delivery thread runs

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> queue_;  // oldest first; never grows beyond capacity_
    std::size_t capacity_ = 0;
    bool stop_ = true;
    bool flushing_ = false;
    bool busy_ = false;    // the thread holds a sample taken off the queue
    bool failed_ = false;  // downstream refused a sample
};

// The Smart Tee filter.
// Thread contract: as BaseFilter; Receive, EndOfStream and the flushes come
// from the upstream streaming thread (flushes also from the graph's thread)
// and hold the streaming lock, never the filter lock, while they call
// downstream.
class SmartTee final : public BaseFilter {
public:
    SmartTee() : BaseFilter(CLSID_SmartTee) {
        input_ = AddPin<SmartTeeInputPin>(*this, *this);
        capture_ = AddPin<CaptureOutputPin>(*this, *input_);
        preview_ = AddPin<PreviewOutputPin>(*this, *input_);
    }

    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        // Refuse samples, stop the preview thread and decommit the pools
        // (waking a Receive blocked in GetBuffer), then wait for the sample
        // in flight.
        HRESULT hr = BaseFilter::Stop();
        DispatchingStreamLock held(streamLock_);
        return hr;
    }

    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) capture_->DecideSharing();
        return BaseFilter::Pause();
    }

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) {
        for (TeeOutputPin* out :
             {static_cast<TeeOutputPin*>(capture_), static_cast<TeeOutputPin*>(preview_)}) {
            IPin* peer = out->ConnectedPin();
            if (peer != nullptr && peer->QueryAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckReceive(sample);
        if (hr != S_OK) return hr;
        // The preview copy is taken first: downstream of the capture output
        // may change the sample in place.
        if (preview_->IsConnected()) preview_->Offer(sample);
        return capture_->IsConnected() ? capture_->Send(sample) : S_OK;
    }

    HRESULT EndOfStream() {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckEndOfStream();
        if (hr != S_OK) return hr;
        if (preview_->IsConnected()) preview_->QueueEndOfStream();
        return capture_->IsConnected() ? capture_->DeliverEndOfStream() : S_OK;
    }

    // The flushes take no filter lock: they may come from a streaming thread.
    HRESULT BeginFlush() {
        input_->StartFlush();
        if (preview_->IsConnected()) preview_->StartFlush();
        return capture_->IsConnected() ? capture_->DeliverBeginFlush() : S_OK;
    }

    HRESULT EndFlush() {
        {
            DispatchingStreamLock held(streamLock_);
            input_->FinishFlush();
        }
        if (preview_->IsConnected()) preview_->FinishFlush();
        return capture_->IsConnected() ? capture_->DeliverEndFlush() : S_OK;
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
        input_->BasePin::NewSegment(tStart, tStop, dRate);
        if (preview_->IsConnected()) preview_->DeliverNewSegment(tStart, tStop, dRate);
        return capture_->IsConnected() ? capture_->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
    }

private:
    StreamingLock streamLock_;
    SmartTeeInputPin* input_;
    CaptureOutputPin* capture_;
    PreviewOutputPin* preview_;
};

}  // namespace

void RegisterSmartTee() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_SmartTee;
        entry.factory = ComClassFactory<SmartTee>();
        entry.friendlyName = u"Smart Tee";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {}, false, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
