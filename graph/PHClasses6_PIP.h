// Picture in picture: the maker's mixer filter wrapper TDSPIPSource and
// TMWPIP, one entry of the component's list of picture-in-picture sources.
//
// Only the classes are declared so far, so that the component can hold its
// mixer and its source list; their fields and operations come with the
// mixer's own unit.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph);
// TMWPIP is a plain object of that thread.
#pragma once

#include "graph/PHClasses6_Wrappers.h"
#include "platform/vcl/Classes.h"

namespace pixhaul {

// The picture-in-picture mixer. Not built yet: it keeps the base protocol
// (Init delivers only the filter-added notice, Clear releases the filter).
// Thread contract: as TDSBaseFilter.
class TDSPIPSource : public TDSBaseFilter {
public:
    TDSPIPSource() { Name = u"PIP"; }
    ~TDSPIPSource() override = default;

    win::AnsiString ClassName() const override { return "TDSPIPSource"; }
};

// One picture-in-picture source. Not built yet: it holds nothing.
// Thread contract: as the top of this file says.
class TMWPIP : public win::TObject {
public:
    TMWPIP() = default;
    ~TMWPIP() override = default;

    win::AnsiString ClassName() const override { return "TMWPIP"; }
};

}  // namespace pixhaul
