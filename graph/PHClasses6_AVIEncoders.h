// The AVI and DV encoder chains: TDSAVIEncoder (video compressor or AVI
// Decompressor, up to eight audio chains, AVI Mux and File Writer) and
// TDSDVEncoder (DV Video Encoder, the PCM chain, the DV Muxer or two
// streams, AVI Mux and File Writer).
//
// Calling order: settings and the two handlers, Init, (InitIntf for the AVI
// chain), ConnectVideoIn, ConnectAudioIn when audio is recorded, Build; the
// graph runs; Clear when the run ends. Each inner wrapper gets the chain's
// OnError just before its own initialisation; OnFilterAdded is not passed
// on.
//
// Thread contract: as TDSSimpleBaseFilter (the thread that builds the graph).
#pragma once

#include <array>
#include <memory>

#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_Wrappers.h"
#include "graph/PixhaulTypes6.h"
#include "platform/dshow/Interfaces_Mux.h"

namespace pixhaul {

// Sets AvgTimePerFrame = 10,000,000 / FrameRate (to the nearest 100 ns) on
// the pin's output format through its IAMStreamConfig and gives the format's
// frame size. False, changing nothing, when the pin has no IAMStreamConfig,
// the format is not a FORMAT_VideoInfo block with room for its header, or
// the rate is not finite and above 0 with a frame time that fits.
win::Boolean ForceVideoFrameRate(win::IPin* Pin, win::Double FrameRate, win::Integer& Width,
                                 win::Integer& Height);

// The AVI file chain ("AVI Mux").
// Thread contract: as TDSSimpleBaseFilter.
class TDSAVIEncoder : public TDSSimpleBaseFilter {
public:
    static constexpr int AudioStreamCount = 8;

    TDSAVIEncoder();
    ~TDSAVIEncoder() override;

    win::AnsiString ClassName() const override { return "TDSAVIEncoder"; }

    // Releases the multiplexer's interfaces and clears every inner wrapper;
    // they stay allocated for another Init.
    void Clear() override;
    // Creates the AVI Mux, the File Writer, the compressor, the audio chains
    // and the decompressor that the settings ask for. True unless something
    // raised: a filter that cannot be made does not make it False.
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Takes IConfigAviMux and IConfigInterleaving of the multiplexer; False
    // as soon as one is missing. With both, Interleaving and
    // AVI_10_Compatibility are applied.
    win::Boolean InitIntf();

    // Connects the video pin to the compressor, the decompressor or the
    // multiplexer itself, in that order of preference.
    win::HRESULT ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Audio stream 1: into its LAME or ACM chain with Audio_Use_Compression,
    // else into the multiplexer's next free input (the video's chain is
    // joined to the multiplexer first, so the video keeps input 1).
    win::HRESULT ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The same for stream Index + 1 (Index 0..7; E_INVALIDARG outside).
    win::HRESULT ConnectAudioInX(win::IFilterGraph2* Graph, win::Integer Index, win::IPin* Pin);
    // Joins the video chain to the multiplexer (forcing the frame rate when
    // asked), then each compressed audio stream to the next free input, the
    // multiplexer to the File Writer, and gives the writer FileName. True when
    // every connection it attempted succeeded.
    win::Boolean Build(win::IFilterGraph2* Graph);

    // ---- Settings ----------------------------------------------------------
    win::WideString FileName;
    win::Boolean Video_Use_Compression = false;
    win::WideString Video_Codec;
    win::Boolean Video_Use_Compression_DecodeUncompressedToRGB = false;
    win::Boolean Audio_Enabled = false;
    win::Boolean Audio_Use_Compression = false;
    win::Boolean AudioStream1 = false;
    win::Boolean AudioStream2 = false;
    win::Boolean AudioStream3 = false;
    win::Boolean AudioStream4 = false;
    win::Boolean AudioStream5 = false;
    win::Boolean AudioStream6 = false;
    win::Boolean AudioStream7 = false;
    win::Boolean AudioStream8 = false;
    win::Boolean Audio_UseLame = false;
    win::WideString Audio_Codec;
    win::Integer Audio_SampleRate = 0;
    win::Integer Audio_Channels = 0;
    win::Integer Audio_BPS = 0;
    win::Integer Audio_LAME_CBR_Bitrate = 0;
    TMWLameChannelsMode Audio_LAME_Channels_Mode = TMWLameChannelsMode::CH_Standard_Stereo;
    win::Boolean Audio_LAME_Copyright = false;
    win::Boolean Audio_LAME_CRC_Protected = false;
    win::Boolean Audio_LAME_Disable_Short_Blocks = false;
    win::Boolean Audio_LAME_Enable_Xing_VBR_Tag = false;
    win::Integer Audio_LAME_Encoding_Quality = 0;
    win::Boolean Audio_LAME_Force_Mono = false;
    win::Boolean Audio_LAME_Keep_All_Frequencies = false;
    win::Boolean Audio_LAME_Mode_Fixed = false;
    win::Boolean Audio_LAME_Original = false;
    win::Integer Audio_LAME_Sample_Rate = 0;
    win::Boolean Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate = false;
    win::Boolean Audio_LAME_Strict_ISO_Compilance = false;
    win::Integer Audio_LAME_VBR_Max_Bitrate = 0;
    win::Integer Audio_LAME_VBR_Min_Bitrate = 0;
    win::Boolean Audio_LAME_VBR_Mode = false;
    win::Integer Audio_LAME_VBR_Quality = 0;
    win::Boolean Audio_LAME_Voice_Encoding_Mode = false;
    win::Boolean Force_Video_Format = false;
    win::Double Forced_Video_FrameRate = 0.0;
    win::Integer Forced_Video_Width = 0;
    win::Integer Forced_Video_Height = 0;
    // Written by Build: the compressor output's frame size after forcing.
    win::Integer VideoInWidth = 0;
    win::Integer VideoInHeight = 0;
    TMWInterleaving Interleaving = TMWInterleaving::Int_None;
    win::Boolean AVI_10_Compatibility = false;
    win::Boolean IntfAvailable() const { return FIntfAvailable; }

    // The categories the compressors are found in; not owned.
    TMWSysDevEnum* VideoCodecDevEnum = nullptr;
    TMWSysDevEnum* AudioCodecDevEnum = nullptr;

    // ---- Inner wrappers ------------------------------------------------------
    std::unique_ptr<TDSFileWriter> FileWriter;
    std::unique_ptr<TDSCatFilter> VideoCompressor;
    std::unique_ptr<TDSBaseFilter> AVIMux;
    std::unique_ptr<TDSBaseFilter> AVIDecompressor;
    std::array<std::unique_ptr<TDSACMEncoder>, AudioStreamCount> ACMEncoders;
    std::array<std::unique_ptr<TDSLameEncoder>, AudioStreamCount> LameEncoders;
    win::ComPtr<win::IConfigAviMux> ConfigAviMux;
    win::ComPtr<win::IConfigInterleaving> ConfigInterleaving;

private:
    // AudioStream<Index + 1>.
    win::Boolean StreamEnabled(int Index) const;
    // The pin that feeds the multiplexer's video input from the compressor
    // or the decompressor; null when the video pin goes straight in.
    bool VideoChainOut(win::ComPtr<win::IPin>& Pin);
    // Joins the compressor's or decompressor's output to the multiplexer's
    // first input, once; reports "Unable to connect AVI Mux, video.".
    bool ConnectVideoChain(win::IFilterGraph2* Graph);
    win::HRESULT ConnectToFreeMuxInput(win::IFilterGraph2* Graph, win::IPin* Pin);

    win::Boolean FIntfAvailable = false;
    bool videoChainJoined_ = false;
};

// The DV AVI file chain ("DV Encoder").
// Thread contract: as TDSSimpleBaseFilter.
class TDSDVEncoder : public TDSSimpleBaseFilter {
public:
    TDSDVEncoder();
    ~TDSDVEncoder() override;

    win::AnsiString ClassName() const override { return "TDSDVEncoder"; }

    void Clear() override;
    win::Boolean Init(win::IFilterGraph2* Graph) override;
    // Into the DV Video Encoder's first input.
    win::HRESULT ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Into the PCM chain's input.
    win::HRESULT ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::Boolean Build(win::IFilterGraph2* Graph);

    win::Integer Audio_Channels = 0;
    win::Boolean Audio_Enabled = false;
    win::Integer Audio_SampleRate = 0;
    win::Boolean AVI_10_Compatibility = false;
    win::WideString FileName;
    win::Double Forced_Video_FrameRate = 0.0;
    win::Integer Forced_Video_Height = 0;
    win::Integer Forced_Video_Width = 0;
    win::Boolean Force_Video_Format = false;
    win::Boolean Type2 = false;
    TMWDVVideoFormat Video_Format = TMWDVVideoFormat::DVF_PAL;
    win::Integer VideoInHeight = 0;
    win::Integer VideoInWidth = 0;
    // The audio-compressor category in which "PCM" is found; not owned.
    TMWSysDevEnum* AudioCodecDevEnum = nullptr;

    std::unique_ptr<TDSACMEncoder> PCMEncoder;
    std::unique_ptr<TDSBaseFilter> DVMuxer;
    std::unique_ptr<TDSFileWriter> FileWriter;
    std::unique_ptr<TDSBaseFilter> DVVideoEncoder;
    std::unique_ptr<TDSBaseFilter> AVIMux;
};

}  // namespace pixhaul
