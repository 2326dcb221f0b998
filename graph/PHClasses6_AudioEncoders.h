// The audio encoder chains: an audio compressor found by friendly name
// (TDSACMEncoder) and the LAME MP3 encoder (TDSLameEncoder), each optionally
// writing its own file (through "WAV Dest" and the File Writer, or through
// the maker's Dump writer), and the Vorbis encoder into the Ogg multiplexer,
// which writes the file itself (TDSOGGVorbis).
//
// Order of use: settings, Init, ConnectIn, Build. A chain that is part of a
// larger one (the AVI chain) skips Build: it calls ApplyParams or
// ApplySettings and takes GetOut itself.
//
// Thread contract: as TDSSimpleBaseFilter (the thread that builds the graph).
#pragma once

#include <memory>

#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_Wrappers.h"
#include "graph/PixhaulTypes6.h"

namespace pixhaul {

// The audio compressor chain: the codec named CodecName in DevEnum's
// category (an ACM codec or the "PCM" entry), and with WriteToFile "WAV
// Dest" and the File Writer after it.
// Thread contract: as TDSSimpleBaseFilter.
class TDSACMEncoder : public TDSSimpleBaseFilter {
public:
    TDSACMEncoder();
    ~TDSACMEncoder() override;

    win::AnsiString ClassName() const override { return "TDSACMEncoder"; }

    // Clear on the codec, WAV Dest and the File Writer.
    void Clear() override;
    // The codec by name ("Unable to init ACM encoder" and False when it is
    // not found); with WriteToFile also WAV Dest (False when it cannot be
    // made) and the File Writer with its sink interface and FileName.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Intelligent connect of Pin into the codec's first input.
    win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The codec's first output.
    win::Boolean GetOut(win::ComPtr<win::IPin>& Pin);
    // Sets the codec's output format through its IAMStreamConfig: the first
    // type offered with SampleRate and Channels whose bits are BitsPerSample
    // or 0; else the first type, with "Unable to apply ACM encoder
    // parameters.".
    void ApplyParams(win::IFilterGraph2* Graph);
    // ApplyParams, then with WriteToFile codec -> WAV Dest -> File Writer.
    win::Boolean Build(win::IFilterGraph2* Graph);

    win::Boolean WriteToFile = false;
    win::Integer BitsPerSample = 0;
    win::Integer Channels = 0;
    win::WideString CodecName;
    win::WideString FileName;
    win::Integer SampleRate = 0;
    // The audio-compressor category; not owned.
    TMWSysDevEnum* DevEnum = nullptr;

    std::unique_ptr<TDSFileWriter> FileWriter;
    std::unique_ptr<TDSCatFilter> Codec;
    std::unique_ptr<TDSBaseFilter> WavDest;
};

// The LAME MP3 encoder chain: the LAME filter, and with WriteToFile the
// maker's Dump writer after it. The settings carry the component's
// Audio_LAME values of the same meaning.
// Thread contract: as TDSSimpleBaseFilter.
class TDSLameEncoder : public TDSSimpleBaseFilter {
public:
    TDSLameEncoder();
    ~TDSLameEncoder() override;

    win::AnsiString ClassName() const override { return "TDSLameEncoder"; }

    void Clear() override;
    // The LAME filter ("LAME") by class; False when it cannot be made. With
    // WriteToFile also the Dump writer with its sink interface and FileName:
    // True only when both succeed.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::Boolean GetOut(win::ComPtr<win::IPin>& Pin);
    // Sends the settings through IAudioEncoderProperties (nothing when the
    // filter has none). The encoding quality and the sample rate are held,
    // not sent.
    void ApplySettings();
    // ApplySettings, then with WriteToFile LAME -> Dump.
    win::Boolean Build(win::IFilterGraph2* Graph);

    win::Boolean WriteToFile = false;
    win::Integer CBRBitrate = 0;
    TMWLameChannelsMode ChannelsMode = TMWLameChannelsMode::CH_Standard_Stereo;
    win::Boolean Copyright = false;
    win::Boolean CRCProtected = false;
    win::Boolean DisableShortBlocks = false;
    win::Boolean EnableXingVBRTag = false;
    win::Integer EncodingQuality = 0;
    win::WideString FileName;
    win::Boolean ForceMono = false;
    win::Boolean KeepAllFrequencies = false;
    win::Boolean ModeFixed = false;
    win::Boolean Original = false;
    win::Integer SampleRate = 0;
    win::Boolean StrictlyEnforceVBRMinBitrate = false;
    win::Boolean StrictISOCompliance = false;
    win::Integer VBRMaxBitrate = 0;
    win::Integer VBRMinBitrate = 0;
    win::Boolean VBRMode = false;
    win::Integer VBRQuality = 0;
    win::Boolean VoiceEncodingMode = false;

    std::unique_ptr<TDSBaseFilter> Lame;
    std::unique_ptr<TDSDump> Dump;
};

// The Ogg Vorbis chain: "Vorbis Encoder" into "Ogg Multiplexer", which
// writes FileName. Part of the programming interface; the component's
// formats do not create it.
// Thread contract: as TDSSimpleBaseFilter.
class TDSOGGVorbis : public TDSSimpleBaseFilter {
public:
    TDSOGGVorbis();
    ~TDSOGGVorbis() override;

    win::AnsiString ClassName() const override { return "TDSOGGVorbis"; }

    // Clear on the multiplexer and the encoder.
    void Clear() override;
    // The multiplexer ("Unable to init Ogg Mux.") and the encoder ("Unable
    // to init Vorbis encoder."), each by class; False at the first that
    // cannot be made.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Intelligent connect of Pin into the encoder's first input.
    win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The multiplexer's first output (it has none: it is the file's writer).
    win::Boolean GetOut(win::ComPtr<win::IPin>& Pin);
    // Sends Mode's rate control through IVorbisEncodeSettings (nothing when
    // the encoder has none): VorbisMode_Bitrate the three bitrates and
    // quality -1; VorbisMode_Quality bitrates -1 and Quality.
    void ApplyParams();
    // ApplyParams, FileName to the multiplexer, the encoder's output into
    // the multiplexer; True when connected.
    win::Boolean Build(win::IFilterGraph2* Graph);

    win::WideString FileName;
    win::Integer AvgBitRate = 0;
    win::Integer MaxBitRate = 0;
    win::Integer MinBitRate = 0;
    TMWVorbisMode Mode = TMWVorbisMode::VorbisMode_Quality;
    win::Integer Quality = 0;

    std::unique_ptr<TDSBaseFilter> OggMux;
    std::unique_ptr<TDSBaseFilter> VorbisEncoder;
};

// Sends one rate control through IVorbisEncodeSettings on Filter: in
// VorbisMode_Bitrate the managed bitrates (Avg, Min, Max) and quality -1,
// in VorbisMode_Quality bitrates -1 and Quality. Nothing without a filter
// or the interface. Never raises.
void ApplyVorbisSettings(TDSBaseFilter& Filter, TMWVorbisMode Mode, win::Integer Avg, win::Integer Min,
                         win::Integer Max, win::Integer Quality);

}  // namespace pixhaul
