// The component's audio frame callback object, TMWAudioFrameEventCB: the
// sample-grabber callback that the audio frame grabber of a run calls with
// each audio buffer, for the component's OnAudioFrame event.
//
// Lifetime: not reference counted (AddRef and Release change nothing); the
// component owns it and a run's grabber holds it only while the run lasts.
//
// Thread contract: created and freed on the GUI thread by the component that
// owns it; SampleCB and BufferCB run on the grabber's streaming thread and
// fire OnAudioFrame there.
#pragma once

#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/stock/SampleGrabber.h"
#include "platform/vcl/Component.h"

namespace pixhaul {

class TMWPixhaul6;

// See the top of this file. The owner (TComponent's Owner) is the component.
class TMWAudioFrameEventCB : public win::TComponent, public win::ISampleGrabberCB {
public:
    explicit TMWAudioFrameEventCB(win::TComponent* AOwner) : win::TComponent(AOwner) {}
    ~TMWAudioFrameEventCB() override = default;

    win::AnsiString ClassName() const override { return "TMWAudioFrameEventCB"; }

    // IUnknown: answers IUnknown and ISampleGrabberCB; not counted.
    win::HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override;
    win::ULONG AddRef() override { return 1; }
    win::ULONG Release() override { return 1; }

    // OnAudioFrame with the sample's data, its data length, the format the
    // audio frame stage read and the times in milliseconds (0 and 0 when
    // the sample has none); 0.
    win::HRESULT SampleCB(double SampleTime, win::IMediaSample* pSample) override;
    // Nothing; 0.
    win::HRESULT BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) override;
};

}  // namespace pixhaul
