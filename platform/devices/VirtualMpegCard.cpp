/*
 * Supplies the filters behind the MPEG capture and MPEG encoder device kinds, through factories
 * that InstallMpegDeviceFilters registers. Two live pins make their own data from the test
 * pattern: PatternPin converts it to UYVY, and ProgramPin lets an EncodedStream fill its buffers
 * with MPEG-2 program stream. MpegEncoderFilter instead transforms what another filter sends it:
 * its input pin passes each sample to Encode, which converts, encodes and delivers on the caller's
 * thread. The encoder must have been opened by the input pin's Active before the first sample
 * arrives. Stream notices take the same path through the input pin to the output pin.
 */
#include "platform/devices/VirtualMpegCard.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"

namespace win::devices {

namespace {

// In units of 100 ns: 400000 is 40 ms a frame, so 25 frames a second.
constexpr REFERENCE_TIME k25Fps = 400000;
constexpr int kWidth = 720;
constexpr int kHeight = 576;
// UYVY takes two bytes a pixel: 720 * 576 * 2 = 829440.
constexpr LONG kUyvyBytes = kWidth * kHeight * 2;
constexpr LONG kProgramBufferBytes = 256 * 1024;

AmMediaType UyvyType() {
    return MakeVideoInfoType(MEDIASUBTYPE_UYVY, kWidth, kHeight, 16, k25Fps);
}

// The type has no format block, so it says nothing about picture size. The encoder's output type
// therefore stays the same whatever size its input was connected with.
AmMediaType ProgramStreamType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    mt.formattype = FORMAT_None;
    return mt;
}

PictureEncoder::Settings ProgramSettings(int width, int height) {
    PictureEncoder::Settings s;
    s.codec = "mpeg2video";
    s.container = "vob";
    s.width = width;
    s.height = height;
    s.bitRate = 6000000;
    s.quantiser = 4;
    return s;
}

// Frame n of a live pin, from its sample's start time.
int64_t FrameOf(IMediaSample* sample) {
    // Rounds down to the frame the start time falls in: 1200000 gives frame 3, 1199999 gives frame
    // 2. A sample with no time, or a negative start, gives frame 0. Taking the number from the
    // time rather than from a counter lets the pattern skip ahead when samples are missed.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    return SUCCEEDED(sample->GetTime(&start, &end)) && start >= 0 ? start / k25Fps : 0;
}

// The capture filter's "656": the test pattern in UYVY.
// Thread contract: as SourcePin; FillBuffer's picture is the streaming
// thread's own.
class PatternPin final : public SourcePin {
public:
    explicit PatternPin(SourceFilter& filter)
        : SourcePin(filter, u"656", &PIN_CATEGORY_CAPTURE), type_(UyvyType()), picture_(kWidth, kHeight) {}

    // The whole type must match, size and frame rate included. FillBuffer relies on this, as it
    // writes a fixed 720x576 picture.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(type_, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        return RequestBuffers(alloc, props, 4, kUyvyBytes);
    }
    REFERENCE_TIME FrameInterval() override { return k25Fps; }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // Draws into the I420 scratch picture first, then converts into the sample. The size check
        // has to come before the conversion, which writes all 829440 bytes without knowing the
        // buffer's length. Rows are packed, with a stride of 1440 bytes for UYVY and 360 for each
        // chroma plane.
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        if (sample->GetSize() < kUyvyBytes) return VFW_E_BUFFER_OVERFLOW;
        DrawTestPattern(picture_, FrameOf(sample));
        libyuv::I420ToUYVY(picture_.y.data(), kWidth, picture_.u.data(), kWidth / 2, picture_.v.data(),
                           kWidth / 2, data, kWidth * 2, kWidth, kHeight);
        sample->SetActualDataLength(kUyvyBytes);
        // Uncompressed pictures depend on no other, so a receiver can start at any of them.
        sample->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    const AmMediaType type_;
    Picture picture_;
};

// The encoder card's "MPEG-2 Program Out": the program stream of its own
// test pattern.
// Thread contract: as SourcePin; the stream is opened in Active and closed in
// Inactive, while no streaming thread runs.
class ProgramPin final : public SourcePin {
public:
    explicit ProgramPin(SourceFilter& filter)
        : SourcePin(filter, u"MPEG-2 Program Out", &PIN_CATEGORY_CAPTURE),
          type_(ProgramStreamType()),
          stream_(ProgramSettings(kWidth, kHeight)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(type_, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }
    // The stream is opened before the base class goes active, so it is ready for the first
    // FillBuffer. If the base class fails, the stream is closed again and the pin is left as it
    // was found.
    HRESULT Active() override {
        if (HRESULT hr = stream_.Open(); FAILED(hr)) return hr;
        HRESULT hr = SourcePin::Active();
        if (FAILED(hr)) stream_.Close();
        return hr;
    }
    // The reverse order of Active: the base class stops first, so that no FillBuffer is using the
    // stream when it closes. The stream is closed even if the base class reports a failure, and
    // that result is still returned.
    HRESULT Inactive() override {
        HRESULT hr = SourcePin::Inactive();
        stream_.Close();
        return hr;
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        return RequestBuffers(alloc, props, 4, kProgramBufferBytes);
    }
    REFERENCE_TIME FrameInterval() override { return k25Fps; }
    HRESULT FillBuffer(IMediaSample* sample) override { return stream_.Fill(sample, FrameOf(sample)); }

private:
    const AmMediaType type_;
    EncodedStream stream_;
};

// A live capture filter with one output pin of type OutputPin.
// Thread contract: as SourceFilter.
template <typename OutputPin>
class LiveSource final : public SourceFilter {
public:
    explicit LiveSource(const CLSID& clsid) : SourceFilter(clsid) { AddPin<OutputPin>(*this); }

protected:
    bool IsLive() const override { return true; }
};

// Declared ahead because the input pin keeps a reference to it. The pin's methods that call the
// filter are defined after the class, where it is complete.
class MpegEncoderFilter;

// "656 In": uncompressed UYVY pictures.
// Thread contract: as BaseInputPin; Receive and the stream's notices come
// from the upstream streaming thread.
class EncoderInputPin final : public BaseInputPin {
public:
    explicit EncoderInputPin(MpegEncoderFilter& filter);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    // Only the 720x576 type is offered, but CheckMediaType accepts other sizes when the upstream
    // pin proposes them.
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, UyvyType());
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Active() override;

private:
    MpegEncoderFilter& encoder_;
};

// "MPEG-2 Program Out".
// Thread contract: as BaseOutputPin.
class EncoderOutputPin final : public BaseOutputPin {
public:
    explicit EncoderOutputPin(BaseFilter& filter) : BaseOutputPin(filter, u"MPEG-2 Program Out") {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(ProgramStreamType(), mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, ProgramStreamType());
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // This size doesn't limit an encoded picture: Encode spreads a longer one over several
        // buffers.
        return RequestBuffers(alloc, props, 4, kProgramBufferBytes);
    }
};

// The hardware encoder: encodes each picture on the upstream thread and
// delivers the program stream bytes it gives.
// Thread contract: as BaseFilter; Encode and the stream notices run on the
// upstream streaming thread holding streamMutex_, which also guards the
// encoder (opened by the input's Active, when no picture arrives).
class MpegEncoderFilter final : public BaseFilter, public FilterPropertyPages {
public:
    MpegEncoderFilter() : BaseFilter(CLSID_VirtualMpegEncoder), FilterPropertyPages(kPages) {
        input_ = AddPin<EncoderInputPin>(*this);
        output_ = AddPin<EncoderOutputPin>(*this);
    }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT Open() {
        AmMediaType mt;
        // An unconnected input is not an error, as there is nothing to encode; the filter may
        // still go active.
        if (FAILED(input_->ConnectionMediaType(&mt))) return S_OK;
        const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        if (vih == nullptr) return VFW_E_INVALIDMEDIATYPE;
        const int width = vih->bmiHeader.biWidth;
        const int height = std::abs(vih->bmiHeader.biHeight);
        std::lock_guard lock(streamMutex_);
        // The old encoder goes first, so that after a failure below stream_ is null and Encode
        // answers VFW_E_WRONG_STATE instead of using an encoder made for another picture size.
        stream_.reset();
        try {
            picture_ = Picture(width, height);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = S_OK;
        stream_ = PictureEncoder::Create(ProgramSettings(width, height), hr);
        return stream_ ? S_OK : hr;
    }

    HRESULT Encode(IMediaSample* in) {
        // Held through delivery as well as encoding, so an end of stream can't overtake the bytes
        // of the picture before it.
        std::lock_guard lock(streamMutex_);
        if (!stream_) return VFW_E_WRONG_STATE;
        BYTE* data = nullptr;
        if (FAILED(in->GetPointer(&data)) || data == nullptr) return E_POINTER;
        // Computed in 64 bits and compared with the sample's actual length, not its capacity. A
        // short sample is refused before the conversion reads beyond its data.
        const int64_t bytes = int64_t{picture_.width} * picture_.height * 2;
        if (in->GetActualDataLength() < bytes) return VFW_E_BUFFER_UNDERFLOW;
        libyuv::UYVYToI420(data, picture_.width * 2, picture_.y.data(), picture_.width, picture_.u.data(),
                           picture_.width / 2, picture_.v.data(), picture_.width / 2, picture_.width,
                           picture_.height);
        if (HRESULT hr = stream_->Encode(picture_); FAILED(hr)) return hr;
        // The picture is still encoded when nobody is connected, but its bytes are dropped here so
        // that they don't pile up in the encoder's output.
        if (!output_->IsConnected()) {
            stream_->Output().clear();
            return S_OK;
        }
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        const bool timed = SUCCEEDED(in->GetTime(&start, &end));
        std::vector<uint8_t>& out = stream_->Output();
        std::size_t sent = 0;
        HRESULT hr = S_OK;
        // Cuts the output into pieces that fit the buffers. With 262144-byte buffers, 600000 bytes
        // go out as 262144, 262144 and 75712. If the encoder gave no bytes for this picture, the
        // loop is skipped and the result is S_OK.
        while (sent < out.size()) {
            ComPtr<IMediaSample> sample;
            hr = output_->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
            if (FAILED(hr)) break;
            BYTE* to = nullptr;
            sample->GetPointer(&to);
            const std::size_t n =
                std::min(out.size() - sent, static_cast<std::size_t>(std::max<LONG>(sample->GetSize(), 0)));
            std::memcpy(to, out.data() + sent, n);
            sample->SetActualDataLength(static_cast<LONG>(n));
            // Only the first piece carries the picture's times and the sync point; the later ones
            // merely continue its bytes.
            if (sent == 0 && timed) sample->SetTime(&start, &end);
            sample->SetSyncPoint(sent == 0 ? TRUE : FALSE);
            sent += n;
            hr = output_->Deliver(sample.get());
            // Compares with S_OK rather than using FAILED, because S_FALSE is a success code by
            // which the receiver asks for no more data. The result goes back upstream through
            // Receive.
            if (hr != S_OK) break;
        }
        // Reached after a break too, so the unsent rest of a picture never ends up in front of the
        // next one.
        out.clear();
        return hr;
    }

    HRESULT EndOfStream() {
        std::lock_guard lock(streamMutex_);
        return output_->DeliverEndOfStream();
    }
    // Takes no lock, unlike its neighbours. Encode may hold streamMutex_ while blocked in a
    // downstream call or waiting for a buffer, and the flush is what releases it; waiting for the
    // mutex here could deadlock.
    HRESULT BeginFlush() { return output_->DeliverBeginFlush(); }
    HRESULT EndFlush() {
        // Waits for an Encode interrupted by the flush to leave before downstream is told that the
        // flush is over.
        std::lock_guard lock(streamMutex_);
        return output_->DeliverEndFlush();
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The property page interfaces are tried first; whatever they don't answer goes to the
        // base filter.
        if (void* pages = FindPropertyPages(riid)) return pages;
        return BaseFilter::FindInterface(riid);
    }

private:
    static constexpr CLSID kPages[] = {CLSID_VirtualMpegEncoderPage};

    EncoderInputPin* input_ = nullptr;    // owned by the pin list
    EncoderOutputPin* output_ = nullptr;  // owned by the pin list
    std::mutex streamMutex_;
    Picture picture_;                         // guarded by streamMutex_
    std::unique_ptr<PictureEncoder> stream_;  // guarded by streamMutex_
};

EncoderInputPin::EncoderInputPin(MpegEncoderFilter& filter)
    : BaseInputPin(filter, u"656 In"), encoder_(filter) {}

HRESULT EncoderInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    // The length check must precede the copy of the header below.
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_UYVY ||
        mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    // The signed lower bound also refuses negative heights, so 720x-576 fails. Even sizes matter
    // to Encode, whose chroma planes are half as wide and half as high as the picture: 720x575 is
    // refused.
    const int32_t width = vih.bmiHeader.biWidth;
    const int32_t height = vih.bmiHeader.biHeight;
    // MPEG-2 takes even sizes up to 1920x1152; UYVY is top-down.
    if (width < 32 || height < 32 || width > 1920 || height > 1152 || (width % 2) != 0 || (height % 2) != 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT EncoderInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    // Any result other than S_OK, S_FALSE included, keeps the sample from the encoder.
    if (hr != S_OK) return hr;
    return encoder_.Encode(sample);
}

HRESULT EncoderInputPin::EndOfStream() {
    HRESULT hr = BaseInputPin::EndOfStream();
    if (FAILED(hr)) return hr;
    return encoder_.EndOfStream();
}

HRESULT EncoderInputPin::BeginFlush() {
    HRESULT hr = BaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return encoder_.BeginFlush();
}

HRESULT EncoderInputPin::EndFlush() {
    // Downstream leaves the flush before this pin does. The pin's own flush is ended even if
    // downstream failed, and the downstream failure is the one reported.
    HRESULT hr = encoder_.EndFlush();
    HRESULT own = BaseInputPin::EndFlush();
    return FAILED(hr) ? hr : own;
}

HRESULT EncoderInputPin::Active() {
    HRESULT hr = BaseInputPin::Active();
    if (FAILED(hr)) return hr;
    // Opened on each activation, so the encoder fits the size of the current connection and keeps
    // nothing from an earlier run.
    return encoder_.Open();
}

}  // namespace

Device MakeMpegEncoderCard(WideString friendlyName, WideString devicePath) {
    Device device = MakeDevice(DeviceKind::MpegEncoder, std::move(friendlyName), std::move(devicePath));
    // The video input category is more than a listing: the encoder factory below looks for it to
    // tell a card from a plain encoder.
    device.categories = {CLSID_VideoInputDeviceCategory, AM_KSCATEGORY_CAPTURE};
    return device;
}

void InstallMpegDeviceFilters() {
    SetDeviceFilterFactory(DeviceKind::MpegCapture,
                           [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
                               filter = MakeCom<LiveSource<PatternPin>>(FilterClassOf(device.kind));
                               return S_OK;
                           });
    SetDeviceFilterFactory(
        DeviceKind::MpegEncoder, [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
            // Both devices share one kind, so the categories decide. A card gets a live source
            // with its own pattern and no input pin; any other encoder gets the filter that needs
            // pictures from upstream.
            const bool card = std::find(device.categories.begin(), device.categories.end(),
                                        CLSID_VideoInputDeviceCategory) != device.categories.end();
            if (card)
                filter = MakeCom<LiveSource<ProgramPin>>(FilterClassOf(device.kind));
            else
                filter = MakeCom<MpegEncoderFilter>();
            return S_OK;
        });
}

}  // namespace win::devices
