// The custom and WebM encoder chains: TDSCustomEncoder (a video and an
// audio compressor into a chosen multiplexer and writer) and TDSWebMEncoder
// (VP8 and Vorbis into the WebM multiplexer).
//
// Calling order (the output stages): settings and the two handlers, Init,
// the connections of the capture pins, Build; the graph runs; Clear when the
// run ends. Each inner wrapper gets the chain's OnError just before its own
// initialisation; OnFilterAdded is not passed on.
//
// Thread contract: as TDSSimpleBaseFilter and TDSBaseFilter (the thread that
// builds the graph).
#pragma once

#include <memory>

#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHThirdPartyAPI6.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_Wrappers.h"
#include "graph/PixhaulTypes6.h"
#include "platform/dshow/Interfaces_Capture.h"

namespace pixhaul {

// The custom chain ("Custom Encoder"): the video and audio encoders and the
// multiplexer the user names, joined by the capture graph builder, and the
// writer (the multiplexer itself when it is a file sink, else the stock File
// Writer or the writer the user names).
// Thread contract: as TDSSimpleBaseFilter.
class TDSCustomEncoder : public TDSSimpleBaseFilter {
public:
    TDSCustomEncoder();
    ~TDSCustomEncoder() override;

    win::AnsiString ClassName() const override { return "TDSCustomEncoder"; }

    // Clear on the ACM chain, the File Writer, the video encoder, the
    // multiplexer and the audio encoder; the multiplexer's sink interfaces
    // stay until the next Init.
    void Clear() override;
    // Creates the encoders (unless the multiplexer encodes), the multiplexer
    // and, when the multiplexer is no file sink, the writer, and hands out
    // FileName. True exactly when the multiplexer was made and the file name
    // reached a writer (the multiplexer's sink interface, or the writer's).
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // The video pin into the video encoder, or (the multiplexer encodes, or
    // no compression) into the multiplexer's first free video input. E_FAIL
    // without a pin or such an input.
    win::HRESULT ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The same for the audio pin (E_FAIL too without Audio_Enabled).
    win::HRESULT ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Renders the encoders into the multiplexer (the ACM chain's format is
    // applied first) and the multiplexer into the writer, reporting each
    // connection that fails. True when every connection tried succeeded.
    win::Boolean Build(win::ICaptureGraphBuilder2* Builder);

    // ---- Settings (as the table of fields gives them) ------------------------------
    win::Boolean Audio_Use_Compression = false;
    win::Integer Audio_BPS = 0;
    win::Integer Audio_Channels = 0;
    win::WideString Audio_Codec;
    win::Boolean Audio_Codec_Use_Filters_Category = false;
    win::Boolean Audio_Enabled = false;
    win::Integer Audio_SampleRate = 0;
    win::WideString FileName;
    win::Boolean Mux_Filter_Is_Encoder = false;
    win::WideString Mux_Filter_Name;
    win::WideString Special_FileWriter_Filter_Name;
    win::Boolean Special_FileWriter_Needed = false;
    win::Boolean Video_Use_Compression = false;
    win::WideString Video_Codec;
    win::Boolean Video_Codec_Use_Filters_Category = false;
    // False for a run without a picture (audio capture): no video encoder
    // is made or joined.
    win::Boolean Video_Enabled = true;

    // ---- Inner wrappers and references -----------------------------------------------
    std::unique_ptr<TDSACMEncoder> ACMEncoder;
    std::unique_ptr<TDSCatFilter> AudioEncoder;
    std::unique_ptr<TDSFileWriter> FileWriter;
    win::ComPtr<win::IFileSinkFilter> MuxFileSink;
    win::ComPtr<win::IFileSinkFilter2> MuxFileSink2;
    std::unique_ptr<TDSCatFilter> VideoEncoder;
    // The enumerators belong to the component; not owned.
    TMWSysDevEnum* AudioCodecDevEnum = nullptr;
    TMWSysDevEnum* FiltersDevEnum = nullptr;
    std::unique_ptr<TDSCatFilter> MuxFilter;
    TMWSysDevEnum* VideoCodecDevEnum = nullptr;

private:
    // The multiplexer's first free input of that major type.
    win::HRESULT ConnectToMux(win::IFilterGraph2* Graph, const win::GUID& MajorType, win::IPin* Pin);
    // The audio encoder's filter: the plain one or the ACM chain's codec.
    win::IBaseFilter* AudioEncoderFilter() const;
};

// The WebM chain ("WebM Encoder"): "VP8 Encoder" and the Vorbis encoder into
// "WebM Muxer", and the File Writer.
// Thread contract: as TDSSimpleBaseFilter.
class TDSWebMEncoder : public TDSSimpleBaseFilter {
public:
    TDSWebMEncoder();
    ~TDSWebMEncoder() override;

    win::AnsiString ClassName() const override { return "TDSWebMEncoder"; }

    // Clear on the File Writer, the muxer, the VP8 encoder and the Vorbis
    // encoder; the IVP8Encoder reference stays until the next InitIntf.
    void Clear() override;
    // The muxer and the File Writer (results not examined), the VP8 encoder
    // ("Unable to initialize WebM video encoder." and False) and, with
    // Audio_Enabled, the Vorbis encoder ("Unable to initialize WebM audio
    // encoder." and False).
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Takes IVP8Encoder of the VP8 encoder; False without it.
    win::Boolean InitIntf();
    // Into the VP8 or the Vorbis encoder's first input; -1 without a graph.
    win::HRESULT ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::HRESULT ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Video_ThreadCount, Video_Bitrate, the deadline of Video_Mode and the
    // end usage of Video_EndUsage, in this order, through IVP8Encoder (0
    // for the bitrate and the thread count become 2000 and 1 first).
    void ApplyVP8Parameters();
    // The Audio_ rate control through IVorbisEncodeSettings.
    void ApplyVorbisParameters();
    // Joins the encoders to the muxer (sending their settings), gives the
    // File Writer FileName and joins the muxer to it; each failure is
    // reported and the next step runs. True when every connection tried
    // succeeded; False without a graph.
    win::Boolean Build(win::IFilterGraph2* Graph);

    std::unique_ptr<TDSBaseFilter> VorbisEncoder;
    std::unique_ptr<TDSFileWriter> FileWriter;
    std::unique_ptr<TDSBaseFilter> VP8Encoder;
    win::Integer Audio_AvgBitRate = 192;
    win::Boolean Audio_Enabled = false;
    win::Integer Audio_MaxBitRate = 224;
    win::Integer Audio_MinBitRate = 128;
    TMWVorbisMode Audio_Mode = TMWVorbisMode::VorbisMode_Bitrate;
    win::Integer Audio_Quality = 80;
    std::unique_ptr<TDSBaseFilter> Muxer;
    win::WideString FileName;
    win::Integer Video_Bitrate = 2000;
    TVP8EndUsageMode Video_EndUsage = TVP8EndUsageMode::VP8EndUsageMode_Default;
    TVP8QualityMode Video_Mode = TVP8QualityMode::VP8Quality_RealtimeMode;
    win::Integer Video_ThreadCount = 1;
    win::ComPtr<IVP8Encoder> VP8EncoderIntf;
    // False for a run without a picture (audio capture): no VP8 encoder is
    // made, and the muxer writes the sound alone.
    win::Boolean Video_Enabled = true;
};

}  // namespace pixhaul
