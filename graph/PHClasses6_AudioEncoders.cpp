// The ACM, LAME and Ogg Vorbis chains.
#include "graph/PHClasses6_AudioEncoders.h"

#include <cstring>

#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PHThirdPartyAPI6.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"

namespace pixhaul {

using win::ComPtr;

namespace {

// The wave format of a type offered by a codec, when it has one that can be
// read: FORMAT_WaveFormatEx with at least the 16 bytes of the PCM fields.
bool WaveFormatOf(const TMWMediaType& Type, win::WAVEFORMATEX& Format) {
    // A 16 byte block is the plain PCM layout without the trailing cbSize field, so it is
    // accepted; anything shorter could not supply wBitsPerSample.
    if (Type.GetFormatType() != win::FORMAT_WaveFormatEx || Type.format() == nullptr ||
        Type.FormatLength() < 16)
        return false;
    // Zeroed first, because a 16 byte block does not reach cbSize, which then reads 0 instead of
    // stack contents.
    Format = win::WAVEFORMATEX{};
    // The size is capped at the structure, so codec data that follows the header in a longer block
    // is left behind.
    std::memcpy(&Format, Type.format(), std::min<std::size_t>(Type.FormatLength(), sizeof Format));
    return true;
}

}  // namespace

// ---- TDSACMEncoder ----------------------------------------------------------------

TDSACMEncoder::TDSACMEncoder()
    : FileWriter(std::make_unique<TDSFileWriter>()),
      Codec(std::make_unique<TDSCatFilter>()),
      WavDest(std::make_unique<TDSBaseFilter>()) {
    WavDest->Name = u"WAV Dest";
}

TDSACMEncoder::~TDSACMEncoder() {
    // Runs while the three wrappers still exist; as members they are destroyed only after this
    // body ends.
    TDSACMEncoder::Clear();
}

void TDSACMEncoder::Clear() {
    FileWriter->Clear();
    Codec->Clear();
    WavDest->Clear();
}

// The settings are copied into the wrappers here, so a new CodecName, DevEnum or FileName takes
// effect only with the next Init. A False return does not undo the steps already taken; what was
// created stays until Clear or the destructor.
win::Boolean TDSACMEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        Codec->DevEnum = DevEnum;
        Codec->FriendlyName = CodecName;
        Codec->Name = CodecName;
        Codec->OnError = OnError;
        if (!Codec->Init(Graph)) {
            OnErrorS(u"Unable to init ACM encoder");
            return false;
        }
        // Without a file the codec is the last filter, and its output is what GetOut hands to the
        // larger chain. Build reads the same flag again, so WriteToFile must not be switched on
        // between the two calls.
        if (!WriteToFile) return true;
        WavDest->OnError = OnError;
        if (!WavDest->InitCLSID(Graph, CLSID_WavDest)) return false;
        FileWriter->OnError = OnError;
        if (!FileWriter->Init(Graph)) {
            OnErrorS(u"Unable to init FileWriter.");
            return false;
        }
        // The name can be set only after this step, which obtains the sink interface it goes
        // through.
        if (!FileWriter->InitIntf()) {
            OnErrorS(u"Unable to init FileWriter interface");
            return false;
        }
        FileWriter->SetFileName(FileName);
        return true;
    } catch (...) {
        return false;
    }
}

win::HRESULT TDSACMEncoder::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return Codec->ConnectIn(Graph, Pin);
}

win::Boolean TDSACMEncoder::GetOut(win::ComPtr<win::IPin>& Pin) {
    return Codec->GetOut(Pin);
}

// Needs a codec that Init has created. Failure is only reported through OnErrorS and never
// returned, so Build goes on to connect with whatever format the pin then has.
void TDSACMEncoder::ApplyParams(win::IFilterGraph2* /*Graph*/) {
    try {
        ComPtr<win::IPin> out;
        if (!Codec->GetOut(out)) {
            OnErrorS(u"Unable to apply ACM encoder parameters.");
            return;
        }
        ComPtr<win::IAMStreamConfig> config = out.As<win::IAMStreamConfig>();
        if (!config) {
            OnErrorS(u"Unable to apply ACM encoder parameters.");
            return;
        }
        TMWEnumMediaType types(out.get());
        for (win::Integer i = 0; i < types.GetCount(); ++i) {
            TMWMediaType* type = types.GetItem(i);
            win::WAVEFORMATEX wave;
            if (type == nullptr || !WaveFormatOf(*type, wave)) continue;
            // The first match in the codec's own order wins. Compressed formats commonly state 0
            // bits, so 0 passes for any BitsPerSample: with 44100, 2 and 16 wanted, an offer of
            // 44100/2/0 is taken, while 44100/1/16 is passed over.
            if (static_cast<win::Integer>(wave.nSamplesPerSec) == SampleRate &&
                static_cast<win::Integer>(wave.nChannels) == Channels &&
                (static_cast<win::Integer>(wave.wBitsPerSample) == BitsPerSample || wave.wBitsPerSample == 0)) {
                config->SetFormat(type->AMMediaType());
                return;
            }
        }
        // Reached only when no offered type matched. The first type is set as a fallback and the
        // message is still raised, so the user learns that the requested format is not the one in
        // use.
        if (types.GetCount() > 0 && types.GetItem(0) != nullptr) config->SetFormat(types.GetItem(0)->AMMediaType());
        OnErrorS(u"Unable to apply ACM encoder parameters.");
    } catch (...) {
    }
}

// The format is set before the output pin is connected, since the connection to WAV Dest is
// negotiated from it.
win::Boolean TDSACMEncoder::Build(win::IFilterGraph2* Graph) {
    try {
        ApplyParams(Graph);
        ComPtr<win::IPin> out;
        if (!Codec->GetOut(out)) return false;
        if (!WriteToFile) return true;
        // Only S_OK counts: a success code with a reservation, such as a partial result, is
        // treated as failure. The writer's link is tried even when this one fails, and True needs
        // both.
        const bool toWavDest = WavDest->ConnectIn(Graph, out.get()) == win::S_OK;
        ComPtr<win::IPin> wavOut;
        const bool toWriter = WavDest->GetOut(wavOut) && FileWriter->ConnectIn(Graph, wavOut.get()) == win::S_OK;
        return toWavDest && toWriter;
    } catch (...) {
        return false;
    }
}

// ---- TDSLameEncoder ---------------------------------------------------------------

TDSLameEncoder::TDSLameEncoder() : Lame(std::make_unique<TDSBaseFilter>()), Dump(std::make_unique<TDSDump>()) {
    Lame->Name = u"LAME";
}

TDSLameEncoder::~TDSLameEncoder() {
    TDSLameEncoder::Clear();
}

void TDSLameEncoder::Clear() {
    Lame->Clear();
    Dump->Clear();
}

win::Boolean TDSLameEncoder::Init(win::IFilterGraph2* Graph) {
    try {
        Lame->OnError = OnError;
        if (!Lame->InitCLSID(Graph, CLSID_LAMEDShowFilter)) return false;
        Dump->OnError = OnError;
        if (!WriteToFile) return true;
        // Each step depends on the one before: the interface is requested only from a filter that
        // was made, and the name is set only when that interface is held.
        const bool made = Dump->Init(Graph);
        const bool sink = made && Dump->InitIntf();
        if (sink) Dump->SetFileName(FileName);
        return made && sink;
    } catch (...) {
        return false;
    }
}

win::HRESULT TDSLameEncoder::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return Lame->ConnectIn(Graph, Pin);
}

win::Boolean TDSLameEncoder::GetOut(win::ComPtr<win::IPin>& Pin) {
    return Lame->GetOut(Pin);
}

// Takes the fields as they stand at the call, so they may change between Init and Build. A filter
// without the interface is passed over silently and keeps its own settings.
void TDSLameEncoder::ApplySettings() {
    try {
        ComPtr<IAudioEncoderProperties> props;
        if (win::FAILED(Lame->QueryInterface(IID_IAudioEncoderProperties, props.put_void())) || !props) return;
        // The property setters take a DWORD, so each Boolean becomes exactly 1 or 0.
        const auto flag = [](win::Boolean Value) -> win::DWORD { return Value ? 1 : 0; };
        // Only the chosen mode's rates are sent. With VBRMode, minimum 96 and maximum 192, the
        // filter gets Variable 1, 96, 192 and VBRQuality, and CBRBitrate is ignored.
        if (VBRMode) {
            props->set_Variable(1);
            props->set_VariableMin(static_cast<win::DWORD>(VBRMinBitrate));
            props->set_VariableMax(static_cast<win::DWORD>(VBRMaxBitrate));
            props->set_VariableQ(static_cast<win::DWORD>(VBRQuality));
        } else {
            // Sent explicitly, so that a filter left in variable mode returns to a constant rate.
            props->set_Variable(0);
            props->set_Bitrate(static_cast<win::DWORD>(CBRBitrate));
        }
        // The enumeration's number goes to the filter unchanged, so reordering TMWLameChannelsMode
        // would change the mode selected.
        props->set_ChannelMode(static_cast<win::DWORD>(ChannelsMode));
        props->set_CRCFlag(flag(CRCProtected));
        props->set_CopyrightFlag(flag(Copyright));
        props->set_OriginalFlag(flag(Original));
        props->set_ForceMS(flag(ForceMono));
        props->set_EnforceVBRmin(flag(StrictlyEnforceVBRMinBitrate));
        props->set_VoiceMode(flag(VoiceEncodingMode));
        props->set_KeepAllFreq(flag(KeepAllFrequencies));
        props->set_StrictISO(flag(StrictISOCompliance));
        props->set_NoShortBlock(flag(DisableShortBlocks));
        props->set_XingTag(flag(EnableXingVBRTag));
        props->set_ModeFixed(flag(ModeFixed));
    } catch (...) {
    }
}

// The settings go out before Dump is connected. Without WriteToFile they are the only work done
// here, and the caller continues from GetOut.
win::Boolean TDSLameEncoder::Build(win::IFilterGraph2* Graph) {
    try {
        ApplySettings();
        if (!WriteToFile) return true;
        ComPtr<win::IPin> out;
        if (!Lame->GetOut(out)) return false;
        return Dump->ConnectIn(Graph, out.get()) == win::S_OK;
    } catch (...) {
        return false;
    }
}

// ---- TDSOGGVorbis -------------------------------------------------------------------

void ApplyVorbisSettings(TDSBaseFilter& Filter, TMWVorbisMode Mode, win::Integer Avg, win::Integer Min,
                         win::Integer Max, win::Integer Quality) {
    try {
        ComPtr<IVorbisEncodeSettings> settings;
        if (win::FAILED(Filter.QueryInterface(IID_IVorbisEncodeSettings, settings.put_void())) || !settings) return;
        // Both setters are called in either mode, so the -1 values replace what an earlier call in
        // the other mode left behind. For Avg 128, Min 96, Max 160 the calls are
        // SetManagedBitrates(128, 96, 160) and SetQuality(-1); note the order average, minimum,
        // maximum.
        if (Mode == TMWVorbisMode::VorbisMode_Bitrate) {
            settings->SetManagedBitrates(Avg, Min, Max);
            settings->SetQuality(-1);
        } else {
            settings->SetManagedBitrates(-1, -1, -1);
            settings->SetQuality(Quality);
        }
    } catch (...) {
    }
}

TDSOGGVorbis::TDSOGGVorbis()
    : OggMux(std::make_unique<TDSBaseFilter>()), VorbisEncoder(std::make_unique<TDSBaseFilter>()) {
    OggMux->Name = u"Ogg Multiplexer";
    VorbisEncoder->Name = u"Vorbis Encoder";
}

TDSOGGVorbis::~TDSOGGVorbis() {
    TDSOGGVorbis::Clear();
}

void TDSOGGVorbis::Clear() {
    OggMux->Clear();
    VorbisEncoder->Clear();
}

win::Boolean TDSOGGVorbis::Init(win::IFilterGraph2* Graph) {
    try {
        OggMux->OnError = OnError;
        if (!OggMux->InitCLSID(Graph, CLSID_OggMultiplexer)) {
            OnErrorS(u"Unable to init Ogg Mux.");
            return false;
        }
        VorbisEncoder->OnError = OnError;
        if (!VorbisEncoder->InitCLSID(Graph, CLSID_VorbisEncoder)) {
            OnErrorS(u"Unable to init Vorbis encoder.");
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

win::HRESULT TDSOGGVorbis::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return VorbisEncoder->ConnectIn(Graph, Pin);
}

win::Boolean TDSOGGVorbis::GetOut(win::ComPtr<win::IPin>& Pin) {
    return OggMux->GetOut(Pin);
}

void TDSOGGVorbis::ApplyParams() {
    ApplyVorbisSettings(*VorbisEncoder, Mode, AvgBitRate, MinBitRate, MaxBitRate, Quality);
}

// The encoder is configured first, then the multiplexer learns its file name, and only then are
// the two joined. ConnectIn, which feeds the encoder, is left to the caller.
win::Boolean TDSOGGVorbis::Build(win::IFilterGraph2* Graph) {
    try {
        ApplyParams();
        ComPtr<win::IPin> out;
        if (!VorbisEncoder->GetOut(out)) return false;
        ComPtr<win::IFileSinkFilter> sink;
        if (win::SUCCEEDED(OggMux->QueryInterface(win::IID_IFileSinkFilter, sink.put_void())) && sink)
            sink->SetFileName(FileName.c_str(), nullptr);
        return OggMux->ConnectIn(Graph, out.get()) == win::S_OK;
    } catch (...) {
        return false;
    }
}

}  // namespace pixhaul
