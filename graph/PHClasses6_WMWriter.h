// The Windows Media writer wrapper TDSWMVEncoder: the ASF writer filter with
// its profile, and the writer network sink of network streaming.
//
// Only the class is declared so far, so that the component can hold its
// per-run writers; its settings, Init and Clear come with the writer's own
// unit.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The Windows Media writer. Not built yet: it keeps the base protocol (Init
// delivers only the filter-added notice, Clear releases the filter).
// Thread contract: as TDSBaseFilter.
class TDSWMVEncoder : public TDSBaseFilter {
public:
    TDSWMVEncoder() = default;
    ~TDSWMVEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSWMVEncoder"; }
};

}  // namespace pixhaul
