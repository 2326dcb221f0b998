// The AVI and DV chains.
#include "graph/PHClasses6_AVIEncoders.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "graph/PHClasses6_GraphUtils.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/AviDecompressor.h"

namespace pixhaul {

using win::ComPtr;

// ---- Frame-rate forcing -------------------------------------------------------------

win::Boolean ForceVideoFrameRate(win::IPin* Pin, win::Double FrameRate, win::Integer& Width,
                                 win::Integer& Height) {
    // The pin's current format is fetched, one field is changed and the whole format is set again,
    // so the size, bit depth and trailing format bytes stay as the filter gave them. Width and
    // Height are written only after SetFormat succeeds; on every False return that precedes it the
    // caller's values stand.
    try {
        if (Pin == nullptr || !std::isfinite(FrameRate) || FrameRate <= 0.0) return false;
        // The frame time must be at least 1 (100 ns) and fit REFERENCE_TIME.
        const double frameTime = std::nearbyint(10000000.0 / FrameRate);
        // At 25 frames per second the frame time is 400000, at 29.97 it is 333667. A rate of
        // 30,000,000 rounds to 0 and is refused here, and a tiny rate whose quotient is huge or
        // infinite fails the upper bound, so the later cast to an integer cannot overflow.
        if (!(frameTime >= 1.0) || frameTime > static_cast<double>(std::numeric_limits<int64_t>::max() / 2))
            return false;
        ComPtr<win::IAMStreamConfig> config;
        if (win::FAILED(Pin->QueryInterface(win::IID_IAMStreamConfig, config.put_void())) || !config) return false;
        win::AM_MEDIA_TYPE* type = nullptr;
        // GetFormat hands over a media type that the caller owns, so from here on the normal path
        // has to reach DeleteMediaType.
        if (win::FAILED(config->GetFormat(&type)) || type == nullptr) return false;
        bool forced = false;
        // VIDEOINFOHEADER2 keeps its bitmap header elsewhere: only the plain
        // video-info block is changed here.
        if (type->formattype == win::FORMAT_VideoInfo && type->pbFormat != nullptr &&
            type->cbFormat >= sizeof(win::VIDEOINFOHEADER)) {
            // The header is edited in a local copy because pbFormat is only a byte pointer. Just
            // sizeof info bytes are written back, so anything after the header, such as a palette
            // or codec data, is kept.
            win::VIDEOINFOHEADER info;
            std::memcpy(&info, type->pbFormat, sizeof info);
            info.AvgTimePerFrame = static_cast<win::REFERENCE_TIME>(frameTime);
            std::memcpy(type->pbFormat, &info, sizeof info);
            forced = win::SUCCEEDED(config->SetFormat(type));
            if (forced) {
                Width = info.bmiHeader.biWidth;
                Height = info.bmiHeader.biHeight;
            }
        }
        // The media type is freed whether or not the format was accepted; SetFormat does not take
        // it over.
        win::DeleteMediaType(type);
        return forced;
    } catch (...) {
        return false;
    }
}

namespace {

// The first input pin of the filter that is not connected.
bool FreeInput(win::IBaseFilter* Filter, ComPtr<win::IPin>& Pin) {
    // The count covers the pins of both directions, so it is only an upper bound for n, which
    // numbers input pins from 1. FilterPin fails once n passes the last input, and that ends the
    // search early.
    const win::Integer count = filter_wrapper::CountPins(Filter);
    for (win::Integer n = 1; n <= count; ++n) {
        ComPtr<win::IPin> pin;
        if (!filter_wrapper::FilterPin(Filter, win::PINDIR_INPUT, n, pin)) return false;
        if (!PinConnected(pin.get())) {
            Pin = pin;
            return true;
        }
    }
    return false;
}

// The number is passed on unchanged, so the enumerators of TMWInterleaving must keep the same
// values as those of InterleavingMode.
win::InterleavingMode InterleavingOf(TMWInterleaving Mode) {
    return static_cast<win::InterleavingMode>(static_cast<int>(Mode));
}

}  // namespace

// ---- TDSAVIEncoder ----------------------------------------------------------------------

TDSAVIEncoder::TDSAVIEncoder()
    : FileWriter(std::make_unique<TDSFileWriter>()),
      VideoCompressor(std::make_unique<TDSCatFilter>()),
      AVIMux(std::make_unique<TDSBaseFilter>()),
      AVIDecompressor(std::make_unique<TDSBaseFilter>()) {
    Name = u"AVI Mux";
    AVIMux->Name = u"AVI Mux";
    AVIDecompressor->Name = u"AVI Decompressor";
    // Both kinds of audio chain are allocated for all eight streams, so code that indexes the
    // arrays needs no null test. Which kind gets its filters is decided later, in Init.
    for (int k = 0; k < AudioStreamCount; ++k) {
        ACMEncoders[k] = std::make_unique<TDSACMEncoder>();
        LameEncoders[k] = std::make_unique<TDSLameEncoder>();
    }
}

TDSAVIEncoder::~TDSAVIEncoder() {
    TDSAVIEncoder::Clear();
}

// The two configuration interfaces hold references to the multiplexer, so they are released before
// its wrapper is cleared. Resetting videoChainJoined_ matters for the next run: if it stayed true,
// ConnectVideoChain would skip joining the new filters.
void TDSAVIEncoder::Clear() {
    ConfigAviMux.Reset();
    ConfigInterleaving.Reset();
    FileWriter->Clear();
    AVIMux->Clear();
    VideoCompressor->Clear();
    for (auto& chain : ACMEncoders) chain->Clear();
    for (auto& chain : LameEncoders) chain->Clear();
    AVIDecompressor->Clear();
    FIntfAvailable = false;
    videoChainJoined_ = false;
}

win::Boolean TDSAVIEncoder::StreamEnabled(int Index) const {
    // The table of member pointers turns an index into a setting: index 2 reads AudioStream3. The
    // range is tested first, so an index outside 0 to 7 gives False without touching the table.
    static constexpr win::Boolean TDSAVIEncoder::*streams[AudioStreamCount] = {
        &TDSAVIEncoder::AudioStream1, &TDSAVIEncoder::AudioStream2, &TDSAVIEncoder::AudioStream3,
        &TDSAVIEncoder::AudioStream4, &TDSAVIEncoder::AudioStream5, &TDSAVIEncoder::AudioStream6,
        &TDSAVIEncoder::AudioStream7, &TDSAVIEncoder::AudioStream8};
    return Index >= 0 && Index < AudioStreamCount && this->*streams[Index];
}

// The settings are copied into the inner wrappers here, so they must be final before this call.
// Nothing is connected yet; the filters are only created, and the Connect methods and Build join
// them.
win::Boolean TDSAVIEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        videoChainJoined_ = false;
        AVIMux->OnError = OnError;
        AVIMux->InitCLSID(Graph, win::CLSID_AviDest);
        FileWriter->OnError = OnError;
        if (FileWriter->Init(Graph)) FileWriter->InitIntf();
        if (Video_Use_Compression) {
            VideoCompressor->DevEnum = VideoCodecDevEnum;
            // The compressor is looked up by its friendly name in the category held by
            // VideoCodecDevEnum, so both must be set before Init when compression is on.
            VideoCompressor->FriendlyName = Video_Codec;
            VideoCompressor->Name = Video_Codec;
            VideoCompressor->OnError = OnError;
            VideoCompressor->Init(Graph);
        }
        if (Audio_Enabled && Audio_Use_Compression) {
            // Every enabled stream gets its own encoder but the same settings, since there is only
            // one set of audio settings for the chain.
            for (int k = 0; k < AudioStreamCount; ++k) {
                if (!StreamEnabled(k)) continue;
                if (Audio_UseLame) {
                    TDSLameEncoder& lame = *LameEncoders[k];
                    lame.OnError = OnError;
                    // The encoded stream goes into the multiplexer, so the encoder chain must not
                    // end in a file of its own. The ACM branch does the same.
                    lame.WriteToFile = false;
                    lame.CBRBitrate = Audio_LAME_CBR_Bitrate;
                    lame.ChannelsMode = Audio_LAME_Channels_Mode;
                    lame.Copyright = Audio_LAME_Copyright;
                    lame.CRCProtected = Audio_LAME_CRC_Protected;
                    lame.DisableShortBlocks = Audio_LAME_Disable_Short_Blocks;
                    lame.EnableXingVBRTag = Audio_LAME_Enable_Xing_VBR_Tag;
                    lame.EncodingQuality = Audio_LAME_Encoding_Quality;
                    lame.ForceMono = Audio_LAME_Force_Mono;
                    lame.KeepAllFrequencies = Audio_LAME_Keep_All_Frequencies;
                    lame.ModeFixed = Audio_LAME_Mode_Fixed;
                    lame.Original = Audio_LAME_Original;
                    lame.SampleRate = Audio_LAME_Sample_Rate;
                    lame.StrictlyEnforceVBRMinBitrate = Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate;
                    lame.StrictISOCompliance = Audio_LAME_Strict_ISO_Compilance;
                    lame.VBRMaxBitrate = Audio_LAME_VBR_Max_Bitrate;
                    lame.VBRMinBitrate = Audio_LAME_VBR_Min_Bitrate;
                    lame.VBRMode = Audio_LAME_VBR_Mode;
                    lame.VBRQuality = Audio_LAME_VBR_Quality;
                    lame.VoiceEncodingMode = Audio_LAME_Voice_Encoding_Mode;
                    // A failed encoder is reported but does not end the loop or change the result.
                    // Build reports it again when the chain has no output to connect.
                    if (!lame.Init(Graph)) lame.OnErrorS(u"Unable to init Lame encoder.");
                } else {
                    TDSACMEncoder& acm = *ACMEncoders[k];
                    acm.OnError = OnError;
                    acm.DevEnum = AudioCodecDevEnum;
                    acm.CodecName = Audio_Codec;
                    acm.BitsPerSample = Audio_BPS;
                    acm.SampleRate = Audio_SampleRate;
                    acm.Channels = Audio_Channels;
                    acm.WriteToFile = false;
                    if (!acm.Init(Graph)) acm.OnErrorS(u"Unable to init audio encoder.");
                }
            }
        }
        // Compression wins when both settings are on, so the decompressor is created only without
        // it. ConnectVideoIn and VideoChainOut test the settings in the same order, and the three
        // must agree on which filter carries the video.
        if (Video_Use_Compression_DecodeUncompressedToRGB && !Video_Use_Compression) {
            AVIDecompressor->OnError = OnError;
            AVIDecompressor->InitCLSID(Graph, win::CLSID_AVIDec);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Needs the multiplexer that Init creates. FIntfAvailable becomes true only after both interfaces
// were obtained and the settings applied, so a repeated call that fails does not leave an earlier
// true behind.
win::Boolean TDSAVIEncoder::InitIntf() {
    FIntfAvailable = false;
    try {
        ConfigAviMux.Reset();
        ConfigInterleaving.Reset();
        if (win::FAILED(AVIMux->QueryInterface(win::IID_IConfigAviMux, ConfigAviMux.put_void())) || !ConfigAviMux)
            return false;
        if (win::FAILED(AVIMux->QueryInterface(win::IID_IConfigInterleaving, ConfigInterleaving.put_void())) ||
            !ConfigInterleaving)
            return false;
        // The chain's own settings reach the multiplexer here, before any
        // input is connected.
        ConfigInterleaving->put_Mode(InterleavingOf(Interleaving));
        // The value -1 stands for true here and 0 for false.
        ConfigAviMux->SetOutputCompatibilityIndex(AVI_10_Compatibility ? -1 : 0);
        FIntfAvailable = true;
        return true;
    } catch (...) {
        FIntfAvailable = false;
        return false;
    }
}

// With a compressor or decompressor this only feeds that filter, and its output is joined to the
// multiplexer later by ConnectVideoChain. A direct connection completes the video path at once, so
// only that branch sets videoChainJoined_.
win::HRESULT TDSAVIEncoder::ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    try {
        if (Video_Use_Compression) return VideoCompressor->ConnectIn(Graph, Pin);
        if (Video_Use_Compression_DecodeUncompressedToRGB) return AVIDecompressor->ConnectIn(Graph, Pin);
        const win::HRESULT hr = AVIMux->ConnectIn(Graph, Pin);
        if (win::SUCCEEDED(hr)) videoChainJoined_ = true;
        return hr;
    } catch (...) {
        return win::E_UNEXPECTED;
    }
}

// False means either that no filter sits between the source and the multiplexer or that the chosen
// filter has no output pin to give.
bool TDSAVIEncoder::VideoChainOut(ComPtr<win::IPin>& Pin) {
    if (Video_Use_Compression) return VideoCompressor->GetOut(Pin);
    if (Video_Use_Compression_DecodeUncompressedToRGB) return AVIDecompressor->GetOut(Pin);
    return false;
}

// Both ConnectAudioInX and Build call this, and whichever comes first does the work. The flag
// turns later calls into no-ops, so the video never takes a second input of the multiplexer.
bool TDSAVIEncoder::ConnectVideoChain(win::IFilterGraph2* Graph) {
    if (videoChainJoined_) return true;
    // With neither filter in use, the video pin was handed straight to the multiplexer by
    // ConnectVideoIn, so there is nothing to join.
    if (!Video_Use_Compression && !Video_Use_Compression_DecodeUncompressedToRGB) return true;
    ComPtr<win::IPin> out;
    const bool haveOut = VideoChainOut(out);
    // The rate is set before the output is connected, because the connection fixes the format the
    // multiplexer receives. It applies to the compressor only, and its result is ignored: a
    // compressor that refuses keeps its own rate and is still connected.
    if (Video_Use_Compression && Force_Video_Format && haveOut)
        ForceVideoFrameRate(out.get(), Forced_Video_FrameRate, VideoInWidth, VideoInHeight);
    // Input 1 of the multiplexer is the video's.
    if (haveOut && AVIMux->ConnectIn(Graph, out.get()) == win::S_OK) {
        videoChainJoined_ = true;
        return true;
    }
    // The flag stays false after a failure, so a later call tries the connection again.
    OnErrorS(u"Unable to connect AVI Mux, video.");
    return false;
}

// The free input is searched for afresh on each call, because the AVI Mux adds another input pin
// when one is connected. A null Graph gives E_POINTER, and a multiplexer with no free input gives
// E_FAIL.
win::HRESULT TDSAVIEncoder::ConnectToFreeMuxInput(win::IFilterGraph2* Graph, win::IPin* Pin) {
    ComPtr<win::IPin> input;
    if (Graph == nullptr) return win::E_POINTER;
    if (!FreeInput(AVIMux->Filter.get(), input)) return win::E_FAIL;
    return Graph->Connect(Pin, input.get());
}

win::HRESULT TDSAVIEncoder::ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return ConnectAudioInX(Graph, 0, Pin);
}

// For compressed audio the pin only reaches the stream's encoder, and Build connects that encoder
// to the multiplexer. Index counts from 0, so 2 selects stream 3. Init creates encoder filters for
// enabled streams only, so Index should name one of them.
win::HRESULT TDSAVIEncoder::ConnectAudioInX(win::IFilterGraph2* Graph, win::Integer Index, win::IPin* Pin) {
    try {
        if (Index < 0 || Index >= AudioStreamCount) return win::E_INVALIDARG;
        if (Audio_Use_Compression) {
            return Audio_UseLame ? LameEncoders[Index]->ConnectIn(Graph, Pin)
                                 : ACMEncoders[Index]->ConnectIn(Graph, Pin);
        }
        // Uncompressed audio goes straight in; the video's chain takes its
        // input first so that the video stays stream 0 whatever the order.
        ConnectVideoChain(Graph);
        // Uncompressed audio is completely connected by this call, which is why Build has no
        // branch for it. The order of these calls sets the order of the audio streams in the file.
        return ConnectToFreeMuxInput(Graph, Pin);
    } catch (...) {
        return win::E_UNEXPECTED;
    }
}

// A failed step is reported and clears ok, but the following steps still run, so one call can
// report several problems. The sources must already be connected through ConnectVideoIn and
// ConnectAudioIn.
win::Boolean TDSAVIEncoder::Build(win::IFilterGraph2* Graph) {
    try {
        bool ok = ConnectVideoChain(Graph);
        if (Audio_Enabled && Audio_Use_Compression) {
            for (int k = 0; k < AudioStreamCount; ++k) {
                // Disabled streams leave no gap: with streams 1 and 3 enabled and the video on
                // input 1, they take inputs 2 and 3.
                if (!StreamEnabled(k)) continue;
                ComPtr<win::IPin> out;
                if (Audio_UseLame) {
                    // The settings go to the encoder before its output is connected, so that the
                    // connection is made with the format they select. ApplyParams does this for
                    // the ACM chain.
                    LameEncoders[k]->ApplySettings();
                    if (!LameEncoders[k]->GetOut(out) || ConnectToFreeMuxInput(Graph, out.get()) != win::S_OK) {
                        OnErrorS(u"Unable to connect Lame.");
                        ok = false;
                    }
                } else {
                    ACMEncoders[k]->ApplyParams(Graph);
                    if (!ACMEncoders[k]->GetOut(out) || ConnectToFreeMuxInput(Graph, out.get()) != win::S_OK) {
                        OnErrorS(u"Unable to connect audio encoder.");
                        ok = false;
                    }
                }
            }
        }
        ComPtr<win::IPin> muxOut;
        // The writer is connected last, after all streams have their inputs. Only S_OK counts as
        // joined; any other code is reported as a failure.
        if (!AVIMux->GetOut(muxOut) || FileWriter->ConnectIn(Graph, muxOut.get()) != win::S_OK) {
            OnErrorS(u"Unable to connect Filewriter.");
            ok = false;
        }
        FileWriter->SetFileName(FileName);
        return ok;
    } catch (...) {
        return false;
    }
}

// ---- TDSDVEncoder -----------------------------------------------------------------------

TDSDVEncoder::TDSDVEncoder()
    : PCMEncoder(std::make_unique<TDSACMEncoder>()),
      DVMuxer(std::make_unique<TDSBaseFilter>()),
      FileWriter(std::make_unique<TDSFileWriter>()),
      DVVideoEncoder(std::make_unique<TDSBaseFilter>()),
      AVIMux(std::make_unique<TDSBaseFilter>()) {
    Name = u"DV Encoder";
    DVMuxer->Name = u"DV Muxer";
    DVVideoEncoder->Name = u"DV Encoder";
    AVIMux->Name = u"AVI Mux";
}

TDSDVEncoder::~TDSDVEncoder() {
    TDSDVEncoder::Clear();
}

// The wrappers are emptied but stay allocated, so the same object can be given to Init again.
void TDSDVEncoder::Clear() {
    FileWriter->Clear();
    AVIMux->Clear();
    DVVideoEncoder->Clear();
    PCMEncoder->Clear();
    DVMuxer->Clear();
}

// Type2 chooses the layout: when true, video and audio go into the AVI Mux as two streams; when
// false, the DV Muxer first merges them into one. Build tests the same setting, so it must not
// change between the two calls.
win::Boolean TDSDVEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        AVIMux->OnError = OnError;
        // The multiplexer is created for both layouts because InitCLSID is evaluated first; the
        // settings below apply only to the two-stream layout.
        if (AVIMux->InitCLSID(Graph, win::CLSID_AviDest) && Type2) {
            ComPtr<win::IConfigAviMux> mux;
            if (win::SUCCEEDED(AVIMux->QueryInterface(win::IID_IConfigAviMux, mux.put_void())) && mux) {
                // The audio is the master stream; without audio there is no
                // stream 1 to follow.
                if (Audio_Enabled) mux->SetMasterStream(1);
                mux->SetOutputCompatibilityIndex(AVI_10_Compatibility ? -1 : 0);
            }
            ComPtr<win::IConfigInterleaving> interleaving;
            if (win::SUCCEEDED(AVIMux->QueryInterface(win::IID_IConfigInterleaving, interleaving.put_void())) &&
                interleaving)
                interleaving->put_Mode(win::INTERLEAVE_FULL);
        }
        DVVideoEncoder->OnError = OnError;
        if (DVVideoEncoder->InitCLSID(Graph, win::CLSID_DVVideoEnc)) {
            ComPtr<win::IDVEnc> enc;
            if (win::SUCCEEDED(DVVideoEncoder->QueryInterface(win::IID_IDVEnc, enc.put_void())) && enc) {
                win::DVINFO info;
                // Only the video standard follows a setting, through Video_Format; the DVSD format
                // and the resolution constant are fixed.
                enc->put_IFormatResolution(DVEncoderVideoFormat(Video_Format), win::DVENCODERFORMAT_DVSD,
                                           win::DVENCODERRESOLUTION_720x480, 0, &info);
            }
        }
        if (Audio_Enabled) {
            PCMEncoder->OnError = OnError;
            PCMEncoder->DevEnum = AudioCodecDevEnum;
            PCMEncoder->CodecName = u"PCM";
            PCMEncoder->Name = u"PCM";
            PCMEncoder->SampleRate = Audio_SampleRate;
            PCMEncoder->Channels = Audio_Channels;
            // The sample size is fixed at 16 bits, while the rate and channel count come from the
            // settings.
            PCMEncoder->BitsPerSample = 16;
            PCMEncoder->WriteToFile = false;
            PCMEncoder->Init(Graph);
        }
        if (!Type2) {
            DVMuxer->OnError = OnError;
            DVMuxer->InitCLSID(Graph, win::CLSID_DVMux);
        }
        FileWriter->OnError = OnError;
        FileWriter->Init(Graph);
        FileWriter->InitIntf();
        // Build sets the name once more, so a FileName changed after Init still takes effect.
        FileWriter->SetFileName(FileName);
        return true;
    } catch (...) {
        return false;
    }
}

win::HRESULT TDSDVEncoder::ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return DVVideoEncoder->ConnectIn(Graph, Pin);
}

// Init prepares the PCM chain only with Audio_Enabled, so this call belongs to runs that record
// audio.
win::HRESULT TDSDVEncoder::ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return PCMEncoder->ConnectIn(Graph, Pin);
}

// The order is video, audio, DV Muxer output if used, then the file writer. As in the AVI chain, a
// failure is reported and the remaining steps still run.
win::Boolean TDSDVEncoder::Build(win::IFilterGraph2* Graph) {
    try {
        bool ok = true;
        ComPtr<win::IPin> video;
        const bool haveVideo = DVVideoEncoder->GetOut(video);
        // The rate has to be forced while the encoder's output is still unconnected, before either
        // multiplexer takes it.
        if (haveVideo && Force_Video_Format)
            ForceVideoFrameRate(video.get(), Forced_Video_FrameRate, VideoInWidth, VideoInHeight);
        if (Type2) {
            if (!haveVideo || AVIMux->ConnectIn(Graph, video.get()) != win::S_OK) {
                OnErrorS(u"Unable to connect AVI mux.");
                ok = false;
            }
        } else if (!haveVideo || DVMuxer->ConnectIn(Graph, video.get()) != win::S_OK) {
            OnErrorS(u"Unable to connect DV mux.");
            ok = false;
        }
        if (Audio_Enabled) {
            PCMEncoder->ApplyParams(Graph);
            ComPtr<win::IPin> audio;
            // Audio goes to input 2 of whichever multiplexer received the video above, since the
            // video already holds input 1.
            TDSBaseFilter& target = Type2 ? *AVIMux : *DVMuxer;
            if (!PCMEncoder->GetOut(audio) || target.ConnectInX(Graph, 2, audio.get()) != win::S_OK) {
                OnErrorS(u"Unable to connect audio pin for DV encoder.");
                ok = false;
            }
        }
        // The DV Muxer's single output is connected only after both its inputs, and the AVI Mux
        // then sees one stream that carries picture and sound.
        if (!Type2) {
            ComPtr<win::IPin> muxed;
            if (!DVMuxer->GetOut(muxed) || AVIMux->ConnectIn(Graph, muxed.get()) != win::S_OK) {
                OnErrorS(u"Unable to connect AVI mux for DV encoder.");
                ok = false;
            }
        }
        ComPtr<win::IPin> avi;
        if (!AVIMux->GetOut(avi) || FileWriter->ConnectIn(Graph, avi.get()) != win::S_OK) {
            OnErrorS(u"Unable to connect FileWriter to AVI Mux for DV encoder.");
            ok = false;
        }
        FileWriter->SetFileName(FileName);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace pixhaul
