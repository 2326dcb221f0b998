// The capture source's sub-chains: the device profile's companion filters
// and connections, the hardware MPEG encoder chain, the MPEG-2
// demultiplexer's pins and the DV configuration.
#include <charconv>

#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "platform/dshow/Interfaces_Mpeg2.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/DvSplitter.h"
#include "platform/dshow/stock/DvVideoDecoder.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::GUID;
using win::HRESULT;
using win::Integer;
using win::WideString;

namespace {

// A pin number of a connection: a decimal count from 0; false for anything else.
bool PinNumber(const WideString& Text, Integer& Number) {
    // Brought down to narrow characters because std::from_chars does not read wide ones.
    const std::string digits = win::WideToAnsi(filter_wrapper::TrimBlanks(Text));
    if (digits.empty()) return false;
    const char* end = digits.data() + digits.size();
    const auto [next, error] = std::from_chars(digits.data(), end, Number);
    // The whole text must be used up, so "3x" is refused, as are "-1" and a number too large for
    // Integer. The highest number accepted is 254.
    return error == std::errc() && next == end && Number >= 0 && Number < 255;
}

// A "%" in place of a pin number leaves the choice of pins to the capture graph builder.
bool IsRender(const WideString& Pin) {
    return filter_wrapper::TrimBlanks(Pin) == u"%";
}

}  // namespace

// ---- Device profile ------------------------------------------------------------

win::Boolean TDSVideoCaptureSource::InitCompanion(TDSCatFilter& Wrapper, const WideString& FriendlyName,
                                                  const GUID& Category, win::IFilterGraph2* Graph) {
    // A companion the capture graph builder already brought upstream of the
    // device (as it does for filters joined by their mediums) is the one to
    // use: a second instance of the same device would find its pins taken.
    if (Graph != nullptr) {
        ComPtr<win::IBaseFilter> present;
        if (Graph->FindFilterByName(filter_wrapper::ThroughAnsi(FriendlyName).c_str(), present.put()) ==
                win::S_OK &&
            present) {
            // The filter found is adopted as it is; no device enumerator is made, and the
            // wrapper's DevEnum is not set on this path.
            Wrapper.FriendlyName = FriendlyName;
            Wrapper.Filter = present;
            return true;
        }
    }
    auto devEnum = std::make_unique<TMWSysDevEnum>(Category);
    Wrapper.FriendlyName = FriendlyName;
    // The wrapper gets a bare pointer, so CompanionEnums takes over the enumerator to keep it
    // alive. Moving the unique_ptr does not move the object, so the pointer stays good.
    Wrapper.DevEnum = devEnum.get();
    CompanionEnums.push_back(std::move(devEnum));
    // Both are checked, so that success means there is a filter to connect.
    return Wrapper.Init(Graph) && Wrapper.Filter != nullptr;
}

win::IBaseFilter* TDSVideoCaptureSource::FilterOfWord(const WideString& Word) const {
    // The words must match in lower case, apart from surrounding blanks. The pointer is borrowed
    // from the wrapper, and it is null both for an unknown word and for a companion that has no
    // filter.
    const WideString word = filter_wrapper::TrimBlanks(Word);
    if (word == u"capture") return CaptureFilter->Filter.get();
    if (word == u"tvtuner") return TVTunerFilter->Filter.get();
    if (word == u"tvaudio") return TVAudioFilter->Filter.get();
    if (word == u"crossbar") return CrossbarFilter->Filter.get();
    if (word == u"mux") return MPEGEncoderFilter->Filter.get();
    return nullptr;
}

void TDSVideoCaptureSource::ApplyProfile(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder) {
    if (Profile == nullptr) return;
    try {
        // The names are held as references into Profile, so the table is meant for this call only.
        const struct {
            TDSCatFilter* wrapper;
            const WideString& name;
            const GUID& category;
            const char16_t* failure;
        } companions[] = {
            {TVTunerFilter.get(), Profile->TVTunerName, win::AM_KSCATEGORY_TVTUNER,
             u"Unable to init TV Tuner filter."},
            {TVAudioFilter.get(), Profile->TVAudioName, win::AM_KSCATEGORY_TVAUDIO,
             u"Unable to init TV Audio filter."},
            {CrossbarFilter.get(), Profile->CrossbarName, win::AM_KSCATEGORY_CROSSBAR,
             u"Unable to init Crossbar filter."},
        };
        for (const auto& companion : companions) {
            // A blank name means that the profile has no such companion, which is no error.
            if (filter_wrapper::TrimBlanks(companion.name).empty()) continue;
            // A failure is reported and the rest goes on; MakeConnections later skips connections
            // whose filter is null.
            if (!InitCompanion(*companion.wrapper, companion.name, companion.category, Graph))
                OnErrorS(companion.failure);
        }

        // The hardware encoder, when this run wants its MPEG stream: the
        // filter named InternalMPEGEncoderName among the encoders (or the
        // multiplexers), which the connections call "mux".
        const WideString encoderName = filter_wrapper::TrimBlanks(InternalMPEGEncoderName);
        bool encoding = false;
        if (!IsQuerySource && !encoderName.empty()) {
            const GUID* category = nullptr;
            // Encoders are searched before multiplexers, and the first category that knows the
            // name is used.
            for (const GUID* candidate : {&win::KSCATEGORY_ENCODER, &win::KSCATEGORY_MULTIPLEXER}) {
                TMWSysDevEnum lookup(*candidate);
                if (lookup.FilterIndexOfFriendlyName(InternalMPEGEncoderName) >= 0) {
                    category = candidate;
                    break;
                }
            }
            if (category == nullptr)
                OnErrorS(u"MPEG Hardware Encoder filter not found.");
            else if (!InitCompanion(*MPEGEncoderFilter, InternalMPEGEncoderName, *category, Graph))
                OnErrorS(u"Unable to init MPEG Hardware Encoder filter.");
            else
                encoding = true;
        }

        // This must follow the companions' setup, since FilterOfWord can only give filters that
        // already exist. It runs whether or not the encoder came up.
        MakeConnections(Graph, Builder, *Profile->ConnectionsSrc);
        // The connections feeding the encoder are made before BuildEncoderChain goes on from its
        // output.
        if (encoding) {
            MakeConnections(Graph, Builder, *Profile->ConnectionsEnc);
            BuildEncoderChain(Graph);
        }
    } catch (...) {
        // The connections made so far stay.
    }
}

void TDSVideoCaptureSource::MakeConnections(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder,
                                            const win::TObjectList& Connections) {
    if (Graph == nullptr) return;
    for (Integer i = 0; i < Connections.Count(); ++i) {
        try {
            const auto* connection = dynamic_cast<const TDSConnection*>(Connections.Items(i));
            if (connection == nullptr) continue;
            win::IBaseFilter* source = FilterOfWord(connection->SrcFilter);
            win::IBaseFilter* destination = FilterOfWord(connection->DestFilter);
            if (source == nullptr || destination == nullptr) continue;  // a word the routing does not know
            // One "%" on either side is enough; a pin number on the other side is then ignored.
            // The null category and type let the builder match any pins of the two filters.
            if (IsRender(connection->SrcPin) || IsRender(connection->DestPin)) {
                if (Builder != nullptr) Builder->RenderStream(nullptr, nullptr, source, nullptr, destination);
                continue;
            }
            Integer out = 0;
            Integer in = 0;
            // A pin text that is no valid number drops this connection alone.
            if (!PinNumber(connection->SrcPin, out) || !PinNumber(connection->DestPin, in)) continue;
            ComPtr<win::IPin> outPin;
            ComPtr<win::IPin> inPin;
            // The profile counts pins from 0 and GetPin from 1, so "0" asks for the first pin.
            if (!GetPin(source, win::PINDIR_OUTPUT, out + 1, outPin) || !outPin ||
                !GetPin(destination, win::PINDIR_INPUT, in + 1, inPin) || !inPin)
                continue;
            // The direct connection comes first because it adds no filters. Connect is the
            // fallback, as it may put converting filters in between.
            if (FAILED(Graph->ConnectDirect(outPin.get(), inPin.get(), nullptr)))
                Graph->Connect(outPin.get(), inPin.get());
        } catch (...) {
            // This connection is lost; the others are still made.
        }
    }
}

void TDSVideoCaptureSource::BuildEncoderChain(win::IFilterGraph2* Graph) {
    win::IBaseFilter* encoder = MPEGEncoderFilter->Filter.get();
    ComPtr<win::IPin> encoderOut;
    // A multiplexed stream pin is preferred; a plain video pin is the second choice.
    if (!GetFreePinWithMediaType(encoder, win::PINDIR_OUTPUT, win::MEDIATYPE_Stream, encoderOut) &&
        !GetFreePinWithMediaType(encoder, win::PINDIR_OUTPUT, win::MEDIATYPE_Video, encoderOut)) {
        OnErrorS(u"Unable to get MPEG Hardware Encoder video or stream pin.");
        return;
    }

    // The demultiplexer reads straight from the encoder unless a tee is put in between below.
    ComPtr<win::IPin> demuxSource = encoderOut;
    if (Capture && DirectStreamMPEG) {
        // The stream is written as it comes: encoder -> tee -> dump, and the
        // tee's next output feeds the demultiplexer for the picture.
        Dump->Init(Graph);
        // The dump is made ready and given its file before the tee is tried, because it is
        // connected with a tee or without one.
        Dump->InitIntf();
        Dump->SetFileName(OutputFileName);
        if (InfTee2->Init(Graph)) {
            // If the tee cannot take the stream, neither the file nor the picture has a source, so
            // the chain ends here.
            if (InfTee2->ConnectIn(Graph, encoderOut.get()) != win::S_OK) {
                OnErrorS(u"Unable to connect Inf Tee to MPEG HW Encoder output pin.");
                return;
            }
            ComPtr<win::IPin> teeOut;
            // A failed recording branch is reported but does not stop the picture, which goes on
            // through another tee output.
            if (!InfTee2->GetOutPin(1, teeOut) || Dump->ConnectIn(Graph, teeOut.get()) != win::S_OK)
                OnErrorS(u"Unable to connect Dump filter MPEG Inf Tee.");
            // Dropping the encoder's pin first matters: it is already connected to the tee, and a
            // failed search must leave null rather than that pin. GUID_NULL stands for no
            // particular type, and output 2 is the fallback.
            demuxSource.Reset();
            GetFreePinWithMediaType(InfTee2->Filter.get(), win::PINDIR_OUTPUT, win::GUID_NULL, demuxSource);
            if (!demuxSource) InfTee2->GetOutPin(2, demuxSource);
        } else {
            // Without a tee the recording still gets the stream; the
            // picture then has no source.
            if (Dump->ConnectIn(Graph, encoderOut.get()) != win::S_OK)
                OnErrorS(u"Unable to connect Dump filter to MPEG HW Encoder.");
            return;
        }
    }

    // The null test stands before ConnectIn, so a missing tee output ends in the same error as a
    // refused connection.
    if (!MPEGDemux->Init(Graph) || !demuxSource ||
        MPEGDemux->ConnectIn(Graph, demuxSource.get()) != win::S_OK) {
        OnErrorS(u"Unable to connect MPEG Demux to video output pin.");
        return;
    }
    ConfigureMPEGDemux();
}

// ---- MPEG-2 demultiplexer --------------------------------------------------------

win::Boolean TDSVideoCaptureSource::ConfigureMPEGDemux() {
    // The interfaces are fetched only when an earlier call has not done so.
    if (!MPEGDemux->IntfAvailable && !MPEGDemux->InitIntf()) return false;
    if (!MPEGDemux->Demultiplexer) return false;
    // The pins are dropped first, so that one left from before cannot pass for a demultiplexer
    // output when its creation fails.
    VideoPin.Reset();
    AudioPin.Reset();
    try {
        win::AmMediaType video;
        video.majortype = win::MEDIATYPE_Video;
        video.subtype = win::MEDIASUBTYPE_MPEG2_VIDEO;
        video.bFixedSizeSamples = win::FALSE;
        video.bTemporalCompression = win::TRUE;
        video.lSampleSize = 0;
        video.formattype = win::FORMAT_MPEG2Video;
        // Null data with a length asks for a block of that size without giving its contents. The
        // video pin is created only if that block could be had.
        if (video.SetFormat(nullptr, sizeof(win::MPEG2VIDEOINFO))) {
            // CreateOutputPin takes its name as a writable string, so a literal cannot be passed
            // directly.
            WideString name = u"Video";
            MPEGDemux->Demultiplexer->CreateOutputPin(&video, name.data(), VideoPin.put());
        }

        win::MPEG1WAVEFORMAT mpeg1;
        // The audio pin is declared as 48 kHz stereo MPEG-1 Layer II sound at 256000 bits a
        // second. These are fixed values, not read from the stream.
        mpeg1.wfx.wFormatTag = win::WAVE_FORMAT_MPEG;
        mpeg1.wfx.nChannels = 2;
        mpeg1.wfx.nSamplesPerSec = 48000;
        mpeg1.wfx.nAvgBytesPerSec = 0;
        mpeg1.wfx.nBlockAlign = 4;
        mpeg1.wfx.wBitsPerSample = 16;
        mpeg1.wfx.cbSize = 0;
        mpeg1.fwHeadLayer = 2;
        mpeg1.dwHeadBitrate = 256000;
        mpeg1.fwHeadMode = 1;
        mpeg1.fwHeadModeExt = 1;
        mpeg1.wHeadEmphasis = 1;
        mpeg1.fwHeadFlags = 0x1C;
        mpeg1.dwPTSLow = 0;
        mpeg1.dwPTSHigh = 0;
        win::AmMediaType audio;
        audio.majortype = win::MEDIATYPE_Audio;
        audio.subtype = win::MEDIASUBTYPE_MPEG1Payload;
        audio.bFixedSizeSamples = win::FALSE;
        audio.bTemporalCompression = win::FALSE;
        audio.lSampleSize = 0;
        audio.formattype = win::FORMAT_WaveFormatEx;
        if (audio.SetFormat(&mpeg1, sizeof(mpeg1))) {
            WideString name = u"Audio";
            MPEGDemux->Demultiplexer->CreateOutputPin(&audio, name.data(), AudioPin.put());
        }

        // In an MPEG program stream, video ids start at 0xE0 and audio ids at 0xC0, so each pin is
        // given the first stream of its kind.
        const struct {
            win::IPin* pin;
            win::ULONG streamId;
        } maps[] = {{VideoPin.get(), 0xE0}, {AudioPin.get(), 0xC0}};
        for (const auto& map : maps) {
            ComPtr<win::IMPEG2StreamIdMap> idMap;
            // A pin that was not created, or has no id map, is skipped without holding up the
            // other.
            if (map.pin == nullptr ||
                FAILED(map.pin->QueryInterface(win::IID_IMPEG2StreamIdMap, idMap.put_void())) || !idMap)
                continue;
            // A demultiplexer output delivers nothing until a stream id is mapped to it.
            idMap->MapStreamId(map.streamId, win::MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0);
        }
    } catch (...) {
        // The pins made so far stay.
    }
    // True means that the demultiplexer was there, not that both pins were made; VideoPin and
    // AudioPin may still be null.
    return true;
}

// ---- DV configuration ---------------------------------------------------------------

void TDSVideoCaptureSource::ConfigureDV(win::IFilterGraph2* Graph) {
    // A DV stream carries its own sound, so the device serves as the audio source too.
    IsAudioSource = true;

    ExtTransport.Reset();
    // Without the transport interface the tape cannot be controlled, but the picture can still be
    // built, so the method goes on after the report.
    if (FAILED(CaptureFilter->QueryInterface(win::IID_IAMExtTransport, ExtTransport.put_void())) ||
        !ExtTransport) {
        ExtTransport.Reset();
        OnErrorS(u"Unable to query IAMExtTransport interface.");
    }

    CaptureFilter->GetOutPin(2, VideoPin);

    // Recording the DV stream as it comes: the tee's first output goes to
    // the file as it is, its second on to the picture.
    if (Capture && DirectStreamDV) {
        InfTee1->Init(Graph);
        InfTee1->ConnectIn(Graph, VideoPin.get());
        ComPtr<win::IPin> raw;
        InfTee1->GetOutPin(1, raw);
        TDSAVIEncoder& writer = *AVIEncoder;
        // The writer reports through the same handler as the capture source.
        writer.OnError = OnError;
        // Both compression options are off, so that the DV data reaches the file without being
        // recoded.
        writer.Video_Use_Compression = false;
        writer.Video_Use_Compression_DecodeUncompressedToRGB = false;
        writer.FileName = OutputFileName;
        if (writer.Init(Graph)) {
            writer.InitIntf();
            // The writer gets its input before Build, which completes its part of the graph.
            writer.ConnectVideoIn(Graph, raw.get());
            writer.Build(Graph);
        }
        // The tee grows its second output once the first is connected; when
        // the writer could not take it, the picture takes the first.
        if (!InfTee1->GetOutPin(2, VideoPin)) InfTee1->GetOutPin(1, VideoPin);
    }

    if (!DVSplitter->InitCLSID(Graph, win::CLSID_DVSplitter)) {
        OnErrorS(u"Unable to init DV Splitter filter.");
        return;
    }
    // A direct connection is tried before one that may add filters. If both fail the error is
    // reported and the method goes on to look for the splitter's outputs.
    if (DVSplitter->ConnectDirectIn(Graph, VideoPin.get()) != win::S_OK &&
        DVSplitter->ConnectIn(Graph, VideoPin.get()) != win::S_OK)
        OnErrorS(u"Unable to connect DV Demux filter to video pin.");
    // The splitter's output goes into a local first; after the assignment below VideoPin no longer
    // means the stream fed into the splitter, and it is null if no video output was found.
    ComPtr<win::IPin> splitVideo;
    DVSplitter->GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, splitVideo);
    DVSplitter->GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Audio, AudioPin);
    VideoPin = splitVideo;
    if (!VideoPin) {
        OnErrorS(u"DV Demux video output pin not found.");
        return;
    }

    // Without the decoder VideoPin stays on the splitter's output, still carrying compressed DV,
    // and the picture size is not updated.
    if (!DVDecoder->InitCLSID(Graph, win::CLSID_DVVideoCodec)) return;
    DVDecoder->ConnectIn(Graph, VideoPin.get());
    ComPtr<win::IPin> decoded;
    DVDecoder->GetOutPin(1, decoded);
    // From here on VideoPin is the decoded picture, which later steps build on.
    VideoPin = decoded;
    ComPtr<win::IIPDVDec> dvDec;
    // The resolution is set before the size is read below, because the decoder's offered picture
    // size depends on it. A failure is reported and the decoder keeps its current setting.
    if (FAILED(DVDecoder->QueryInterface(win::IID_IIPDVDec, dvDec.put_void())) || !dvDec ||
        FAILED(dvDec->put_IPDisplay(DVDecoderDisplayResolution(DVResolution))))
        OnErrorS(u"Unable to set DV decoding resolution.");

    Integer width = 0;
    Integer height = 0;
    // When the pin offers no usable type, VideoWidth and VideoHeight keep their earlier values.
    if (GetPinVideoInfo(VideoPin.get(), width, height)) {
        VideoWidth = width;
        VideoHeight = height;
    }
}

}  // namespace pixhaul
