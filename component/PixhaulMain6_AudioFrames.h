// The component's audio frame callback object, TMWAudioFrameEventCB: the
// sample-grabber callback that the audio frame grabber of a run calls with
// each audio buffer; it fires the component's OnAudioFrame.
//
// Thread contract: created and freed on the GUI thread by the component that
// owns it; SampleCB and BufferCB run on the grabber's streaming thread and
// read only what the run's set-up wrote before the graph ran (the handler
// and the format figures).
#pragma once

#include "platform/dshow/stock/SampleGrabber.h"
#include "platform/vcl/Component.h"

namespace pixhaul {

class TMWPixhaul6;

// See the top of this file. The owner (TComponent's Owner) is the component.
// Not reference counted: the component owns it and the grabber that calls
// it is cleared before it goes.
class TMWAudioFrameEventCB : public win::TComponent, public win::ISampleGrabberCB {
public:
    explicit TMWAudioFrameEventCB(TMWPixhaul6* AOwner);
    ~TMWAudioFrameEventCB() override = default;

    win::AnsiString ClassName() const override { return "TMWAudioFrameEventCB"; }

    // IUnknown: answers IUnknown and ISampleGrabberCB; not counted.
    win::HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override;
    win::ULONG AddRef() override { return 1; }
    win::ULONG Release() override { return 1; }

    // OnAudioFrame with the sample's data, its data length (not its buffer
    // size), the grabber's format and the times in milliseconds (rounded,
    // halves to even). Answers 0; a handler's exception is swallowed.
    win::HRESULT SampleCB(double SampleTime, win::IMediaSample* pSample) override;
    // Does nothing.
    win::HRESULT BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) override;

private:
    TMWPixhaul6* FOwner;  // owns this object
};

}  // namespace pixhaul
