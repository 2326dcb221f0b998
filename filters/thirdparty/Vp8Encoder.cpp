/*
 * Turns uncompressed video frames into VP8 packets inside a filter graph, with a new codec for
 * each run. The connected input type fixes the output type and the buffer size; StartStreaming
 * builds the codec from a snapshot of the settings. Receive then works out a sample's times, gets
 * it as a planar picture (wrapped in place or converted by libyuv), encodes it and delivers the
 * packets libvpx has ready. The settings have a lock of their own and change only while the filter
 * is stopped, so they hold still during a run. CloseCodec ends a run, whichever way it is reached.
 */
#include "filters/thirdparty/Vp8Encoder.h"

#include <libyuv.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/codecs/Compressor.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace filters {

namespace {

using namespace win;
using pixhaul::IVP8Encoder;

// InputOf searches this list. A format added here also needs a case in Vp8Encoder::Picture, whose
// default gives no picture and so makes Receive fail.
constexpr VideoFormat kInputs[] = {VideoFormat::I420, VideoFormat::YV12, VideoFormat::NV12, VideoFormat::YUY2,
                                   VideoFormat::UYVY, VideoFormat::RGB24, VideoFormat::RGB32};
constexpr int kMaxThreads = 64;
// Without a frame time in the type nor times on the samples.
constexpr REFERENCE_TIME kFallbackFrameTime = UNITS / 30;

// The one test of an input type, shared by the type check, the output type, the buffer size and
// StartStreaming. On an unconnected pin it finds no video type, which those callers report as
// VFW_E_NOT_CONNECTED.
std::optional<VideoFrameFormat> InputOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video) return std::nullopt;
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    if (!f || std::find(std::begin(kInputs), std::end(kInputs), f->format) == std::end(kInputs)) return std::nullopt;
    // I420 keeps one chroma sample for each 2x2 block of pixels, so an odd width or height would
    // leave part of a block without its chroma.
    if (f->width % 2 != 0 || f->height % 2 != 0) return std::nullopt;
    return f;
}

// 0 when the format block is missing, too short or names no frame time. GetOutputType passes that
// 0 on, while StartStreaming puts kFallbackFrameTime in its place.
REFERENCE_TIME FrameTimeOf(const AM_MEDIA_TYPE& mt) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    return vih != nullptr && mt.cbFormat >= sizeof(VIDEOINFOHEADER) ? vih->AvgTimePerFrame : 0;
}

// The settings of IVP8Encoder; -1: libvpx's default.
struct Settings {
    // Microseconds per frame, as libvpx counts them. 0 is a value of its own (no limit, best
    // quality), so only a negative number means unset.
    int deadline = -1;
    int threads = -1;
    // In kilobits per second, the unit of rc_target_bitrate.
    int bitrate = -1;
    // 0 is VBR and 1 is CBR; StartStreaming maps them to libvpx's constants.
    int endUsage = -1;
};

// Thread contract: as TransformBase. IVP8Encoder from any thread: the
// settings are guarded by the settings lock and the setters refuse while
// the filter is not stopped. The codec, the picture and the run's times
// belong to the streaming lock (StartStreaming runs under the filter lock
// before any sample).
class Vp8Encoder final : public TransformBase, public IVP8Encoder {
public:
    Vp8Encoder() : TransformBase(pixhaul::CLSID_VP8Encoder) {}
    ~Vp8Encoder() override { CloseCodec(); }

    WIN_FORWARD_IUNKNOWN(TransformBase)

    // ---- IVP8Encoder ------------------------------------------------------------
    HRESULT SetDeadline(int v) override { return v < -1 ? E_INVALIDARG : Set(v, &Settings::deadline); }
    HRESULT GetDeadline(int* v) override { return Get(v, &Settings::deadline); }
    HRESULT SetThreadCount(int v) override {
        return v == 0 || v < -1 || v > kMaxThreads ? E_INVALIDARG : Set(v, &Settings::threads);
    }
    HRESULT GetThreadCount(int* v) override { return Get(v, &Settings::threads); }
    // 0 is refused because StartStreaming applies only values above 0: it would read back as 0 and
    // yet act as the default.
    HRESULT SetTargetBitrate(int v) override { return v == 0 || v < -1 ? E_INVALIDARG : Set(v, &Settings::bitrate); }
    HRESULT GetTargetBitrate(int* v) override { return Get(v, &Settings::bitrate); }
    HRESULT SetEndUsage(int v) override { return v < -1 || v > 1 ? E_INVALIDARG : Set(v, &Settings::endUsage); }
    HRESULT GetEndUsage(int* v) override { return Get(v, &Settings::endUsage); }

    // ---- Types -------------------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return InputOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Accepts exactly the type GetOutputType builds from the input, so the output cannot be agreed
    // before the input is connected.
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        AmMediaType ours;
        if (GetOutputType(0, ours) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return IsEqualMediaType(ours, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetOutputType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        // This is a success code, so a caller must compare with S_OK to know that it got a type.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const AmMediaType& in = InputPin().CurrentMediaType();
        const std::optional<VideoFrameFormat> f = InputOf(in);
        if (!f) return VFW_E_NOT_CONNECTED;
        mt = MakeVideoInfoType(pixhaul::MEDIASUBTYPE_VP80, f->width, f->height, 24, FrameTimeOf(in));
        // Packets differ in length, hence no fixed sample size, and frames between key frames
        // depend on earlier ones, hence temporal compression.
        mt.bFixedSizeSamples = FALSE;
        mt.bTemporalCompression = TRUE;
        mt.lSampleSize = 0;
        return S_OK;
    }
    HRESULT DecideOutputBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        const std::optional<VideoFrameFormat> f = InputOf(InputPin().CurrentMediaType());
        if (!f) return VFW_E_NOT_CONNECTED;
        // A key frame of noise at a high bitrate stays below the raw picture.
        const int64_t bytes = static_cast<int64_t>(f->width) * f->height * 3 / 2 + 65536;
        // The size was computed in 64 bits and must fit the LONG passed below. 640x480 gives
        // 460800 + 65536 = 526336 bytes.
        if (bytes > 0x7FFFFFFF) return E_OUTOFMEMORY;
        return SetPoolAtLeast(alloc, *props, 4, static_cast<LONG>(bytes));
    }

    // ---- Streaming -----------------------------------------------------------------
    HRESULT StartStreaming() override {
        // Lets go of whatever an earlier run left, so that the init below does not overwrite a
        // live codec context.
        CloseCodec();
        // Without an output the run starts with no codec; Receive then drops samples with S_OK
        // before it looks at open_.
        if (!OutputPin().IsConnected()) return S_OK;
        const AmMediaType& in = InputPin().CurrentMediaType();
        const std::optional<VideoFrameFormat> f = InputOf(in);
        if (!f) return VFW_E_NOT_CONNECTED;
        const Settings s = Current();
        vpx_codec_enc_cfg_t cfg;
        // Fills the whole configuration first; the lines below override single fields, and a
        // setting of -1 leaves its field as filled here.
        if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return E_FAIL;
        cfg.g_w = static_cast<unsigned>(f->width);
        cfg.g_h = static_cast<unsigned>(f->height);
        // Times in the graph's own units: no rounding between sample and frame.
        cfg.g_timebase = vpx_rational{1, static_cast<int>(UNITS)};
        // Live capture: every frame leaves with its own sample.
        cfg.g_lag_in_frames = 0;
        if (s.threads > 0) cfg.g_threads = static_cast<unsigned>(s.threads);
        if (s.bitrate > 0) cfg.rc_target_bitrate = static_cast<unsigned>(s.bitrate);
        if (s.endUsage >= 0) cfg.rc_end_usage = s.endUsage == 1 ? VPX_CBR : VPX_VBR;
        if (vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return E_FAIL;
        // Set only after the init succeeded, since CloseCodec destroys the context on the strength
        // of this flag.
        open_ = true;
        deadline_ = s.deadline >= 0 ? static_cast<unsigned long>(s.deadline) : VPX_DL_GOOD_QUALITY;
        input_ = *f;
        frameTime_ = FrameTimeOf(in) > 0 ? FrameTimeOf(in) : kFallbackFrameTime;
        // Planar input is encoded where it lies; the others are converted here.
        if (input_.format != VideoFormat::I420 && input_.format != VideoFormat::YV12 &&
            vpx_img_alloc(&picture_, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 16) == nullptr) {
            // The codec is already open here and must be closed again. pictureAllocated_ is still
            // false, so the picture that was not allocated is not freed.
            CloseCodec();
            return E_OUTOFMEMORY;
        }
        pictureAllocated_ = input_.format != VideoFormat::I420 && input_.format != VideoFormat::YV12;
        frames_ = 0;
        return S_OK;
    }

    // Nothing is flushed first: with no look-ahead, Receive has already fetched the packets of
    // each frame it encoded.
    void StopStreaming() override { CloseCodec(); }

    HRESULT Receive(IMediaSample* sample) override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckReceive(sample);
        // Success codes other than S_OK also end here and go back to the caller unchanged.
        if (hr != S_OK) return hr;
        if (!OutputPin().IsConnected()) return S_OK;
        if (!open_) return VFW_E_WRONG_STATE;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        if (sample->GetActualDataLength() < input_.frameBytes) return S_OK;  // not a whole frame: nothing to show
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (FAILED(timed)) {
            start = frames_ * frameTime_;
            stop = start + frameTime_;
        } else if (timed == VFW_S_NO_STOP_TIME || stop <= start) {
            // libvpx refuses a picture with duration 0, and a stop before the start would wrap in
            // the unsigned cast below.
            stop = start + frameTime_;
        }
        // Counts whole frames, timed or not, so made-up times continue from the frame's place:
        // after 3 frames of 333333 units the next untimed one starts at 999999.
        ++frames_;
        // For planar input the picture points into the sample's buffer, so it is good only while
        // the sample is held.
        vpx_image_t* image = Picture(data);
        if (image == nullptr) return E_UNEXPECTED;
        if (vpx_codec_encode(&codec_, image, start, static_cast<unsigned long>(stop - start), 0, deadline_) !=
            VPX_CODEC_OK)
            return E_FAIL;
        return DeliverPackets(sample->IsDiscontinuity() == S_OK);
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == pixhaul::IID_IVP8Encoder) return static_cast<IVP8Encoder*>(this);
        return TransformBase::FindInterface(riid);
    }

private:
    // Can be called at any time and repeatedly: the two flags tell what is held, and each is
    // cleared with its resource.
    void CloseCodec() {
        if (open_) vpx_codec_destroy(&codec_);
        open_ = false;
        if (pictureAllocated_) vpx_img_free(&picture_);
        pictureAllocated_ = false;
    }

    // The input frame as a libvpx picture: wrapped where it is planar,
    // converted into the run's own picture otherwise.
    vpx_image_t* Picture(BYTE* data) {
        const int w = input_.width;
        const int h = input_.height;
        if (input_.format == VideoFormat::I420 || input_.format == VideoFormat::YV12) {
            const vpx_img_fmt_t fmt = input_.format == VideoFormat::I420 ? VPX_IMG_FMT_I420 : VPX_IMG_FMT_YV12;
            // Alignment 1 means rows without padding. The wrapper owns no pixels, which is why
            // CloseCodec does not free it.
            return vpx_img_wrap(&wrapped_, fmt, static_cast<unsigned>(w), static_cast<unsigned>(h), 1, data);
        }
        uint8_t* y = picture_.planes[VPX_PLANE_Y];
        uint8_t* u = picture_.planes[VPX_PLANE_U];
        uint8_t* v = picture_.planes[VPX_PLANE_V];
        // The picture was allocated with an alignment of 16, so its rows can be longer than the
        // width; the strides must come from the picture.
        const int sy = picture_.stride[VPX_PLANE_Y];
        const int su = picture_.stride[VPX_PLANE_U];
        const int sv = picture_.stride[VPX_PLANE_V];
        const int stride = input_.stride;
        // libyuv reads a bottom-up picture given a negative height.
        const int rows = input_.bottomUp ? -h : h;
        int failed = 0;
        switch (input_.format) {
            case VideoFormat::NV12:
                // The interleaved chroma plane follows h rows of luma: with a stride of 640 and
                // 480 rows it begins at byte 307200.
                failed = libyuv::NV12ToI420(data, stride, data + static_cast<std::ptrdiff_t>(stride) * h, stride, y,
                                            sy, u, su, v, sv, w, h);
                break;
            case VideoFormat::YUY2:
                failed = libyuv::YUY2ToI420(data, stride, y, sy, u, su, v, sv, w, h);
                break;
            case VideoFormat::UYVY:
                failed = libyuv::UYVYToI420(data, stride, y, sy, u, su, v, sv, w, h);
                break;
            case VideoFormat::RGB24:
                // RGB rows may lie bottom-up, so the two RGB cases pass `rows` where the YUV cases
                // pass h.
                failed = libyuv::RGB24ToI420(data, stride, y, sy, u, su, v, sv, w, rows);
                break;
            case VideoFormat::RGB32:
                // libyuv names ARGB by the little-endian word; in memory the bytes are B, G, R, A,
                // which is the layout of RGB32.
                failed = libyuv::ARGBToI420(data, stride, y, sy, u, su, v, sv, w, rows);
                break;
            default:
                return nullptr;
        }
        return failed == 0 ? &picture_ : nullptr;
    }

    // Fetches packets until libvpx has no more. Their memory belongs to the codec and holds only
    // until the next call that changes it, so they are delivered inside the loop.
    HRESULT DeliverPackets(bool discontinuity) {
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_, &iter)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            PacketTimes times;
            times.hasTimes = true;
            times.start = pkt->data.frame.pts;
            times.stop = pkt->data.frame.pts + static_cast<REFERENCE_TIME>(pkt->data.frame.duration);
            times.syncPoint = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
            times.discontinuity = discontinuity;
            // Only the first packet after the gap carries the mark.
            discontinuity = false;
            HRESULT hr = DeliverPacket(OutputPin(), static_cast<const uint8_t*>(pkt->data.frame.buf),
                                       pkt->data.frame.sz, times);
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }

    Settings Current() {
        std::lock_guard lock(settingsMutex_);
        return settings_;
    }
    HRESULT Get(int* v, int Settings::*field) {
        if (v == nullptr) return E_POINTER;
        std::lock_guard lock(settingsMutex_);
        *v = settings_.*field;
        return S_OK;
    }
    HRESULT Set(int v, int Settings::*field) {
        // Held across the state check and the write, so that a run cannot start in between. The
        // order is the filter lock, then the settings lock; StartStreaming takes them the same
        // way.
        std::lock_guard filterLock(FilterLock());
        if (!IsStopped()) return E_UNEXPECTED;
        std::lock_guard lock(settingsMutex_);
        settings_.*field = v;
        return S_OK;
    }

    std::mutex settingsMutex_;
    Settings settings_;  // the settings lock's

    // The streaming lock's (see the class comment).
    vpx_codec_ctx_t codec_{};
    bool open_ = false;
    vpx_image_t picture_{};
    bool pictureAllocated_ = false;
    vpx_image_t wrapped_{};
    unsigned long deadline_ = VPX_DL_GOOD_QUALITY;
    VideoFrameFormat input_;
    REFERENCE_TIME frameTime_ = kFallbackFrameTime;
    int64_t frames_ = 0;
};

}  // namespace

void RegisterVp8Encoder() {
    // The static's initializer runs once even when threads race to it; whatever Register returned,
    // it is not tried again.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_VP8Encoder;
        entry.factory = ComClassFactory<Vp8Encoder>();
        entry.friendlyName = u"VP8 Encoder";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        // GUID_NULL stands for any subtype; CheckInputType narrows the choice when the pins
        // connect.
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Video, GUID_NULL}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Video, pixhaul::MEDIASUBTYPE_VP80}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
