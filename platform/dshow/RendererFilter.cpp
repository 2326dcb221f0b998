#include "platform/dshow/RendererFilter.h"

namespace win {

RendererInputPin::RendererInputPin(RendererFilter& filter, std::u16string name)
    : BaseInputPin(filter, std::move(name)), renderer_(filter) {}

HRESULT RendererInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return renderer_.CheckMediaType(mt);
}
HRESULT RendererInputPin::GetMediaType(int position, AmMediaType& mt) {
    return renderer_.GetMediaType(position, mt);
}
HRESULT RendererInputPin::Receive(IMediaSample* pSample) {
    return renderer_.Receive(pSample);
}
HRESULT RendererInputPin::EndOfStream() {
    return renderer_.EndOfStream();
}
HRESULT RendererInputPin::BeginFlush() {
    return renderer_.BeginFlush();
}
HRESULT RendererInputPin::EndFlush() {
    return renderer_.EndFlush();
}

RendererFilter::RendererFilter(const CLSID& clsid, bool syncToClock, std::u16string pinName)
    : BaseFilter(clsid), syncToClock_(syncToClock) {
    input_ = AddPin<RendererInputPin>(*this, std::move(pinName));
}

HRESULT RendererFilter::Stop() {
    std::lock_guard lock(FilterLock());
    if (IsStopped()) return S_OK;
    HRESULT hr = BaseFilter::Stop();
    wake_.Set();  // a Receive waiting for Run or for the clock returns now
    DispatchingStreamLock held(streamLock_);
    StopStreaming();
    cued_.Reset();
    completeSent_.store(false);
    return hr;
}

HRESULT RendererFilter::Pause() {
    std::lock_guard lock(FilterLock());
    // An input that is not connected has nothing to stream: the renderer
    // pauses and runs all the same (and reports completion when it runs), so
    // a branch left unconnected never keeps the rest of the graph from running.
    const bool starting = IsStopped() && input_->IsConnected();
    if (starting) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = BaseFilter::Pause();
    if (FAILED(hr)) {
        if (starting) StopStreaming();
        return hr;
    }
    wake_.Set();  // Running -> Paused: a wait for the clock becomes a wait for Run
    return hr;
}

HRESULT RendererFilter::Run(REFERENCE_TIME tStart) {
    std::lock_guard lock(FilterLock());
    HRESULT hr = BaseFilter::Run(tStart);
    if (FAILED(hr)) return hr;
    wake_.Set();
    // End of stream that came while paused completes now; so does an input
    // with nothing connected to it.
    if (input_->AtEndOfStream() || !input_->IsConnected()) SendComplete();
    return hr;
}

HRESULT RendererFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    HRESULT hr = BaseFilter::GetState(dwMilliSecsTimeout, State);
    if (hr != S_OK || *State != State_Paused || !input_->IsConnected()) return hr;
    return cued_.Wait(dwMilliSecsTimeout) ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

void RendererFilter::SendComplete() {
    if (!completeSent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT RendererFilter::WaitForRenderTime(IMediaSample* pSample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const bool timed = syncToClock_ && SUCCEEDED(pSample->GetTime(&start, &end));
    ComPtr<IReferenceClock> clock;
    for (;;) {
        const FILTER_STATE state = State();
        if (state == State_Stopped) return VFW_E_WRONG_STATE;
        if (input_->IsFlushing()) return S_FALSE;
        if (state == State_Running) {
            if (!timed) return S_OK;
            if (!clock) clock = Clock();
            if (!clock) return S_OK;
            REFERENCE_TIME now = 0;
            clock->GetTime(&now);
            if (now >= StartTime() + start) return S_OK;
        }
        // A wait: arm the event, then look again, so that a change between
        // the look above and the arming is not lost.
        wake_.Reset();
        if (State() != state || input_->IsFlushing()) continue;
        if (state == State_Paused) {
            cued_.Set();
            wake_.Wait(INFINITE);
            continue;
        }
        DWORD_PTR cookie = 0;
        if (FAILED(clock->AdviseTime(StartTime(), start, wake_.Handle(), &cookie))) return S_OK;
        wake_.Wait(INFINITE);
        clock->Unadvise(cookie);
    }
}

HRESULT RendererFilter::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    HRESULT hr = input_->CheckReceive(pSample);
    if (hr != S_OK) return hr;
    hr = WaitForRenderTime(pSample);
    if (hr != S_OK) return hr;
    return DoRenderSample(pSample);
}

HRESULT RendererFilter::EndOfStream() {
    std::lock_guard lock(streamLock_);
    HRESULT hr = input_->CheckEndOfStream();
    if (hr != S_OK) return hr;
    cued_.Set();
    if (State() == State_Running) SendComplete();
    return S_OK;
}

// The flushes take no filter lock: they may come from a streaming thread.
HRESULT RendererFilter::BeginFlush() {
    input_->BaseInputPin::BeginFlush();
    cued_.Reset();
    wake_.Set();  // the held or waiting sample is dropped
    return S_OK;
}

HRESULT RendererFilter::EndFlush() {
    // The dropped sample leaves before samples flow again.
    DispatchingStreamLock held(streamLock_);
    input_->BaseInputPin::EndFlush();
    completeSent_.store(false);
    return S_OK;
}

}  // namespace win
