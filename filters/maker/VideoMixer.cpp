#include "filters/maker/VideoMixer.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/SampleCopy.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoConversion.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/GdiPlusFlat.h"

namespace filters {

namespace {

using namespace win;
using pixhaul::kMWVideoMixerInputs;
using pixhaul::MWVideoLayerParam;
using pixhaul::MWVideoOutputParam;

// The largest side of a layer or of the output.
constexpr int32_t kLargestSide = 16384;

// A bottom-up RGB24 or RGB32 frame layout, or nothing.
std::optional<VideoFrameFormat> InputLayout(const AM_MEDIA_TYPE& mt) {
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    if (!f || !f->bottomUp || (f->format != VideoFormat::RGB24 && f->format != VideoFormat::RGB32))
        return std::nullopt;
    return f;
}

bool ValidSize(int32_t Width, int32_t Height) {
    return Width >= 0 && Height >= 0 && Width <= kLargestSide && Height <= kLargestSide;
}

// A top-down picture of 32-bit pixels (blue, green, red, unused).
// Thread contract: a plain value; its owner says who may touch it.
struct ArgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x 4 bytes a row; keeps its capacity

    bool Empty() const { return width <= 0 || height <= 0; }
    int Stride() const { return width * 4; }
    // Makes room for a width x height picture; allocates only to grow.
    void Resize(int w, int h) {
        width = w;
        height = h;
        const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        if (pixels.size() < bytes) pixels.resize(bytes);
    }
};

// Where each column of a scaled picture samples its source: the byte offset
// of the left neighbour in a source row, the step to the right one (0 at the
// last column) and the right one's weight (0..256). Rebuilt only when the
// sizes change, so scaling allocates nothing per frame.
// Thread contract: owned by one streaming thread.
struct ScalePlan {
    int srcWidth = 0;
    int dstWidth = 0;
    int bytes = 0;  // per source pixel
    std::vector<int32_t> offset;
    std::vector<int32_t> step;
    std::vector<int32_t> weight;
    bool exact = false;  // every column falls on a source pixel

    void Prepare(int sw, int dw, int bpp) {
        if (sw == srcWidth && dw == dstWidth && bpp == bytes) return;
        srcWidth = sw;
        dstWidth = dw;
        bytes = bpp;
        exact = true;
        offset.resize(static_cast<std::size_t>(dw));
        step.resize(static_cast<std::size_t>(dw));
        weight.resize(static_cast<std::size_t>(dw));
        for (int x = 0; x < dw; ++x) {
            int x0 = 0;
            int w = 0;
            Sample(x, sw, dw, x0, w);
            offset[static_cast<std::size_t>(x)] = x0 * bpp;
            step[static_cast<std::size_t>(x)] = x0 + 1 < sw ? bpp : 0;
            weight[static_cast<std::size_t>(x)] = w;
            exact = exact && w == 0;
        }
    }
    // The source position of destination cell d (centres aligned): the
    // first neighbour and the second one's weight.
    static void Sample(int d, int s, int dn, int& first, int& w) {
        const double at = std::clamp((d + 0.5) * s / dn - 0.5, 0.0, static_cast<double>(s - 1));
        first = static_cast<int>(at);
        w = static_cast<int>((at - first) * 256.0 + 0.5);
        if (w == 256) {
            ++first;
            w = 0;
        }
        if (first >= s - 1) {
            first = s - 1;
            w = 0;
        }
    }
};

// Scales a bottom-up RGB24 or RGB32 frame of `in` into `out` at width x
// height, bilinear, mirrored as asked, in one pass that reads only the
// pixels it samples.
void ScaleFrame(const BYTE* data, const VideoFrameFormat& in, int width, int height, bool flipX, bool flipY,
                ScalePlan& plan, ArgbPicture& out) {
    const int bpp = in.format == VideoFormat::RGB24 ? 3 : 4;
    plan.Prepare(in.width, width, bpp);
    out.Resize(width, height);
    // Picture line L (0 the top) of the source; a flipped picture is read
    // from the memory's first row down.
    const auto line = [&](int L) {
        const int row = flipY ? L : in.height - 1 - L;
        return data + static_cast<std::ptrdiff_t>(row) * in.stride;
    };
    for (int y = 0; y < height; ++y) {
        int y0 = 0;
        int wy = 0;
        ScalePlan::Sample(y, in.height, height, y0, wy);
        const BYTE* top = line(y0);
        const BYTE* bottom = wy > 0 ? line(std::min(y0 + 1, in.height - 1)) : top;
        uint8_t* dst =
            out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Stride());
        const std::ptrdiff_t next = flipX ? -4 : 4;
        uint8_t* p = dst + (flipX ? static_cast<std::size_t>(width - 1) * 4 : 0);
        if (wy == 0 && plan.exact) {
            // A line of an integer ratio: every sample is a copy.
            const int32_t* offset = plan.offset.data();
            for (int x = 0; x < width; ++x, p += next) {
                const BYTE* a = top + offset[x];
                p[0] = a[0];
                p[1] = a[1];
                p[2] = a[2];
                p[3] = 255;
            }
            continue;
        }
        for (int x = 0; x < width; ++x, p += next) {
            const std::size_t i = static_cast<std::size_t>(x);
            const BYTE* a = top + plan.offset[i];
            const int wx = plan.weight[i];
            // Samples that fall on a source pixel (every one of an integer
            // ratio) are copied.
            if (wy == 0 && wx == 0) {
                p[0] = a[0];
                p[1] = a[1];
                p[2] = a[2];
                p[3] = 255;
                continue;
            }
            const BYTE* b = bottom + plan.offset[i];
            const int st = plan.step[i];
            for (int c = 0; c < 3; ++c) {
                const int upper = a[c] * (256 - wx) + a[c + st] * wx;
                const int lower = b[c] * (256 - wx) + b[c + st] * wx;
                p[c] = static_cast<uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
            }
            p[3] = 255;
        }
    }
}

// A bottom-up RGB24 output frame.
struct OutputFrame {
    BYTE* data;
    int width;
    int height;
    int stride;
    // The row of picture line y (0 = the top line).
    BYTE* Line(int y) const { return data + static_cast<std::ptrdiff_t>(height - 1 - y) * stride; }
};

// The part of a w x h block at (left, top) that lies inside the frame: the
// block's first column and line, the frame's, and the size. False when
// nothing is inside.
struct Clip {
    int srcX, srcY, dstX, dstY, width, height;
};
bool ClipTo(const OutputFrame& frame, int64_t left, int64_t top, int w, int h, Clip& c) {
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + w, frame.width);
    const int64_t y1 = std::min<int64_t>(top + h, frame.height);
    if (x1 <= x0 || y1 <= y0) return false;
    c = Clip{static_cast<int>(x0 - left), static_cast<int>(y0 - top), static_cast<int>(x0),
             static_cast<int>(y0),        static_cast<int>(x1 - x0),  static_cast<int>(y1 - y0)};
    return true;
}

// (a x s + (255 - a) x d) / 255, rounded; every step fits 16 bits, so the
// compiler blends a whole vector of bytes at once.
inline uint8_t Blend(unsigned s, unsigned d, unsigned a) {
    const auto x = static_cast<uint16_t>(s * a + d * (255 - a) + 128);
    return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

// Draws the picture with its top-left corner at (left, top), clipped, with
// opacity alpha (1 .. 255). A translucent picture is blended a row at a time
// in ARGB, in `row` (the caller's, grown only when too short), so that the
// loop runs over plain bytes.
void DrawPicture(const ArgbPicture& picture, const OutputFrame& frame, int64_t left, int64_t top, int alpha,
                 std::vector<uint8_t>& row) {
    Clip c;
    if (picture.Empty() || alpha <= 0 || !ClipTo(frame, left, top, picture.width, picture.height, c)) return;
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 4;
    if (alpha < 255 && row.size() < rowBytes) row.resize(rowBytes);
    const auto a = static_cast<unsigned>(std::min(alpha, 255));
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* src = picture.pixels.data() + static_cast<std::size_t>(c.srcY + y) * picture.Stride() +
                             static_cast<std::size_t>(c.srcX) * 4;
        BYTE* dst = frame.Line(c.dstY + y) + static_cast<std::size_t>(c.dstX) * 3;
        if (a == 255) {
            libyuv::ARGBToRGB24(src, 0, dst, 0, c.width, 1);
            continue;
        }
        uint8_t* mixed = row.data();
        libyuv::RGB24ToARGB(dst, 0, mixed, 0, c.width, 1);
        for (std::size_t k = 0; k < rowBytes; ++k) mixed[k] = Blend(src[k], mixed[k], a);
        libyuv::ARGBToRGB24(mixed, 0, dst, 0, c.width, 1);
    }
}

// Copies an unscaled, unflipped, opaque bottom-up frame into the output.
void DrawFrame(const BYTE* data, const VideoFrameFormat& in, const OutputFrame& frame, int64_t left,
               int64_t top) {
    Clip c;
    if (!ClipTo(frame, left, top, in.width, in.height, c)) return;
    const int bytes = in.format == VideoFormat::RGB24 ? 3 : 4;
    for (int y = 0; y < c.height; ++y) {
        const BYTE* src = data + static_cast<std::ptrdiff_t>(in.height - 1 - (c.srcY + y)) * in.stride +
                          static_cast<std::ptrdiff_t>(c.srcX) * bytes;
        BYTE* dst = frame.Line(c.dstY + y) + static_cast<std::size_t>(c.dstX) * 3;
        if (bytes == 3)
            std::memcpy(dst, src, static_cast<std::size_t>(c.width) * 3);
        else
            libyuv::ARGBToRGB24(src, 0, dst, 0, c.width, 1);
    }
}

// Reads an image file through GDI+ into a picture; false when it cannot.
bool ReadImageFile(const std::u16string& fileName, ArgbPicture& picture) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool read = false;
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromFile(fileName.c_str(), &bitmap) == Gdiplus::Ok && bitmap != nullptr) {
        UINT w = 0;
        UINT h = 0;
        GdipGetImageWidth(bitmap, &w);
        GdipGetImageHeight(bitmap, &h);
        if (w > 0 && h > 0 && w <= static_cast<UINT>(kLargestSide) && h <= static_cast<UINT>(kLargestSide)) {
            picture.Resize(static_cast<int>(w), static_cast<int>(h));
            BitmapData data;
            data.Width = w;
            data.Height = h;
            data.Stride = picture.Stride();
            data.Scan0 = picture.pixels.data();
            read = GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead | ImageLockModeUserInputBuf,
                                      PixelFormat32bppRGB, &data) == Gdiplus::Ok;
            if (read) GdipBitmapUnlockBits(bitmap, &data);
        }
        GdipDisposeImage(bitmap);
    }
    Gdiplus::GdiplusShutdown(token);
    if (!read) picture = ArgbPicture{};
    return read;
}

class VideoMixerFilter;

// One input. Input 1 (index 0) carries the main picture and drives the
// output; the others keep their layer's latest picture.
// Thread contract: as BaseInputPin; Receive and EndOfStream come from the
// upstream streaming thread and hold this pin's streaming lock.
class MixerInputPin final : public BaseInputPin {
public:
    MixerInputPin(VideoMixerFilter& mixer, int index);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT Active() override;

    const VideoFrameFormat& Layout() const { return layout_; }
    StreamingLock& StreamLock() { return streamLock_; }

private:
    VideoMixerFilter& mixer_;
    const int index_;
    VideoFrameFormat layout_;  // of the connection; set at Active while stopped
    StreamingLock streamLock_;
    ScalePlan plan_;      // the streaming thread's
    ArgbPicture scaled_;  // the streaming thread's: swapped into the layer
};

// The output: bottom-up RGB24 of the output size.
// Thread contract: as BaseOutputPin.
class MixerOutputPin final : public BaseOutputPin {
public:
    MixerOutputPin(VideoMixerFilter& mixer);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    VideoMixerFilter& mixer_;
};

// The mixer; see VideoMixer.h and IMWVideoMixer.
// Thread contract: as BaseFilter. The IMWVideoMixer methods come from any
// thread and take settings_; each layer's picture is guarded by its own
// mutex, held only to swap in a new picture or to draw it. The main input's
// streaming thread composes (copying the settings first); the output size
// and the background frame change only while the filter is stopped or under
// settings_.
class VideoMixerFilter final : public BaseFilter, public pixhaul::IMWVideoMixer {
public:
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    VideoMixerFilter() : BaseFilter(pixhaul::CLSID_MWVideoMixer) {
        for (int i = 0; i < kMWVideoMixerInputs; ++i) {
            inputs_[static_cast<std::size_t>(i)] = AddPin<MixerInputPin>(*this, i);
            layers_[static_cast<std::size_t>(i)] = MWVideoLayerParam{0, 0, 0, 0, 255, 0, 0};
            order_[static_cast<std::size_t>(i)] = i;
        }
        output_ = AddPin<MixerOutputPin>(*this);
    }

    ~VideoMixerFilter() override = default;

    // ---- IMWVideoMixer -------------------------------------------------------------
    HRESULT SetLayerParams(int32_t Index, MWVideoLayerParam Param) override {
        if (!ValidIndex(Index) || !ValidSize(Param.Width, Param.Height)) return E_INVALIDARG;
        std::lock_guard lock(settings_);
        layers_[static_cast<std::size_t>(Index)] = Param;
        return S_OK;
    }
    HRESULT GetLayerParams(int32_t Index, MWVideoLayerParam* Param) override {
        if (Param == nullptr) return E_POINTER;
        if (!ValidIndex(Index)) return E_INVALIDARG;
        std::lock_guard lock(settings_);
        *Param = layers_[static_cast<std::size_t>(Index)];
        return S_OK;
    }
    HRESULT SetLayerOrder(int32_t Index, int32_t Order) override {
        if (!ValidIndex(Index)) return E_INVALIDARG;
        std::lock_guard lock(settings_);
        order_[static_cast<std::size_t>(Index)] = Order;
        return S_OK;
    }
    HRESULT SetOutputParams(MWVideoOutputParam Param) override {
        if (!ValidSize(Param.Width, Param.Height) || Param.FrameRate < 0) return E_INVALIDARG;
        try {
            const std::u16string file =
                Param.BackgroundImageFile == nullptr
                    ? std::u16string()
                    : std::u16string(Param.BackgroundImageFile, SysStringLen(Param.BackgroundImageFile));
            ArgbPicture image;
            const bool read = !file.empty() && ReadImageFile(file, image);
            std::lock_guard lock(settings_);
            output_params_ = Param;
            imageFile_ = file;
            image_ = std::move(image);
            backgroundDirty_ = true;
            return file.empty() || read ? S_OK : S_FALSE;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetOutputParams(MWVideoOutputParam* Param) override {
        if (Param == nullptr) return E_POINTER;
        std::lock_guard lock(settings_);
        *Param = output_params_;
        Param->BackgroundImageFile =
            imageFile_.empty() ? nullptr
                               : SysAllocStringLen(imageFile_.data(), static_cast<UINT>(imageFile_.size()));
        return S_OK;
    }

    // ---- The filter -------------------------------------------------------------------
    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        // Refuse samples and decommit the pool (waking the main thread in
        // GetBuffer), then wait for every frame in flight.
        HRESULT hr = BaseFilter::Stop();
        for (MixerInputPin* in : inputs_) {
            DispatchingStreamLock held(in->StreamLock());
        }
        return hr;
    }

    // The output's layout: the set size, or the main input's where it is 0.
    bool OutputLayout(LONG& width, LONG& height, REFERENCE_TIME& avgTimePerFrame) {
        const MixerInputPin& main = *inputs_[0];
        if (!main.IsConnected()) return false;
        const std::optional<VideoFrameFormat> in = InputLayout(main.CurrentMediaType());
        if (!in) return false;
        std::lock_guard lock(settings_);
        width = output_params_.Width > 0 ? output_params_.Width : in->width;
        height = output_params_.Height > 0 ? output_params_.Height : in->height;
        const auto* vih = main.CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
        avgTimePerFrame = output_params_.FrameRate > 0 ? 10000000 / output_params_.FrameRate
                                                       : (vih != nullptr ? vih->AvgTimePerFrame : 0);
        return true;
    }

    bool MainConnected() const { return inputs_[0]->IsConnected(); }

    // A non-main input's frame becomes its layer's picture.
    HRESULT StoreLayer(int index, IMediaSample* sample, const VideoFrameFormat& in, ScalePlan& plan,
                       ArgbPicture& scaled) {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
        if (sample->GetActualDataLength() < in.frameBytes) return S_OK;  // no whole frame: the last one stays
        MWVideoLayerParam layer;
        {
            std::lock_guard lock(settings_);
            layer = layers_[static_cast<std::size_t>(index)];
        }
        const int w = layer.Width > 0 ? layer.Width : in.width;
        const int h = layer.Height > 0 ? layer.Height : in.height;
        ScaleFrame(data, in, w, h, layer.FlipX != 0, layer.FlipY != 0, plan, scaled);
        LayerPicture& picture = pictures_[static_cast<std::size_t>(index)];
        std::lock_guard lock(picture.mutex);
        std::swap(picture.picture, scaled);
        return S_OK;
    }

    // A main frame: the composed frame goes downstream.
    HRESULT Compose(IMediaSample* sample, const VideoFrameFormat& in) {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        if (sample->GetActualDataLength() < in.frameBytes) return S_OK;  // no whole frame: dropped
        if (!output_->IsConnected()) return S_OK;
        const std::optional<VideoFrameFormat> outLayout = InputLayout(output_->CurrentMediaType());
        if (!outLayout) return VFW_E_NOT_CONNECTED;

        std::array<MWVideoLayerParam, kMWVideoMixerInputs> layers;
        std::array<int, kMWVideoMixerInputs> drawOrder;
        uint32_t background = 0;
        {
            std::lock_guard lock(settings_);
            layers = layers_;
            background = output_params_.BackgroundColor;
            for (int i = 0; i < kMWVideoMixerInputs; ++i)
                drawOrder[static_cast<std::size_t>(i)] = i;
            // By order, ties by index; an insertion sort, as stable_sort may
            // allocate.
            for (std::size_t k = 1; k < drawOrder.size(); ++k)
                for (std::size_t m = k; m > 0 && order_[static_cast<std::size_t>(drawOrder[m])] <
                                                     order_[static_cast<std::size_t>(drawOrder[m - 1])];
                     --m)
                    std::swap(drawOrder[m], drawOrder[m - 1]);
            if (backgroundDirty_) PrepareBackground(outLayout->width, outLayout->height);
        }

        ComPtr<IMediaSample> out;
        HRESULT hr = output_->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        if (FAILED(out->GetPointer(&dst)) || dst == nullptr || out->GetSize() < outLayout->frameBytes)
            return E_UNEXPECTED;
        const OutputFrame frame{dst, outLayout->width, outLayout->height, outLayout->stride};

        const MWVideoLayerParam& main = layers[0];
        const int mainW = main.Width > 0 ? main.Width : in.width;
        const int mainH = main.Height > 0 ? main.Height : in.height;
        const bool mainPlain = mainW == in.width && mainH == in.height && main.FlipX == 0 &&
                               main.FlipY == 0 && main.Transparency >= 255;
        // The background shows unless a plain main picture covers it and
        // is drawn first.
        const bool covered = mainPlain && drawOrder[0] == 0 && main.Left <= 0 && main.Top <= 0 &&
                             int64_t{main.Left} + mainW >= frame.width &&
                             int64_t{main.Top} + mainH >= frame.height;
        if (!covered) FillBackground(frame, background);

        for (int index : drawOrder) {
            const MWVideoLayerParam& layer = layers[static_cast<std::size_t>(index)];
            if (layer.Transparency <= 0) continue;
            if (index == 0) {
                if (mainPlain) {
                    DrawFrame(data, in, frame, main.Left, main.Top);
                } else {
                    ScaleFrame(data, in, mainW, mainH, main.FlipX != 0, main.FlipY != 0, mainPlan_,
                               mainScaled_);
                    DrawPicture(mainScaled_, frame, main.Left, main.Top, main.Transparency, blendRow_);
                }
                continue;
            }
            if (!inputs_[static_cast<std::size_t>(index)]->IsConnected()) continue;
            LayerPicture& picture = pictures_[static_cast<std::size_t>(index)];
            std::lock_guard lock(picture.mutex);
            DrawPicture(picture.picture, frame, layer.Left, layer.Top, layer.Transparency, blendRow_);
        }
        // The row padding is part of the frame: the same every time.
        const std::size_t used = static_cast<std::size_t>(frame.width) * 3;
        if (static_cast<std::size_t>(frame.stride) > used)
            for (int y = 0; y < frame.height; ++y)
                std::memset(dst + static_cast<std::ptrdiff_t>(y) * frame.stride + used, 0,
                            static_cast<std::size_t>(frame.stride) - used);
        CopySampleProperties(sample, out.get(), SampleCopyOptions{true, false});
        out->SetActualDataLength(outLayout->frameBytes);
        return output_->Deliver(out.get());
    }

    MixerOutputPin& Output() { return *output_; }

    // Forget the pictures of a run before the next one: a layer shows
    // nothing until its input delivers.
    void ForgetPicture(int index) {
        LayerPicture& picture = pictures_[static_cast<std::size_t>(index)];
        std::lock_guard lock(picture.mutex);
        picture.picture.width = picture.picture.height = 0;
    }

    // Prepares the background frame now, outside the streaming path, when
    // its size is known.
    void PrepareForRun() {
        LONG w = 0;
        LONG h = 0;
        REFERENCE_TIME avg = 0;
        if (!OutputLayout(w, h, avg)) return;
        std::lock_guard lock(settings_);
        PrepareBackground(w, h);
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == pixhaul::IID_IMWVideoMixer) return static_cast<pixhaul::IMWVideoMixer*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    struct LayerPicture {
        std::mutex mutex;
        ArgbPicture picture;  // guarded by mutex
    };

    static bool ValidIndex(int32_t Index) { return Index >= 0 && Index < kMWVideoMixerInputs; }

    // The background image scaled to the output; settings_ held.
    void PrepareBackground(int width, int height) {
        backgroundDirty_ = false;
        if (image_.Empty()) {
            backgroundFrame_.width = backgroundFrame_.height = 0;
            return;
        }
        nextBackground_.Resize(width, height);
        libyuv::ARGBScale(image_.pixels.data(), image_.Stride(), image_.width, image_.height,
                          nextBackground_.pixels.data(), nextBackground_.Stride(), width, height,
                          libyuv::kFilterBilinear);
        std::swap(backgroundFrame_, nextBackground_);
    }

    // The background colour, or the background image; settings_ need not be
    // held (the image changes only under it, and Compose prepared it).
    void FillBackground(const OutputFrame& frame, uint32_t color) {
        std::lock_guard lock(settings_);
        if (backgroundFrame_.width == frame.width && backgroundFrame_.height == frame.height) {
            DrawPicture(backgroundFrame_, frame, 0, 0, 255, blendRow_);
            return;
        }
        const BYTE red = color & 0xFF;
        const BYTE green = (color >> 8) & 0xFF;
        const BYTE blue = (color >> 16) & 0xFF;
        BYTE* first = frame.data;
        for (int x = 0; x < frame.width; ++x) {
            first[x * 3] = blue;
            first[x * 3 + 1] = green;
            first[x * 3 + 2] = red;
        }
        for (int y = 1; y < frame.height; ++y)
            std::memcpy(frame.data + static_cast<std::ptrdiff_t>(y) * frame.stride, first,
                        static_cast<std::size_t>(frame.width) * 3);
    }

    std::array<MixerInputPin*, kMWVideoMixerInputs> inputs_{};  // owned by the base filter
    MixerOutputPin* output_ = nullptr;
    std::array<LayerPicture, kMWVideoMixerInputs> pictures_;

    std::mutex settings_;  // guards what follows up to the main thread's buffers
    std::array<MWVideoLayerParam, kMWVideoMixerInputs> layers_{};
    std::array<int32_t, kMWVideoMixerInputs> order_{};
    MWVideoOutputParam output_params_{0, 0, 0, 0, nullptr};  // its string is not kept: imageFile_ is
    std::u16string imageFile_;
    ArgbPicture image_;            // the background image as read
    ArgbPicture backgroundFrame_;  // scaled to the output
    ArgbPicture nextBackground_;   // the next background frame
    bool backgroundDirty_ = false;

    // The main input's streaming thread's.
    ScalePlan mainPlan_;
    ArgbPicture mainScaled_;
    std::vector<uint8_t> blendRow_;
};

MixerInputPin::MixerInputPin(VideoMixerFilter& mixer, int index)
    : BaseInputPin(
          mixer, u"Input " +
                     [index] {
                         const std::string digits = std::to_string(index + 1);
                         return std::u16string(digits.begin(), digits.end());
                     }()),
      mixer_(mixer),
      index_(index) {}

HRESULT MixerInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    const std::optional<VideoFrameFormat> f = InputLayout(mt);
    if (!f || f->width > kLargestSide || f->height > kLargestSide) return VFW_E_TYPE_NOT_ACCEPTED;
    // The main picture fixes the output's type: while the output is
    // connected, another size would not fit it.
    if (index_ == 0 && mixer_.Output().IsConnected()) {
        const std::optional<VideoFrameFormat> now = InputLayout(CurrentMediaType());
        if (IsConnected() && now && (now->width != f->width || now->height != f->height))
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT MixerInputPin::Active() {
    if (const std::optional<VideoFrameFormat> f = InputLayout(CurrentMediaType())) layout_ = *f;
    if (index_ == 0)
        mixer_.PrepareForRun();
    else
        mixer_.ForgetPicture(index_);
    return BaseInputPin::Active();
}

HRESULT MixerInputPin::Receive(IMediaSample* pSample) {
    std::lock_guard lock(streamLock_);
    HRESULT hr = BaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    try {
        if (index_ == 0) return mixer_.Compose(pSample, layout_);
        return mixer_.StoreLayer(index_, pSample, layout_, plan_, scaled_);
    } catch (const std::bad_alloc&) {
        return index_ == 0 ? E_OUTOFMEMORY : S_OK;
    }
}

HRESULT MixerInputPin::EndOfStream() {
    std::lock_guard lock(streamLock_);
    HRESULT hr = BaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    // Only the main picture ends the output; a layer keeps its last frame.
    if (index_ == 0 && mixer_.Output().IsConnected()) mixer_.Output().DeliverEndOfStream();
    return S_OK;
}

HRESULT MixerInputPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    if (index_ == 0 && mixer_.Output().IsConnected()) mixer_.Output().DeliverBeginFlush();
    return S_OK;
}

HRESULT MixerInputPin::EndFlush() {
    {
        DispatchingStreamLock held(streamLock_);
        BaseInputPin::EndFlush();
    }
    if (index_ == 0 && mixer_.Output().IsConnected()) mixer_.Output().DeliverEndFlush();
    return S_OK;
}

HRESULT MixerInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    BasePin::NewSegment(tStart, tStop, dRate);
    if (index_ == 0 && mixer_.Output().IsConnected()) mixer_.Output().DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

MixerOutputPin::MixerOutputPin(VideoMixerFilter& mixer) : BaseOutputPin(mixer, u"Output"), mixer_(mixer) {}

HRESULT MixerOutputPin::CheckConnect(IPin* pin) {
    if (!mixer_.MainConnected()) return VFW_E_NOT_CONNECTED;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT MixerOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    const std::optional<VideoFrameFormat> f = InputLayout(mt);
    LONG w = 0;
    LONG h = 0;
    REFERENCE_TIME avg = 0;
    if (!f || f->format != VideoFormat::RGB24 || !mixer_.OutputLayout(w, h, avg))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return f->width == w && f->height == h ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MixerOutputPin::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    LONG w = 0;
    LONG h = 0;
    REFERENCE_TIME avg = 0;
    if (!mixer_.OutputLayout(w, h, avg)) return VFW_S_NO_MORE_ITEMS;
    try {
        mt = MakeRgbVideoType(VideoFormat::RGB24, w, h, avg);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return mt.pbFormat != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MixerOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    const std::optional<VideoFrameFormat> out = InputLayout(CurrentMediaType());
    if (!out) return VFW_E_TYPE_NOT_ACCEPTED;
    ALLOCATOR_PROPERTIES request = *pProps;
    request.cBuffers = std::max<LONG>(request.cBuffers, 2);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, out->frameBytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= out->frameBytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

std::vector<RegPinMediaType> RgbTypes() {
    return {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}};
}

}  // namespace

void RegisterVideoMixer() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWVideoMixer;
        entry.factory = ComClassFactory<VideoMixerFilter>();
        entry.friendlyName = u"MW Video Mixer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, RgbTypes()},
                      RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
