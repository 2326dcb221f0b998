#include "platform/devices/VirtualFilters.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"

namespace win::devices {

namespace {

// Times are in units of 100 ns. A thirtieth of a second is rounded down, so 30 frames last 9999990
// units, one microsecond short of a second.
constexpr REFERENCE_TIME k30Fps = 333333;
constexpr REFERENCE_TIME k25Fps = 400000;
constexpr REFERENCE_TIME kAudioBuffer = 100 * MILLISECONDS;
constexpr REFERENCE_TIME kTransportBuffer = 20 * MILLISECONDS;
constexpr LONG kDvFrameBytes = 144000;  // one PAL DV frame
constexpr LONG kTransportPacket = 188;
// A whole number of packets, 348 * 188 = 65424 bytes, so FillTransportNull covers the buffer with
// no tail left over.
constexpr LONG kTransportBufferBytes = 348 * kTransportPacket;  // about 26 Mbit/s at 20 ms a buffer

// What a streaming pin puts in a sample.
enum class Fill : uint8_t { Zero, Grey, TransportNull };

// One pin of a device filter.
struct PinSpec {
    std::u16string name;
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    const GUID* category = nullptr;  // outputs: the pin category told through IKsPropertySet
    AmMediaType type;                // outputs: the type offered; inputs: the major and subtype taken
    REFERENCE_TIME interval = 0;     // outputs: the time between samples; 0 for a pin that sends nothing
    LONG bufferBytes = 0;            // outputs: the bytes of one sample
    Fill fill = Fill::Zero;
};

// The tuner output, the crossbar's video pins and the TV capture input all take their type from
// here. They can connect to each other because the major type and subtype agree; a change of the
// subtype must stay common to them.
AmMediaType AnalogVideo() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogVideo;
    mt.subtype = MEDIASUBTYPE_AnalogVideo_PAL_B;
    mt.formattype = FORMAT_None;
    return mt;
}

// Names no subtype, as the audio line is told by its major type alone.
AmMediaType AnalogAudio() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogAudio;
    mt.formattype = FORMAT_None;
    return mt;
}

// Carries no sample size, so a pin of this type must state its buffer size in its PinSpec;
// VideoOut, which reads the size from the type, does not fit it.
AmMediaType StreamType(const GUID& subtype) {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = subtype;
    mt.formattype = FORMAT_None;
    return mt;
}

AmMediaType DvVideo() {
    // The 24 bits describe the decoded picture. The compressed frame has its own fixed size, which
    // is why both size fields are set again below.
    AmMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_dvsd, 720, 576, 24, k25Fps);
    if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = kDvFrameBytes;
    // VideoOut takes the pin's buffer size from this field, so it must hold the DV frame size and
    // not that of a raw picture.
    mt.lSampleSize = kDvFrameBytes;
    return mt;
}

AmMediaType DvInterleaved() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Interleaved;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_DvInfo;
    // Each frame has the same size whatever the picture, so the samples are declared fixed in
    // size, and the size below also becomes the pin's buffer size through VideoOut.
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = kDvFrameBytes;
    DVINFO info;
    mt.SetFormat(&info, sizeof info);
    return mt;
}

PinSpec VideoOut(std::u16string name, const GUID* category, AmMediaType type, REFERENCE_TIME interval,
                 Fill fill = Fill::Grey) {
    // Read before the type is moved: the initializers below run from left to right, so the type
    // has already been handed over when the byte count is reached. The type must carry its sample
    // size by now.
    const auto bytes = static_cast<LONG>(type.lSampleSize);
    return PinSpec{std::move(name), PINDIR_OUTPUT, category, std::move(type), interval, bytes, fill};
}

PinSpec PassiveOut(std::u16string name, AmMediaType type) {
    // The interval of 0 is what makes DeviceFilter choose a PassiveOutputPin. The size of 1 byte
    // keeps the allocator request from asking for an empty buffer, though nothing is ever written
    // to it.
    return PinSpec{std::move(name), PINDIR_OUTPUT, nullptr, std::move(type), 0, 1, Fill::Zero};
}

PinSpec In(std::u16string name, AmMediaType type) {
    // Interval and size stay 0, as an input pin reads neither; DeviceFilter goes by the direction
    // first.
    return PinSpec{std::move(name), PINDIR_INPUT, nullptr, std::move(type), 0, 0, Fill::Zero};
}

// The order of the entries is the order in which DeviceFilter adds the pins. Outputs with an
// interval above 0 stream, and a single one of them makes the whole filter a live source.
std::vector<PinSpec> PinsOf(DeviceKind kind) {
    std::vector<PinSpec> pins;
    switch (kind) {
        case DeviceKind::Webcam:
            pins.push_back(VideoOut(u"Capture", &PIN_CATEGORY_CAPTURE,
                                    MakeVideoInfoType(MEDIASUBTYPE_YUY2, 640, 480, 16, k30Fps), k30Fps));
            break;
        case DeviceKind::WebcamWithPreview:
            pins.push_back(VideoOut(u"Capture", &PIN_CATEGORY_CAPTURE,
                                    MakeVideoInfoType(MEDIASUBTYPE_YUY2, 640, 480, 16, k30Fps), k30Fps));
            pins.push_back(VideoOut(u"Preview", &PIN_CATEGORY_PREVIEW,
                                    MakeVideoInfoType(MEDIASUBTYPE_RGB24, 640, 480, 24, k30Fps), k30Fps));
            break;
        case DeviceKind::Microphone: {
            AmMediaType pcm = MakePcmAudioType(2, 44100, 16);
            // Two channels of 16 bits make 4 bytes a frame, so 100 ms at 44100 Hz is 176400 / 10 =
            // 17640 bytes. The interval type is 64 bits wide, which keeps the product from
            // overflowing before the division.
            const auto bytes = static_cast<LONG>(44100 * 4 * kAudioBuffer / UNITS);
            pins.push_back(PinSpec{u"Capture", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, std::move(pcm),
                                   kAudioBuffer, bytes, Fill::Zero});
            break;
        }
        case DeviceKind::TvCapture:
            // The input does not feed the output: the capture pin streams its grey frames whether
            // or not anything is connected here.
            pins.push_back(In(u"Analog Video In", AnalogVideo()));
            pins.push_back(VideoOut(u"Capture", &PIN_CATEGORY_CAPTURE,
                                    MakeVideoInfoType(MEDIASUBTYPE_UYVY, 720, 576, 16, k25Fps), k25Fps));
            break;
        case DeviceKind::TvTuner:
            pins.push_back(PassiveOut(u"Analog Video", AnalogVideo()));
            pins.push_back(PassiveOut(u"Analog Audio", AnalogAudio()));
            break;
        case DeviceKind::TvAudio:
            pins.push_back(In(u"TVAudio In", AnalogAudio()));
            pins.push_back(PassiveOut(u"TVAudio Out", AnalogAudio()));
            break;
        case DeviceKind::Crossbar:
            // The number in each name is the pin's place in this list, inputs first. A pin added
            // in the middle would put the names out of step with the positions.
            pins.push_back(In(u"0: Video Tuner In", AnalogVideo()));
            pins.push_back(In(u"1: Video Composite In", AnalogVideo()));
            pins.push_back(In(u"2: Audio Tuner In", AnalogAudio()));
            pins.push_back(PassiveOut(u"3: Video Decoder Out", AnalogVideo()));
            pins.push_back(PassiveOut(u"4: Audio Decoder Out", AnalogAudio()));
            break;
        case DeviceKind::DvCamcorder:
            pins.push_back(VideoOut(u"DV Vid Out", &PIN_CATEGORY_PREVIEW, DvVideo(), k25Fps, Fill::Zero));
            pins.push_back(
                VideoOut(u"DV A/V Out", &PIN_CATEGORY_CAPTURE, DvInterleaved(), k25Fps, Fill::Zero));
            break;
        case DeviceKind::TapeDevice:
            // Written out in full because the stream type has no sample size for VideoOut to read.
            pins.push_back(PinSpec{u"MPEG2TS Out", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                   StreamType(MEDIASUBTYPE_MPEG2_TRANSPORT), kTransportBuffer,
                                   kTransportBufferBytes, Fill::TransportNull});
            break;
        case DeviceKind::MpegCapture:
            pins.push_back(VideoOut(u"656", &PIN_CATEGORY_CAPTURE,
                                    MakeVideoInfoType(MEDIASUBTYPE_UYVY, 720, 576, 16, k25Fps), k25Fps));
            break;
        case DeviceKind::MpegEncoder: {
            // Only major type and subtype are set, since TakingInputPin compares nothing else. The
            // 656 output of the MPEG capture device therefore fits with its 720x576 frames, and so
            // would any other picture size.
            AmMediaType uyvy;
            uyvy.majortype = MEDIATYPE_Video;
            uyvy.subtype = MEDIASUBTYPE_UYVY;
            pins.push_back(In(u"656 In", std::move(uyvy)));
            pins.push_back(PassiveOut(u"MPEG-2 Program Out", StreamType(MEDIASUBTYPE_MPEG2_PROGRAM)));
            break;
        }
        case DeviceKind::AudioRenderer:
        // Neither kind reaches this function through CreateMinimalDeviceFilter, which handles both
        // before it asks for pins. The empty list keeps the switch complete without a default.
        case DeviceKind::Screen:
            break;
    }
    return pins;
}

// Fills a whole buffer of null transport packets (PID 0x1FFF, payload only).
void FillTransportNull(BYTE* data, LONG bytes) {
    // Stops before a packet that would not fit whole, so the write never passes the end; a tail
    // shorter than 188 bytes would keep its old content.
    for (LONG at = 0; at + kTransportPacket <= bytes; at += kTransportPacket) {
        BYTE* packet = data + at;
        // The sync byte that starts every packet. The 13-bit PID follows in the low five bits of
        // the next byte and the whole of the one after.
        packet[0] = 0x47;
        packet[1] = 0x1F;
        packet[2] = 0xFF;
        packet[3] = 0x10;
        std::memset(packet + 4, 0xFF, kTransportPacket - 4);
    }
}

// A live output pin sending its one type.
// Thread contract: as SourcePin.
class StreamPin final : public SourcePin {
public:
    // The base class is built first, so the name and category are read from the spec before it is
    // moved into the member.
    StreamPin(SourceFilter& filter, PinSpec spec)
        : SourcePin(filter, spec.name, spec.category), spec_(std::move(spec)) {}

    // The pin makes one kind of data and cannot convert, so a peer's variation of the type, such
    // as another picture size, is refused.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(spec_.type, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, spec_.type);
    }

protected:
    // Raises the incoming request to the pin's minimum and never lowers it, so larger wishes
    // already in it are kept. At least four buffers let some wait downstream while the next is
    // filled.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 4);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, spec_.bufferBytes);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = alloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may succeed and still grant less than was asked. The connection fails here
        // rather than have FillBuffer refuse every sample while streaming.
        return actual.cbBuffer < spec_.bufferBytes ? E_FAIL : S_OK;
    }

    REFERENCE_TIME FrameInterval() override { return spec_.interval; }

    HRESULT FillBuffer(IMediaSample* sample) override {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        const LONG bytes = spec_.bufferBytes;
        // Checked before any write, because the fills below trust the byte count and not the
        // sample.
        if (sample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;
        switch (spec_.fill) {
            case Fill::Zero:
                std::memset(data, 0, static_cast<std::size_t>(bytes));
                break;
            case Fill::Grey:
                // The same byte gives mid grey in each format used with it: in YUY2 and UYVY it
                // sets medium brightness with neutral colour, in RGB24 three equal channels.
                std::memset(data, 0x80, static_cast<std::size_t>(bytes));
                break;
            case Fill::TransportNull:
                FillTransportNull(data, bytes);
                break;
        }
        // The buffer may be larger than requested, so the length in use has to be told apart from
        // its capacity.
        sample->SetActualDataLength(bytes);
        // No sample depends on an earlier one, so a receiver can start at any of them.
        sample->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    // Constant from construction on, so the streaming thread and the application's threads can
    // read it without a lock.
    const PinSpec spec_;
};

// An output pin that connects but sends nothing: an analog line, or the
// encoder's output until it encodes.
// Thread contract: as BaseOutputPin.
class PassiveOutputPin final : public BaseOutputPin {
public:
    PassiveOutputPin(BaseFilter& filter, PinSpec spec)
        : BaseOutputPin(filter, spec.name), spec_(std::move(spec)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(spec_.type, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, spec_.type);
    }

protected:
    // Connecting still needs an allocator with usable properties, even though no sample will be
    // sent. Any size the allocator grants will do, so the result is not compared with the request
    // as StreamPin does.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, spec_.bufferBytes);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }

private:
    const PinSpec spec_;
};

// An input pin that takes its major type (and subtype, when it names one)
// and keeps nothing of what arrives.
// Thread contract: as BaseInputPin.
class TakingInputPin final : public BaseInputPin {
public:
    TakingInputPin(BaseFilter& filter, PinSpec spec)
        : BaseInputPin(filter, spec.name), spec_(std::move(spec)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // The format block is not looked at, so every format of an accepted major type and subtype
        // passes.
        if (mt.majortype != spec_.type.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
        // GUID_NULL in the spec stands for any subtype.
        if (spec_.type.subtype != GUID_NULL && mt.subtype != spec_.type.subtype)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

private:
    const PinSpec spec_;
};

// The filter of a device with pins: a live source when it has streaming pins.
// Thread contract: as SourceFilter.
class DeviceFilter final : public SourceFilter {
public:
    // Sorts each spec into a pin class: inputs first by direction, then outputs by whether they
    // have an interval. The specs are moved out, so the vector is used up when the constructor
    // ends.
    DeviceFilter(const CLSID& clsid, std::vector<PinSpec> pins) : SourceFilter(clsid) {
        for (PinSpec& spec : pins) {
            if (spec.direction == PINDIR_INPUT) {
                AddPin<TakingInputPin>(*this, std::move(spec));
            } else if (spec.interval > 0) {
                // Stays set once any pin streams; the TV capture device is live although its first
                // pin is an input.
                streaming_ = true;
                AddPin<StreamPin>(*this, std::move(spec));
            } else {
                AddPin<PassiveOutputPin>(*this, std::move(spec));
            }
        }
    }

    // A device with only passive or input pins, such as the crossbar or tuner, is not reported as
    // a source, and IsLive answers in step with this.
    ULONG GetMiscFlags() override { return streaming_ ? AM_FILTER_MISC_FLAGS_IS_SOURCE : 0; }

protected:
    bool IsLive() const override { return streaming_; }

private:
    bool streaming_ = false;
};

// The audio renderer: takes PCM (integer or float) and keeps to the clock.
// There is no sound output behind it yet: what it renders goes nowhere.
// Thread contract: as RendererFilter.
class AudioRendererFilter final : public RendererFilter {
public:
    AudioRendererFilter() : RendererFilter(CLSID_VirtualAudioRenderer, true, u"Audio Input pin (rendered)") {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (mt.subtype != MEDIASUBTYPE_PCM && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Makes sure a full WAVEFORMATEX is present before the type is accepted. Its rate,
        // channels and bit depth are not restricted.
        if (mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        // Offers 16-bit stereo at 44100 Hz as a suggestion only; CheckMediaType takes far more
        // than this one type.
        return OfferOneMediaType(position, mt, MakePcmAudioType(2, 44100, 16));
    }

    HRESULT DoRenderSample(IMediaSample* /*pSample*/) override { return S_OK; }
};

}  // namespace

HRESULT CreateMinimalDeviceFilter(const Device& device, ComPtr<IBaseFilter>& filter) {
    // Cleared first, so the caller holds no filter after any failure.
    filter = nullptr;
    try {
        switch (device.kind) {
            case DeviceKind::Screen:
                return VFW_E_NOT_FOUND;
            case DeviceKind::AudioRenderer:
                filter = MakeCom<AudioRendererFilter>();
                return S_OK;
            default:
                // The default covers every kind whose shape is just its pins, so a new kind needs
                // only its entry in PinsOf and a class from FilterClassOf.
                filter = MakeCom<DeviceFilter>(FilterClassOf(device.kind), PinsOf(device.kind));
                return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        // Exceptions stop here and become result codes, because callers of this function check an
        // HRESULT.
        return E_UNEXPECTED;
    }
}

}  // namespace win::devices
