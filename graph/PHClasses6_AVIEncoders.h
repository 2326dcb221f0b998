// The AVI and DV encoder chains: TDSAVIEncoder (video compressor, audio
// chains, AVI Mux and File Writer) and TDSDVEncoder (DV Video Encoder, DV
// Muxer or two streams, AVI Mux and File Writer).
//
// Only the classes are declared so far, so that the component can hold its
// per-run chains; their settings, Init and Clear come with the chains' own
// unit.
//
// Thread contract: as TDSSimpleBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The AVI file chain. Not built yet: Init answers False and Clear has
// nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSAVIEncoder : public TDSSimpleBaseFilter {
public:
    TDSAVIEncoder() = default;
    ~TDSAVIEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSAVIEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

// The DV AVI file chain. Not built yet: Init answers False and Clear has
// nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSDVEncoder : public TDSSimpleBaseFilter {
public:
    TDSDVEncoder() = default;
    ~TDSDVEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSDVEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

}  // namespace pixhaul
