// The custom and WebM chains.
#include "graph/PHClasses6_CustomEncoders.h"

#include "platform/dshow/Uuids.h"

namespace pixhaul {

using win::ComPtr;

// ---- TDSCustomEncoder ---------------------------------------------------------------------

TDSCustomEncoder::TDSCustomEncoder()
    : ACMEncoder(std::make_unique<TDSACMEncoder>()),
      AudioEncoder(std::make_unique<TDSCatFilter>()),
      FileWriter(std::make_unique<TDSFileWriter>()),
      VideoEncoder(std::make_unique<TDSCatFilter>()),
      MuxFilter(std::make_unique<TDSCatFilter>()) {
    Name = u"Custom Encoder";
}

// The qualified call fixes the version that runs to this class's own Clear. The wrappers are still
// alive here, because the unique_ptr members are destroyed only after this body.
TDSCustomEncoder::~TDSCustomEncoder() {
    TDSCustomEncoder::Clear();
}

void TDSCustomEncoder::Clear() {
    ACMEncoder->Clear();
    FileWriter->Clear();
    VideoEncoder->Clear();
    MuxFilter->Clear();
    AudioEncoder->Clear();
}

namespace {

// A wrapper found by name in a category, initialised with the chain's texts.
bool InitByName(TDSCatFilter& Wrapper, TMWSysDevEnum* DevEnum, const win::WideString& FriendlyName,
                const TMWErrorEvent& OnError, win::IFilterGraph2* Graph) {
    // Init takes nothing but the graph, so the enumerator, the name to look for and the error
    // handler have to be in the wrapper before the call. FriendlyName doubles as the wrapper's
    // Name.
    Wrapper.DevEnum = DevEnum;
    Wrapper.FriendlyName = FriendlyName;
    Wrapper.Name = FriendlyName;
    Wrapper.OnError = OnError;
    return Wrapper.Init(Graph);
}

}  // namespace

// An encoder that can't be made is reported but doesn't stop the method or change its result: with
// a failed video codec and a multiplexer that is a file sink, this still returns True. The caller
// learns of the encoder through OnError. An exception gives False and leaves what was made so far
// in the wrappers until Clear.
win::Boolean TDSCustomEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        // The connect methods and Build test the same flags to choose their route, so the settings
        // must not change between Init and Build; otherwise they would reach for a wrapper that
        // was never initialised.
        if (!Mux_Filter_Is_Encoder) {
            if (Video_Enabled && Video_Use_Compression &&
                !InitByName(*VideoEncoder, Video_Codec_Use_Filters_Category ? FiltersDevEnum : VideoCodecDevEnum,
                            Video_Codec, OnError, Graph))
                OnErrorS(u"Unable to init video encoder.");
            if (Audio_Enabled && Audio_Use_Compression) {
                bool made = false;
                if (Audio_Codec_Use_Filters_Category) {
                    made = InitByName(*AudioEncoder, FiltersDevEnum, Audio_Codec, OnError, Graph);
                } else {
                    // The audio parameters are only stored here and take effect when Build calls
                    // ApplyParams. WriteToFile is off because the sound goes on to this chain's
                    // multiplexer.
                    TDSACMEncoder& acm = *ACMEncoder;
                    acm.DevEnum = AudioCodecDevEnum;
                    acm.CodecName = Audio_Codec;
                    acm.BitsPerSample = Audio_BPS;
                    acm.SampleRate = Audio_SampleRate;
                    acm.Channels = Audio_Channels;
                    acm.WriteToFile = false;
                    acm.OnError = OnError;
                    made = acm.Init(Graph);
                }
                if (!made) OnErrorS(u"Unable to init audio encoder.");
            }
        }
        const bool mux = InitByName(*MuxFilter, FiltersDevEnum, Mux_Filter_Name, OnError, Graph);
        if (!mux) OnErrorS(u"Unable to init mux filter.");
        // Clear keeps these references, so those of an earlier run are dropped first. Build reads
        // a set reference as "the multiplexer writes the file itself" and would leave the writer
        // unconnected on a stale one.
        MuxFileSink2.Reset();
        MuxFileSink.Reset();
        const win::WideString name = filter_wrapper::ThroughAnsi(FileName);
        // The newer interface is tried first. When either sink interface is found the method
        // returns early: no writer is created, and the result depends on the multiplexer alone.
        if (win::SUCCEEDED(MuxFilter->QueryInterface(win::IID_IFileSinkFilter2, MuxFileSink2.put_void())) &&
            MuxFileSink2) {
            MuxFileSink2->SetFileName(name.c_str(), nullptr);
            return mux;
        }
        MuxFileSink2.Reset();
        if (win::SUCCEEDED(MuxFilter->QueryInterface(win::IID_IFileSinkFilter, MuxFileSink.put_void())) &&
            MuxFileSink) {
            MuxFileSink->SetFileName(name.c_str(), nullptr);
            return mux;
        }
        // From here on both references are empty, which is what makes Build join the multiplexer
        // to FileWriter.
        MuxFileSink.Reset();
        FileWriter->OnError = OnError;
        bool writer = false;
        if (Special_FileWriter_Needed) {
            FileWriter->DevEnum = FiltersDevEnum;
            writer = FileWriter->InitEx(Graph, Special_FileWriter_Filter_Name);
            if (!writer) OnErrorS(u"Unable to init special FileWriter filter.");
        } else {
            writer = FileWriter->Init(Graph);
            if (!writer) OnErrorS(u"Unable to init FileWriter filter.");
        }
        // The steps follow each other: the writer filter is made, then its interface is taken,
        // then the name is handed over. Unlike the sink interfaces above, FileWriter receives
        // FileName itself and not the converted name.
        const bool sink = FileWriter->InitIntf();
        FileWriter->SetFileName(FileName);
        return mux && writer && sink;
    } catch (...) {
        return false;
    }
}

// Connect is the graph manager's intelligent connection, so it may put further filters between the
// two pins when they don't agree on a format directly. Each call looks for a free pin again, so a
// multiplexer input that is already taken isn't offered twice.
win::HRESULT TDSCustomEncoder::ConnectToMux(win::IFilterGraph2* Graph, const win::GUID& MajorType, win::IPin* Pin) {
    ComPtr<win::IPin> input;
    if (!MuxFilter->GetFreePinByMediaType(win::PINDIR_INPUT, MajorType, input) || !input || Graph == nullptr)
        return win::E_FAIL;
    return Graph->Connect(Pin, input.get());
}

win::HRESULT TDSCustomEncoder::ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    try {
        if (Pin == nullptr) return win::E_FAIL;
        // Mux_Filter_Is_Encoder outranks the compression setting: with both set, the raw video
        // still goes straight to the multiplexer, since Init made no video encoder.
        if (Mux_Filter_Is_Encoder || !Video_Use_Compression) return ConnectToMux(Graph, win::MEDIATYPE_Video, Pin);
        return VideoEncoder->ConnectIn(Graph, Pin);
    } catch (...) {
        return win::E_FAIL;
    }
}

// The tests run from the most general to the most specific. With Audio_Enabled and
// Audio_Use_Compression set and the other two flags false, the pin passes the first three tests
// and ends in the ACM chain; setting Audio_Codec_Use_Filters_Category sends it to AudioEncoder
// instead.
win::HRESULT TDSCustomEncoder::ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    try {
        if (Pin == nullptr || !Audio_Enabled) return win::E_FAIL;
        if (Mux_Filter_Is_Encoder || !Audio_Use_Compression) return ConnectToMux(Graph, win::MEDIATYPE_Audio, Pin);
        if (Audio_Codec_Use_Filters_Category) return AudioEncoder->ConnectIn(Graph, Pin);
        return ACMEncoder->ConnectIn(Graph, Pin);
    } catch (...) {
        return win::E_FAIL;
    }
}

// Picks by the same flag as Init, so the filter returned belongs to the wrapper that was
// initialised. It may be null when that failed; Build's render checks for this.
win::IBaseFilter* TDSCustomEncoder::AudioEncoderFilter() const {
    return Audio_Codec_Use_Filters_Category ? AudioEncoder->Filter.get() : ACMEncoder->Codec->Filter.get();
}

win::Boolean TDSCustomEncoder::Build(win::ICaptureGraphBuilder2* Builder) {
    try {
        bool all = true;
        // A missing builder or filter counts as a failed connection, so an encoder without a
        // filter is reported here too. Nothing returns early: one call can report several
        // failures, and "all" remembers that there was one.
        const auto render = [&](win::IBaseFilter* From, win::IBaseFilter* To, const char16_t* Failure) {
            // The two null arguments in front set no pin category or media type, and the fourth
            // means no filter in between. SUCCEEDED also accepts success codes other than S_OK.
            const bool joined = Builder != nullptr && From != nullptr && To != nullptr &&
                                win::SUCCEEDED(Builder->RenderStream(nullptr, nullptr, From, nullptr, To));
            if (!joined) {
                OnErrorS(Failure);
                all = false;
            }
        };
        if (!Mux_Filter_Is_Encoder) {
            if (Video_Enabled && Video_Use_Compression)
                render(VideoEncoder->Filter.get(), MuxFilter->Filter.get(),
                       u"Unable to connect video encoder to mux filter.");
            if (Audio_Enabled && Audio_Use_Compression) {
                // The user's rate, channels and bits hold only when the
                // codec's format is chosen before its output connects.
                if (!Audio_Codec_Use_Filters_Category) ACMEncoder->ApplyParams(nullptr);
                render(AudioEncoderFilter(), MuxFilter->Filter.get(), u"Unable to connect audio encoder to mux filter.");
            }
        }
        // This step lies outside the encoder test because a multiplexer that encodes needs a
        // writer as well, unless it is a file sink.
        if (!MuxFileSink && !MuxFileSink2)
            render(MuxFilter->Filter.get(), FileWriter->Filter.get(), u"Unable to connect mux filter to FileWriter.");
        return all;
    } catch (...) {
        return false;
    }
}

// ---- TDSWebMEncoder --------------------------------------------------------------------------

TDSWebMEncoder::TDSWebMEncoder()
    : VorbisEncoder(std::make_unique<TDSBaseFilter>()),
      FileWriter(std::make_unique<TDSFileWriter>()),
      VP8Encoder(std::make_unique<TDSBaseFilter>()),
      Muxer(std::make_unique<TDSBaseFilter>()) {
    Name = u"WebM Encoder";
    VP8Encoder->Name = u"VP8 Encoder";
    Muxer->Name = u"WebM Muxer";
}

TDSWebMEncoder::~TDSWebMEncoder() {
    TDSWebMEncoder::Clear();
}

void TDSWebMEncoder::Clear() {
    FileWriter->Clear();
    Muxer->Clear();
    VP8Encoder->Clear();
    VorbisEncoder->Clear();
}

// In contrast to TDSCustomEncoder::Init, the first encoder that fails ends the method. The muxer
// and the File Writer made before it stay in their wrappers until Clear.
win::Boolean TDSWebMEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        Muxer->OnError = OnError;
        Muxer->InitCLSID(Graph, CLSID_WebmMuxer);
        FileWriter->OnError = OnError;
        FileWriter->Init(Graph);
        FileWriter->InitIntf();
        if (Video_Enabled) {
            VP8Encoder->OnError = OnError;
            if (!VP8Encoder->InitCLSID(Graph, CLSID_VP8Encoder)) {
                OnErrorS(u"Unable to initialize WebM video encoder.");
                return false;
            }
        }
        if (Audio_Enabled) {
            VorbisEncoder->OnError = OnError;
            if (!VorbisEncoder->InitCLSID(Graph, CLSID_VorbisEncoder)) {
                OnErrorS(u"Unable to initialize WebM audio encoder.");
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Belongs after Init, which makes the encoder, and before Build. Without the reference
// ApplyVP8Parameters returns without a word and the encoder keeps the settings it has.
win::Boolean TDSWebMEncoder::InitIntf() {
    try {
        VP8EncoderIntf.Reset();
        return win::SUCCEEDED(VP8Encoder->QueryInterface(IID_IVP8Encoder, VP8EncoderIntf.put_void())) &&
               VP8EncoderIntf;
    } catch (...) {
        return false;
    }
}

win::HRESULT TDSWebMEncoder::ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    // As an HRESULT, -1 is negative and therefore a failure to FAILED and SUCCEEDED.
    if (Graph == nullptr) return -1;
    return VP8Encoder->ConnectIn(Graph, Pin);
}

win::HRESULT TDSWebMEncoder::ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    if (Graph == nullptr) return -1;
    return VorbisEncoder->ConnectIn(Graph, Pin);
}

void TDSWebMEncoder::ApplyVP8Parameters() {
    try {
        if (!VP8EncoderIntf) return;
        // The replacements are written back to the public fields, so a caller who set 0 reads 2000
        // and 1 afterwards.
        if (Video_Bitrate == 0) Video_Bitrate = 2000;
        if (Video_ThreadCount == 0) Video_ThreadCount = 1;
        // The numbers don't rise with quality: best quality is 0, realtime is 1 and good quality
        // is 1000000. The starting value gives realtime for a mode outside the three cases.
        int deadline = 1;
        switch (Video_Mode) {
            case TVP8QualityMode::VP8Quality_BestQualityBetaDoNotUse:
                deadline = 0;
                break;
            case TVP8QualityMode::VP8Quality_GoodQuality:
                deadline = 1000000;
                break;
            case TVP8QualityMode::VP8Quality_RealtimeMode:
                deadline = 1;
                break;
        }
        // The default mode is sent as -1, and so is a value outside the three cases.
        int endUsage = -1;
        switch (Video_EndUsage) {
            case TVP8EndUsageMode::VP8EndUsageMode_CBR:
                endUsage = 1;
                break;
            case TVP8EndUsageMode::VP8EndUsageMode_VBR:
                endUsage = 0;
                break;
            case TVP8EndUsageMode::VP8EndUsageMode_Default:
                endUsage = -1;
                break;
        }
        VP8EncoderIntf->SetThreadCount(Video_ThreadCount);
        VP8EncoderIntf->SetTargetBitrate(Video_Bitrate);
        VP8EncoderIntf->SetDeadline(deadline);
        VP8EncoderIntf->SetEndUsage(endUsage);
    } catch (...) {
    }
}

// Passes the fields as they stand; zeros aren't replaced as they are for VP8.
void TDSWebMEncoder::ApplyVorbisParameters() {
    ApplyVorbisSettings(*VorbisEncoder, Audio_Mode, Audio_AvgBitRate, Audio_MinBitRate, Audio_MaxBitRate,
                        Audio_Quality);
}

win::Boolean TDSWebMEncoder::Build(win::IFilterGraph2* Graph) {
    try {
        if (Graph == nullptr) return false;
        bool all = true;
        // Records and reports a failure without leaving Build, so the later joins are still tried.
        // The callers below compare with S_OK, which makes any other success code count as a
        // failure, unlike in TDSCustomEncoder::Build.
        const auto joined = [&](bool Connected, const char16_t* Failure) {
            if (Connected) return;
            OnErrorS(Failure);
            all = false;
        };
        if (Video_Enabled) {
            ComPtr<win::IPin> out;
            joined(VP8Encoder->GetOut(out) && Muxer->ConnectIn(Graph, out.get()) == win::S_OK,
                   u"Unable to connect WebM muxer to video encoder.");
            // The encoder is connected on both sides when its settings arrive.
            ApplyVP8Parameters();
        }
        if (Audio_Enabled) {
            // The order is the reverse of the video branch: the Vorbis settings are sent before
            // the encoder's output is joined to the muxer.
            ApplyVorbisParameters();
            ComPtr<win::IPin> out;
            joined(VorbisEncoder->GetOut(out) && Muxer->ConnectInX(Graph, 2, out.get()) == win::S_OK,
                   u"Unable to connect WebM muxer to audio encoder.");
        }
        // The name is given before the writer's input is connected. This and the last join run
        // whichever encoders are enabled.
        FileWriter->SetFileName(FileName);
        ComPtr<win::IPin> out;
        joined(Muxer->GetOut(out) && FileWriter->ConnectIn(Graph, out.get()) == win::S_OK,
               u"Unable to connect FileWriter to AVI Mux.");
        return all;
    } catch (...) {
        return false;
    }
}

}  // namespace pixhaul
