// The custom and WebM encoder chains: TDSCustomEncoder (a video and an
// audio compressor into a chosen multiplexer and writer) and TDSWebMEncoder
// (VP8 and Vorbis into the WebM multiplexer).
//
// Only the classes are declared so far, so that the component can hold its
// per-run chains; their settings, Init and Clear come with the chains' own
// unit.
//
// Thread contract: as TDSSimpleBaseFilter and TDSBaseFilter (the thread that
// builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"

namespace pixhaul {

// The custom encoder chain. Not built yet: Init answers False and Clear has
// nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSCustomEncoder : public TDSSimpleBaseFilter {
public:
    TDSCustomEncoder() = default;
    ~TDSCustomEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSCustomEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

// The WebM encoder chain. Not built yet: Init answers False and Clear has
// nothing to release. Thread contract: as TDSSimpleBaseFilter.
class TDSWebMEncoder : public TDSSimpleBaseFilter {
public:
    TDSWebMEncoder() = default;
    ~TDSWebMEncoder() override = default;

    win::AnsiString ClassName() const override { return "TDSWebMEncoder"; }

    void Clear() override {}
    win::Boolean Init(win::IFilterGraph2* /*Graph*/) override { return false; }
};

}  // namespace pixhaul
