/*
 * Crops, scales, letterboxes and turns bottom-up RGB24 frames as they pass through a DirectShow
 * transform filter. The setters only fill a pending settings record under a lock, and type
 * negotiation works out the output size from a snapshot of it. When the output connects,
 * DecideBufferSize freezes that snapshot as the active settings; StartStreaming then builds a plan
 * from them (geometry, scaler, scratch canvas) that Transform follows for each frame. A setter
 * called after the output has connected therefore leaves the frames unchanged until the output
 * connects again.
 */
#include "filters/maker/Resize.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "filters/maker/Resize_Scale.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace filters {

namespace {

using namespace win;
using namespace filters::resize;

// A bottom-up RGB24 frame layout, or nothing.
std::optional<VideoFrameFormat> Rgb24BottomUp(const AM_MEDIA_TYPE& mt) {
    std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
    // Top-down frames are refused because the row arithmetic in TransformFrame takes the first row
    // in memory as the bottom of the picture.
    if (!f || f->format != VideoFormat::RGB24 || !f->bottomUp) return std::nullopt;
    return f;
}

// The resizer; see Resize.h.
// Thread contract: as TransformFilter. The IMWResize methods come from any
// thread and share the settings lock with the output pin's connection;
// Transform runs on the upstream streaming thread and reads only what
// StartStreaming prepared.
class ResizeFilter final : public TransformFilter, public pixhaul::IMWResize {
public:
    WIN_FORWARD_IUNKNOWN(TransformFilter)

    ResizeFilter() : TransformFilter(pixhaul::CLSID_MWResize) {}

    // ---- IMWResize ------------------------------------------------------------
    HRESULT SetSize(int32_t Width, int32_t Height) override {
        // Checked before the lock is taken, so a refused call leaves the pending size as it was.
        // Zero passes for either side.
        if (Width < 0 || Height < 0 || Width > kResizeLargestSide || Height > kResizeLargestSide)
            return E_INVALIDARG;
        // Both sides change under one lock, so a snapshot can't pair a new width with an old
        // height.
        std::lock_guard lock(settingsLock_);
        pending_.width = Width;
        pending_.height = Height;
        return S_OK;
    }
    HRESULT SetMode(int32_t Mode, bool Letterbox) override {
        if (Mode < 0 || Mode > 4) return E_INVALIDARG;
        std::lock_guard lock(settingsLock_);
        pending_.mode = Mode;
        pending_.letterbox = Letterbox;
        return S_OK;
    }
    // The edges are stored without a range check, since they only gain meaning in
    // ResizeGeometry::Of, which gets them together with the input size.
    HRESULT SetCrop(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override {
        std::lock_guard lock(settingsLock_);
        pending_.cropLeft = Left;
        pending_.cropTop = Top;
        pending_.cropRight = Right;
        pending_.cropBottom = Bottom;
        return S_OK;
    }
    HRESULT SetRotateEnabled(int32_t Value) override {
        std::lock_guard lock(settingsLock_);
        // Kept apart from the mode, so switching rotation off and on again brings back the mode
        // set before.
        pending_.rotateEnabled = Value != 0;
        return S_OK;
    }
    HRESULT SetRotateMode(int32_t Mode) override {
        if (Mode < 0 || Mode > 3) return E_INVALIDARG;
        std::lock_guard lock(settingsLock_);
        pending_.rotateMode = Mode;
        return S_OK;
    }

    // ---- The transform ----------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mtIn) override {
        return Rgb24BottomUp(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT StartStreaming() override {
        // Without an output nothing is made (Receive drops the samples).
        if (!InputPin().IsConnected() || !OutputPin().IsConnected()) return S_OK;
        // Both types are read again from the pins, because the input may have connected anew since
        // the output did; Prepare compares the sizes.
        const std::optional<VideoFrameFormat> in = Rgb24BottomUp(InputPin().CurrentMediaType());
        const std::optional<VideoFrameFormat> out = Rgb24BottomUp(OutputPin().CurrentMediaType());
        if (!in || !out) return VFW_E_TYPE_NOT_ACCEPTED;
        return Prepare(*in, *out);
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The cast picks the IMWResize base before the pointer becomes void*. A plain `this` would
        // lose that adjustment and callers would reach the wrong method table.
        if (riid == pixhaul::IID_IMWResize) return static_cast<pixhaul::IMWResize*>(this);
        return TransformFilter::FindInterface(riid);
    }

    HRESULT CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) override {
        const std::optional<VideoFrameFormat> in = Rgb24BottomUp(mtIn);
        const std::optional<VideoFrameFormat> out = Rgb24BottomUp(mtOut);
        if (!in || !out) return VFW_E_TYPE_NOT_ACCEPTED;
        // Takes its own snapshot, so a setter called after GetMediaType offered a type can make
        // that same type fail here.
        const ResizeGeometry g = ResizeGeometry::Of(in->width, in->height, Pending());
        return out->width == g.outputWidth && out->height == g.outputHeight ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        // One type is offered, as the input size and the settings fix the output size completely.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const AmMediaType& input = InputPin().CurrentMediaType();
        const std::optional<VideoFrameFormat> in = Rgb24BottomUp(input);
        if (!in) return VFW_S_NO_MORE_ITEMS;
        try {
            const ResizeGeometry g = ResizeGeometry::Of(in->width, in->height, Pending());
            // The frame interval is carried over from the input, since one frame in gives one
            // frame out; it is 0 when the input format isn't a VIDEOINFOHEADER.
            const auto* vih = input.FormatAs<VIDEOINFOHEADER>();
            mt = MakeRgbVideoType(VideoFormat::RGB24, g.outputWidth, g.outputHeight,
                                  vih != nullptr ? vih->AvgTimePerFrame : 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return mt.pbFormat != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // The output's connection: the settings in force now are the ones its
    // frames are made with.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        const std::optional<VideoFrameFormat> out = Rgb24BottomUp(OutputPin().CurrentMediaType());
        if (!out) return VFW_E_TYPE_NOT_ACCEPTED;
        // Prepare uses this copy and not pending_, so later setter calls can't contradict the size
        // just agreed with the downstream pin.
        active_ = Pending();
        ALLOCATOR_PROPERTIES request = *pProps;
        // Each request is raised, never lowered. For a 640x480 output, a request of 1 buffer, 0
        // bytes and alignment 0 becomes 2 buffers of 921600 bytes with alignment 1.
        request.cBuffers = std::max<LONG>(request.cBuffers, 2);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, out->frameBytes);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = pAlloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may succeed yet grant less than asked. One buffer is enough to run, but it
        // must hold a whole frame.
        return actual.cbBuffer >= out->frameBytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        try {
            return TransformFrame(in, out);
        } catch (...) {
            // No exception may leave through the upstream filter's call, so it becomes a failure
            // code here.
            return E_UNEXPECTED;
        }
    }

private:
    // Returns a copy, so geometry is worked out without holding the lock.
    ResizeSettings Pending() {
        std::lock_guard lock(settingsLock_);
        return pending_;
    }

    // The plan for frames of `in` made into frames of `out`, with the
    // settings the output connected with; the buffers it needs.
    HRESULT Prepare(const VideoFrameFormat& in, const VideoFrameFormat& out) {
        const ResizeGeometry g = ResizeGeometry::Of(in.width, in.height, active_);
        // An input that connected again with another size would not fit the output.
        if (g.outputWidth != out.width || g.outputHeight != out.height) return VFW_E_TYPE_NOT_ACCEPTED;
        if (g.scaled &&
            !scaler_.Prepare(g.cropWidth, g.cropHeight, g.pictureWidth, g.pictureHeight, g.kernel))
            return E_OUTOFMEMORY;
        // A canvas is needed only when a turn follows scaling or bars. Without a turn the picture
        // is built straight in the output sample, and a turn alone reads straight from the input.
        // TransformFrame takes an empty canvas_ as the sign of that last case, hence the clear
        // below.
        const bool barsOrScaled = g.scaled || g.canvasWidth != g.cropWidth || g.canvasHeight != g.cropHeight;
        try {
            if (g.turn != Turn::None && barsOrScaled)
                canvas_.resize(RowBytes(g.canvasWidth) * static_cast<std::size_t>(g.canvasHeight));
            else
                canvas_.clear();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        geometry_ = g;
        input_ = in;
        output_ = out;
        return S_OK;
    }

    HRESULT TransformFrame(IMediaSample* in, IMediaSample* out) {
        AM_MEDIA_TYPE* changed = nullptr;
        // A sample returns S_OK with a type only when the type changes; the caller then owns that
        // copy.
        if (in->GetMediaType(&changed) == S_OK && changed != nullptr) {
            // Another type of the same layout goes on; another size cannot.
            const std::optional<VideoFrameFormat> next = Rgb24BottomUp(*changed);
            // Freed before the size check, so the early return doesn't leak it.
            DeleteMediaType(changed);
            if (!next || next->width != input_.width || next->height != input_.height)
                return VFW_E_INVALIDMEDIATYPE;
        }
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
        if (in->GetActualDataLength() < input_.frameBytes) return S_FALSE;  // not a whole frame: dropped
        // Compares the buffer's capacity, not its data length, because everything below writes up
        // to frameBytes into it.
        if (out->GetSize() < output_.frameBytes) return E_INVALIDARG;

        const ResizeGeometry& g = geometry_;
        // Offsets in the geometry count from the top of the picture, rows in memory from the
        // bottom. In a 480-row input, a 100-row crop with cropY 20 starts at memory row 480 - 20 -
        // 100 = 360.
        const std::ptrdiff_t inStride = input_.stride;
        const std::ptrdiff_t outStride = output_.stride;
        // The cropped picture's first row in memory is its bottom row.
        const BYTE* cropped = src + (input_.height - g.cropY - g.cropHeight) * inStride + g.cropX * 3;

        const bool turned = g.turn != Turn::None;
        const BYTE* picture = cropped;  // what the rotation takes
        std::ptrdiff_t pictureStride = inStride;
        if (!turned || !canvas_.empty()) {
            uint8_t* canvas = turned ? canvas_.data() : dst;
            const std::ptrdiff_t stride =
                turned ? static_cast<std::ptrdiff_t>(RowBytes(g.canvasWidth)) : outStride;
            if (g.canvasWidth != g.pictureWidth || g.canvasHeight != g.pictureHeight)
                PaintBars(canvas, stride, g.canvasWidth, g.canvasHeight, g.pictureX, g.pictureY,
                          g.pictureWidth, g.pictureHeight);
            // The same flip within the canvas: a 450-row picture with pictureY 100 in a 600-row
            // canvas starts at memory row 50.
            uint8_t* target =
                canvas + (g.canvasHeight - g.pictureY - g.pictureHeight) * stride + g.pictureX * 3;
            if (g.scaled)
                scaler_.Scale(cropped, inStride, target, stride);
            else
                CopyPixels(cropped, inStride, target, stride, g.cropWidth, g.cropHeight);
            picture = canvas;
            pictureStride = stride;
        }
        // The canvas size also fits when the source is the bare crop, since Prepare leaves the
        // canvas empty for a turn only if both sizes match.
        if (turned)
            RotateBottomUp(picture, pictureStride, g.canvasWidth, g.canvasHeight, dst, outStride, g.turn);

        // The row padding is part of the frame: make it the same every time.
        const std::size_t used = static_cast<std::size_t>(output_.width) * 3;
        // A 638-pixel row uses 1914 bytes; with a stride of 1916, the last 2 are cleared.
        if (static_cast<std::size_t>(outStride) > used)
            for (LONG y = 0; y < output_.height; ++y)
                std::memset(dst + y * outStride + used, 0, static_cast<std::size_t>(outStride) - used);
        out->SetActualDataLength(output_.frameBytes);
        return S_OK;
    }

    // Guards pending_ alone; the streaming thread never takes it while making a frame.
    std::mutex settingsLock_;
    ResizeSettings pending_;  // guarded by settingsLock_

    // The graph's thread's, while stopped; read by the streaming thread.
    ResizeSettings active_;  // taken when the output connected
    ResizeGeometry geometry_;
    VideoFrameFormat input_;
    VideoFrameFormat output_;
    Scaler scaler_;
    std::vector<uint8_t> canvas_;  // the scaled or letterboxed picture before it is turned
};

std::vector<RegPinMediaType> Rgb24Types() {
    return {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
}

}  // namespace

void RegisterResize() {
    // A function-local static runs its initialiser once, even with concurrent callers, so repeated
    // calls register nothing twice.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWResize;
        entry.factory = ComClassFactory<ResizeFilter>();
        entry.friendlyName = u"Morwick Resize";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // This merit keeps automatic graph building from picking the filter; an application has to
        // add it itself.
        entry.merit = MERIT_DO_NOT_USE;
        // The registered types can't express row order, so a top-down RGB24 type matches here and
        // is turned down only by CheckInputType.
        entry.pins = {RegFilterPin{PINDIR_INPUT, Rgb24Types()}, RegFilterPin{PINDIR_OUTPUT, Rgb24Types()}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
