/*
 * Decodes DV frames with libavcodec and writes each picture as RGB24 or YUY2, scaled down when a
 * smaller size was chosen. The chosen resolution and the input's system fix the output size during
 * type negotiation, and StartStreaming then opens the codec and sizes the scratch planes from the
 * connected output type. Transform copies one compressed frame into a padded buffer, runs it
 * through the codec and hands the picture to Convert, which scales it with libyuv if needed and
 * packs it into the output sample. StopStreaming and the destructor release the codec, and
 * Transform refuses samples while there is none.
 */
#include "platform/dshow/stock/DvVideoDecoder.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Dv.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

struct Size {
    int width;
    int height;
};

// Thread contract: as TransformFilter; IIPDVDec from any thread (the
// resolution is atomic and changes only while the output is unconnected,
// under the filter lock); the codec is opened by StartStreaming and used by
// Transform, both under the streaming rules of TransformFilter.
class DvVideoDecoder final : public TransformFilter, public IIPDVDec {
public:
    DvVideoDecoder() : TransformFilter(CLSID_DVVideoCodec) {}

    WIN_FORWARD_IUNKNOWN(TransformFilter)

    // ---- IIPDVDec --------------------------------------------------------------
    HRESULT get_IPDisplay(int* displayPix) override {
        if (displayPix == nullptr) return E_POINTER;
        *displayPix = resolution_.load();
        return S_OK;
    }
    // Setting the value already in force succeeds even on a connected output, because that test
    // comes before the connection test.
    HRESULT put_IPDisplay(int displayPix) override {
        // The range test relies on the DVRESOLUTION constants running consecutively from FULL to
        // DC.
        if (displayPix < DVRESOLUTION_FULL || displayPix > DVRESOLUTION_DC) return E_INVALIDARG;
        std::lock_guard lock(FilterLock());
        if (displayPix == resolution_.load()) return S_OK;
        // The output's type has the size: it cannot change under a connection.
        if (OutputPin().IsConnected()) return VFW_E_ALREADY_CONNECTED;
        resolution_.store(displayPix);
        return S_OK;
    }

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_dvsd)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Other format types pass without a look at their format block; IsNtsc then goes by the
        // sample size.
        if (mt.formattype == FORMAT_VideoInfo &&
            (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Builds the codec state for one run. Each failure after the first allocation goes through
    // FreeCodec, so a failed start leaves context_ null and Transform answers VFW_E_WRONG_STATE.
    HRESULT StartStreaming() override {
        if (!OutputPin().IsConnected()) return S_OK;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        if (codec == nullptr) return VFW_E_NO_DECOMPRESSOR;
        // Drops whatever an earlier run left, since the pointers are overwritten next.
        FreeCodec();
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            FreeCodec();
            return E_OUTOFMEMORY;
        }
        if (avcodec_open2(context_, codec, nullptr) < 0) {
            FreeCodec();
            return E_FAIL;
        }
        const Size out = OutputSize();
        try {
            // The scratch planes hold one I420 picture of the output size, with chroma halved both
            // ways: for 360x288 that is 103680 bytes of Y and 25920 each of U and V. Convert uses
            // them only when it scales.
            y_.resize(static_cast<std::size_t>(out.width) * out.height);
            u_.resize(static_cast<std::size_t>(out.width / 2) * (out.height / 2));
            v_.resize(u_.size());
            // Reserving for the largest accepted frame plus padding keeps Transform from
            // reallocating, so the allocation failure is met here, inside the try.
            input_.reserve(static_cast<std::size_t>(kMaxFrameBytes) + AV_INPUT_BUFFER_PADDING_SIZE);
        } catch (...) {
            FreeCodec();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    void StopStreaming() override { FreeCodec(); }

protected:
    ~DvVideoDecoder() override { FreeCodec(); }

    void* FindInterface(REFIID riid) override {
        // The cast matters: with two base classes the IIPDVDec part lies at its own address, and a
        // plain void* of this would point at the wrong one.
        if (riid == IID_IIPDVDec) return static_cast<IIPDVDec*>(this);
        return TransformFilter::FindInterface(riid);
    }

    // Accepts just the size the current resolution gives for this input. With a PAL input and
    // DVRESOLUTION_HALF, 360x288 passes and 720x576 is refused.
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        if (FAILED(CheckInputType(in))) return VFW_E_TYPE_NOT_ACCEPTED;
        if (out.majortype != MEDIATYPE_Video || out.formattype != FORMAT_VideoInfo)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (out.subtype != MEDIASUBTYPE_RGB24 && out.subtype != MEDIASUBTYPE_YUY2)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (out.pbFormat == nullptr || out.cbFormat < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, out.pbFormat, sizeof vih);
        const Size size = SizeFor(in, resolution_.load());
        // RGB24 goes bottom-up only; YUY2 top-down.
        if (vih.bmiHeader.biWidth != size.width || vih.bmiHeader.biHeight != size.height)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (!InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
        if (position > 1) return VFW_S_NO_MORE_ITEMS;
        const AmMediaType& in = InputPin().CurrentMediaType();
        const Size size = SizeFor(in, resolution_.load());
        // Stays zero when the input has no VIDEOINFOHEADER, so the frame rate is then left
        // unstated in the offered type.
        REFERENCE_TIME interval = 0;
        if (const auto* vih = in.FormatAs<VIDEOINFOHEADER>()) interval = vih->AvgTimePerFrame;
        mt = position == 0 ? MakeVideoInfoType(MEDIASUBTYPE_RGB24, size.width, size.height, 24, interval)
                           : MakeVideoInfoType(MEDIASUBTYPE_YUY2, size.width, size.height, 16, interval);
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        const auto bytes = static_cast<LONG>(OutputPin().CurrentMediaType().lSampleSize);
        // CheckTransform does not look at lSampleSize, so a type that leaves it at zero gets this
        // far and is turned down here.
        if (bytes <= 0) return E_FAIL;
        return SetPoolAtLeast(alloc, *props, 2, bytes);
    }

    // One compressed frame in, at most one picture out. S_FALSE stands for "no output for this
    // sample": an empty sample, a frame the codec rejects, or one that yields no picture.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        if (context_ == nullptr) return VFW_E_WRONG_STATE;
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        if (FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to)) || from == nullptr || to == nullptr)
            return E_POINTER;
        const LONG length = in->GetActualDataLength();
        if (length <= 0) return S_FALSE;
        if (length > kMaxFrameBytes) return VFW_E_BUFFER_OVERFLOW;
        // The decoder reads past the end: the copy carries zeroed padding.
        input_.assign(from, from + length);
        // assign has just set the size to exactly length, so resize appends fresh zeros each time,
        // even when the frame before was longer.
        input_.resize(static_cast<std::size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        // The packet merely points into input_, which keeps ownership; input_ must not change
        // until the packet has been sent.
        packet_->data = input_.data();
        packet_->size = length;
        if (avcodec_send_packet(context_, packet_) < 0) return S_FALSE;  // a damaged frame is dropped
        const int got = avcodec_receive_frame(context_, frame_);
        if (got == AVERROR(EAGAIN)) return S_FALSE;
        if (got < 0) return S_FALSE;
        const HRESULT hr = Convert(to, out);
        // Gives the picture's buffers back to the codec, and must come after Convert, which reads
        // the planes directly.
        av_frame_unref(frame_);
        return hr;
    }

private:
    // Twice the size of a PAL frame; StartStreaming reserves for this limit, and longer samples
    // are refused.
    static constexpr LONG kMaxFrameBytes = 144000 * 2;

    // NTSC frames are 480 lines (120000 bytes); PAL frames 576 (144000).
    static bool IsNtsc(const AM_MEDIA_TYPE& in) {
        if (in.formattype == FORMAT_VideoInfo && in.pbFormat != nullptr &&
            in.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, in.pbFormat, sizeof vih);
            return std::abs(vih.bmiHeader.biHeight) == 480;
        }
        return in.lSampleSize == 120000;
    }

    // Maps input system and resolution to the output size. All widths and heights given here are
    // even (NTSC at QUARTER is 180x120, at DC 88x60), which the halved chroma planes in
    // StartStreaming and Convert depend on.
    static Size SizeFor(const AM_MEDIA_TYPE& in, int resolution) {
        const bool ntsc = IsNtsc(in);
        const int height = ntsc ? 480 : 576;
        switch (resolution) {
            case DVRESOLUTION_HALF:
                return {360, height / 2};
            case DVRESOLUTION_QUARTER:
                return {180, height / 4};
            case DVRESOLUTION_DC:
                return {88, ntsc ? 60 : 72};
            default:
                return {720, height};
        }
    }

    // The height is returned without its sign, as it is used for plane sizes and row counts.
    // Without a VIDEOINFOHEADER the size is 0x0.
    Size OutputSize() const {
        const AmMediaType& out = OutputPin().CurrentMediaType();
        if (const auto* vih = out.FormatAs<VIDEOINFOHEADER>())
            return {vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)};
        return {0, 0};
    }

    // Takes the decoded planes straight from frame_ when the sizes match; otherwise scales them
    // into y_, u_ and v_ first and switches the pointers and strides over to those. The packing
    // step below then works the same for both.
    HRESULT Convert(BYTE* to, IMediaSample* out) {
        if (frame_->format != AV_PIX_FMT_YUV420P) return S_FALSE;  // 4:1:1 (NTSC) is not converted
        const Size size = OutputSize();
        const AmMediaType& mt = OutputPin().CurrentMediaType();
        const auto bytes = static_cast<LONG>(mt.lSampleSize);
        if (out->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;
        const uint8_t* y = frame_->data[0];
        const uint8_t* u = frame_->data[1];
        const uint8_t* v = frame_->data[2];
        int ys = frame_->linesize[0];
        int us = frame_->linesize[1];
        int vs = frame_->linesize[2];
        if (size.width != frame_->width || size.height != frame_->height) {
            // The box filter averages the source pixels under each output pixel, which suits
            // shrinking by up to eight times.
            libyuv::I420Scale(y, ys, u, us, v, vs, frame_->width, frame_->height, y_.data(), size.width,
                              u_.data(), size.width / 2, v_.data(), size.width / 2, size.width, size.height,
                              libyuv::kFilterBox);
            y = y_.data();
            u = u_.data();
            v = v_.data();
            ys = size.width;
            us = vs = size.width / 2;
        }
        if (mt.subtype == MEDIASUBTYPE_RGB24) {
            // Bitmap rows are padded to a multiple of four bytes. A width of 180 gives 540,
            // already a multiple, so nothing is added.
            const int stride = ((size.width * 3) + 3) & ~3;
            // Bottom-up: the first row of the picture is the last in memory.
            libyuv::I420ToRGB24(y, ys, u, us, v, vs,
                                to + static_cast<std::ptrdiff_t>(size.height - 1) * stride, -stride,
                                size.width, size.height);
        } else {
            libyuv::I420ToYUY2(y, ys, u, us, v, vs, to, size.width * 2, size.width, size.height);
        }
        out->SetActualDataLength(bytes);
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

    // The libav free functions accept null and set the pointer back to null, so this can run after
    // a partial start, twice in a row, or with nothing open.
    void FreeCodec() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // Atomic so that get_IPDisplay and the type methods can read it without the filter lock.
    std::atomic<int> resolution_{DVRESOLUTION_FULL};
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Kept between frames so that its memory is reused.
    std::vector<uint8_t> input_;
    std::vector<uint8_t> y_;
    std::vector<uint8_t> u_;
    std::vector<uint8_t> v_;
};

}  // namespace

void RegisterDvVideoDecoder() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_DVVideoCodec;
        entry.factory = ComClassFactory<DvVideoDecoder>();
        entry.friendlyName = u"DV Video Decoder";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // With this merit the graph builder's automatic connection tries the decoder ahead of
        // filters of normal merit.
        entry.merit = MERIT_PREFERRED;
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}};
        RegFilterPin output{PINDIR_OUTPUT,
                            {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
