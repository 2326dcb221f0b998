#include "platform/dshow/codecs/VideoCompressors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <libyuv/planar_functions.h>

#include "platform/com/ComApi.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/codecs/CodecClassIds.h"
#include "platform/dshow/codecs/Compressor.h"
#include "platform/dshow/codecs/VideoFrames.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace win {

namespace {

enum class Codec : uint8_t { Mjpeg, Mpeg4, H264, Huffyuv };

struct VideoCodecInfo {
    Codec codec;
    CLSID clsid;
    const char16_t* friendlyName;
    const char* encoder;  // libavcodec's name
    GUID subtype;         // the FourCC's
    bool intraOnly;
    // Output buffers hold this many bytes a pixel (and a margin): the most a
    // frame of the codec can take at these settings.
    int maxBytesPerPixel;
};

const VideoCodecInfo kCodecs[] = {
    {Codec::Mjpeg, CLSID_MjpegCompressor, u"MJPEG Compressor", "mjpeg", MEDIASUBTYPE_MJPG, true, 4},
    {Codec::Mpeg4, CLSID_Mpeg4VideoCompressor, u"MPEG-4 Video Compressor", "mpeg4", FourCCGuid("XVID"), false,
     4},
    {Codec::H264, CLSID_H264VideoCompressor, u"H.264 Video Compressor", "libx264", MEDIASUBTYPE_H264, false, 4},
    {Codec::Huffyuv, CLSID_HuffyuvCompressor, u"Huffyuv Compressor", "huffyuv", FourCCGuid("HFYU"), true, 8},
};

constexpr VideoFormat kInputs[] = {VideoFormat::RGB24, VideoFormat::RGB32, VideoFormat::YUY2,
                                   VideoFormat::UYVY,  VideoFormat::I420,  VideoFormat::NV12};

// Frame times SetFormat takes (100 ns units): 1000 frames a second to one
// frame in 100 seconds.
constexpr REFERENCE_TIME kMinFrameTime = UNITS / 1000;
constexpr REFERENCE_TIME kMaxFrameTime = 100 * UNITS;
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;
// A key frame at least this often for the codecs that predict.
constexpr int kKeyFrameInterval = 250;
// Frames the encoder may hold back whose times are remembered (none is held
// at these settings; the ring only has to be larger than any delay).
constexpr std::size_t kPendingFrames = 64;

bool Is422(VideoFormat f) {
    return f == VideoFormat::YUY2 || f == VideoFormat::UYVY;
}

// The pixel format the encoder is given for an input format; NONE when the
// codec does not take the input.
AVPixelFormat EncoderPixelFormat(Codec codec, VideoFormat in) {
    if (AvPixelFormatOf(in) == AV_PIX_FMT_NONE) return AV_PIX_FMT_NONE;
    switch (codec) {
        case Codec::Mjpeg:
            return Is422(in) ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
        case Codec::Mpeg4:
        case Codec::H264:
            return AV_PIX_FMT_YUV420P;
        case Codec::Huffyuv:
            if (Is422(in)) return AV_PIX_FMT_YUV422P;
            if (in == VideoFormat::RGB24) return AV_PIX_FMT_RGB24;
            if (in == VideoFormat::RGB32) return AV_PIX_FMT_BGRA;
            return AV_PIX_FMT_NONE;
    }
    return AV_PIX_FMT_NONE;
}

bool Accepts(const VideoCodecInfo& codec, const VideoFrameFormat& in) {
    const AVPixelFormat target = EncoderPixelFormat(codec.codec, in.format);
    if (target == AV_PIX_FMT_NONE) return false;
    // A chroma sample of 4:2:0 covers two rows and two columns.
    if (target == AV_PIX_FMT_YUV420P && (in.width % 2 != 0 || in.height % 2 != 0)) return false;
    return true;
}

// Stretches studio-range samples onto 0..255 where they are: luma 16..235
// or chroma 16..240 (with 128 staying 128), in 16-bit fixed point so that
// the loop runs eight samples a step.
void StretchToFullRange(uint8_t* p, int n, bool chroma) {
    const uint16_t top = chroma ? 240 : 235;
    const uint16_t scale = chroma ? 291 : 298;  // 255/224 and 255/219, times 256
    const uint16_t round = chroma ? 256 : 128;  // chroma: the half step that keeps 128 at 128
    for (int i = 0; i < n; ++i) {
        const uint16_t v = std::min<uint16_t>(std::max<uint16_t>(p[i], 16), top) - 16;
        p[i] = static_cast<uint8_t>((v * scale + round) >> 8);
    }
}

// Packed 4:2:2 rows into planar 4:2:2 (libyuv's), a row at a time so that
// the stretch to full range finds the row still in the cache.
void Packed422ToPlanar(bool uyvy, bool fullRange, const uint8_t* src, int srcStride, int width, int height,
                       uint8_t* const dst[3], const int dstStride[3]) {
    const auto split = uyvy ? libyuv::UYVYToI422 : libyuv::YUY2ToI422;
    for (int y = 0; y < height; ++y) {
        uint8_t* py = dst[0] + static_cast<std::ptrdiff_t>(y) * dstStride[0];
        uint8_t* pu = dst[1] + static_cast<std::ptrdiff_t>(y) * dstStride[1];
        uint8_t* pv = dst[2] + static_cast<std::ptrdiff_t>(y) * dstStride[2];
        split(src + static_cast<std::ptrdiff_t>(y) * srcStride, srcStride, py, dstStride[0], pu, dstStride[1], pv,
              dstStride[2], width, 1);
        if (fullRange) {
            StretchToFullRange(py, width, false);
            StretchToFullRange(pu, width / 2, true);
            StretchToFullRange(pv, width / 2, true);
        }
    }
}

// Opens an encoder for frames of `in` at one frame each `frameTime`.
AvCodecContextPtr OpenEncoder(const VideoCodecInfo& info, const VideoFrameFormat& in, REFERENCE_TIME frameTime) {
    const AVCodec* codec = avcodec_find_encoder_by_name(info.encoder);
    if (codec == nullptr) return nullptr;
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    ctx->width = in.width;
    ctx->height = in.height;
    ctx->pix_fmt = EncoderPixelFormat(info.codec, in.format);
    ctx->sample_aspect_ratio = AVRational{1, 1};
    // The time base is the frame time (reduced to what MPEG-4 can code: a
    // denominator below 2^16), so the stream announces the frame rate the
    // container is told.
    const REFERENCE_TIME time = frameTime > 0 ? frameTime : kDefaultFrameTime;
    int num = 0;
    int den = 0;
    av_reduce(&num, &den, time, UNITS, 65535);
    ctx->time_base = AVRational{num, den};
    ctx->framerate = AVRational{den, num};
    ctx->max_b_frames = 0;
    // Slices, never frames, run in parallel: frame threads would hold frames back.
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_BT470BG;
    switch (info.codec) {
        case Codec::Mjpeg:
            // JPEG is full range; qscale 3 is close to a JPEG quality of 90.
            ctx->color_range = AVCOL_RANGE_JPEG;
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * 3;
            ctx->qmin = ctx->qmax = 3;
            break;
        case Codec::Mpeg4:
            ctx->codec_tag = info.subtype.Data1;
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * 3;
            ctx->gop_size = kKeyFrameInterval;
            break;
        case Codec::H264:
            // x264's own threads work on slices of one frame under
            // zerolatency, so they hold nothing back.
            ctx->thread_count = 0;
            ctx->gop_size = kKeyFrameInterval;
            av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
            av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
            av_opt_set(ctx->priv_data, "crf", "23", 0);
            break;
        case Codec::Huffyuv:
            ctx->color_range = AVCOL_RANGE_UNSPECIFIED;
            break;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// The output type of a codec for frames of `in`; `encoder`, when given,
// supplies the codec's private data (Huffyuv's tables) and bit count.
AmMediaType MakeOutputType(const VideoCodecInfo& info, const VideoFrameFormat& in, REFERENCE_TIME frameTime,
                           const AVCodecContext* encoder) {
    const std::size_t extra = encoder != nullptr && encoder->extradata != nullptr
                                  ? static_cast<std::size_t>(std::max(encoder->extradata_size, 0))
                                  : 0;
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + extra);
    VIDEOINFOHEADER vih;
    vih.rcSource = RECT{0, 0, in.width, in.height};
    vih.rcTarget = vih.rcSource;
    vih.AvgTimePerFrame = frameTime;
    BITMAPINFOHEADER& bih = vih.bmiHeader;
    bih.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
    bih.biWidth = in.width;
    bih.biHeight = in.height;
    bih.biPlanes = 1;
    bih.biBitCount = encoder != nullptr && encoder->bits_per_coded_sample > 0
                         ? static_cast<WORD>(encoder->bits_per_coded_sample)
                         : 24;
    bih.biCompression = info.subtype.Data1;
    const uint64_t bytes = static_cast<uint64_t>(in.width) * static_cast<uint64_t>(in.height) *
                               static_cast<uint64_t>(info.maxBytesPerPixel) +
                           64 * 1024;
    bih.biSizeImage = bytes > 0x7FFFFFFFull ? 0 : static_cast<DWORD>(bytes);
    std::memcpy(block.data(), &vih, sizeof vih);
    if (extra > 0) std::memcpy(block.data() + sizeof vih, encoder->extradata, extra);

    AmMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = info.subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.bFixedSizeSamples = FALSE;
    mt.bTemporalCompression = info.intraOnly ? FALSE : TRUE;
    mt.lSampleSize = 0;
    if (!mt.SetFormat(block.data(), static_cast<ULONG>(block.size()))) throw std::bad_alloc();
    return mt;
}

// Thread contract: as CompressorFilter. The settings (the chosen frame time)
// are guarded by the filter lock; the encoder and its buffers are made by
// StartStreaming and used under the streaming lock.
class VideoCompressor final : public CompressorFilter {
public:
    explicit VideoCompressor(const VideoCodecInfo& info) : CompressorFilter(info.clsid), info_(info) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mtIn) override {
        const std::optional<VideoFrameFormat> in = DescribeVideoInput(mtIn);
        return in && Accepts(info_, *in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT StartStreaming() override;
    void StopStreaming() override { FreeStreaming(); }
    HRESULT DeliverHeldBack() override;

protected:
    HRESULT CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) override {
        const std::optional<VideoFrameFormat> in = DescribeVideoInput(mtIn);
        if (!in || !Accepts(info_, *in)) return VFW_E_TYPE_NOT_ACCEPTED;
        return MatchesOutput(*in, mtOut) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return PreferredOutputType(mt);
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Encode(IMediaSample* in) override;

    HRESULT PreferredOutputType(AmMediaType& mt) override;
    HRESULT ChooseOutputType(const AM_MEDIA_TYPE& mt) override;
    int CapabilityCount() override { return 1; }
    HRESULT Capability(int index, AmMediaType& mt, BYTE* caps) override;
    int CapabilitySize() const override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }

private:
    struct Pending {
        int64_t pts = -1;
        PacketTimes times;
    };

    bool MatchesOutput(const VideoFrameFormat& in, const AM_MEDIA_TYPE& mt) const;
    REFERENCE_TIME OutputFrameTime() const;
    bool PrepareConverter(const VideoFrameFormat& in);
    HRESULT ReceivePackets();
    void FreeStreaming();

    const VideoCodecInfo& info_;
    std::optional<REFERENCE_TIME> chosenFrameTime_;  // filter lock: SetFormat's

    // The streaming state (StartStreaming, then the streaming lock).
    AvCodecContextPtr encoder_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
    SwsContextPtr converter_;
    VideoFrameFormat input_;
    int64_t nextPts_ = 0;
    bool drained_ = false;
    std::array<Pending, kPendingFrames> pending_{};
};

bool VideoCompressor::MatchesOutput(const VideoFrameFormat& in, const AM_MEDIA_TYPE& mt) const {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != info_.subtype || mt.formattype != FORMAT_VideoInfo)
        return false;
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    const REFERENCE_TIME t = vih.AvgTimePerFrame;
    return vih.bmiHeader.biCompression == info_.subtype.Data1 && vih.bmiHeader.biWidth == in.width &&
           vih.bmiHeader.biHeight == in.height && (t == 0 || (t >= kMinFrameTime && t <= kMaxFrameTime));
}

// The frame time the output announces: SetFormat's, else the input's.
REFERENCE_TIME VideoCompressor::OutputFrameTime() const {
    if (chosenFrameTime_ && *chosenFrameTime_ > 0) return *chosenFrameTime_;
    return FrameTimeOf(InputPin().CurrentMediaType());
}

HRESULT VideoCompressor::PreferredOutputType(AmMediaType& mt) {
    const std::optional<VideoFrameFormat> in = DescribeVideoInput(InputPin().CurrentMediaType());
    if (!in) return VFW_E_NOT_CONNECTED;
    try {
        const REFERENCE_TIME frameTime = OutputFrameTime();
        // Huffyuv's tables travel in the type; the other codecs need nothing.
        AvCodecContextPtr encoder;
        if (info_.codec == Codec::Huffyuv) {
            encoder = OpenEncoder(info_, *in, frameTime);
            if (!encoder) return E_FAIL;
        }
        mt = MakeOutputType(info_, *in, frameTime, encoder.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT VideoCompressor::ChooseOutputType(const AM_MEDIA_TYPE& mt) {
    const std::optional<VideoFrameFormat> in = DescribeVideoInput(InputPin().CurrentMediaType());
    if (!in) return VFW_E_NOT_CONNECTED;
    // Only the frame time can be chosen: the size is the input's.
    if (!MatchesOutput(*in, mt)) return VFW_E_INVALIDMEDIATYPE;
    chosenFrameTime_ = FrameTimeOf(mt);
    return S_OK;
}

HRESULT VideoCompressor::Capability(int index, AmMediaType& mt, BYTE* caps) {
    if (index != 0) return S_FALSE;
    HRESULT hr = PreferredOutputType(mt);
    if (FAILED(hr)) return hr;
    const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
    const SIZE size{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    VIDEO_STREAM_CONFIG_CAPS c;
    c.guid = FORMAT_VideoInfo;
    c.InputSize = size;
    c.MinCroppingSize = size;
    c.MaxCroppingSize = size;
    c.MinOutputSize = size;
    c.MaxOutputSize = size;
    c.MinFrameInterval = kMinFrameTime;
    c.MaxFrameInterval = kMaxFrameTime;
    std::memcpy(caps, &c, sizeof c);
    return S_OK;
}

HRESULT VideoCompressor::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    const auto* vih = OutputPin().CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
    if (vih == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    return SetOutputPool(pAlloc, *pProps, static_cast<LONG>(vih->bmiHeader.biSizeImage), 3);
}

bool VideoCompressor::PrepareConverter(const VideoFrameFormat& in) {
    // The ranges are options of the context, set before it is made: the
    // shortcuts it chooses while it is made (a plain reshuffle of YUY2 into
    // planes) only hold when the ranges are equal. Capture YUV is studio
    // range; JPEG wants full range.
    SwsContextPtr converter(sws_alloc_context());
    if (!converter) return false;
    SwsContext* c = converter.get();
    av_opt_set_int(c, "srcw", in.width, 0);
    av_opt_set_int(c, "srch", in.height, 0);
    av_opt_set_int(c, "src_format", AvPixelFormatOf(in.format), 0);
    av_opt_set_int(c, "dstw", in.width, 0);
    av_opt_set_int(c, "dsth", in.height, 0);
    av_opt_set_int(c, "dst_format", encoder_->pix_fmt, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "src_range", IsRgbFormat(in.format) ? 1 : 0, 0);
    av_opt_set_int(c, "dst_range", encoder_->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) return false;
    converter_ = std::move(converter);
    input_ = in;
    return true;
}

HRESULT VideoCompressor::StartStreaming() {
    FreeStreaming();
    if (!InputPin().IsConnected() || !OutputPin().IsConnected()) return S_OK;
    const std::optional<VideoFrameFormat> in = DescribeVideoInput(InputPin().CurrentMediaType());
    if (!in || !Accepts(info_, *in)) return VFW_E_TYPE_NOT_ACCEPTED;
    encoder_ = OpenEncoder(info_, *in, FrameTimeOf(OutputPin().CurrentMediaType()));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!encoder_ || !frame_ || !packet_) {
        FreeStreaming();
        return E_FAIL;
    }
    frame_->format = encoder_->pix_fmt;
    frame_->width = in->width;
    frame_->height = in->height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0 || !PrepareConverter(*in)) {
        FreeStreaming();
        return E_OUTOFMEMORY;
    }
    nextPts_ = 0;
    drained_ = false;
    pending_.fill(Pending{});
    return S_OK;
}

void VideoCompressor::FreeStreaming() {
    converter_.reset();
    packet_.reset();
    frame_.reset();
    encoder_.reset();
}

HRESULT VideoCompressor::Encode(IMediaSample* in) {
    if (!encoder_) return S_OK;
    if (drained_) {
        // Frames after the end (a flush, then more): a fresh encoder.
        HRESULT hr = StartStreaming();
        if (FAILED(hr) || !encoder_) return hr;
    }
    AM_MEDIA_TYPE* changed = nullptr;
    if (in->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const std::optional<VideoFrameFormat> next = DescribeVideoInput(*changed);
        DeleteMediaType(changed);
        // The encoder keeps its pixel format and size; the conversion into it changes.
        if (!next || !Accepts(info_, *next) || next->width != input_.width || next->height != input_.height ||
            EncoderPixelFormat(info_.codec, next->format) != encoder_->pix_fmt || !PrepareConverter(*next))
            return VFW_E_INVALIDMEDIATYPE;
    }
    BYTE* src = nullptr;
    if (FAILED(in->GetPointer(&src)) || src == nullptr) return E_POINTER;
    // A sample that holds no whole frame is dropped.
    if (in->GetActualDataLength() < input_.frameBytes) return S_OK;

    const uint8_t* planes[4];
    int strides[4];
    FramePlanes(input_, src, planes, strides);
    // The encoder has let go of the frame it was given (it holds none back at
    // these settings), so this reuses the same buffer.
    if (av_frame_make_writable(frame_.get()) < 0) return E_OUTOFMEMORY;
    if (Is422(input_.format) && encoder_->pix_fmt == AV_PIX_FMT_YUV422P) {
        Packed422ToPlanar(input_.format == VideoFormat::UYVY, encoder_->color_range == AVCOL_RANGE_JPEG, src,
                          input_.stride, input_.width, input_.height, frame_->data, frame_->linesize);
    } else {
        sws_scale(converter_.get(), planes, strides, 0, input_.height, frame_->data, frame_->linesize);
    }

    Pending& slot = pending_[static_cast<std::size_t>(nextPts_) % kPendingFrames];
    slot.pts = nextPts_;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = in->GetTime(&start, &stop);
    slot.times.hasTimes = SUCCEEDED(timed);
    slot.times.start = start;
    slot.times.stop = timed == S_OK ? stop : start;
    slot.times.discontinuity = in->IsDiscontinuity() == S_OK;
    slot.times.preroll = in->IsPreroll() == S_OK;
    frame_->pts = nextPts_++;
    if (avcodec_send_frame(encoder_.get(), frame_.get()) < 0) return E_FAIL;
    return ReceivePackets();
}

HRESULT VideoCompressor::ReceivePackets() {
    for (;;) {
        const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
        if (r < 0) return E_FAIL;
        PacketTimes times;
        const Pending& slot = pending_[static_cast<std::size_t>(packet_->pts) % kPendingFrames];
        if (packet_->pts >= 0 && slot.pts == packet_->pts) times = slot.times;
        times.syncPoint = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        HRESULT hr = DeliverPacket(packet_->data, static_cast<std::size_t>(packet_->size), times);
        av_packet_unref(packet_.get());
        if (hr != S_OK) return hr;
    }
}

HRESULT VideoCompressor::DeliverHeldBack() {
    if (!encoder_ || drained_) return S_OK;
    drained_ = true;
    if (avcodec_send_frame(encoder_.get(), nullptr) < 0) return E_FAIL;
    return ReceivePackets();
}

}  // namespace

void RegisterVideoCompressors() {
    static const bool registered = [] {
        for (const VideoCodecInfo& info : kCodecs) {
            if (!EncoderAvailable(info.encoder)) continue;
            RegFilterPin input;
            for (VideoFormat f : kInputs)
                if (EncoderPixelFormat(info.codec, f) != AV_PIX_FMT_NONE)
                    input.mediaTypes.push_back({MEDIATYPE_Video, SubtypeOfFormat(f)});
            if (EncoderPixelFormat(info.codec, VideoFormat::I420) != AV_PIX_FMT_NONE)
                input.mediaTypes.push_back({MEDIATYPE_Video, MEDIASUBTYPE_IYUV});
            RegisterCompressor(
                info.clsid, info.friendlyName, CLSID_VideoCompressorCategory,
                [&info](ComPtr<IUnknown>& object) -> HRESULT {
                    object = MakeCom<VideoCompressor>(info)->GetUnknown();
                    return S_OK;
                },
                std::move(input), RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, info.subtype}}});
        }
        return true;
    }();
    (void)registered;
}

}  // namespace win
