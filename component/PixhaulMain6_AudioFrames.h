// The component's audio frame callback object, TMWAudioFrameEventCB: the
// sample-grabber callback that the audio frame grabber of a run calls with
// each audio buffer, for the component's audio frame events.
//
// Only the class is declared so far, so that the component can own it; its
// callback methods come with the frame-callback area of the component.
//
// Thread contract: created and freed on the GUI thread by the component that
// owns it; its callbacks will run on the streaming thread of the grabber.
#pragma once

#include "platform/vcl/Component.h"

namespace pixhaul {

class TMWPixhaul6;

// See the top of this file. The owner (TComponent's Owner) is the component.
class TMWAudioFrameEventCB : public win::TComponent {
public:
    explicit TMWAudioFrameEventCB(win::TComponent* AOwner) : win::TComponent(AOwner) {}
    ~TMWAudioFrameEventCB() override = default;

    win::AnsiString ClassName() const override { return "TMWAudioFrameEventCB"; }
};

}  // namespace pixhaul
