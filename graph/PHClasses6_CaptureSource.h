// The video capture source: TDSVideoCaptureSource puts one video capture
// device (webcam, capture card, TV card, DV camcorder, HDV tape device,
// hardware MPEG-2 encoder card) into a graph and prepares what the
// component needs of it: the device's kind, its video and audio output
// pins, its capture formats and frame rates, its picture adjustments, its
// crossbar and tuner interfaces, the connections its device profile asks
// for, and the DV and MPEG-2 sub-chains. TMWVideoCaptureFormat is one
// capture format of a device. The free routines detect a device's kind,
// choose and apply capture formats and set an audio capture pin's format.
//
// Error numbers (returned, never shown here): 33 and 34 "Bad video capture
// format", 47 "Bad audio capture format", 48 "Bad audio capture format (2)".
//
// Nothing here raises: failures answer False, 0, an empty list or a nil
// interface, and the source's own failures go to OnError as fixed texts.
#pragma once

#include <memory>
#include <vector>

#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_DeviceProfiles.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PHClasses6_WideStrings.h"
#include "graph/PHClasses6_Wrappers.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Audio.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Dv.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/Interfaces_Tv.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// The error numbers of the capture-format routines.
inline constexpr win::Integer kErrorBadVideoFormat = 33;
inline constexpr win::Integer kErrorBadVideoFormatName = 34;
inline constexpr win::Integer kErrorBadAudioFormat = 47;
inline constexpr win::Integer kErrorBadAudioFormat2 = 48;

// ---- TMWVideoCaptureFormat ----------------------------------------------------------

// One capture format: its name (the media type's description), the fields of
// its media type and a copy of its format block. The block is kept only for
// the five format types a capture format may have, each with its least size:
// FORMAT_VideoInfo 88, FORMAT_VideoInfo2 112, FORMAT_DvInfo 32,
// FORMAT_MPEGVideo 104 and FORMAT_MPEG2Video 136 bytes. A block shorter than
// its type's size is refused (no block is kept, the picture size stays 0 by
// 0); a longer one is kept whole, so an MPEG block keeps its sequence
// header. Width and height come from the block's bitmap header (the height
// as the header gives it); a DV format has no picture size.
//
// Thread contract: a plain value; one thread at a time.
class TMWVideoCaptureFormat : public win::TObject {
public:
    TMWVideoCaptureFormat() = default;
    // Assign(MediaType).
    explicit TMWVideoCaptureFormat(const win::AM_MEDIA_TYPE* MediaType);

    win::AnsiString ClassName() const override { return "TMWVideoCaptureFormat"; }

    // Takes the name, the fields and the block of the media type; nil
    // clears. False when the format type is one of the five and its block
    // is refused, or for nil.
    win::Boolean Assign(const win::AM_MEDIA_TYPE* MediaType);
    // The least block size of a format type: the table above; 0 for any other.
    static win::ULONG BlockSize(const win::GUID& FormatType);
    // A new media type of the stored fields and block (cbFormat the block's
    // whole length). False, with MediaType untouched, when no block is kept.
    win::Boolean BuildMediaType(win::AmMediaType& MediaType) const;
    // Whether a block is kept.
    win::Boolean HasBlock() const { return !Block.empty(); }

    // The slots: the block as its type's record, nil when the format is of
    // another type or no block is kept.
    const win::VIDEOINFOHEADER* VideoInfo() const;
    const win::VIDEOINFOHEADER2* VideoInfo2() const;
    const win::DVINFO* DvInfo() const;
    const win::MPEG1VIDEOINFO* MPEGVideoInfo() const;
    const win::MPEG2VIDEOINFO* MPEG2VideoInfo() const;
    win::VIDEOINFOHEADER* VideoInfo();

    win::WideString Name;
    win::GUID MajorType;
    win::GUID SubType;
    win::Boolean FixedSizeSamples = false;
    win::Boolean TemporalCompression = false;
    win::ULONG SampleSize = 0;
    win::GUID FormatType;
    win::Integer Width = 0;
    win::Integer Height = 0;
    // The whole format block, at least BlockSize(FormatType) long, or empty.
    std::vector<win::BYTE> Block;
};

// ---- TDSVideoCaptureSource ---------------------------------------------------------

// One video capture device in a graph. The host copies its settings into
// the fields (DevEnum, DeviceProfiles, OnError, DeviceName, the capture and
// direct-stream flags, the output file name, the DV decoder resolution, the
// encoder and decoder names), calls Init and then InitDevice, reads the pins,
// formats and interfaces, and at the end of the run calls Clear (or frees it;
// the destructor clears).
//
// Device profiles: when DeviceProfiles holds a profile for the device (its
// name and a fragment of its device path, see FindDeviceProfile), Init adds
// the profile's companion filters, found by friendly name in their KS
// categories, and makes its "connections_src" connections; when the source
// is not a query source and InternalMPEGEncoderName is set, also its
// "connections_enc" connections and the encoder chain. The encoder is the
// filter of that name among the encoders (else the multiplexers); its output
// goes into the MPEG-2 demultiplexer, whose new pins become VideoPin and
// AudioPin, and with Capture and DirectStreamMPEG through an Inf Tee whose
// other output feeds the Dump filter that writes OutputFileName. A
// connection names its filters by the words "capture", "tvtuner",
// "tvaudio", "crossbar" and "mux" (the encoder); a connection naming any
// other word is skipped. Pins are counted from 0 (outputs on the source
// side, inputs on the destination side); "%" on either side renders from
// the source filter to the destination filter through the capture graph
// builder.
//
// DV devices: InitDevice puts the DV splitter and the DV video decoder
// after the camcorder's interleaved output. Recording the raw DV stream as
// it comes (Capture with DirectStreamDV) puts the "DV Inf Tee" first: its
// output 1 feeds the source's own AVI chain (no compression, no decoding),
// which writes the interleaved frames as they are to OutputFileName.
//
// Thread contract: created, initialised, queried, cleared and destroyed on
// the thread that builds the graph (the application's GUI thread); holds no
// locks. OnError runs on that thread, inside the call that raises it.
class TDSVideoCaptureSource : public win::TObject {
public:
    // Creates the lists and the sub-wrappers.
    TDSVideoCaptureSource();
    // Clears, then frees the lists and the sub-wrappers.
    ~TDSVideoCaptureSource() override;
    TDSVideoCaptureSource(const TDSVideoCaptureSource&) = delete;
    TDSVideoCaptureSource& operator=(const TDSVideoCaptureSource&) = delete;

    win::AnsiString ClassName() const override { return "TDSVideoCaptureSource"; }

    // Builds the device part of the graph: the capture filter, the device
    // path and type, the control interfaces, the pins, the profile's
    // filters and connections, and the format, audio format and frame-rate
    // lists. True when the capture filter exists. False for a blank
    // DeviceName.
    win::Boolean Init(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder);
    // After Init, unless a device profile was applied: a DV device gets its
    // DV configuration, an HDV device its IAMExtTransport. True unless
    // something raised.
    win::Boolean InitDevice(win::IFilterGraph2* Graph);
    // Releases every interface and pin, empties the lists, DeviceName and
    // DevicePath, forgets the profile and clears every sub-wrapper. The
    // other settings the host copied in stay.
    void Clear();

    // Applies the format named FormatName (or, with UseBest, the largest)
    // at FrameRate on VideoPin's IAMStreamConfig, into VideoWidth and
    // VideoHeight. A blank name: True, nothing applied. No VideoPin: False.
    // A failure: "Warning. Unable to set video format." and False.
    win::Boolean ApplyVideoFormat(const win::WideString& FormatName, win::Boolean UseBest,
                                  win::Double FrameRate);
    // VideoPin := the first output pin of the capture filter offering a
    // video-like major type (video, interleaved, analog video, the MPEG-2
    // pack, PES and section streams, the MPEG-1 system stream); False, with
    // VideoPin unchanged, when there is none.
    win::Boolean FindVideoOutputPin();
    // AudioPin, when it is not set yet, := the first output pin of the
    // capture filter offering an audio-like major type (as above, with audio
    // and analog audio in place of video and analog video).
    void FindAudioOutput();
    // DroppedFrames through the builder's FindInterface on the capture pin
    // category, for interleaved, video and analog video in that order; the
    // result of the last attempt (E_POINTER without builder or filter).
    win::HRESULT FindDroppedFramesIntf(win::ICaptureGraphBuilder2* Builder);
    // The decoder's horizontal lock is 1.
    win::Boolean SignalPresent();
    // The picture adjustment's range; Auto is whether the device can set it
    // itself (the auto capability flag). True on S_OK.
    win::Boolean VideoAdjust_GetRanges(TMWVideoCapAdjust Property, win::Integer& Min, win::Integer& Max,
                                       win::Integer& Step, win::Integer& Default, win::Boolean& Auto);
    // The adjustment's value; Auto is whether the device sets it itself now.
    win::Boolean VideoAdjust_GetValue(TMWVideoCapAdjust Property, win::Integer& Value, win::Boolean& Auto);
    // Sets the value, manually when Manual, else leaving it to the device.
    win::Boolean VideoAdjust_SetValue(TMWVideoCapAdjust Property, win::Integer Value, win::Boolean Manual);
    // The device's kind: the free routine's, counted as an MPEG device also
    // when its device profile has the "MPEG-2" flag on.
    TMWDeviceType DetectVideoCaptureDeviceType();
    // Sends Text to OnError when it is assigned; never raises.
    void OnErrorS(const win::WideString& Text);

    // ---- Settings the host copies in before Init --------------------------------
    win::WideString DeviceName;
    TMWSysDevEnum* DevEnum = nullptr;            // video input category; not owned
    TMWSysDevEnum* FilterEnum = nullptr;         // all filters; not owned, kept for the host
    win::TObjectList* DeviceProfiles = nullptr;  // of TDSDeviceProfile; not owned
    TMWErrorEvent OnError;
    win::Boolean Capture = false;           // the run records
    win::Boolean DirectStreamDV = false;    // the DV stream is recorded as it comes
    win::Boolean DirectStreamMPEG = false;  // the encoder's MPEG stream is recorded as it comes
    win::WideString OutputFileName;
    TMWDVVideoResolution DVResolution = TMWDVVideoResolution::DVR_FULL;
    win::WideString InternalMPEGEncoderName;
    win::WideString MPEGAudioDecoder;  // kept for the host; the source inserts no decoder
    win::WideString MPEGVideoDecoder;
    // An idle device query: the profile's encoder connections are not made.
    win::Boolean IsQuerySource = false;

    // ---- What Init and InitDevice find -----------------------------------------
    win::WideString DevicePath;
    TMWDeviceType DeviceType = TMWDeviceType::DT_Unknown;
    // The source delivers the device's own audio (DV configuration).
    win::Boolean IsAudioSource = false;
    // The profile applied by Init; not owned (it lives in DeviceProfiles).
    TDSDeviceProfile* Profile = nullptr;

    win::ComPtr<win::IPin> VideoPin;
    win::ComPtr<win::IPin> AudioPin;

    TMWWideStringList FormatNames;
    win::TObjectList Formats;  // owns its TMWVideoCaptureFormat items, in FormatNames' order
    TMWWideStringList AudioFormats;
    TMWWideStringList FrameRates;

    win::Integer VideoWidth = 0;
    win::Integer VideoHeight = 0;

    win::ComPtr<win::IAMVideoProcAmp> VideoProcAmp;
    win::ComPtr<win::IAMCrossbar> Crossbar;
    win::ComPtr<win::IAMTVTuner> TVTuner;
    win::ComPtr<win::IAMAnalogVideoDecoder> AnalogVideoDecoder;
    win::ComPtr<win::IAMDroppedFrames> DroppedFrames;
    win::ComPtr<win::IAMExtTransport> ExtTransport;
    win::ComPtr<win::IAMTVAudio> TVAudio;

    // ---- Sub-wrappers, owned --------------------------------------------------------
    std::unique_ptr<TDSCatFilter> CaptureFilter;
    std::unique_ptr<TDSCatFilter> CrossbarFilter;
    std::unique_ptr<TDSCatFilter> TVTunerFilter;
    std::unique_ptr<TDSCatFilter> TVAudioFilter;
    std::unique_ptr<TDSCatFilter> MPEGEncoderFilter;
    std::unique_ptr<TDSMPEGDemux> MPEGDemux;
    std::unique_ptr<TDSBaseFilter> DVSplitter;
    std::unique_ptr<TDSBaseFilter> DVDecoder;
    std::unique_ptr<TDSDump> Dump;
    std::unique_ptr<TDSInfTee> InfTee1;
    std::unique_ptr<TDSInfTee> InfTee2;
    // Writes the raw DV stream of a direct-stream DV recording.
    std::unique_ptr<TDSAVIEncoder> AVIEncoder;

private:
    void GatherVideoFormats();
    void GatherAudioFormats();
    void GatherFrameRates();
    void ConfigureDV(win::IFilterGraph2* Graph);
    // The demultiplexer's two new pins become VideoPin and AudioPin; False
    // without the demultiplexer interface.
    win::Boolean ConfigureMPEGDemux();
    // Init step 7: the profile's filters and connections.
    void ApplyProfile(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder);
    void MakeConnections(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder,
                         const win::TObjectList& Connections);
    void BuildEncoderChain(win::IFilterGraph2* Graph);
    // The filter a connection's word names; nil for an unknown word or a
    // companion that is not in the graph.
    win::IBaseFilter* FilterOfWord(const win::WideString& Word) const;
    // Takes the filter of that name when the graph holds one already;
    // otherwise sets the companion's name and category enumerator and
    // initialises it. False (with no text) when it is not in the graph
    // afterwards.
    win::Boolean InitCompanion(TDSCatFilter& Wrapper, const win::WideString& FriendlyName,
                               const win::GUID& Category, win::IFilterGraph2* Graph);

    // The enumerators of the companions' categories, made when a profile
    // needs them.
    std::vector<std::unique_ptr<TMWSysDevEnum>> CompanionEnums;
};

// ---- Free routines ---------------------------------------------------------------

// The kind of the device whose capture filter and friendly name these are.
TMWDeviceType DetectVideoCaptureDeviceType(win::IBaseFilter* Filter, const win::WideString& FriendlyName);

// Chooses a format of Formats (items TMWVideoCaptureFormat) and applies it
// at FrameRate. UseBest: the largest picture, the later on a tie (error 33
// for an empty list or a failed apply). Otherwise the first format named
// Name exactly (error 34 when there is none or it cannot be applied). On
// success Width and Height are the chosen format's.
win::Boolean SetVideoFormat(win::IAMStreamConfig* Config, const win::TObjectList& Formats,
                            const win::WideString& Name, win::Boolean UseBest, win::Double FrameRate,
                            win::Integer& Width, win::Integer& Height, win::Integer& ErrorNumber);

// Applies the format at FrameRate (0 counts as 1 frame a second; only a
// FORMAT_VideoInfo block takes the rate): True when SetFormat gives S_OK.
win::Boolean ApplyVideoFormat(win::IAMStreamConfig* Config, const TMWVideoCaptureFormat& Format,
                              win::Double FrameRate);

// Sets the format of an audio capture pin through its IAMStreamConfig:
// UseBest the capability with the most bits a sample and, among those, the
// most channels (error 47 when none can be set); otherwise the capability
// whose description equals FormatDescription (error 48 when none does or
// it cannot be set). The filter's input pin whose trimmed name equals
// InputLine (when one is given) is enabled, and its mixer is returned in
// Mixer. The pin is asked for 50 ms buffers of the format set. True when
// the format was set.
win::Boolean AudioInput_SetFormat(win::IBaseFilter* Filter, win::IPin* Pin,
                                  const win::WideString& FormatDescription, win::Boolean UseBest,
                                  const win::WideString& InputLine,
                                  win::ComPtr<win::IAMAudioInputMixer>& Mixer, win::Integer& ErrorNumber);

// Width and the absolute height of the pin's first offered FORMAT_VideoInfo
// type; False when it offers none.
win::Boolean GetPinVideoInfo(win::IPin* Pin, win::Integer& Width, win::Integer& Height);

}  // namespace pixhaul
