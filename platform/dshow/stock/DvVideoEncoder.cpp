/*
 * Turns uncompressed video of any supported size, format and frame rate into DV frames at the
 * fixed PAL or NTSC rate. Time is cut into numbered DV periods counted from the first input
 * frame's start, and Receive decides by each period's middle which input picture it shows. A
 * picture that is needed is scaled with libswscale and encoded once into held_, from where
 * DeliverHeld sends it for as many periods as it covers. The system is chosen through IDVEnc while
 * stopped, and StartStreaming copies it for the run and opens the codec and scaler before samples
 * are taken.
 */
#include "platform/dshow/stock/DvVideoEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Mux.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/DvFormat.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace win {

namespace {

// AV_PIX_FMT_NONE marks a format the encoder cannot take; InputOf turns that into a refused type.
AVPixelFormat PixelFormatOf(VideoFormat format) {
    switch (format) {
        case VideoFormat::RGB24:
            return AV_PIX_FMT_BGR24;  // the platform's RGB24 is B, G, R in memory
        case VideoFormat::RGB32:
            return AV_PIX_FMT_BGR0;
        case VideoFormat::YUY2:
            return AV_PIX_FMT_YUYV422;
        case VideoFormat::UYVY:
            return AV_PIX_FMT_UYVY422;
        case VideoFormat::I420:
        // Both layouts map to the same pixel format because EncodeInto puts the U and V planes in
        // order itself.
        case VideoFormat::YV12:
            return AV_PIX_FMT_YUV420P;
        case VideoFormat::NV12:
            return AV_PIX_FMT_NV12;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// The common gate for input types: CheckInputType uses it to accept a connection and
// StartStreaming to get the layout, so both agree on what is supported.
std::optional<VideoFrameFormat> InputOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return std::nullopt;
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    if (!f || PixelFormatOf(f->format) == AV_PIX_FMT_NONE || f->width <= 0 || f->height <= 0) return std::nullopt;
    return f;
}

// Thread contract: as TransformBase; IDVEnc from any thread (the system is
// atomic and changes only while the filter is stopped, under the filter
// lock). The codec, the scaler, the held frame and the run's times belong
// to the streaming lock (StartStreaming runs before any sample).
class DvVideoEncoder final : public TransformBase, public IDVEnc {
public:
    DvVideoEncoder() : TransformBase(CLSID_DVVideoEnc) {}

    WIN_FORWARD_IUNKNOWN(TransformBase)

    // ---- IDVEnc --------------------------------------------------------------
    HRESULT get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                  DVINFO* sDVInfo) override {
        if (VideoFormat == nullptr || DVFormat == nullptr || Resolution == nullptr) return E_POINTER;
        if (fDVInfo != 0 && sDVInfo == nullptr) return E_POINTER;
        const bool ntsc = ntsc_.load();
        *VideoFormat = ntsc ? DVENCODERVIDEOFORMAT_NTSC : DVENCODERVIDEOFORMAT_PAL;
        *DVFormat = DVENCODERFORMAT_DVSD;
        *Resolution = DVENCODERRESOLUTION_720x480;
        if (fDVInfo != 0) *sDVInfo = DvInfoOfFrame(GreyDvFrame(ntsc).data(), static_cast<std::size_t>(DvFrameBytes(ntsc)));
        return S_OK;
    }
    // The arguments are checked before the state, and choosing the system already set succeeds
    // even when the output is connected. The last two arguments are ignored.
    HRESULT put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE, DVINFO*) override {
        if (VideoFormat != DVENCODERVIDEOFORMAT_NTSC && VideoFormat != DVENCODERVIDEOFORMAT_PAL)
            return E_INVALIDARG;
        if (DVFormat != DVENCODERFORMAT_DVSD || Resolution != DVENCODERRESOLUTION_720x480) return E_INVALIDARG;
        const bool ntsc = VideoFormat == DVENCODERVIDEOFORMAT_NTSC;
        std::lock_guard lock(FilterLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        if (ntsc == ntsc_.load()) return S_OK;
        // The output's type has the system's size.
        if (OutputPin().IsConnected()) return VFW_E_ALREADY_CONNECTED;
        ntsc_.store(ntsc);
        return S_OK;
    }

    // ---- Types -----------------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return InputOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The size must match the chosen system exactly, sign of the height included.
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_dvsd || mt.formattype != FORMAT_VideoInfo)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, mt.pbFormat, sizeof vih);
        const bool ntsc = ntsc_.load();
        return vih.bmiHeader.biWidth == kDvWidth && vih.bmiHeader.biHeight == DvHeight(ntsc)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetOutputType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt = MakeDvVideoType(ntsc_.load());
        return S_OK;
    }
    HRESULT DecideOutputBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        const LONG bytes = DvFrameBytes(ntsc_.load());
        return SetPoolAtLeast(alloc, *props, 4, bytes);
    }

    // ---- Streaming ---------------------------------------------------------------
    HRESULT StartStreaming() override {
        FreeScaler();
        codec_.Close();
        if (!OutputPin().IsConnected()) return S_OK;
        const AmMediaType& mt = InputPin().CurrentMediaType();
        const std::optional<VideoFrameFormat> in = InputOf(mt);
        if (!in) return VFW_E_NOT_CONNECTED;
        in_ = *in;
        // The run works from its own copy, so the streaming code reads one steady value for period
        // times and frame sizes.
        ntscRun_ = ntsc_.load();
        if (HRESULT hr = codec_.Open(ntscRun_); FAILED(hr)) return hr;
        scaler_ = sws_getContext(in_.width, in_.height, PixelFormatOf(in_.format), kDvWidth, DvHeight(ntscRun_),
                                 codec_.PixelFormat(), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) {
            codec_.Close();
            return E_FAIL;
        }
        try {
            held_.assign(static_cast<std::size_t>(DvFrameBytes(ntscRun_)), 0);
        } catch (const std::bad_alloc&) {
            // Closes both the codec and the scaler, so that Receive finds no scaler and refuses
            // samples.
            StopStreaming();
            return E_OUTOFMEMORY;
        }
        const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        // The length assumed for an input frame without a usable stop time: the rate in its type,
        // or one DV period when the type states none.
        inputFrame_ = vih != nullptr && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : DvFrameStart(ntscRun_, 1);
        // A new run starts its own count of periods; base_ is taken again from its first sample.
        haveHeld_ = false;
        base_.reset();
        nextSlot_ = 0;
        lastStop_ = 0;
        return S_OK;
    }
    void StopStreaming() override {
        FreeScaler();
        codec_.Close();
    }

    // Example for PAL, with periods of 40 ms and middles at 20, 60, 100 and so on. Input at 50
    // frames a second: the frame 0-20 ms holds no middle and is dropped, 20-40 ms holds 20 and
    // fills period 0. Input with frames of 80 ms: the frame 0-80 ms holds 20 and 60, so it is
    // encoded once and sent twice.
    HRESULT Receive(IMediaSample* sample) override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckReceive(sample);
        if (hr != S_OK) return hr;
        if (!OutputPin().IsConnected()) return S_OK;
        if (scaler_ == nullptr) return VFW_E_WRONG_STATE;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (FAILED(timed)) start = lastStop_;  // untimed: right after the last frame
        // Also covers a sample that has a start but no stop (VFW_S_NO_STOP_TIME), and one whose
        // stop is not after its start.
        if (timed != S_OK || stop <= start) stop = start + inputFrame_;
        lastStop_ = stop;
        // Taken from the first sample that gets this far, even if its picture is then dropped.
        if (!base_) base_ = start;

        // A DV period shows the frame that is on at its middle, which keeps
        // the choice steady against times rounded or jittering by a little.
        // Over a gap the last picture stays.
        while (haveHeld_ && SlotMiddle(nextSlot_) < start) {
            if (hr = DeliverHeld(); hr != S_OK) return hr;
        }
        // No DV period has its middle within this frame: it is dropped.
        if (SlotMiddle(nextSlot_) >= stop) return S_OK;
        const LONG length = std::clamp<LONG>(sample->GetActualDataLength(), 0, sample->GetSize());
        if (length < in_.frameBytes) return S_OK;  // not a whole frame
        // Encoding comes after the drop test, so pictures that no period shows cost no scaling or
        // encoding.
        if (!EncodeInto(data)) return E_FAIL;
        haveHeld_ = true;
        // Runs at least once, since the test above has shown that the next middle lies before
        // stop. DeliverHeld advances nextSlot_, which ends the loop.
        while (SlotMiddle(nextSlot_) < stop) {
            if (hr = DeliverHeld(); hr != S_OK) return hr;
        }
        return S_OK;
    }

protected:
    // Inside a destructor the call reaches this class's own StopStreaming, which releases the
    // scaler and closes the codec.
    ~DvVideoEncoder() override { StopStreaming(); }

    void* FindInterface(REFIID riid) override {
        if (riid == IID_IDVEnc) return static_cast<IDVEnc*>(this);
        return TransformBase::FindInterface(riid);
    }

private:
    // Needs base_ to be set, which Receive does before its first use. Each start is worked out
    // from the period's number instead of adding up lengths: with a base of 5 s, PAL period 3
    // starts at 5.12 s.
    REFERENCE_TIME SlotStart(int64_t n) const { return *base_ + DvFrameStart(ntscRun_, n); }
    REFERENCE_TIME SlotMiddle(int64_t n) const { return (SlotStart(n) + SlotStart(n + 1)) / 2; }

    // Describes the sample's memory to libswscale as planes and strides, scales and converts it
    // into the codec's picture, and encodes that into held_. Nothing is sent here.
    bool EncodeInto(const BYTE* data) {
        const uint8_t* planes[4] = {};
        int strides[4] = {};
        const int h = in_.height;
        // Bytes of the Y plane, or of the whole picture for packed formats.
        const auto luma = static_cast<std::ptrdiff_t>(in_.stride) * h;
        switch (in_.format) {
            case VideoFormat::I420:
            case VideoFormat::YV12: {
                const uint8_t* first = data + luma;
                // For 720x576 with a stride of 720 the first chroma plane starts at byte 414720
                // and the second at 518400. I420 stores U first and YV12 stores V first, while
                // libswscale wants U in planes[1].
                const uint8_t* second = first + static_cast<std::ptrdiff_t>(in_.stride / 2) * (h / 2);
                const bool yv12 = in_.format == VideoFormat::YV12;
                planes[0] = data;
                planes[1] = yv12 ? second : first;
                planes[2] = yv12 ? first : second;
                strides[0] = in_.stride;
                strides[1] = strides[2] = in_.stride / 2;
                break;
            }
            case VideoFormat::NV12:
                planes[0] = data;
                planes[1] = data + luma;
                strides[0] = strides[1] = in_.stride;
                break;
            default:
                // Bottom-up RGB: the first row of the picture is the last in memory.
                planes[0] = in_.bottomUp ? data + luma - in_.stride : data;
                strides[0] = in_.bottomUp ? -in_.stride : in_.stride;
                break;
        }
        AVFrame* picture = codec_.Picture();
        // The codec may still hold a reference to the picture's buffers; this gives it fresh ones
        // in that case, so the scaler does not write over data in use.
        if (av_frame_make_writable(picture) < 0) return false;
        if (sws_scale(scaler_, planes, strides, 0, h, picture->data, picture->linesize) <= 0) return false;
        return codec_.Encode(nextSlot_, held_.data(), held_.size());
    }

    // Sends held_ for period nextSlot_ and moves on to the next. The same bytes may go out several
    // times, each time with the times of another period.
    HRESULT DeliverHeld() {
        IMediaSample* out = nullptr;
        HRESULT hr = OutputPin().GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        if (to == nullptr || out->GetSize() < static_cast<LONG>(held_.size())) {
            out->Release();
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(to, held_.data(), held_.size());
        out->SetActualDataLength(static_cast<LONG>(held_.size()));
        REFERENCE_TIME start = SlotStart(nextSlot_);
        REFERENCE_TIME stop = SlotStart(nextSlot_ + 1);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        // The first frame of a run does not continue anything sent before it.
        out->SetDiscontinuity(nextSlot_ == 0 ? TRUE : FALSE);
        // Counted before delivery, so the period is used up whatever Deliver returns. A result
        // other than S_OK makes Receive stop and return it.
        ++nextSlot_;
        hr = OutputPin().Deliver(out);
        out->Release();
        return hr;
    }

    // sws_freeContext accepts null. The pointer is cleared because Receive takes a null scaler as
    // "not streaming".
    void FreeScaler() {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
    }

    // The chosen system, used for type negotiation; a run uses ntscRun_ instead.
    std::atomic<bool> ntsc_{false};

    // The streaming lock's (see the class comment).
    bool ntscRun_ = false;
    VideoFrameFormat in_;
    REFERENCE_TIME inputFrame_ = kDvPalFrame;
    DvCodec codec_;
    SwsContext* scaler_ = nullptr;
    std::vector<BYTE> held_;  // the last frame encoded
    bool haveHeld_ = false;
    std::optional<REFERENCE_TIME> base_;  // the first input frame's start
    int64_t nextSlot_ = 0;                // the next DV period to fill
    // Where an input sample without times is placed: directly after the previous one, or at zero
    // if it is the first.
    REFERENCE_TIME lastStop_ = 0;
};

}  // namespace

void RegisterDvVideoEncoder() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_DVVideoEnc;
        entry.factory = ComClassFactory<DvVideoEncoder>();
        entry.friendlyName = u"DV Video Encoder";
        entry.categories = {CLSID_VideoCompressorCategory};
        entry.merit = MERIT_DO_NOT_USE;
        // GUID_NULL leaves the subtype open in the registry entry; CheckInputType decides which
        // formats are really taken.
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Video, GUID_NULL}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
