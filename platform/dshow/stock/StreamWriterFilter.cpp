/*
 * Opens a new file on each Pause from Stopped and finishes it at Stop, writing through the IStream
 * of the pin connected downstream. Pause binds that stream to the output and then calls
 * StartFileLocked; Stop calls FinishLocked and unbinds the stream. Both take the filter lock
 * before the run lock, under which the output and the failure flag change.
 */
#include "platform/dshow/stock/StreamWriterFilter.h"

namespace win {

HRESULT ViewSample(IMediaSample* sample, SampleView& view) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    view.data = data;
    // A length of 120 in a buffer of 100 gives 100, and a negative length gives 0.
    view.size = static_cast<uint32_t>(std::clamp<LONG>(sample->GetActualDataLength(), 0, sample->GetSize()));
    REFERENCE_TIME end = 0;
    view.hasTime = SUCCEEDED(sample->GetTime(&view.start, &end));
    if (!view.hasTime) view.start = 0;
    view.syncPoint = sample->IsSyncPoint() == S_OK;
    return S_OK;
}

void StreamWriterFilter::AddOutputPin(std::u16string name, const GUID& subtype) {
    outputPin_ = AddPin<MuxOutputPin>(*this, std::move(name), subtype);
}

HRESULT StreamWriterFilter::Pause() {
    std::lock_guard lock(FilterLock());
    if (IsStopped()) {
        // The File writer, downstream, paused first: its file exists now.
        ComPtr<IStream> stream;
        if (HRESULT hr = outputPin_->PeerStream(stream); FAILED(hr)) return hr;
        std::lock_guard run(runMutex_);
        output_.SetStream(std::move(stream));
        failureSent_ = false;
        if (HRESULT hr = StartFileLocked(); FAILED(hr)) {
            output_.SetStream(nullptr);
            return hr;
        }
    }
    return BaseFilter::Pause();
}

HRESULT StreamWriterFilter::Stop() {
    std::lock_guard lock(FilterLock());
    if (IsStopped()) return S_OK;
    HRESULT hr = BaseFilter::Stop();  // refuses samples from here on
    std::lock_guard run(runMutex_);
    // Must come before the stream is dropped, as ending the file may still write through it.
    HRESULT finished = FinishLocked();
    output_.SetStream(nullptr);
    return FAILED(hr) ? hr : finished;
}

void StreamWriterFilter::ReportFailureLocked(HRESULT hr) {
    if (failureSent_) return;
    failureSent_ = true;
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

}  // namespace win
