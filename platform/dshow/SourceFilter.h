// The source filter: one streaming thread per connected output pin, from
// Pause until Stop, pushing the samples the pin fills downstream.
//
// A pin is live when it has a frame interval (FrameInterval()): it then sends
// nothing while the filter is paused, and while running it sends frame n at
// stream time n * interval, waiting for that time on the filter's clock
// (AdviseTime), so a graph on the manual clock gets exactly the frames its
// clock has reached. A live pin that falls behind its clock skips the frames
// it missed, as a camera does. Without a clock it sends as fast as downstream
// takes samples. A pin that is not live pushes from Pause on, paced only by
// downstream (a paused renderer holds the first sample).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/PinCategory.h"

namespace win {

class SourceFilter;

// An output pin with its streaming thread.
// Thread contract: as BaseOutputPin. FillBuffer runs on the pin's streaming
// thread and must not take the filter lock (Stop holds it while it waits for
// the thread); FrameInterval and DecideBufferSize run on the graph's thread.
class SourcePin : public BaseOutputPin {
public:
    // A pin with a category (PIN_CATEGORY_CAPTURE, ...) answers
    // IKsPropertySet for AMPROPSETID_Pin, as capture pins do.
    SourcePin(SourceFilter& filter, std::u16string name, const GUID* category = nullptr);
    ~SourcePin() override;

    WIN_FORWARD_IUNKNOWN(BaseOutputPin)

    HRESULT Active() override;    // commits the allocator and starts the thread
    HRESULT Inactive() override;  // stops the thread and waits for it
    HRESULT Run(REFERENCE_TIME tStart) override;
    // Running -> Paused: a live pin stops sending.
    void PauseStreaming();
    // The filter's clock changed.
    void ClockChanged(ComPtr<IReferenceClock> clock);

    const GUID* Category() const { return hasCategory_ ? &category_ : nullptr; }

protected:
    // Fills one sample and sets its times (a live pin's sample comes with
    // them set to the frame's [start, end)). S_OK delivers it, S_FALSE ends
    // the stream (EndOfStream downstream), a failure ends it and reports
    // EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    // The stream time between two samples of a live pin; 0 (the default)
    // for a pin that is not live. Read when streaming starts.
    virtual REFERENCE_TIME FrameInterval() { return 0; }

    void* FindInterface(REFIID riid) override;

private:
    void ThreadMain();
    // Waits on the clock until `due`, or until a state change wakes it.
    void WaitForClock(IReferenceClock* clock, REFERENCE_TIME due);
    void WaitForStop();

    SourceFilter& source_;
    bool hasCategory_ = false;
    GUID category_;
    std::unique_ptr<PinCategory> propertySet_;

    std::thread thread_;
    AmEvent exited_{true, true};  // set when no thread runs
    AmEvent wake_{false};         // clock advises and state changes

    // Shared with the streaming thread, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool running_ = false;
    REFERENCE_TIME tStart_ = 0;
    ComPtr<IReferenceClock> clock_;

    // The streaming thread's own.
    REFERENCE_TIME interval_ = 0;
    int64_t nextFrame_ = 0;
};

// The pool a source pin asks for in DecideBufferSize: at least `buffers`
// buffers of at least `bytes` each (1-byte alignment or what was asked).
// E_FAIL when the allocator gives smaller buffers.
HRESULT RequestBuffers(IMemAllocator* alloc, const ALLOCATOR_PROPERTIES* props, LONG buffers, LONG bytes);
// Numbers a live pin's sample as frame start / interval (its media times),
// from the stream times it carries; nothing without them.
void SetFrameMediaTime(IMediaSample* sample, REFERENCE_TIME interval);

// The source filter base: pins are SourcePins; GetState answers
// VFW_S_CANT_CUE while a live source is paused.
// Thread contract: as BaseFilter.
class SourceFilter : public BaseFilter {
public:
    HRESULT Pause() override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    // A device's filter watches its device: once `lost` turns true (the
    // device was unplugged) its pins deliver nothing more and the graph
    // hears EC_DEVICE_LOST (this filter, 0) once. Set before the filter
    // first streams (the device layer does it as it binds the filter).
    void WatchDeviceLoss(std::shared_ptr<const std::atomic<bool>> lost);
    bool DeviceLost() const;
    // Called by a pin that finds the device lost; the first call reports it.
    void ReportDeviceLost();

protected:
    explicit SourceFilter(const CLSID& clsid) : BaseFilter(clsid) {}
    // True for a live source (a capture device); false by default.
    virtual bool IsLive() const { return false; }

private:
    std::shared_ptr<const std::atomic<bool>> deviceLost_;  // set before streaming, then only read
    std::atomic<bool> lossReported_{false};
};

}  // namespace win
