// The renderer (sink) base: one input pin whose samples a derived filter
// renders, writes or hands on.
//
// While paused the renderer holds the sample that arrives (the paused graph's
// cue) until the graph runs; while running it waits, when it is synchronised
// to the clock, until the clock reaches the sample's start time (late samples
// are rendered at once), then renders it. End of stream while running
// reports EC_COMPLETE to the graph (once, after the last sample); end of
// stream while paused reports it when the graph runs. Flushing and Stop end
// every wait.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"

namespace win {

class RendererFilter;

// The renderer's input pin.
// Thread contract: as BaseInputPin.
class RendererInputPin : public BaseInputPin {
public:
    RendererInputPin(RendererFilter& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }

private:
    RendererFilter& renderer_;
};

// Thread contract: as BaseFilter; DoRenderSample runs on the upstream
// streaming thread with the streaming lock held (Stop waits for it to
// return, so it must not wait for the graph's thread).
class RendererFilter : public BaseFilter {
public:
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    // Paused: VFW_S_STATE_INTERMEDIATE until a sample (or end of stream)
    // has arrived, waiting up to the time-out for it.
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    RendererInputPin& InputPin() const { return *input_; }

    // ---- What a derived filter decides --------------------------------
    // S_OK when the input accepts the type.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
    // The types the input prefers, tried first when upstream connects (as
    // BasePin::GetMediaType); none by default.
    virtual HRESULT GetMediaType(int position, AmMediaType& mt) {
        return input_->BasePin::GetMediaType(position, mt);
    }
    // Renders one sample. A failure goes back to the sender.
    virtual HRESULT DoRenderSample(IMediaSample* pSample) = 0;
    // Stopped -> Paused, before the first sample; a failure refuses the pause.
    virtual HRESULT StartStreaming() { return S_OK; }
    // On Stop, after the last sample has left.
    virtual void StopStreaming() {}

    // ---- What the pin asks ---------------------------------------------
    HRESULT Receive(IMediaSample* pSample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();

protected:
    // syncToClock: wait for each sample's start time when running.
    explicit RendererFilter(const CLSID& clsid, bool syncToClock = true, std::u16string pinName = u"In");

    // Held by Receive and EndOfStream; Stop waits on it (lock order: filter
    // lock, then this).
    StreamingLock streamLock_;

private:
    // Waits until the sample may be rendered: S_OK, or why not.
    HRESULT WaitForRenderTime(IMediaSample* pSample);
    void SendComplete();

    RendererInputPin* input_;
    const bool syncToClock_;
    AmEvent wake_{false};        // state changes, flushes and clock advises
    AmEvent cued_{true, false};  // a sample or end of stream arrived while not stopped
    std::atomic<bool> completeSent_{false};
};

}  // namespace win
