// The network camera source wrapper TDSNetworkSource: the maker's network
// source filter for HTTP and RTSP cameras.
//
// Only the class is declared so far, so that the component can hold its
// per-run source; its settings, Init and Clear come with the source's own
// unit.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The network camera source. Not built yet: it keeps the base protocol
// (Init delivers only the filter-added notice, Clear releases the filter).
// Thread contract: as TDSBaseFilter.
class TDSNetworkSource : public TDSBaseFilter {
public:
    TDSNetworkSource() = default;
    ~TDSNetworkSource() override = default;

    win::AnsiString ClassName() const override { return "TDSNetworkSource"; }
};

}  // namespace pixhaul
