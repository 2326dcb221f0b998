/*
 * Mixes one or more video streams through a shared presenter and exposes the settings of that mix
 * through the VMR-9 control interfaces. Input pin 0 is handled by the filter itself in
 * StartStreaming and DoRenderSample; SetNumberOfStreams adds further pins, which receive the
 * presenter and their stream index directly. Control calls check their arguments, turn stream
 * identifiers into indexes and pass picture settings to the presenter, which is then invalidated.
 * Settings that are reported back to the caller are kept here under `mutex_`. The table of
 * deinterlace modes at the top is shared by the calls that list, describe and select a mode.
 */
#include "platform/dshow/stock/Vmr9Renderer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoPresenter.h"

namespace win {

// Builds the table on first use and then hands out the same one. It is not changed afterwards, so
// references and pointers into it, such as those from FindMode, stay valid while the program runs.
// Its order is the order in which GetNumberOfDeinterlaceModes lists the modes.
const std::vector<Vmr9DeinterlaceMode>& Vmr9DeinterlaceModes() {
    // Identifiers of our own: {6A1F30C2-54B7-4D8E-A0C3-1B9E7F5D20xx}, xx the technology.
    static const std::vector<Vmr9DeinterlaceMode> modes = [] {
        auto id = [](uint8_t n) {
            return GUID{0x6A1F30C2, 0x54B7, 0x4D8E, {0xA0, 0xC3, 0x1B, 0x9E, 0x7F, 0x5D, 0x20, n}};
        };
        return std::vector<Vmr9DeinterlaceMode>{
            {id(0x01), DeinterlaceTech9_BOBLineReplicate, 0, 0, 0},
            {id(0x02), DeinterlaceTech9_BOBVerticalStretch, 0, 0, 0},
            {id(0x04), DeinterlaceTech9_MedianFiltering, 0, 0, 0},
            {id(0x10), DeinterlaceTech9_EdgeFiltering, 0, 0, 0},
            {id(0x20), DeinterlaceTech9_FieldAdaptive, 0, 0, 1},
            {id(0x40), DeinterlaceTech9_PixelAdaptive, 0, 0, 1},
            {id(0x80), DeinterlaceTech9_MotionVectorSteered, 0, 0, 1},
        };
    }();
    return modes;
}

namespace {

// Null means that the identifier is not in the table. GUID_NULL is not in it either, so callers
// that accept "no mode" have to test for that separately.
const Vmr9DeinterlaceMode* FindMode(const GUID& id) {
    for (const Vmr9DeinterlaceMode& m : Vmr9DeinterlaceModes())
        if (m.id == id) return &m;
    return nullptr;
}

// The formats with interleaved or single fields have consecutive values, so one range covers them;
// progressive frames lie below it.
bool IsInterlacedFormat(DWORD sampleFormat) {
    return sampleFormat >= VMR9_SampleFieldInterleavedEvenFirst && sampleFormat <= VMR9_SampleFieldSingleOdd;
}

// The caller must fill in `dwSize` beforehand. An exact match is required, which shows that both
// sides mean the same structure layout before any other field is read.
HRESULT CheckDescription(const VMR9VideoDesc* desc) {
    if (desc == nullptr) return E_POINTER;
    if (desc->dwSize != sizeof(VMR9VideoDesc)) return E_INVALIDARG;
    return S_OK;
}

// NaN makes every ordered comparison false and could slip past range checks, so it is stopped here
// along with the infinities.
bool IsFinite(const VMR9NormalizedRect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Thread contract: as RendererFilter. The control interfaces may be called
// from any thread: the renderer's own settings are guarded by `mutex_`, the
// picture by the presenter's lock; SetNumberOfStreams adds pins under the
// filter lock.
class Vmr9Renderer final : public RendererFilter,
                           public IVMRFilterConfig9,
                           public IVMRWindowlessControl9,
                           public IVMRMixerControl9,
                           public IVMRMixerBitmap9,
                           public IVMRDeinterlaceControl9 {
public:
    Vmr9Renderer() : RendererFilter(CLSID_VideoMixingRenderer9, true, u"VMR Input0") {
        // Until a bitmap is set, GetAlphaBitmapParameters then reports the overlay as disabled.
        bitmapParams_.dwFlags = VMR9AlphaBitmap_Disable;
    }

    WIN_FORWARD_IUNKNOWN(RendererFilter)

    // ---- RendererFilter -------------------------------------------------
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // A refusal is S_FALSE, a success code, so it has to be compared with S_OK and not tested
        // with FAILED.
        return VideoPresenter::Accepts(mt) ? S_OK : S_FALSE;
    }
    // Index 0 is the filter's own pin; the added pins use 1 and up.
    HRESULT StartStreaming() override { return presenter_.SetInputType(0, InputPin().CurrentMediaType()); }
    HRESULT DoRenderSample(IMediaSample* pSample) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        AM_MEDIA_TYPE* changed = nullptr;
        // S_OK means that the sample brings a new media type, allocated for the caller. In other
        // cases the pointer is forced to null, meaning an unchanged format, and nothing is freed
        // below.
        if (pSample->GetMediaType(&changed) != S_OK) changed = nullptr;
        // The signed length is cut off at 0 before the cast, because a negative value would turn
        // into a huge size_t.
        const LONG length = pSample->GetActualDataLength();
        HRESULT hr =
            presenter_.PresentFrame(0, data, length > 0 ? static_cast<std::size_t>(length) : 0, changed);
        if (changed != nullptr) DeleteMediaType(changed);
        // Other success codes become S_OK, so the caller sees plain success or a failure.
        return FAILED(hr) ? hr : S_OK;
    }

    // ---- IVMRFilterConfig9 ----------------------------------------------
    HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
    HRESULT SetNumberOfStreams(DWORD dwMaxStreams) override {
        // kMaxStreams is also the size of `deinterlace_`, so this limit keeps stream indexes
        // inside that array.
        if (dwMaxStreams < 1 || dwMaxStreams > static_cast<DWORD>(VideoPresenter::kMaxStreams))
            return E_INVALIDARG;
        // The filter lock is held to the end, so the filter cannot leave the stopped state while
        // pins are added. `mutex_` is taken inside it further down; code that needs both must keep
        // this order to avoid a deadlock.
        std::lock_guard lock(FilterLock());
        if (!IsStopped()) return VFW_E_WRONG_STATE;
        const int wanted = static_cast<int>(dwMaxStreams);
        if (wanted < PinCount()) return VFW_E_WRONG_STATE;  // inputs are never taken away
        // The presenter gets its streams before the pins exist, so a new pin does not carry an
        // index the presenter lacks.
        if (!presenter_.SetStreamCount(wanted)) return E_OUTOFMEMORY;
        try {
            // Starts at the present pin count: with one pin and 4 wanted it adds "VMR Input1" to
            // "VMR Input3", and asking for the same number again adds none. If memory runs out
            // part way, the pins already added stay and a later call goes on from there.
            for (int n = PinCount(); n < wanted; ++n)
                AddPin<MixerInputPin>(*this, u"VMR Input" + Utf16Number(n), presenter_, n);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        std::lock_guard settings(mutex_);
        // Recorded last, after the pins exist, so a failed call does not report the new count.
        mixerStreams_ = dwMaxStreams;
        return S_OK;
    }
    HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) override {
        if (pdwMaxStreams == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        // Zero marks a filter on which SetNumberOfStreams has not succeeded. Asking for a single
        // stream is enough to leave this state, even though it adds no pin.
        if (mixerStreams_ == 0) return VFW_E_VMR_NOT_IN_MIXER_MODE;
        *pdwMaxStreams = mixerStreams_;
        return S_OK;
    }
    HRESULT SetRenderingPrefs(DWORD dwRenderFlags) override {
        std::lock_guard lock(mutex_);
        renderingPrefs_ = dwRenderFlags;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) override {
        if (pdwRenderFlags == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pdwRenderFlags = renderingPrefs_;
        return S_OK;
    }
    HRESULT SetRenderingMode(DWORD Mode) override {
        // Known but not supported, hence E_NOTIMPL; values that are no single known mode get
        // E_INVALIDARG on the next line.
        if (Mode == VMR9Mode_Renderless) return E_NOTIMPL;  // no custom allocator-presenters
        if (Mode != VMR9Mode_Windowed && Mode != VMR9Mode_Windowless) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        mode_ = Mode;
        return S_OK;
    }
    HRESULT GetRenderingMode(DWORD* pMode) override {
        if (pMode == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pMode = mode_;
        return S_OK;
    }

    // ---- IVMRWindowlessControl9 -----------------------------------------
    HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) override {
        // Callers may pass null for the values they do not want, as the ideal-size methods below
        // do, but at least one pointer is needed.
        if (!lpWidth && !lpHeight && !lpARWidth && !lpARHeight) return E_POINTER;
        SIZE size;
        SIZE aspect;
        // While the pin is not connected the sizes come back as zeros and the call still succeeds,
        // so callers have to look at the values and not just the result.
        Native(size, aspect);
        if (lpWidth) *lpWidth = size.cx;
        if (lpHeight) *lpHeight = size.cy;
        if (lpARWidth) *lpARWidth = aspect.cx;
        if (lpARHeight) *lpARHeight = aspect.cy;
        return S_OK;
    }
    HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override {
        return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
    }
    HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override {
        return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
    }
    // Either rectangle may be left out, with different meanings: a null source returns to the
    // whole frame, while a null destination keeps the present one. Both are checked before either
    // is applied, so a refused call changes nothing.
    HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) override {
        if (lpSRCRect == nullptr && lpDSTRect == nullptr) return E_POINTER;
        if (lpSRCRect != nullptr) {
            SIZE size;
            SIZE aspect;
            Native(size, aspect);
            const RECT& s = *lpSRCRect;
            // The frame bounds count only when the size is known. Before connection Native gives
            // width 0, and a source such as {0, 0, 2000, 2000} is accepted; with a 720x576 video
            // it is refused.
            if (s.left < 0 || s.top < 0 || s.right <= s.left || s.bottom <= s.top ||
                (size.cx > 0 && (s.right > size.cx || s.bottom > size.cy)))
                return E_INVALIDARG;
        }
        // An inverted destination is refused but an empty one is allowed, so {0, 0, 0, 0} passes.
        // The source rule above is stricter and needs a real area.
        if (lpDSTRect != nullptr &&
            (lpDSTRect->right < lpDSTRect->left || lpDSTRect->bottom < lpDSTRect->top))
            return E_INVALIDARG;
        presenter_.SetSourceRect(lpSRCRect);  // nil: the whole frame
        if (lpDSTRect != nullptr) presenter_.SetDestinationRect(lpDSTRect);
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) override {
        if (lpSRCRect == nullptr && lpDSTRect == nullptr) return E_POINTER;
        if (lpSRCRect != nullptr) *lpSRCRect = presenter_.SourceRect();
        if (lpDSTRect != nullptr) *lpDSTRect = presenter_.DestinationRect();
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) override {
        if (lpAspectRatioMode == nullptr) return E_POINTER;
        *lpAspectRatioMode = presenter_.Letterbox() ? VMR9ARMode_LetterBox : VMR9ARMode_None;
        return S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD AspectRatioMode) override {
        // The presenter's setting is a single flag, so just these two modes can be stored and read
        // back.
        if (AspectRatioMode != VMR9ARMode_None && AspectRatioMode != VMR9ARMode_LetterBox)
            return E_INVALIDARG;
        presenter_.SetLetterbox(AspectRatioMode == VMR9ARMode_LetterBox);
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT SetVideoClippingWindow(HWND hwnd) override {
        // Null is allowed and detaches the presenter from its window.
        if (hwnd != nullptr && !IsWindow(hwnd)) return E_INVALIDARG;
        presenter_.SetWindow(hwnd);
        return S_OK;
    }
    HRESULT RepaintVideo(HWND, HDC hdc) override {
        if (hdc == nullptr) return E_POINTER;
        // A clipping window must have been set first. The window argument is ignored; drawing goes
        // to the given device context.
        if (presenter_.Window() == nullptr) return VFW_E_WRONG_STATE;
        presenter_.Repaint(hdc);
        return S_OK;
    }
    HRESULT DisplayModeChanged() override {
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetCurrentImage(BYTE** lpDib) override {
        if (lpDib == nullptr) return E_POINTER;
        *lpDib = nullptr;
        std::vector<BYTE> dib;
        try {
            if (!presenter_.CurrentImage(dib)) return E_FAIL;  // no frame yet
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // COM's task allocator is used because ownership passes to the caller, who frees the image
        // with CoTaskMemFree. The vector's own memory is gone when the method returns, so the
        // bytes have to be copied.
        auto* out = static_cast<BYTE*>(CoTaskMemAlloc(dib.size()));
        if (out == nullptr) return E_OUTOFMEMORY;
        std::memcpy(out, dib.data(), dib.size());
        *lpDib = out;
        return S_OK;
    }
    HRESULT SetBorderColor(COLORREF Clr) override {
        presenter_.SetBorderColor(Clr);
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF* lpClr) override {
        if (lpClr == nullptr) return E_POINTER;
        *lpClr = presenter_.BorderColor();
        return S_OK;
    }

    // ---- IVMRMixerControl9 ----------------------------------------------
    HRESULT SetAlpha(DWORD dwStreamID, FLOAT Alpha) override {
        // An unknown identifier arrives as index -1. The presenter's false, whether for the stream
        // or for the value, becomes E_INVALIDARG, and nothing is redrawn.
        if (!presenter_.SetStreamAlpha(Stream(dwStreamID), Alpha)) return E_INVALIDARG;
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetAlpha(DWORD dwStreamID, FLOAT* pAlpha) override {
        if (pAlpha == nullptr) return E_POINTER;
        // The presenter writes the value straight to the caller's variable and its result says
        // whether the stream exists.
        return presenter_.StreamAlpha(Stream(dwStreamID), *pAlpha) ? S_OK : E_INVALIDARG;
    }
    HRESULT SetZOrder(DWORD dwStreamID, DWORD dwZ) override {
        if (!presenter_.SetStreamZOrder(Stream(dwStreamID), dwZ)) return E_INVALIDARG;
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetZOrder(DWORD dwStreamID, DWORD* pZ) override {
        if (pZ == nullptr) return E_POINTER;
        return presenter_.StreamZOrder(Stream(dwStreamID), *pZ) ? S_OK : E_INVALIDARG;
    }
    HRESULT SetOutputRect(DWORD dwStreamID, const VMR9NormalizedRect* pRect) override {
        if (pRect == nullptr) return E_POINTER;
        // Tested before the values reach the presenter, where a NaN edge would make later geometry
        // meaningless.
        if (!IsFinite(*pRect)) return E_INVALIDARG;
        const PresenterRect r{pRect->left, pRect->top, pRect->right, pRect->bottom};
        if (!presenter_.SetStreamOutputRect(Stream(dwStreamID), r)) return E_INVALIDARG;
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetOutputRect(DWORD dwStreamID, VMR9NormalizedRect* pRect) override {
        if (pRect == nullptr) return E_POINTER;
        // Read into a local first, so the caller's rectangle is left untouched when the stream
        // does not exist.
        PresenterRect r;
        if (!presenter_.StreamOutputRect(Stream(dwStreamID), r)) return E_INVALIDARG;
        *pRect = VMR9NormalizedRect{r.left, r.top, r.right, r.bottom};
        return S_OK;
    }
    HRESULT SetBackgroundClr(COLORREF ClrBkg) override {
        std::lock_guard lock(mutex_);
        background_ = ClrBkg;
        return S_OK;
    }
    HRESULT GetBackgroundClr(COLORREF* lpClrBkg) override {
        if (lpClrBkg == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *lpClrBkg = background_;
        return S_OK;
    }
    HRESULT SetMixingPrefs(DWORD dwMixerPrefs) override {
        std::lock_guard lock(mutex_);
        mixingPrefs_ = dwMixerPrefs;
        return S_OK;
    }
    HRESULT GetMixingPrefs(DWORD* pdwMixerPrefs) override {
        if (pdwMixerPrefs == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pdwMixerPrefs = mixingPrefs_;
        return S_OK;
    }
    // Brightness, contrast and similar adjustments are not offered. The three calls give the same
    // answer for whichever stream is named and do not touch the caller's structure.
    HRESULT SetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return VFW_E_VMR_NO_PROCAMP_HW; }
    HRESULT GetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return VFW_E_VMR_NO_PROCAMP_HW; }
    HRESULT GetProcAmpControlRange(DWORD, VMR9ProcAmpControlRange*) override {
        return VFW_E_VMR_NO_PROCAMP_HW;
    }

    // ---- IVMRMixerBitmap9 -----------------------------------------------
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* p) override {
        if (p == nullptr) return E_POINTER;
        // Disable outranks the other flags, so the bitmap, handle and placement fields are not
        // checked. UpdateAlphaBitmapParameters uses this path too.
        if ((p->dwFlags & VMR9AlphaBitmap_Disable) != 0) {
            presenter_.ClearAlphaBitmap();
            StoreParams(*p);
            presenter_.Invalidate();
            return S_OK;
        }
        // A device context's bitmap, or a Direct3D surface: one of the two.
        const bool fromDC = (p->dwFlags & VMR9AlphaBitmap_hDC) != 0;
        // Refuses both and neither: a DC flag together with a surface compares true with true, and
        // no flag without a surface compares false with false. Exactly one source gets past.
        if (fromDC == (p->pDDS != nullptr)) return E_INVALIDARG;
        // The "entire surface" flag has no meaning for a device context, and the DC flag needs an
        // actual handle.
        if (fromDC && ((p->dwFlags & VMR9AlphaBitmap_EntireDDS) != 0 || p->hdc == nullptr)) return E_INVALIDARG;
        PresenterBitmap bitmap;
        // Placement is checked before the pixels are copied, so bad parameters cost no copy and
        // leave the present overlay as it was.
        HRESULT hr = Placement(*p, bitmap);
        if (FAILED(hr)) return hr;
        // The pixels are copied now: the caller may change or free its
        // bitmap or surface as soon as the call returns.
        if (fromDC ? !VideoPresenter::CopyBitmapFromDC(p->hdc, bitmap)
                   : !VideoPresenter::CopyBitmapFromSurface(p->pDDS, bitmap))
            return E_INVALIDARG;
        // The bitmap's size is known only after the copy, which is why the source rectangle is
        // settled here and not in Placement.
        const RECT whole{0, 0, bitmap.width, bitmap.height};
        const bool entire = (p->dwFlags & VMR9AlphaBitmap_EntireDDS) != 0;
        // An empty or inverted source stands for the whole bitmap: {0, 0, 0, 0} with a 64x32
        // bitmap becomes {0, 0, 64, 32}.
        if (entire || bitmap.source.right <= bitmap.source.left || bitmap.source.bottom <= bitmap.source.top)
            bitmap.source = whole;
        presenter_.SetAlphaBitmap(std::move(bitmap));
        StoreParams(*p);
        presenter_.Invalidate();
        return S_OK;
    }
    // Changes placement, alpha and colour key while the pixels already held stay in use. The
    // handle and surface in the structure are not read.
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* p) override {
        if (p == nullptr) return E_POINTER;
        if ((p->dwFlags & VMR9AlphaBitmap_Disable) != 0) return SetAlphaBitmap(p);
        if (!presenter_.HasAlphaBitmap()) return E_FAIL;  // nothing to update
        PresenterBitmap held;
        // The held parameters are fetched for the bitmap's width and height, which the caller's
        // structure does not give.
        presenter_.AlphaBitmapParameters(held);
        PresenterBitmap bitmap;
        HRESULT hr = Placement(*p, bitmap);
        if (FAILED(hr)) return hr;
        // An empty source means the whole bitmap here as well, measured by the held copy.
        if (bitmap.source.right <= bitmap.source.left || bitmap.source.bottom <= bitmap.source.top)
            bitmap.source = RECT{0, 0, held.width, held.height};
        presenter_.UpdateAlphaBitmapParameters(bitmap);
        StoreParams(*p);
        presenter_.Invalidate();
        return S_OK;
    }
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* p) override {
        if (p == nullptr) return E_POINTER;
        // The returned structure has null for the DC and surface, since StoreParams clears both.
        std::lock_guard lock(mutex_);
        *p = bitmapParams_;
        return S_OK;
    }

    // ---- IVMRDeinterlaceControl9 ----------------------------------------
    HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc* lpVideoDescription, LPDWORD lpdwNumDeinterlaceModes,
                                        LPGUID lpDeinterlaceModes) override {
        if (lpdwNumDeinterlaceModes == nullptr) return E_POINTER;
        HRESULT hr = CheckDescription(lpVideoDescription);
        if (FAILED(hr)) return hr;
        const std::vector<Vmr9DeinterlaceMode>& modes = Vmr9DeinterlaceModes();
        // Progressive material needs no deinterlacing, so it is offered no modes; the call
        // succeeds with a count of 0.
        const DWORD available =
            IsInterlacedFormat(lpVideoDescription->SampleFormat) ? static_cast<DWORD>(modes.size()) : 0;
        // Without an array this is a size query, and the incoming count is not read.
        if (lpDeinterlaceModes == nullptr) {
            *lpdwNumDeinterlaceModes = available;
            return S_OK;
        }
        // The count is both input and output: the room in the array, then the number written. With
        // 7 modes and room for 3, the first 3 are copied, the count becomes 3 and the result is
        // still S_OK.
        const DWORD n = std::min(*lpdwNumDeinterlaceModes, available);
        for (DWORD i = 0; i < n; ++i)
            lpDeinterlaceModes[i] = modes[i].id;
        *lpdwNumDeinterlaceModes = n;
        return S_OK;
    }
    HRESULT GetDeinterlaceModeCaps(LPGUID lpDeinterlaceMode, VMR9VideoDesc* lpVideoDescription,
                                   VMR9DeinterlaceCaps* lpDeinterlaceCaps) override {
        if (lpDeinterlaceMode == nullptr || lpDeinterlaceCaps == nullptr) return E_POINTER;
        HRESULT hr = CheckDescription(lpVideoDescription);
        if (FAILED(hr)) return hr;
        // The output structure also has to arrive with its size filled in, or nothing is written
        // to it.
        if (lpDeinterlaceCaps->dwSize != sizeof(VMR9DeinterlaceCaps)) return E_INVALIDARG;
        const Vmr9DeinterlaceMode* m = FindMode(*lpDeinterlaceMode);
        // A mode from the table is refused for progressive material too, in line with the empty
        // list given for it.
        if (m == nullptr || !IsInterlacedFormat(lpVideoDescription->SampleFormat)) return E_INVALIDARG;
        lpDeinterlaceCaps->dwNumPreviousOutputFrames = m->previousOutputFrames;
        lpDeinterlaceCaps->dwNumForwardRefSamples = m->forwardRefSamples;
        lpDeinterlaceCaps->dwNumBackwardRefSamples = m->backwardRefSamples;
        lpDeinterlaceCaps->DeinterlaceTechnology = m->technology;
        return S_OK;
    }
    HRESULT GetDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) override {
        if (lpDeinterlaceMode == nullptr) return E_POINTER;
        // This check must come before the array is indexed, because the identifier is the caller's
        // and may be any number.
        if (Stream(dwStreamID) < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        const GUID& mode = deinterlace_[dwStreamID];
        *lpDeinterlaceMode = mode;
        // S_FALSE tells the caller that no mode has been set for this stream; the GUID written is
        // then GUID_NULL.
        return mode == GUID_NULL ? S_FALSE : S_OK;
    }
    HRESULT SetDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) override {
        if (lpDeinterlaceMode == nullptr) return E_POINTER;
        // The "all streams" value is not a stream index and Stream would answer -1 for it, so it
        // is recognised first. It covers the streams that exist now; those added later start with
        // no mode.
        const bool all = dwStreamID == VMR9_AllStreams;
        if (!all && Stream(dwStreamID) < 0) return E_INVALIDARG;
        const Vmr9DeinterlaceMode* m = FindMode(*lpDeinterlaceMode);
        // GUID_NULL is accepted and clears the setting, which the presenter sees as technology 0.
        if (m == nullptr && *lpDeinterlaceMode != GUID_NULL) return E_INVALIDARG;
        const DWORD technology = m ? m->technology : 0;
        const int count = presenter_.StreamCount();
        // Held over the whole loop so that two callers cannot mix their modes, and so that the
        // stored identifier and the presenter's technology stay a pair.
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count; ++i) {
            if (!all && static_cast<DWORD>(i) != dwStreamID) continue;
            deinterlace_[static_cast<std::size_t>(i)] = *lpDeinterlaceMode;
            presenter_.SetDeinterlaceTechnology(i, technology);
        }
        return S_OK;
    }
    HRESULT GetDeinterlacePrefs(LPDWORD lpdwDeinterlacePrefs) override {
        if (lpdwDeinterlacePrefs == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *lpdwDeinterlacePrefs = deinterlacePrefs_;
        return S_OK;
    }
    HRESULT SetDeinterlacePrefs(DWORD dwDeinterlacePrefs) override {
        // At least one preference bit is required, and bits outside the mask are refused rather
        // than dropped.
        if (dwDeinterlacePrefs == 0 || (dwDeinterlacePrefs & ~DeinterlacePref9_Mask) != 0)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        deinterlacePrefs_ = dwDeinterlacePrefs;
        return S_OK;
    }
    HRESULT GetActualDeinterlaceMode(DWORD dwStreamID, LPGUID lpDeinterlaceMode) override {
        if (lpDeinterlaceMode == nullptr) return E_POINTER;
        const int stream = Stream(dwStreamID);
        if (stream < 0) return E_INVALIDARG;
        // The presenter is asked before `mutex_` is taken, which keeps its lock out of this one.
        const bool interlaced = presenter_.Interlaced(stream);
        // A mode that is set but not in use, because the stream is not interlaced, is reported as
        // GUID_NULL. Unlike GetDeinterlaceMode, the result is S_OK in that case too.
        std::lock_guard lock(mutex_);
        *lpDeinterlaceMode = interlaced ? deinterlace_[dwStreamID] : GUID_NULL;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        // Each interface is a separate base class with its own address inside the object, so the
        // cast has to happen before the pointer becomes a void*.
        if (riid == IID_IVMRFilterConfig9) return static_cast<IVMRFilterConfig9*>(this);
        if (riid == IID_IVMRWindowlessControl9) return static_cast<IVMRWindowlessControl9*>(this);
        if (riid == IID_IVMRMixerControl9) return static_cast<IVMRMixerControl9*>(this);
        if (riid == IID_IVMRMixerBitmap9) return static_cast<IVMRMixerBitmap9*>(this);
        if (riid == IID_IVMRDeinterlaceControl9) return static_cast<IVMRDeinterlaceControl9*>(this);
        return RendererFilter::FindInterface(riid);
    }

private:
    static std::u16string Utf16Number(int n) {
        std::u16string s;
        // std::to_string gives plain ASCII digits and perhaps a sign, so widening character by
        // character is a correct conversion to UTF-16.
        for (char c : std::to_string(n))
            s.push_back(static_cast<char16_t>(c));
        return s;
    }
    // The stream index of an identifier, or -1 when there is no such stream.
    int Stream(DWORD id) const {
        // The comparison is unsigned, so very large identifiers, the "all streams" value among
        // them, give -1 and cannot wrap into a valid index.
        return id < static_cast<DWORD>(presenter_.StreamCount()) ? static_cast<int>(id) : -1;
    }
    void Native(SIZE& size, SIZE& aspect) {
        // Both results are zeroed first, so an unconnected pin gives zeros and not leftovers.
        size = SIZE{};
        aspect = SIZE{};
        // Keeps the connection and its media type steady while the format block is read.
        std::lock_guard lock(FilterLock());
        if (!InputPin().IsConnected()) return;
        const AmMediaType& mt = InputPin().CurrentMediaType();
        REFERENCE_TIME avg = 0;
        if (!VideoPresenter::TypeGeometry(mt, size, avg)) return;
        // Square pixels are assumed unless the header says otherwise: a plain 720x576 type reports
        // 720:576, while a VIDEOINFOHEADER2 with 16 and 9 reports 16:9. If either number is 0, the
        // frame size stands.
        aspect = size;
        if (const auto* v2 = mt.formattype == FORMAT_VideoInfo2 ? mt.FormatAs<VIDEOINFOHEADER2>() : nullptr) {
            if (v2->dwPictAspectRatioX > 0 && v2->dwPictAspectRatioY > 0)
                aspect = SIZE{static_cast<LONG>(v2->dwPictAspectRatioX),
                              static_cast<LONG>(v2->dwPictAspectRatioY)};
        }
    }
    // Checks and translates the fields that setting and updating a bitmap have in common. The
    // source rectangle is copied as it is, because an empty one has a meaning that the callers
    // resolve.
    static HRESULT Placement(const VMR9AlphaBitmap& p, PresenterBitmap& bitmap) {
        // Written as a negated range so that NaN is refused: both comparisons are false for it,
        // whereas testing for below 0 or above 1 would let it through.
        if (!(p.fAlpha >= 0.0f && p.fAlpha <= 1.0f)) return E_INVALIDARG;
        if (!IsFinite(p.rDest)) return E_INVALIDARG;
        bitmap.source = p.rSrc;
        bitmap.destination = PresenterRect{p.rDest.left, p.rDest.top, p.rDest.right, p.rDest.bottom};
        bitmap.alpha = p.fAlpha;
        bitmap.useColorKey = (p.dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0;
        bitmap.colorKey = p.clrSrcKey;
        return S_OK;
    }
    // Called after the presenter has taken the change, so a refused call does not alter what
    // GetAlphaBitmapParameters returns. It takes `mutex_` itself, so callers must not hold it.
    void StoreParams(const VMR9AlphaBitmap& p) {
        std::lock_guard lock(mutex_);
        bitmapParams_ = p;
        bitmapParams_.hdc = nullptr;  // the bitmap was copied: the DC is not kept
        bitmapParams_.pDDS = nullptr;
    }

    // Shared with the added input pins, which are given a reference to it; it has its own lock.
    VideoPresenter presenter_;

    std::mutex mutex_;  // guards the settings below
    DWORD mode_ = VMR9Mode_Windowed;
    DWORD mixerStreams_ = 0;  // 0 until SetNumberOfStreams
    DWORD renderingPrefs_ = 0;
    DWORD mixingPrefs_ = MixerPref9_NoDecimation | MixerPref9_BiLinearFiltering;
    COLORREF background_ = 0;
    VMR9AlphaBitmap bitmapParams_;
    // Indexed by stream; GUID_NULL means that no mode is set.
    GUID deinterlace_[VideoPresenter::kMaxStreams] = {};
    DWORD deinterlacePrefs_ = DeinterlacePref9_NextBest;
};

}  // namespace

void RegisterVmr9Renderer() {
    // The static makes repeated or simultaneous calls register the filter once. MERIT_DO_NOT_USE
    // keeps intelligent connect from choosing it, so an application has to create it by its class
    // identifier.
    static const bool registered = [] {
        // Used only when asked for, as on the platform.
        return RegisterVideoRendererClass(CLSID_VideoMixingRenderer9, ComClassFactory<Vmr9Renderer>(),
                                          u"Video Mixing Renderer 9", MERIT_DO_NOT_USE);
    }();
    (void)registered;
}

}  // namespace win
