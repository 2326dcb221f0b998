// The audio encoder chains: an audio compressor found by friendly name
// (TDSACMEncoder) and the LAME MP3 encoder (TDSLameEncoder), each optionally
// writing its own file.
//
// Only the classes are declared so far, so that the component can hold its
// per-run chains; their settings, Init and Clear come with the chains' own
// unit.
//
// Thread contract: as TDSSimpleBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The audio compressor chain. Not built yet: Init answers False and Clear
// has nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSACMEncoder : public TDSSimpleBaseFilter {
public:
    TDSACMEncoder() = default;
    ~TDSACMEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSACMEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

// The LAME MP3 encoder chain. Not built yet: Init answers False and Clear
// has nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSLameEncoder : public TDSSimpleBaseFilter {
public:
    TDSLameEncoder() = default;
    ~TDSLameEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSLameEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

}  // namespace pixhaul
