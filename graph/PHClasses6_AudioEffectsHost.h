// The audio-effects host TMWDSP: the maker's audio-effects filter with the
// list of effect entries it keeps for the component's whole life.
//
// Only the class is declared so far, so that the component can own it; its
// effect entries and operations come with the host's own unit.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The audio-effects host. Not built yet: it keeps the base protocol (Init
// delivers only the filter-added notice, Clear releases the filter
// interfaces). Thread contract: as TDSBaseFilter.
class TMWDSP : public TDSBaseFilter {
public:
    TMWDSP() { Name = u"Audio Effects"; }
    ~TMWDSP() override = default;

    win::AnsiString ClassName() const override { return "TMWDSP"; }
};

}  // namespace pixhaul
