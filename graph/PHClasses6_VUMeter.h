// The VU meter wrapper TDSVUMeter: a sample grabber in the audio path whose
// buffers are analysed into levels, meter images and a values text.
//
// Only the class is declared so far, so that the component can hold its
// per-run meter; its fields, its buffer callback and its timer come with the
// meter's own unit.
//
// Thread contract: as TDSSampleGrabber (made, initialised and freed on the
// thread that builds the graph).
#pragma once

#include "graph/PHClasses6_SampleGrabbers.h"

namespace pixhaul {

// The VU meter. Not built yet: it is a plain sample grabber named
// "VU Meter". Thread contract: as the top of this file says.
class TDSVUMeter : public TDSSampleGrabber {
public:
    TDSVUMeter() { Name = u"VU Meter"; }
    ~TDSVUMeter() override = default;

    win::AnsiString ClassName() const override { return "TDSVUMeter"; }
};

}  // namespace pixhaul
