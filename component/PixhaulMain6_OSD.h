// The component's on-screen display: TMWOSDLayer, one layer of pictures and
// text laid over the live video.
//
// Only the class is declared so far, so that the component can own its layer
// list; the layer's bitmap, position and drawing come with the on-screen
// display area of the component.
//
// Thread contract: a plain object of the GUI thread.
#pragma once

#include "platform/vcl/Classes.h"

namespace pixhaul {

// One on-screen display layer. Not built yet: it holds nothing.
// Thread contract: as the top of this file says.
class TMWOSDLayer : public win::TObject {
public:
    TMWOSDLayer() = default;
    ~TMWOSDLayer() override = default;

    win::AnsiString ClassName() const override { return "TMWOSDLayer"; }
};

}  // namespace pixhaul
