/*
 * Runs a streaming thread for an active source pin, which paces frames on the filter's clock and
 * pushes them downstream. Active starts the thread; Run, PauseStreaming, ClockChanged and Inactive
 * change fields under mutex_ and then signal, and ThreadMain reads those fields again at the top
 * of its loop. changed_ wakes the waits on the stop and running flags, while wake_ ends a wait on
 * the clock. The thread leaves only after stop_ is set, even when its stream ended long before.
 */
#include "platform/dshow/SourceFilter.h"

#include <algorithm>
#include <system_error>

#include "platform/dshow/Interfaces_Capture.h"

namespace win {

SourcePin::SourcePin(SourceFilter& filter, std::u16string name, const GUID* category)
    : BaseOutputPin(filter, std::move(name)), source_(filter) {
    // The category is copied, so the caller's GUID need not outlive this call. Without one
    // propertySet_ stays null, and FindInterface leaves IKsPropertySet to the base class.
    if (category != nullptr) {
        hasCategory_ = true;
        category_ = *category;
        propertySet_ = std::make_unique<PinCategory>(*this, category_);
    }
}

SourcePin::~SourcePin() {
    // The filter stops before it goes; this is only a safety net.
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        wake_.Set();
        if (allocator_) allocator_->Decommit();
        thread_.join();
    }
}

void* SourcePin::FindInterface(REFIID riid) {
    if (riid == IID_IKsPropertySet && propertySet_) return static_cast<IKsPropertySet*>(propertySet_.get());
    return BaseOutputPin::FindInterface(riid);
}

HRESULT SourcePin::Active() {
    HRESULT hr = BaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // A negative interval becomes 0 and so counts as not live. Both fields are written before the
    // thread exists, which is why they need no lock.
    interval_ = std::max<REFERENCE_TIME>(0, FrameInterval());
    nextFrame_ = 0;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        running_ = false;
        clock_ = source_.Clock();
    }
    // Reset before the thread starts: a later reset could wipe out the signal the thread gives as
    // it leaves, and Inactive would then wait for ever.
    exited_.Reset();
    try {
        thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        exited_.Set();
        BaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT SourcePin::Inactive() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        running_ = false;
    }
    changed_.notify_all();
    wake_.Set();
    // Decommitting fails a GetBuffer the thread may be blocked in.
    HRESULT hr = BaseOutputPin::Inactive();
    if (thread_.joinable()) {
        // Once exited_ is set the thread has nothing left to do but return, so the join that
        // follows is short.
        WaitDispatchingSentMessages(exited_);
        thread_.join();
    }
    return hr;
}

HRESULT SourcePin::Run(REFERENCE_TIME tStart) {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        tStart_ = tStart;
    }
    changed_.notify_all();
    wake_.Set();
    return S_OK;
}

void SourcePin::PauseStreaming() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    wake_.Set();
}

void SourcePin::ClockChanged(ComPtr<IReferenceClock> clock) {
    {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
    }
    // changed_ is not notified, since the stop and running flags are as they were. A thread
    // waiting on the old clock holds its own reference until it has called Unadvise.
    wake_.Set();
}

void SourcePin::WaitForStop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_; });
}

void SourcePin::WaitForClock(IReferenceClock* clock, REFERENCE_TIME due) {
    DWORD_PTR cookie = 0;
    if (FAILED(clock->AdviseTime(0, due, wake_.Handle(), &cookie))) return;
    wake_.Wait(INFINITE);
    clock->Unadvise(cookie);
}

void SourcePin::ThreadMain() {
    const bool live = interval_ > 0;
    for (;;) {
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME tStart = 0;
        {
            std::unique_lock lock(mutex_);
            if (live) changed_.wait(lock, [this] { return stop_ || running_; });
            if (stop_) break;
            clock = clock_;
            tStart = tStart_;
            // Under the lock: a state change after this point sets it again.
            wake_.Reset();
        }

        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        if (live) {
            int64_t frame = nextFrame_;
            if (clock) {
                REFERENCE_TIME now = 0;
                clock->GetTime(&now);
                // Skips missed frames. With interval_ 400000, tStart 1000000, now 2300000 and
                // nextFrame_ 1, the division gives 3; frame 3 was due at 2200000, so it goes out
                // at once, stamped 1200000 to 1600000, and frames 1 and 2 are not sent. The max
                // keeps a frame from going out twice while the clock is still inside its interval.
                if (now >= tStart) frame = std::max<int64_t>(frame, (now - tStart) / interval_);
                const REFERENCE_TIME due = tStart + frame * interval_;
                if (now < due) {
                    // Woken by the clock or by a state change: look again.
                    WaitForClock(clock.get(), due);
                    continue;
                }
            }
            start = frame * interval_;
            end = start + interval_;
            nextFrame_ = frame + 1;
        }

        if (source_.DeviceLost()) {
            // The device is gone: nothing more to send, and no end of the
            // stream either (it did not end, it was cut).
            source_.ReportDeviceLost();
            break;
        }
        ComPtr<IMediaSample> sample;
        HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) break;  // decommitted: the graph is stopping
        if (live) sample->SetTime(&start, &end);
        hr = FillBuffer(sample.get());
        if (hr == S_OK) {
            hr = Deliver(sample.get());
            // S_FALSE lands here as well as failures; this thread then sends neither an end of
            // stream nor an error event.
            if (hr != S_OK) break;  // downstream wants no more
        } else {
            sample.Reset();  // back to the pool before downstream hears of the end
            DeliverEndOfStream();
            if (FAILED(hr)) source_.NotifyEvent(EC_ERRORABORT, hr, 0);
            break;
        }
    }
    WaitForStop();
    exited_.Set();
}

HRESULT RequestBuffers(IMemAllocator* alloc, const ALLOCATOR_PROPERTIES* props, LONG buffers, LONG bytes) {
    ALLOCATOR_PROPERTIES request = *props;
    // Each value is the larger of the two wishes: 4 buffers of 0 bytes in props against 2 of
    // 614400 from the pin become 4 of 614400.
    request.cBuffers = std::max<LONG>(request.cBuffers, buffers);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

void SetFrameMediaTime(IMediaSample* sample, REFERENCE_TIME interval) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    if (interval <= 0 || FAILED(sample->GetTime(&start, &end))) return;
    // A sample that starts at 1200000 with interval 400000 gets media times 3 to 4.
    LONGLONG mediaStart = start / interval;
    LONGLONG mediaEnd = mediaStart + 1;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
}

// ---- SourceFilter ----------------------------------------------------------

void SourceFilter::WatchDeviceLoss(std::shared_ptr<const std::atomic<bool>> lost) {
    std::lock_guard lock(FilterLock());
    deviceLost_ = std::move(lost);
}

bool SourceFilter::DeviceLost() const {
    return deviceLost_ && deviceLost_->load(std::memory_order_acquire);
}

void SourceFilter::ReportDeviceLost() {
    // Several pin threads may find the loss at the same time; the exchange lets just the first one
    // through to send the event.
    if (lossReported_.exchange(true)) return;
    NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(this))),
                0);
}

HRESULT SourceFilter::Pause() {
    std::lock_guard lock(FilterLock());
    if (State() == State_Running) {
        for (int i = 0; i < PinCount(); ++i)
            if (auto* pin = dynamic_cast<SourcePin*>(Pin(i)); pin != nullptr && pin->IsConnected())
                pin->PauseStreaming();
    }
    return BaseFilter::Pause();
}

HRESULT SourceFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    HRESULT hr = BaseFilter::GetState(dwMilliSecsTimeout, State);
    // Only a plain S_OK in the paused state is replaced; errors and other success codes from the
    // base class pass unchanged.
    if (hr == S_OK && *State == State_Paused && IsLive()) return VFW_S_CANT_CUE;
    return hr;
}

HRESULT SourceFilter::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard lock(FilterLock());
    HRESULT hr = BaseFilter::SetSyncSource(pClock);
    for (int i = 0; i < PinCount(); ++i)
        if (auto* pin = dynamic_cast<SourcePin*>(Pin(i)); pin != nullptr) pin->ClockChanged(pClock);
    return hr;
}

}  // namespace win
