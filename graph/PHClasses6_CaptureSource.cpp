// The capture source: construction, Init, InitDevice, Clear, the pins, the
// device's kind and its control interfaces.
#include "graph/PHClasses6_CaptureSource.h"

#include "graph/PHClasses6_GraphUtils.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Uuids.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::GUID;
using win::HRESULT;
using win::Integer;
using win::WideString;

namespace {

// The first output pin of the filter offering one of the major types.
template <std::size_t N>
bool FirstOutputOffering(win::IBaseFilter* Filter, const GUID (&Majors)[N], ComPtr<win::IPin>& Pin) {
    if (Filter == nullptr) return false;
    ComPtr<win::IEnumPins> pins;
    if (FAILED(Filter->EnumPins(pins.put())) || !pins) return false;
    ComPtr<win::IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        win::PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction)) || direction != win::PINDIR_OUTPUT) continue;
        for (const GUID& major : Majors) {
            if (PinHaveThisType(pin.get(), major)) {
                Pin = pin;
                return true;
            }
        }
    }
    return false;
}

// An interface of the device or of a filter upstream of it, found through
// the capture graph builder.
template <class I>
void FindUpstream(win::ICaptureGraphBuilder2* Builder, win::IBaseFilter* Filter, ComPtr<I>& Intf) {
    Intf.Reset();
    if (Builder == nullptr || Filter == nullptr) return;
    if (FAILED(Builder->FindInterface(&win::LOOK_UPSTREAM_ONLY, nullptr, Filter, win::uuidof<I>(),
                                      Intf.put_void())))
        Intf.Reset();
}

}  // namespace

TDSVideoCaptureSource::TDSVideoCaptureSource()
    : CaptureFilter(std::make_unique<TDSCatFilter>()),
      CrossbarFilter(std::make_unique<TDSCatFilter>()),
      TVTunerFilter(std::make_unique<TDSCatFilter>()),
      TVAudioFilter(std::make_unique<TDSCatFilter>()),
      MPEGEncoderFilter(std::make_unique<TDSCatFilter>()),
      MPEGDemux(std::make_unique<TDSMPEGDemux>()),
      DVSplitter(std::make_unique<TDSBaseFilter>()),
      DVDecoder(std::make_unique<TDSBaseFilter>()),
      Dump(std::make_unique<TDSDump>()),
      InfTee1(std::make_unique<TDSInfTee>()),
      InfTee2(std::make_unique<TDSInfTee>()),
      AVIEncoder(std::make_unique<TDSAVIEncoder>()) {
    DVSplitter->Name = u"DV Splitter";
    DVDecoder->Name = u"DV Video Decoder";
    InfTee1->Name = u"DV Inf Tee";
    InfTee2->Name = u"MPEG Inf Tee";
}

TDSVideoCaptureSource::~TDSVideoCaptureSource() {
    Clear();
}

void TDSVideoCaptureSource::OnErrorS(const WideString& Text) {
    filter_wrapper::SendError(OnError, Text);
}

void TDSVideoCaptureSource::Clear() {
    // Clear releases what it can.
    win::SwallowingExceptions([&] {
        VideoPin.Reset();
        AudioPin.Reset();
        VideoProcAmp.Reset();
        Crossbar.Reset();
        TVTuner.Reset();
        AnalogVideoDecoder.Reset();
        DroppedFrames.Reset();
        ExtTransport.Reset();
        TVAudio.Reset();
        Formats.Clear();
        FormatNames.Clear();
        AudioFormats.Clear();
        FrameRates.Clear();
        DeviceName.clear();
        DevicePath.clear();
        DeviceType = TMWDeviceType::DT_Unknown;
        IsAudioSource = false;
        Profile = nullptr;
        for (TDSBaseFilter* wrapper :
             {static_cast<TDSBaseFilter*>(CaptureFilter.get()),
              static_cast<TDSBaseFilter*>(CrossbarFilter.get()),
              static_cast<TDSBaseFilter*>(TVTunerFilter.get()),
              static_cast<TDSBaseFilter*>(TVAudioFilter.get()),
              static_cast<TDSBaseFilter*>(MPEGEncoderFilter.get()),
              static_cast<TDSBaseFilter*>(MPEGDemux.get()), DVSplitter.get(), DVDecoder.get(),
              static_cast<TDSBaseFilter*>(Dump.get()), static_cast<TDSBaseFilter*>(InfTee1.get()),
              static_cast<TDSBaseFilter*>(InfTee2.get())}) {
            if (wrapper != nullptr) wrapper->Clear();
        }
        if (AVIEncoder) AVIEncoder->Clear();
        CompanionEnums.clear();
    });
}

win::Boolean TDSVideoCaptureSource::Init(win::IFilterGraph2* Graph, win::ICaptureGraphBuilder2* Builder) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (filter_wrapper::TrimBlanks(DeviceName).empty()) return false;

        CaptureFilter->FriendlyName = DeviceName;
        CaptureFilter->DevEnum = DevEnum;
        CaptureFilter->OnError = OnError;
        CaptureFilter->Init(Graph);

        for (TDSBaseFilter* wrapper :
             {static_cast<TDSBaseFilter*>(CrossbarFilter.get()),
              static_cast<TDSBaseFilter*>(TVTunerFilter.get()),
              static_cast<TDSBaseFilter*>(TVAudioFilter.get()),
              static_cast<TDSBaseFilter*>(MPEGEncoderFilter.get()),
              static_cast<TDSBaseFilter*>(MPEGDemux.get()), DVSplitter.get(), DVDecoder.get(),
              static_cast<TDSBaseFilter*>(Dump.get()), static_cast<TDSBaseFilter*>(InfTee1.get()),
              static_cast<TDSBaseFilter*>(InfTee2.get())})
            wrapper->OnError = OnError;
        DevicePath.clear();
        if (DevEnum != nullptr) {
            for (const TFilCatNode& node : DevEnum->FilterList) {
                if (node.FriendlyName == DeviceName) {
                    DevicePath = node.DevicePath;
                    break;
                }
            }
        }

        DeviceType = DetectVideoCaptureDeviceType();

        win::IBaseFilter* filter = CaptureFilter->Filter.get();
        VideoProcAmp.Reset();
        if (filter != nullptr) filter->QueryInterface(win::IID_IAMVideoProcAmp, VideoProcAmp.put_void());
        FindUpstream(Builder, filter, Crossbar);
        FindUpstream(Builder, filter, TVTuner);
        FindUpstream(Builder, filter, AnalogVideoDecoder);
        FindUpstream(Builder, filter, TVAudio);

        if (DeviceType != TMWDeviceType::DT_DV) {
            GetFreePinWithMediaType(filter, win::PINDIR_OUTPUT, win::MEDIATYPE_Video, VideoPin);
            GetFreePinWithMediaType(filter, win::PINDIR_OUTPUT, win::MEDIATYPE_Audio, AudioPin);
            Profile = DeviceProfiles != nullptr ? FindDeviceProfile(*DeviceProfiles, DeviceName, DevicePath)
                                                : nullptr;
            if (Profile != nullptr) ApplyProfile(Graph, Builder);
        }

        if (DeviceType != TMWDeviceType::DT_DV) GatherVideoFormats();
        GatherAudioFormats();
        if (DeviceType != TMWDeviceType::DT_MPEG2_ONLY && DeviceType != TMWDeviceType::DT_DV)
            GatherFrameRates();

        return CaptureFilter->Filter != nullptr;
    });
}

win::Boolean TDSVideoCaptureSource::InitDevice(win::IFilterGraph2* Graph) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (Profile != nullptr) return true;
        if (DeviceType == TMWDeviceType::DT_DV) {
            ConfigureDV(Graph);
        } else if (DeviceType == TMWDeviceType::DT_MPEG2_HDV) {
            ExtTransport.Reset();
            if (FAILED(CaptureFilter->QueryInterface(win::IID_IAMExtTransport, ExtTransport.put_void())) ||
                !ExtTransport) {
                ExtTransport.Reset();
                OnErrorS(u"Unable to query IAMExtTransport interface.");
            }
        }
        return true;
    });
}

win::Boolean TDSVideoCaptureSource::FindVideoOutputPin() {
    static const GUID kVideoLike[] = {win::MEDIATYPE_Video,
                                      win::MEDIATYPE_Interleaved,
                                      win::MEDIATYPE_AnalogVideo,
                                      win::MEDIATYPE_MPEG2_PACK,
                                      win::MEDIATYPE_MPEG2_PES,
                                      win::MEDIATYPE_MPEG2_SECTIONS,
                                      win::MEDIATYPE_MPEG1SystemStream};
    return win::GuardedOr(false, [&]() -> win::Boolean {
        return FirstOutputOffering(CaptureFilter->Filter.get(), kVideoLike, VideoPin);
    });
}

void TDSVideoCaptureSource::FindAudioOutput() {
    static const GUID kAudioLike[] = {win::MEDIATYPE_Audio,
                                      win::MEDIATYPE_Interleaved,
                                      win::MEDIATYPE_AnalogAudio,
                                      win::MEDIATYPE_MPEG2_PACK,
                                      win::MEDIATYPE_MPEG2_PES,
                                      win::MEDIATYPE_MPEG2_SECTIONS,
                                      win::MEDIATYPE_MPEG1SystemStream};
    try {
        if (AudioPin) return;
        FirstOutputOffering(CaptureFilter->Filter.get(), kAudioLike, AudioPin);
    } catch (...) {
        // AudioPin stays unset.
    }
}

HRESULT TDSVideoCaptureSource::FindDroppedFramesIntf(win::ICaptureGraphBuilder2* Builder) {
    try {
        win::IBaseFilter* filter = CaptureFilter->Filter.get();
        if (Builder == nullptr || filter == nullptr) return win::E_POINTER;
        HRESULT hr = win::E_FAIL;
        for (const GUID* type :
             {&win::MEDIATYPE_Interleaved, &win::MEDIATYPE_Video, &win::MEDIATYPE_AnalogVideo}) {
            DroppedFrames.Reset();
            hr = Builder->FindInterface(&win::PIN_CATEGORY_CAPTURE, type, filter, win::IID_IAMDroppedFrames,
                                        DroppedFrames.put_void());
            if (!FAILED(hr) && DroppedFrames) return hr;
        }
        DroppedFrames.Reset();
        return hr;
    } catch (...) {
        DroppedFrames.Reset();
        return win::E_FAIL;
    }
}

win::Boolean TDSVideoCaptureSource::SignalPresent() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!AnalogVideoDecoder) return false;
        win::LONG locked = 0;
        return AnalogVideoDecoder->get_HorizontalLocked(&locked) == win::S_OK && locked == 1;
    });
}

win::Boolean TDSVideoCaptureSource::VideoAdjust_GetRanges(TMWVideoCapAdjust Property, Integer& Min,
                                                          Integer& Max, Integer& Step, Integer& Default,
                                                          win::Boolean& Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!VideoProcAmp) return false;
        win::LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
        if (VideoProcAmp->GetRange(static_cast<win::LONG>(win::Ord(Property)), &min, &max, &step, &def,
                                   &flags) != win::S_OK)
            return false;
        Min = min;
        Max = max;
        Step = step;
        Default = def;
        // Only the auto flag says the device can set the value itself; a
        // manual-only control has flags too.
        Auto = (flags & win::VideoProcAmp_Flags_Auto) != 0;
        return true;
    });
}

win::Boolean TDSVideoCaptureSource::VideoAdjust_GetValue(TMWVideoCapAdjust Property, Integer& Value,
                                                         win::Boolean& Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!VideoProcAmp) return false;
        win::LONG value = 0, flags = 0;
        if (VideoProcAmp->Get(static_cast<win::LONG>(win::Ord(Property)), &value, &flags) != win::S_OK)
            return false;
        Value = value;
        Auto = (flags & win::VideoProcAmp_Flags_Auto) != 0;
        return true;
    });
}

win::Boolean TDSVideoCaptureSource::VideoAdjust_SetValue(TMWVideoCapAdjust Property, Integer Value,
                                                         win::Boolean Manual) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!VideoProcAmp) return false;
        const win::LONG flags = Manual ? win::VideoProcAmp_Flags_Manual : win::VideoProcAmp_Flags_Auto;
        return VideoProcAmp->Set(static_cast<win::LONG>(win::Ord(Property)), Value, flags) == win::S_OK;
    });
}

TMWDeviceType TDSVideoCaptureSource::DetectVideoCaptureDeviceType() {
    return win::GuardedOr(TMWDeviceType::DT_Unknown, [&]() -> TMWDeviceType {
        const TMWDeviceType detected =
            pixhaul::DetectVideoCaptureDeviceType(CaptureFilter->Filter.get(), DeviceName);
        if (detected == TMWDeviceType::DT_DV || detected == TMWDeviceType::DT_MPEG2_HDV ||
            DeviceProfiles == nullptr)
            return detected;
        const TDSDeviceProfile* profile = FindDeviceProfile(*DeviceProfiles, DeviceName, DevicePath);
        if (profile == nullptr || !profile->MPEG2) return detected;
        // The profile says the card encodes MPEG-2.
        switch (detected) {
            case TMWDeviceType::DT_Standard:
                return TMWDeviceType::DT_STD_AND_MPEG2;
            case TMWDeviceType::DT_Unknown:
                return TMWDeviceType::DT_MPEG2_ONLY;
            default:
                return detected;
        }
    });
}

}  // namespace pixhaul
