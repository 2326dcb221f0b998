// TDSFFMPEGEncoder: the maker's FFMPEG encoder filter, which encodes the
// video of its input 1 and the sound of its input 2 and writes the file
// itself, set up by one FFMPEGEncoderParams record.
//
// Thread contract: as TDSBaseFilter (the thread that builds the graph).
#pragma once

#include "graph/PHClasses6_Wrappers.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"

namespace pixhaul {

// Lives for one run: the output stage creates it, fills the fields, calls
// Init, InitIntf, connects the pins and calls Update; the run's clear calls
// Clear. Thread contract: as TDSBaseFilter (the graph-building thread).
class TDSFFMPEGEncoder : public TDSBaseFilter {
public:
    TDSFFMPEGEncoder();
    ~TDSFFMPEGEncoder() override;

    win::AnsiString ClassName() const override { return "TDSFFMPEGEncoder"; }

    // Releases the interface, then the filter.
    void Clear() override;
    // Creates the filter by CLSID_FFMPEGEncoder; its result.
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Queries IMWFFMPEGEncoder on the filter: True when it has it.
    win::Boolean InitIntf();
    // Sends the settings once (nothing without the interface); the result
    // is not examined.
    void Update();

    // The record Update sends, with a newly allocated file name that the
    // caller frees (SysFreeString) after the call; the filter keeps a copy.
    FFMPEGEncoderParams MakeParams() const;

    win::Integer AspectRatioH = 0;
    win::Integer AspectRatioW = 0;
    win::Boolean Audio_Enabled = false;
    win::Integer AudioBitrate = 0;
    win::Integer AudioChannels = 0;
    win::Integer AudioSampleRate = 0;
    win::WideString FileName;
    win::Boolean Interlace = false;
    win::ComPtr<IMWFFMPEGEncoder> Intf;
    win::Boolean IntfAvailable = false;
    TMWFFMPEGOutputFormat OutputFormat = TMWFFMPEGOutputFormat::FFMPEGOutputFormat_FLV;
    TMWFFMPEGTVSystem TVSystem = TMWFFMPEGTVSystem::FFMPEGTVSystem_None;
    win::Integer VideoBitrate = 0;
    win::Integer VideoBufferSize = 0;
    win::Integer VideoHeight = 0;
    win::Integer VideoMaxBitrate = 0;
    win::Integer VideoMinBitrate = 0;
    win::Integer VideoWidth = 0;
};

}  // namespace pixhaul
