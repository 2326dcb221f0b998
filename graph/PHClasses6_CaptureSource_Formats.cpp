// The capture source's formats: TMWVideoCaptureFormat, gathering the video
// formats, audio formats and frame rates of a device, applying a format, and
// the free routines of the unit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::AM_MEDIA_TYPE;
using win::AmMediaType;
using win::ComPtr;
using win::FAILED;
using win::GUID;
using win::HRESULT;
using win::Integer;
using win::WideString;

namespace {

// The RGB24 sizes probed on a device, in probing order.
struct ProbeSize {
    // Both are in pixels and positive, so a probed picture is a bottom-up bitmap.
    win::LONG width, height;
};
// Accepted sizes are appended to the format list in this order. Each width is a multiple of four,
// which the image size worked out in GatherVideoFormats relies on.
constexpr ProbeSize kProbeSizes[] = {{160, 120}, {176, 144}, {240, 176}, {240, 180}, {320, 240},
                                     {352, 240}, {352, 288}, {640, 288}, {640, 480}, {704, 576},
                                     {720, 240}, {720, 288}, {720, 480}, {720, 576}, {768, 576}};

// A media type handed out by a COM call, freed on scope exit.
class OwnedMediaType {
public:
    OwnedMediaType() = default;
    // p_ is still null here when no call filled the holder.
    ~OwnedMediaType() { win::DeleteMediaType(p_); }
    // Two holders of one pointer would each free it, so copying is ruled out.
    OwnedMediaType(const OwnedMediaType&) = delete;
    OwnedMediaType& operator=(const OwnedMediaType&) = delete;
    // Frees what the holder had before lending its slot to a COM call, so a holder can be filled
    // again without a leak. Clearing p_ keeps the destructor from freeing the old type twice when
    // the call fails without writing the slot.
    AM_MEDIA_TYPE** put() {
        win::DeleteMediaType(p_);
        p_ = nullptr;
        return &p_;
    }
    AM_MEDIA_TYPE* get() const { return p_; }

private:
    AM_MEDIA_TYPE* p_ = nullptr;
};

// Calls Visit with each media type the pin offers, until it answers false.
template <class Visit>
void ForEachOfferedType(win::IPin* Pin, Visit&& Visit_) {
    if (Pin == nullptr) return;
    ComPtr<win::IEnumMediaTypes> types;
    if (FAILED(Pin->EnumMediaTypes(types.put())) || !types) return;
    for (;;) {
        // Declared inside the loop so that each type is freed at the end of its round. A visitor
        // must copy whatever it wants to keep, since the reference it gets dies with mt.
        OwnedMediaType mt;
        win::ULONG fetched = 0;
        // Next answers S_FALSE at the end of the list. An error ends the walk in the same silent
        // way, so a visitor may have seen just part of the types.
        if (types->Next(1, mt.put(), &fetched) != win::S_OK || mt.get() == nullptr) return;
        if (!Visit_(*mt.get())) return;
    }
}

// Calls Visit with each pin of the filter of that direction, until it answers false.
template <class Visit>
void ForEachPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, Visit&& Visit_) {
    if (Filter == nullptr) return;
    ComPtr<win::IEnumPins> pins;
    if (FAILED(Filter->EnumPins(pins.put())) || !pins) return;
    ComPtr<win::IPin> pin;
    // IEnumPins allows a null count here because a single pin is asked for at a time.
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        win::PIN_DIRECTION direction;
        // A pin that cannot tell its direction is passed over, and the walk goes on with the next
        // one.
        if (FAILED(pin->QueryDirection(&direction)) || direction != Direction) continue;
        // The visitor borrows the pointer for the length of the call; to keep the pin it must take
        // its own reference.
        if (!Visit_(pin.get())) return;
    }
}

// The name of a pin, or an empty string for a null pin or a failed query, so callers can search or
// compare the result without a check.
WideString PinName(win::IPin* Pin) {
    win::PIN_INFO info;
    if (Pin == nullptr || FAILED(Pin->QueryPinInfo(&info))) return WideString();
    // QueryPinInfo hands out a reference on the owning filter. Without this Release each name
    // lookup would keep the filter alive.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

// Looks at the subtype alone, so an MPEG-2 picture is recognised whether its major type is video
// or stream.
bool IsMpegSubtype(const GUID& SubType) {
    static const GUID kMpeg[] = {win::MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE,
                                 win::MEDIASUBTYPE_MPEG2_PROGRAM,
                                 win::MEDIASUBTYPE_MPEG2_TRANSPORT,
                                 win::MEDIASUBTYPE_MPEG2_VIDEO,
                                 win::MEDIASUBTYPE_MPEG2DATA,
                                 win::MEDIASUBTYPE_MPEG1Payload,
                                 win::MEDIASUBTYPE_MPEG1Packet,
                                 win::MEDIASUBTYPE_MPEG1System,
                                 win::MEDIASUBTYPE_MPEG1Video};
    return std::find(std::begin(kMpeg), std::end(kMpeg), SubType) != std::end(kMpeg);
}

// The picture size of a block whose bitmap header sits at Offset.
void SizeFromHeader(const std::vector<win::BYTE>& Block, std::size_t Offset, Integer& Width,
                    Integer& Height) {
    // The header is copied out rather than pointed at, since the bytes carry no promise of
    // alignment. The caller must already know that the block reaches past Offset plus the header;
    // Assign makes sure of it through BlockSize.
    win::BITMAPINFOHEADER header;
    std::memcpy(&header, Block.data() + Offset, sizeof(header));
    Width = header.biWidth;
    // The sign is kept: a top-down bitmap of 480 lines gives -480 here, whereas GetPinVideoInfo
    // reports the magnitude.
    Height = header.biHeight;
}

// The wave format of an audio type, or nil.
const win::WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt) {
    // A non-null result promises that the fixed WAVEFORMATEX part can be read, but nothing about
    // extra bytes after it. The pointer leads into the block of mt and is good only as long as
    // that block is.
    if (mt.formattype != win::FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(win::WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const win::WAVEFORMATEX*>(mt.pbFormat);
}

// The capabilities of a stream configuration whose caps record has the
// expected size, as owned media types; empty otherwise.
std::vector<AmMediaType> StreamCaps(win::IAMStreamConfig* Config, int ExpectedSize) {
    std::vector<AmMediaType> types;
    if (Config == nullptr) return types;
    int count = 0;
    int size = 0;
    // The size tells a video configuration from an audio one, as the two caps records differ. It
    // also fixes the length of the buffer that GetStreamCaps writes into.
    if (FAILED(Config->GetNumberOfCapabilities(&count, &size)) || size != ExpectedSize || count <= 0)
        return types;
    // One buffer serves all rounds. GetStreamCaps needs somewhere to write the record, but its
    // contents are not used here.
    std::vector<win::BYTE> caps(static_cast<std::size_t>(size));
    for (int i = 0; i < count; ++i) {
        OwnedMediaType mt;
        // A capability that cannot be read is left out, so a position in the result may be lower
        // than the device's own index.
        if (Config->GetStreamCaps(i, mt.put(), caps.data()) != win::S_OK || mt.get() == nullptr) continue;
        types.emplace_back(*mt.get());
    }
    return types;
}

}  // namespace

// ---- TMWVideoCaptureFormat ----------------------------------------------------------

TMWVideoCaptureFormat::TMWVideoCaptureFormat(const AM_MEDIA_TYPE* MediaType) {
    // The answer of Assign is dropped, so construction succeeds even for a null or refused type.
    // Such a format has an empty Block, and BuildMediaType turns it down later.
    Assign(MediaType);
}

// The least length a format block must have for its type. For FORMAT_VideoInfo that is two
// rectangles (32), two DWORDs (8), a 64-bit time (8) and the bitmap header (40), 88 in all. Zero
// marks a type whose block is not kept.
win::ULONG TMWVideoCaptureFormat::BlockSize(const GUID& FormatType) {
    if (FormatType == win::FORMAT_VideoInfo) return 88;
    if (FormatType == win::FORMAT_VideoInfo2) return 112;
    if (FormatType == win::FORMAT_DvInfo) return 32;
    if (FormatType == win::FORMAT_MPEGVideo) return 104;
    if (FormatType == win::FORMAT_MPEG2Video) return 136;
    return 0;
}

win::Boolean TMWVideoCaptureFormat::Assign(const AM_MEDIA_TYPE* MediaType) {
    // Everything is reset first, so nothing of an earlier type survives a refusal. After a short
    // block the name and the type fields are the new ones, while Block is empty and the size is 0
    // x 0.
    Name.clear();
    MajorType = SubType = FormatType = win::GUID_NULL;
    FixedSizeSamples = TemporalCompression = false;
    SampleSize = 0;
    Width = Height = 0;
    Block.clear();
    // Coming after the reset, this makes Assign(nullptr) a way to clear the format.
    if (MediaType == nullptr) return false;
    try {
        Name = GetMediaTypeDescription(MediaType);
        MajorType = MediaType->majortype;
        SubType = MediaType->subtype;
        FixedSizeSamples = MediaType->bFixedSizeSamples != 0;
        TemporalCompression = MediaType->bTemporalCompression != 0;
        SampleSize = MediaType->lSampleSize;
        FormatType = MediaType->formattype;
        const win::ULONG need = BlockSize(FormatType);
        // A type with no known block counts as assigned: it has a name to show, but its empty
        // Block means it cannot be applied.
        if (need == 0) return true;
        // The block is taken whole only after its length is checked: a short
        // one is refused rather than read past its end.
        if (MediaType->pbFormat == nullptr || MediaType->cbFormat < need) return false;
        // The full cbFormat is taken, not just the minimum, because a block may carry more after
        // the fixed part, such as an MPEG sequence header.
        Block.assign(MediaType->pbFormat, MediaType->pbFormat + MediaType->cbFormat);
        // An MPEG1VIDEOINFO begins with a VIDEOINFOHEADER and an MPEG2VIDEOINFO with a
        // VIDEOINFOHEADER2, so each pair shares one offset. A DV block has no bitmap header and
        // its size stays 0 x 0.
        if (FormatType == win::FORMAT_VideoInfo || FormatType == win::FORMAT_MPEGVideo)
            SizeFromHeader(Block, offsetof(win::VIDEOINFOHEADER, bmiHeader), Width, Height);
        else if (FormatType == win::FORMAT_VideoInfo2 || FormatType == win::FORMAT_MPEG2Video)
            SizeFromHeader(Block, offsetof(win::VIDEOINFOHEADER2, bmiHeader), Width, Height);
        return true;
    } catch (...) {
        // An empty Block keeps a half-assigned format from being applied.
        Block.clear();
        Width = Height = 0;
        return false;
    }
}

win::Boolean TMWVideoCaptureFormat::BuildMediaType(AmMediaType& MediaType) const {
    // Without a block there is nothing a device could be set to.
    if (Block.empty()) return false;
    // The type is built aside and moved out at the very end, so the caller's MediaType is
    // untouched when this fails.
    AmMediaType mt;
    mt.majortype = MajorType;
    mt.subtype = SubType;
    mt.bFixedSizeSamples = FixedSizeSamples ? win::TRUE : win::FALSE;
    mt.bTemporalCompression = TemporalCompression ? win::TRUE : win::FALSE;
    mt.lSampleSize = SampleSize;
    mt.formattype = FormatType;
    if (!mt.SetFormat(Block.data(), static_cast<win::ULONG>(Block.size()))) return false;
    MediaType = std::move(mt);
    return true;
}

namespace {
// A typed view into Block, or nullptr unless the format type matches and the block is long enough
// for T. Both tests count, since a long block of another type would be misread. The view does not
// own anything and must not be used after the next Assign.
template <class T>
const T* SlotOf(const TMWVideoCaptureFormat& Format, const GUID& Type) {
    if (Format.FormatType != Type || Format.Block.size() < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(Format.Block.data());
}
}  // namespace

const win::VIDEOINFOHEADER* TMWVideoCaptureFormat::VideoInfo() const {
    return SlotOf<win::VIDEOINFOHEADER>(*this, win::FORMAT_VideoInfo);
}
win::VIDEOINFOHEADER* TMWVideoCaptureFormat::VideoInfo() {
    // Casting const away is sound because this overload is reached only on a non-const object.
    // Writes through the pointer land in Block and so reach BuildMediaType, but Width and Height
    // do not follow them.
    return const_cast<win::VIDEOINFOHEADER*>(std::as_const(*this).VideoInfo());
}
const win::VIDEOINFOHEADER2* TMWVideoCaptureFormat::VideoInfo2() const {
    return SlotOf<win::VIDEOINFOHEADER2>(*this, win::FORMAT_VideoInfo2);
}
const win::DVINFO* TMWVideoCaptureFormat::DvInfo() const {
    return SlotOf<win::DVINFO>(*this, win::FORMAT_DvInfo);
}
const win::MPEG1VIDEOINFO* TMWVideoCaptureFormat::MPEGVideoInfo() const {
    return SlotOf<win::MPEG1VIDEOINFO>(*this, win::FORMAT_MPEGVideo);
}
const win::MPEG2VIDEOINFO* TMWVideoCaptureFormat::MPEG2VideoInfo() const {
    return SlotOf<win::MPEG2VIDEOINFO>(*this, win::FORMAT_MPEG2Video);
}

// ---- Gathering -----------------------------------------------------------------

void TDSVideoCaptureSource::GatherVideoFormats() {
    try {
        // Formats and FormatNames run in parallel: index i in one belongs to index i in the other.
        // Whatever adds or deletes here must do it to both.
        Formats.Clear();
        FormatNames.Clear();
        win::IBaseFilter* filter = CaptureFilter->Filter.get();
        ComPtr<win::IPin> pin;
        // The interleaved type, audio and picture in one stream as DV devices offer it, is tried
        // only when no video pin is found. With neither, both lists stay empty and no error is
        // raised.
        if (!GetFreePinWithMediaType(filter, win::PINDIR_OUTPUT, win::MEDIATYPE_Video, pin) &&
            !GetFreePinWithMediaType(filter, win::PINDIR_OUTPUT, win::MEDIATYPE_Interleaved, pin))
            return;
        ComPtr<win::IAMStreamConfig> config = pin.As<win::IAMStreamConfig>();
        if (!config) return;

        // The name is added before release() gives the pointer away to Formats, so both lists gain
        // one entry at the same index.
        auto append = [this](const AM_MEDIA_TYPE& mt) {
            auto format = std::make_unique<TMWVideoCaptureFormat>(&mt);
            FormatNames.Add(format->Name);
            Formats.Add(format.release());
        };
        const std::vector<AmMediaType> caps = StreamCaps(config.get(), sizeof(win::VIDEO_STREAM_CONFIG_CAPS));
        for (const AmMediaType& mt : caps)
            append(mt);

        // Probing needs a first capability as its model, and is not done on DV and HDV devices.
        if (!caps.empty() && DeviceType != TMWDeviceType::DT_DV &&
            DeviceType != TMWDeviceType::DT_MPEG2_HDV) {
            // RGB24 probes on the first capability: an RGB24 VideoInfo block of
            // the size, keeping the template's rectangles, rate and time.
            const AmMediaType& model = caps.front();
            win::VIDEOINFOHEADER base;
            // The format type is compared as well, because a FORMAT_VideoInfo2 block is longer
            // than a VIDEOINFOHEADER yet lays out its fields differently.
            if (const auto* vih = model.FormatAs<win::VIDEOINFOHEADER>();
                vih != nullptr && model.formattype == win::FORMAT_VideoInfo)
                base = *vih;
            for (const ProbeSize& size : kProbeSizes) {
                AmMediaType probe(model);
                probe.majortype = win::MEDIATYPE_Video;
                probe.subtype = win::MEDIASUBTYPE_RGB24;
                probe.formattype = win::FORMAT_VideoInfo;
                // Each probe starts from base again, so nothing of one size carries over into the
                // next.
                win::VIDEOINFOHEADER vih = base;
                vih.bmiHeader = win::BITMAPINFOHEADER();
                vih.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
                vih.bmiHeader.biWidth = size.width;
                vih.bmiHeader.biHeight = size.height;
                vih.bmiHeader.biPlanes = 1;
                vih.bmiHeader.biBitCount = 24;
                vih.bmiHeader.biCompression = win::BI_RGB;
                // Three bytes a pixel with no row padding, which holds because each probed width
                // is a multiple of four. For 160 x 120 this gives 57600 bytes.
                vih.bmiHeader.biSizeImage = static_cast<win::DWORD>(size.width * size.height * 3);
                if (!probe.SetFormat(&vih, sizeof(vih))) continue;
                probe.bFixedSizeSamples = win::TRUE;
                probe.bTemporalCompression = win::FALSE;
                probe.lSampleSize = vih.bmiHeader.biSizeImage;
                // The probe really sets the device: an accepted size is listed, and the pin stays
                // at the last accepted one until another SetFormat follows.
                if (config->SetFormat(&probe) == win::S_OK) append(probe);
            }
        }

        // Later formats of a name already listed go.
        for (Integer i = FormatNames.GetCount() - 1; i > 0; --i) {
            const WideString name = FormatNames.Get(i);
            for (Integer j = 0; j < i; ++j) {
                if (FormatNames.Get(j) == name) {
                    FormatNames.Delete(i);
                    Formats.Delete(i);
                    break;
                }
            }
        }
    } catch (...) {
        // Entries gathered before the failure remain in the lists.
        OnErrorS(u"Unable to get video formats. Unknown reason.");
    }
}

void TDSVideoCaptureSource::GatherAudioFormats() {
    try {
        // Cleared before the pin is looked at, so a source without an audio pin ends with an empty
        // list, not an old one.
        AudioFormats.Clear();
        if (!AudioPin) return;
        ComPtr<win::IAMStreamConfig> config = AudioPin.As<win::IAMStreamConfig>();
        // Only the descriptions are kept. AudioInput_SetFormat finds the type again by making the
        // same description from the pin's capabilities, so both places must describe a type alike.
        // A pin without IAMStreamConfig gives a null config, for which StreamCaps answers empty.
        for (const AmMediaType& mt : StreamCaps(config.get(), sizeof(win::AUDIO_STREAM_CONFIG_CAPS)))
            AudioFormats.Add(GetMediaTypeDescription(&mt));
    } catch (...) {
        // The list keeps what was gathered.
    }
}

void TDSVideoCaptureSource::GatherFrameRates() {
    try {
        FrameRates.Clear();
        if (!VideoPin) return;
        ComPtr<win::IAMStreamConfig> config = VideoPin.As<win::IAMStreamConfig>();
        if (!config) return;
        int count = 0;
        int size = 0;
        // GetStreamCaps writes its record straight into caps below, so a record of another size
        // must be turned away first.
        if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || count <= 0 ||
            size != static_cast<int>(sizeof(win::VIDEO_STREAM_CONFIG_CAPS)))
            return;
        win::VIDEO_STREAM_CONFIG_CAPS caps;
        OwnedMediaType mt;
        // The first capability alone is read, so the rates listed are those of that one format.
        if (config->GetStreamCaps(0, mt.put(), reinterpret_cast<win::BYTE*>(&caps)) != win::S_OK) return;
        // A zero interval would divide by zero and a negative one would give a negative rate.
        if (caps.MinFrameInterval <= 0 || caps.MaxFrameInterval <= 0) return;
        // Intervals are in units of 100 ns, so dividing by 10000 gives milliseconds. 400000 is 40
        // ms, hence 25 frames a second; 333333 is 33.3333 ms, which rounds to 30.
        const auto rate = [](win::LONGLONG interval) {
            return std::nearbyint(1000.0 / (static_cast<double>(interval) / 10000.0));
        };
        // The shortest interval gives the highest rate, so minimum and maximum change places.
        const double high = rate(caps.MinFrameInterval);
        const double low = rate(caps.MaxFrameInterval);
        const auto text = [](double value) {
            return win::AnsiToWide(std::to_string(static_cast<int64_t>(value)));
        };
        // When the range crosses from below 30 to 30 or more, 29.97 is slotted in between the
        // whole rates. A range of 15 to 30 lists 15 up to 29, then 29.97, then 30. A range
        // starting at 30 lists whole numbers only.
        if (low < 30 && 30 <= high) {
            for (double r = low; r <= 29; ++r)
                FrameRates.Add(text(r));
            FrameRates.Add(u"29.97");
            for (double r = 30; r <= high; ++r)
                FrameRates.Add(text(r));
        } else if (low <= high) {
            for (double r = low; r <= high; ++r)
                FrameRates.Add(text(r));
        }
    } catch (...) {
        // The list keeps what was gathered.
    }
}

win::Boolean TDSVideoCaptureSource::ApplyVideoFormat(const WideString& FormatName, win::Boolean UseBest,
                                                     win::Double FrameRate) {
    try {
        // A blank name means that no format is asked for: the device is left alone and the call
        // succeeds, even with UseBest set.
        if (filter_wrapper::TrimBlanks(FormatName).empty()) return true;
        if (!VideoPin) return false;
        ComPtr<win::IAMStreamConfig> config = VideoPin.As<win::IAMStreamConfig>();
        // Copies go into the call, so the members change only once the device has taken the
        // format.
        Integer width = VideoWidth;
        Integer height = VideoHeight;
        Integer error = 0;
        if (config &&
            SetVideoFormat(config.get(), Formats, FormatName, UseBest, FrameRate, width, height, error)) {
            VideoWidth = width;
            VideoHeight = height;
            return true;
        }
        OnErrorS(u"Warning. Unable to set video format.");
        return false;
    } catch (...) {
        OnErrorS(u"Warning. Unable to set video format.");
        return false;
    }
}

// ---- Free routines ---------------------------------------------------------------

TMWDeviceType DetectVideoCaptureDeviceType(win::IBaseFilter* Filter, const WideString& FriendlyName) {
    return win::GuardedOr(TMWDeviceType::DT_Unknown, [&]() -> TMWDeviceType {
        // The friendly name decides before any pin is opened. The two markers cannot be mistaken
        // for each other, as "(DV/MPEG/Tape Device)" does not contain "(DV)".
        if (FriendlyName.find(u"(DV/MPEG/Tape Device)") != WideString::npos)
            return TMWDeviceType::DT_MPEG2_HDV;
        if (FriendlyName.find(u"(DV)") != WideString::npos) return TMWDeviceType::DT_DV;
        bool mpeg = false;
        bool standard = false;
        ForEachPin(Filter, win::PINDIR_OUTPUT, [&](win::IPin* pin) {
            // The pin's name alone is enough to set the flag; the types it offers are still looked
            // at, since they may set the other one.
            if (PinName(pin).find(u"656") != WideString::npos) mpeg = true;
            ForEachOfferedType(pin, [&](const AM_MEDIA_TYPE& mt) {
                // The subtype is tested first, so MPEG-2 video under the major type video counts
                // as MPEG and not as standard.
                if (IsMpegSubtype(mt.subtype))
                    mpeg = true;
                else if (mt.majortype == win::MEDIATYPE_Video)
                    standard = true;
                // The walk does not stop early, because the answer needs both flags and they may
                // come from different pins.
                return true;
            });
            return true;
        });
        // The case of both flags must come first, or a device with a raw pin and a transport
        // stream pin would pass for a standard one.
        if (mpeg && standard) return TMWDeviceType::DT_STD_AND_MPEG2;
        if (standard) return TMWDeviceType::DT_Standard;
        if (mpeg) return TMWDeviceType::DT_MPEG2_ONLY;
        return TMWDeviceType::DT_Unknown;
    });
}

win::Boolean ApplyVideoFormat(win::IAMStreamConfig* Config, const TMWVideoCaptureFormat& Format,
                              win::Double FrameRate) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (Config == nullptr) return false;
        AmMediaType mt;
        // The rate is written into this fresh type, so the stored Format keeps its own frame time
        // and can be applied again at another rate.
        if (!Format.BuildMediaType(mt)) return false;
        // No rate (or a rate that is no rate at all) is one frame a second.
        const double rate = std::isfinite(FrameRate) && FrameRate > 0 ? FrameRate : 1.0;
        // Only a FORMAT_VideoInfo block takes the rate. For the other types FrameRate has no
        // effect and the type goes to the device as stored.
        if (mt.formattype == win::FORMAT_VideoInfo) {
            // The time of one frame in units of 100 ns: 25 frames a second give 400000, and 29.97
            // give 333667.
            const double perFrame = std::nearbyint(10000000.0 / rate);
            // Converting a double beyond the 64-bit range is undefined, so a tiny rate is refused:
            // 1e-12 would give 1e19, above the limit of about 9.2e18. An infinite result is
            // refused by the same test.
            if (!(perFrame < static_cast<double>(std::numeric_limits<win::REFERENCE_TIME>::max())))
                return false;
            win::VIDEOINFOHEADER* vih = mt.FormatAs<win::VIDEOINFOHEADER>();
            if (vih == nullptr) return false;
            vih->AvgTimePerFrame = static_cast<win::REFERENCE_TIME>(perFrame);
        }
        return Config->SetFormat(&mt) == win::S_OK;
    });
}

win::Boolean SetVideoFormat(win::IAMStreamConfig* Config, const win::TObjectList& Formats,
                            const WideString& Name, win::Boolean UseBest, win::Double FrameRate,
                            Integer& Width, Integer& Height, Integer& ErrorNumber) {
    try {
        if (UseBest) {
            // With UseBest the Name is not looked at.
            const TMWVideoCaptureFormat* choice = nullptr;
            Integer w = 0;
            Integer h = 0;
            for (Integer i = 0; i < Formats.Count(); ++i) {
                const auto* format = dynamic_cast<const TMWVideoCaptureFormat*>(Formats.Items(i));
                if (format == nullptr) continue;
                // A format replaces the choice only when it is smaller in neither direction, and a
                // later one wins a tie. After 640 x 480, a 720 x 240 is passed over and a 720 x
                // 576 is taken. The outcome therefore depends on the order of the list.
                if (format->Width >= w && format->Height >= h) {
                    choice = format;
                    w = format->Width;
                    h = format->Height;
                }
            }
            // The largest format gets a single try; no smaller one is attempted when the device
            // refuses it.
            if (choice == nullptr || !ApplyVideoFormat(Config, *choice, FrameRate)) {
                ErrorNumber = kErrorBadVideoFormat;
                return false;
            }
            Width = choice->Width;
            Height = choice->Height;
            return true;
        }
        for (Integer i = 0; i < Formats.Count(); ++i) {
            const auto* format = dynamic_cast<const TMWVideoCaptureFormat*>(Formats.Items(i));
            if (format == nullptr || format->Name != Name) continue;
            // GatherVideoFormats leaves each name once, so searching on is pointless. A refusal
            // reports the same error number as an unknown name.
            if (!ApplyVideoFormat(Config, *format, FrameRate)) break;
            // The caller's size is written only after the device has accepted the format.
            Width = format->Width;
            Height = format->Height;
            return true;
        }
        ErrorNumber = kErrorBadVideoFormatName;
        return false;
    } catch (...) {
        ErrorNumber = UseBest ? kErrorBadVideoFormat : kErrorBadVideoFormatName;
        return false;
    }
}

win::Boolean AudioInput_SetFormat(win::IBaseFilter* Filter, win::IPin* Pin,
                                  const WideString& FormatDescription, win::Boolean UseBest,
                                  const WideString& InputLine, ComPtr<win::IAMAudioInputMixer>& Mixer,
                                  Integer& ErrorNumber) {
    bool done = false;
    try {
        ComPtr<win::IAMStreamConfig> config;
        // With a null pin config stays empty, StreamCaps answers with no capabilities, and the
        // call ends in the bad-format error below.
        if (Pin != nullptr) Pin->QueryInterface(win::IID_IAMStreamConfig, config.put_void());
        std::vector<AmMediaType> caps = StreamCaps(config.get(), sizeof(win::AUDIO_STREAM_CONFIG_CAPS));
        const AmMediaType* set = nullptr;
        if (UseBest) {
            // Most bits first, then most channels; the device's order among equals.
            std::vector<const AmMediaType*> order;
            // Types without a readable wave block are kept out here, which lets the comparison
            // below use both pointers unchecked.
            for (const AmMediaType& mt : caps)
                if (WaveFormatOf(mt) != nullptr) order.push_back(&mt);
            // The bits outrank the channels: 16-bit mono comes before 8-bit stereo. The sample
            // rate plays no part.
            std::stable_sort(order.begin(), order.end(), [](const AmMediaType* a, const AmMediaType* b) {
                const win::WAVEFORMATEX* wa = WaveFormatOf(*a);
                const win::WAVEFORMATEX* wb = WaveFormatOf(*b);
                if (wa->wBitsPerSample != wb->wBitsPerSample) return wa->wBitsPerSample > wb->wBitsPerSample;
                return wa->nChannels > wb->nChannels;
            });
            // A refused format gives way to the next best. config cannot be null in this loop,
            // since an empty config yields no capabilities.
            for (const AmMediaType* mt : order) {
                AmMediaType copy(*mt);
                if (config->SetFormat(&copy) == win::S_OK) {
                    // Points into caps, which must stay unchanged until the buffer size has been
                    // worked out.
                    set = mt;
                    break;
                }
            }
            if (set == nullptr) ErrorNumber = kErrorBadAudioFormat;
        } else {
            for (const AmMediaType& mt : caps) {
                if (GetMediaTypeDescription(&mt) != FormatDescription) continue;
                AmMediaType copy(mt);
                if (config->SetFormat(&copy) == win::S_OK) set = &mt;
                // Only the first capability of that description is tried, and a refusal ends the
                // search too.
                break;
            }
            if (set == nullptr) ErrorNumber = kErrorBadAudioFormat2;
        }
        if (set != nullptr) {
            // The format itself is what counts as success; whether the pin follows the buffer
            // suggestion below is not checked.
            done = true;
            if (const win::WAVEFORMATEX* wfx = WaveFormatOf(*set)) {
                ComPtr<win::IAMBufferNegotiation> negotiation;
                if (!FAILED(Pin->QueryInterface(win::IID_IAMBufferNegotiation, negotiation.put_void())) &&
                    negotiation) {
                    // Compressed formats may state zero bits a sample; they are reckoned as 16 so
                    // that the size does not come out as zero.
                    const double bits = wfx->wBitsPerSample == 0 ? 16.0 : wfx->wBitsPerSample;
                    // Room for 50 ms of sound, which keeps the delay of each buffer short. At
                    // 44100 Hz, 16 bits and two channels this is 44100 * 2 * 2 * 0.05 = 8820
                    // bytes.
                    const double bytes = std::nearbyint(static_cast<double>(wfx->nSamplesPerSec) *
                                                        std::nearbyint(bits / 8.0) * wfx->nChannels * 0.05);
                    win::ALLOCATOR_PROPERTIES props;
                    // In a suggestion -1 states no preference, so only the buffer size is asked
                    // for.
                    props.cBuffers = -1;
                    // The product can exceed a 32-bit LONG, so it is capped before the conversion.
                    props.cbBuffer = static_cast<win::LONG>(std::min(bytes, 2147483647.0));
                    props.cbAlign = -1;
                    props.cbPrefix = -1;
                    negotiation->SuggestAllocatorProperties(&props);
                }
            }
        }
    } catch (...) {
        ErrorNumber = UseBest ? kErrorBadAudioFormat : kErrorBadAudioFormat2;
        done = false;
    }
    try {
        // The input line is handled apart from the format: it is chosen even when the format was
        // refused, and a failure here does not change the answer. A blank line leaves the inputs
        // alone.
        const WideString line = filter_wrapper::TrimBlanks(InputLine);
        if (!line.empty()) {
            ForEachPin(Filter, win::PINDIR_INPUT, [&](win::IPin* pin) {
                if (filter_wrapper::TrimBlanks(PinName(pin)) != line) return true;
                ComPtr<win::IAMAudioInputMixer> mixer;
                if (!FAILED(pin->QueryInterface(win::IID_IAMAudioInputMixer, mixer.put_void())) && mixer) {
                    mixer->put_Enable(win::TRUE);
                    // Mixer is set only when the named pin offers the interface; otherwise the
                    // caller's pointer stays as it was.
                    Mixer = mixer;
                }
                // The first pin of that name ends the search, with a mixer or without one.
                return false;
            });
        }
    } catch (...) {
        // The format stays set; the line is left as it was.
    }
    return done;
}

win::Boolean GetPinVideoInfo(win::IPin* Pin, Integer& Width, Integer& Height) {
    bool found = false;
    try {
        ForEachOfferedType(Pin, [&](const AM_MEDIA_TYPE& mt) {
            // Other format types and short blocks are passed over, so the size comes from the
            // first usable VideoInfo type. If there is none, Width and Height are not written.
            if (mt.formattype != win::FORMAT_VideoInfo || mt.pbFormat == nullptr ||
                mt.cbFormat < sizeof(win::VIDEOINFOHEADER))
                return true;
            win::VIDEOINFOHEADER vih;
            std::memcpy(&vih, mt.pbFormat, sizeof(vih));
            // Widened to 64 bits because the lowest 32-bit value has no positive counterpart. A
            // height of -480 becomes 480, and -2147483648 is capped at 2147483647.
            const int64_t height = vih.bmiHeader.biHeight;
            Width = vih.bmiHeader.biWidth;
            Height = static_cast<Integer>(
                std::min<int64_t>(height < 0 ? -height : height, std::numeric_limits<Integer>::max()));
            found = true;
            return false;
        });
    } catch (...) {
        return false;
    }
    return found;
}

}  // namespace pixhaul
