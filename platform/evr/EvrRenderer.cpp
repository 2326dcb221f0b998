/*
 * A DirectShow video renderer that keeps its own settings and leaves the drawing to one
 * VideoPresenter. StartStreaming gives the presenter the connected type, then each sample of input
 * 0 goes through DoRenderSample to PresentFrame; further inputs are MixerInputPin objects given
 * the same presenter. A typical setter checks its arguments, stores the value under `mutex_`,
 * passes it to the presenter and repaints. Source rectangles go through ApplySource, which needs
 * the frame size from Native; overlay settings go through Merge and Place. Callers reach the
 * control interfaces by FindInterface or GetService.
 */
#include "platform/evr/EvrRenderer.h"

#include <atomic>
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

namespace {

// True when the four edges are finite, within 0..1 and in order. Equal edges pass, so the empty
// {0.5, 0, 0.5, 1} is accepted; SetVideoPosition adds its own stricter test.
bool IsUnitRect(const MFVideoNormalizedRect& r) {
    for (float v : {r.left, r.top, r.right, r.bottom})
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return false;
    return r.left <= r.right && r.top <= r.bottom;
}

// For the overlay's destination, where neither the 0..1 range nor the order of the edges is
// required: {-0.5, 0, 0.5, 1} passes here and fails IsUnitRect.
bool IsFinite(const MFVideoNormalizedRect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

std::u16string Utf16Number(int n) {
    std::u16string s;
    // std::to_string gives plain ASCII, so widening char by char yields valid UTF-16: 12 becomes
    // u"12".
    for (char c : std::to_string(n))
        s.push_back(static_cast<char16_t>(c));
    return s;
}

// Thread contract: as RendererFilter. The control interfaces and services
// may be called from any thread: the renderer's own settings are guarded by
// `mutex_`, the picture by the presenter's lock; SetNumberOfStreams adds
// pins under the filter lock.
class EvrRenderer final : public RendererFilter,
                          public IMFVideoRenderer,
                          public IEVRFilterConfig,
                          public IMFGetService,
                          public IMFVideoDisplayControl,
                          public IMFVideoMixerControl,
                          public IMFVideoMixerBitmap {
public:
    // Letterboxing must agree with the initial aspectMode_; if one default changes without the
    // other, GetAspectRatioMode reports a mode that is not in effect.
    EvrRenderer() : RendererFilter(CLSID_EnhancedVideoRenderer, true, u"EVR Input0") {
        presenter_.SetLetterbox(true);  // MFVideoARMode_PreservePicture
    }

    WIN_FORWARD_IUNKNOWN(RendererFilter)

    // ---- RendererFilter -------------------------------------------------
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return VideoPresenter::Accepts(mt) ? S_OK : S_FALSE;
    }
    HRESULT StartStreaming() override {
        HRESULT hr = presenter_.SetInputType(0, InputPin().CurrentMediaType());
        if (FAILED(hr)) return hr;
        // A source rectangle set before the connection could not be turned into pixels and was
        // passed over, so it is placed now that the type is known.
        ApplySource();
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* pSample) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        AM_MEDIA_TYPE* changed = nullptr;
        // S_OK hands over a media type that this method must free. On other results the pointer is
        // reset, so that nothing is passed on or deleted.
        if (pSample->GetMediaType(&changed) != S_OK) changed = nullptr;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        // SUCCEEDED also takes samples that carry a start but no stop time. A sample without a
        // time leaves lastTime_ as it was.
        if (SUCCEEDED(pSample->GetTime(&start, &end))) lastTime_.store(start);
        const LONG length = pSample->GetActualDataLength();
        // A negative length is passed as 0, since the cast to size_t would turn -1 into a huge
        // count.
        HRESULT hr =
            presenter_.PresentFrame(0, data, length > 0 ? static_cast<std::size_t>(length) : 0, changed);
        // Freed before the result is looked at, so a failed frame does not leak the type.
        if (changed != nullptr) DeleteMediaType(changed);
        return FAILED(hr) ? hr : S_OK;
    }

    // ---- IMFVideoRenderer -----------------------------------------------
    HRESULT InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter) override {
        // Only the renderer's own mixer and presenter exist here.
        if (pVideoMixer != nullptr || pVideoPresenter != nullptr) return E_NOTIMPL;
        return S_OK;
    }

    // ---- IEVRFilterConfig -----------------------------------------------
    HRESULT SetNumberOfStreams(DWORD dwMaxStreams) override {
        // Raises the number of inputs. Asking for the present count succeeds and adds nothing. The
        // checks and the new pins share one hold of the filter lock, so two callers cannot both
        // add the same pin.
        if (dwMaxStreams < 1 || dwMaxStreams > static_cast<DWORD>(VideoPresenter::kMaxStreams))
            return E_INVALIDARG;
        std::lock_guard lock(FilterLock());
        if (!IsStopped()) return VFW_E_WRONG_STATE;
        const int wanted = static_cast<int>(dwMaxStreams);
        if (wanted < PinCount()) return VFW_E_WRONG_STATE;  // inputs are never taken away
        // The presenter gets its streams first, because pin n is made for stream n. With one input
        // present and 3 wanted, the loop adds n = 1 and 2, named "EVR Input1" and "EVR Input2".
        if (!presenter_.SetStreamCount(wanted)) return E_OUTOFMEMORY;
        try {
            for (int n = PinCount(); n < wanted; ++n)
                AddPin<MixerInputPin>(*this, u"EVR Input" + Utf16Number(n), presenter_, n);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) override {
        if (pdwMaxStreams == nullptr) return E_POINTER;
        *pdwMaxStreams = static_cast<DWORD>(presenter_.StreamCount());
        return S_OK;
    }

    // ---- IMFGetService --------------------------------------------------
    HRESULT GetService(const GUID& guidService, REFIID riid, LPVOID* ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        // The class has several IUnknown bases, so each cast names the requested interface first.
        // That interface derives singly from IUnknown, so the same pointer serves the caller as
        // the interface asked for.
        IUnknown* found = nullptr;
        if (guidService == MR_VIDEO_RENDER_SERVICE) {
            if (riid == IID_IMFVideoDisplayControl) found = static_cast<IMFVideoDisplayControl*>(this);
        } else if (guidService == MR_VIDEO_MIXER_SERVICE) {
            if (riid == IID_IMFVideoMixerControl) found = static_cast<IMFVideoMixerControl*>(this);
            if (riid == IID_IMFVideoMixerBitmap) found = static_cast<IMFVideoMixerBitmap*>(this);
        } else {
            // An unknown service gives this code; a known service asked for an interface it lacks
            // gives E_NOINTERFACE below.
            return MF_E_UNSUPPORTED_SERVICE;
        }
        if (found == nullptr) return E_NOINTERFACE;
        // This reference belongs to the caller, who must release it.
        found->AddRef();
        *ppvObject = found;
        return S_OK;
    }

    // ---- IMFVideoDisplayControl -----------------------------------------
    HRESULT GetNativeVideoSize(SIZE* pszVideo, SIZE* pszARVideo) override {
        // Either pointer may be null, but not both. Without a readable connected type the sizes
        // come back as 0 x 0, still with S_OK.
        if (pszVideo == nullptr && pszARVideo == nullptr) return E_POINTER;
        SIZE size;
        SIZE aspect;
        Native(size, aspect);
        if (pszVideo) *pszVideo = size;
        if (pszARVideo) *pszARVideo = aspect;
        return S_OK;
    }
    // Minimum and maximum are both the native size; the window and the picture aspect play no
    // part.
    HRESULT GetIdealVideoSize(SIZE* pszMin, SIZE* pszMax) override {
        if (pszMin == nullptr && pszMax == nullptr) return E_POINTER;
        SIZE size;
        SIZE aspect;
        Native(size, aspect);
        if (pszMin) *pszMin = size;
        if (pszMax) *pszMax = size;
        return S_OK;
    }
    // The arguments are checked in full before anything changes, so a refused call leaves both
    // rectangles as they were. The source must have an area; an empty destination is accepted.
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* pnrcSource, const RECT* prcDest) override {
        if (pnrcSource == nullptr && prcDest == nullptr) return E_POINTER;
        if (pnrcSource != nullptr && (!IsUnitRect(*pnrcSource) || pnrcSource->left >= pnrcSource->right ||
                                      pnrcSource->top >= pnrcSource->bottom))
            return E_INVALIDARG;
        if (prcDest != nullptr && (prcDest->right < prcDest->left || prcDest->bottom < prcDest->top))
            return E_INVALIDARG;
        if (pnrcSource != nullptr) {
            // Held for this store only: ApplySource locks `mutex_` itself, and as std::mutex is
            // not recursive, keeping it across that call would deadlock.
            std::lock_guard lock(mutex_);
            source_ = *pnrcSource;
        }
        if (prcDest != nullptr) presenter_.SetDestinationRect(prcDest);
        ApplySource();
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetVideoPosition(MFVideoNormalizedRect* pnrcSource, RECT* prcDest) override {
        // Unlike in SetVideoPosition, both pointers are required.
        if (pnrcSource == nullptr || prcDest == nullptr) return E_POINTER;
        {
            std::lock_guard lock(mutex_);
            *pnrcSource = source_;
        }
        *prcDest = presenter_.DestinationRect();
        return S_OK;
    }
    // The mode is stored as given, but the presenter learns only whether to letterbox: 0x1, 0x2
    // and 0x5 turn it on, 0x0 and 0x4 (non-linear stretch alone) turn it off. Bits outside the
    // mask, such as 0x8, are refused.
    HRESULT SetAspectRatioMode(DWORD dwAspectRatioMode) override {
        if ((dwAspectRatioMode & ~MFVideoARMode_Mask) != 0) return E_INVALIDARG;
        {
            std::lock_guard lock(mutex_);
            aspectMode_ = dwAspectRatioMode;
        }
        // Square pixels: preserving the pixels preserves the picture's aspect too.
        presenter_.SetLetterbox(
            (dwAspectRatioMode & (MFVideoARMode_PreservePicture | MFVideoARMode_PreservePixel)) != 0);
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* pdwAspectRatioMode) override {
        if (pdwAspectRatioMode == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pdwAspectRatioMode = aspectMode_;
        return S_OK;
    }
    HRESULT SetVideoWindow(HWND hwndVideo) override {
        // Null is passed on to the presenter; any other value must be an existing window.
        if (hwndVideo != nullptr && !IsWindow(hwndVideo)) return E_INVALIDARG;
        presenter_.SetWindow(hwndVideo);
        return S_OK;
    }
    HRESULT GetVideoWindow(HWND* phwndVideo) override {
        if (phwndVideo == nullptr) return E_POINTER;
        *phwndVideo = presenter_.Window();
        return S_OK;
    }
    HRESULT RepaintVideo() override {
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib,
                            LONGLONG* pTimeStamp) override {
        if (pBih == nullptr || pDib == nullptr || pcbDib == nullptr) return E_POINTER;
        if (pBih->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
        *pDib = nullptr;
        *pcbDib = 0;
        // The outputs were cleared before the first step that can fail, so a failure from here on
        // leaves the caller null and 0.
        std::vector<BYTE> dib;
        try {
            if (!presenter_.CurrentImage(dib)) return E_FAIL;  // no frame yet
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // The presenter's block is a header followed by the pixels. The header goes to the
        // caller's record and only the rest to task memory: a 4 x 2 picture at 32 bits is 40 + 32
        // bytes, so *pcbDib becomes 32.
        const std::size_t pixels = dib.size() - sizeof(BITMAPINFOHEADER);
        auto* out = static_cast<BYTE*>(CoTaskMemAlloc(pixels));
        if (out == nullptr) return E_OUTOFMEMORY;
        std::memcpy(pBih, dib.data(), sizeof(BITMAPINFOHEADER));
        std::memcpy(out, dib.data() + sizeof(BITMAPINFOHEADER), pixels);
        *pDib = out;
        *pcbDib = static_cast<DWORD>(pixels);
        // Reads 0 until a sample with a time has arrived.
        if (pTimeStamp != nullptr) *pTimeStamp = lastTime_.load();
        return S_OK;
    }
    HRESULT SetBorderColor(COLORREF Clr) override {
        presenter_.SetBorderColor(Clr);
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF* pClr) override {
        if (pClr == nullptr) return E_POINTER;
        *pClr = presenter_.BorderColor();
        return S_OK;
    }
    // Kept for GetRenderingPrefs; no drawing step in this class reads it.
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
    HRESULT SetFullscreen(BOOL fFullscreen) override {
        // Stored only: there is no full-screen display.
        std::lock_guard lock(mutex_);
        fullscreen_ = fFullscreen != FALSE;
        return S_OK;
    }
    HRESULT GetFullscreen(BOOL* pfFullscreen) override {
        if (pfFullscreen == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pfFullscreen = fullscreen_ ? TRUE : FALSE;
        return S_OK;
    }

    // ---- IMFVideoMixerControl -------------------------------------------
    HRESULT SetStreamZOrder(DWORD dwStreamID, DWORD dwZ) override {
        // Stream 0 and level 0 belong together: stream 0 takes no other level, and no other stream
        // takes 0. With three streams, stream 2 may go to 1 or 2, while 3 fails the range test.
        const DWORD count = static_cast<DWORD>(presenter_.StreamCount());
        if (dwStreamID >= count || dwZ >= count) return E_INVALIDARG;
        if (dwStreamID == 0 && dwZ != 0) return E_INVALIDARG;  // the reference stream stays at the bottom
        if (dwStreamID != 0 && dwZ == 0) return E_INVALIDARG;
        presenter_.SetStreamZOrder(static_cast<int>(dwStreamID), dwZ);
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetStreamZOrder(DWORD dwStreamID, DWORD* pdwZ) override {
        if (pdwZ == nullptr) return E_POINTER;
        // The ID is capped before the cast to int, where 0xFFFFFFFF would otherwise become -1;
        // capped, it stays a large positive index.
        return presenter_.StreamZOrder(static_cast<int>(std::min<DWORD>(dwStreamID, 0x7FFFFFFF)), *pdwZ)
                   ? S_OK
                   : E_INVALIDARG;
    }
    HRESULT SetStreamOutputRect(DWORD dwStreamID, const MFVideoNormalizedRect* pnrcOutput) override {
        if (pnrcOutput == nullptr) return E_POINTER;
        // The rectangle must lie within the picture, though it may be empty.
        if (!IsUnitRect(*pnrcOutput)) return E_INVALIDARG;
        const PresenterRect r{pnrcOutput->left, pnrcOutput->top, pnrcOutput->right, pnrcOutput->bottom};
        if (!presenter_.SetStreamOutputRect(static_cast<int>(std::min<DWORD>(dwStreamID, 0x7FFFFFFF)), r))
            return E_INVALIDARG;
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetStreamOutputRect(DWORD dwStreamID, MFVideoNormalizedRect* pnrcOutput) override {
        if (pnrcOutput == nullptr) return E_POINTER;
        PresenterRect r;
        if (!presenter_.StreamOutputRect(static_cast<int>(std::min<DWORD>(dwStreamID, 0x7FFFFFFF)), r))
            return E_INVALIDARG;
        *pnrcOutput = MFVideoNormalizedRect{r.left, r.top, r.right, r.bottom};
        return S_OK;
    }

    // ---- IMFVideoMixerBitmap --------------------------------------------
    HRESULT SetAlphaBitmap(const MFVideoAlphaBitmap* pBmpParms) override {
        if (pBmpParms == nullptr) return E_POINTER;
        // A device context's bitmap, or a Direct3D surface (whose pixels are
        // copied now, so the caller may reuse it when the call returns).
        const bool fromDC = pBmpParms->GetBitmapFromDC != FALSE;
        // The two union members share their storage, so this one test covers a null device context
        // and a null surface.
        if (pBmpParms->bitmap.hdc == nullptr) return E_INVALIDARG;
        const MFVideoAlphaBitmapParams& p = pBmpParms->params;
        // The EntireDDS flag speaks of a surface, so it is refused together with a device context.
        if ((fromDC && (p.dwFlags & MFVideoAlphaBitmap_EntireDDS) != 0) ||
            (p.dwFlags & ~MFVideoAlphaBitmap_BitMask) != 0)
            return E_INVALIDARG;
        PresenterBitmap bitmap;
        if (fromDC ? !VideoPresenter::CopyBitmapFromDC(pBmpParms->bitmap.hdc, bitmap)
                   : !VideoPresenter::CopyBitmapFromSurface(pBmpParms->bitmap.pDDS, bitmap))
            return E_INVALIDARG;
        // Each new bitmap starts from fresh defaults: all of the bitmap over all of the picture,
        // opaque, no colour key. Merge then replaces what the caller's flags name, so dwFlags 0
        // keeps these defaults.
        MFVideoAlphaBitmapParams held;
        held.dwFlags = 0;
        held.rcSrc = RECT{0, 0, bitmap.width, bitmap.height};
        held.nrcDest = MFVideoNormalizedRect{0, 0, 1, 1};
        held.fAlpha = 1;
        HRESULT hr = Merge(p, held, bitmap.width, bitmap.height);
        if (FAILED(hr)) return hr;
        // The presenter has not been touched yet, so refused parameters leave the former overlay
        // in place. Place must come before the move, which gives the bitmap away.
        Place(held, bitmap);
        presenter_.SetAlphaBitmap(std::move(bitmap));
        {
            std::lock_guard lock(mutex_);
            bitmapParams_ = held;
        }
        presenter_.Repaint();
        return S_OK;
    }
    // bitmapParams_ is not reset. The methods that read it first ask the presenter whether there
    // is a bitmap, and the next SetAlphaBitmap starts from defaults.
    HRESULT ClearAlphaBitmap() override {
        presenter_.ClearAlphaBitmap();
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* pBmpParms) override {
        if (pBmpParms == nullptr) return E_POINTER;
        if ((pBmpParms->dwFlags & ~MFVideoAlphaBitmap_BitMask) != 0) return E_INVALIDARG;
        PresenterBitmap bitmap;
        if (!presenter_.AlphaBitmapParameters(bitmap)) return E_UNEXPECTED;  // no bitmap to update
        MFVideoAlphaBitmapParams held;
        {
            std::lock_guard lock(mutex_);
            held = bitmapParams_;
        }
        // Changes build on earlier ones: after fAlpha 0.5, an update that names only DestRect
        // keeps 0.5. Merging into a copy keeps bitmapParams_ unchanged when the call is refused.
        HRESULT hr = Merge(*pBmpParms, held, bitmap.width, bitmap.height);
        if (FAILED(hr)) return hr;
        Place(held, bitmap);
        presenter_.UpdateAlphaBitmapParameters(bitmap);
        {
            std::lock_guard lock(mutex_);
            bitmapParams_ = held;
        }
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* pBmpParms) override {
        if (pBmpParms == nullptr) return E_POINTER;
        if (!presenter_.HasAlphaBitmap()) return E_UNEXPECTED;  // no bitmap set
        std::lock_guard lock(mutex_);
        *pBmpParms = bitmapParams_;
        return S_OK;
    }

protected:
    // Each cast selects the base whose method table matches the riid; the bases lie at different
    // offsets, so a plain `this` would not do. No reference is added here.
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IMFVideoRenderer) return static_cast<IMFVideoRenderer*>(this);
        if (riid == IID_IEVRFilterConfig) return static_cast<IEVRFilterConfig*>(this);
        if (riid == IID_IMFGetService) return static_cast<IMFGetService*>(this);
        // The services answer for themselves, as COM identity asks.
        if (riid == IID_IMFVideoDisplayControl) return static_cast<IMFVideoDisplayControl*>(this);
        if (riid == IID_IMFVideoMixerControl) return static_cast<IMFVideoMixerControl*>(this);
        if (riid == IID_IMFVideoMixerBitmap) return static_cast<IMFVideoMixerBitmap*>(this);
        return RendererFilter::FindInterface(riid);
    }

private:
    // Reads the frame size and picture aspect from input 0's type, under the filter lock. Both
    // stay 0 x 0 when the pin is unconnected or the type cannot be read. The aspect equals the
    // size unless a VIDEOINFOHEADER2 gives both terms: 720 x 576 marked 16:9 yields size 720 x 576
    // and aspect 16 x 9.
    void Native(SIZE& size, SIZE& aspect) {
        size = SIZE{};
        aspect = SIZE{};
        std::lock_guard lock(FilterLock());
        if (!InputPin().IsConnected()) return;
        const AmMediaType& mt = InputPin().CurrentMediaType();
        REFERENCE_TIME avg = 0;
        if (!VideoPresenter::TypeGeometry(mt, size, avg)) return;
        aspect = size;
        if (const auto* v2 = mt.formattype == FORMAT_VideoInfo2 ? mt.FormatAs<VIDEOINFOHEADER2>() : nullptr) {
            if (v2->dwPictAspectRatioX > 0 && v2->dwPictAspectRatioY > 0)
                aspect = SIZE{static_cast<LONG>(v2->dwPictAspectRatioX),
                              static_cast<LONG>(v2->dwPictAspectRatioY)};
        }
    }
    // The normalised source as a rectangle of the native frame, for the presenter.
    void ApplySource() {
        SIZE size;
        SIZE aspect;
        Native(size, aspect);
        MFVideoNormalizedRect s;
        {
            std::lock_guard lock(mutex_);
            s = source_;
        }
        // The whole frame needs no size, so this case works before a connection too; null tells
        // the presenter to drop any earlier rectangle.
        if (s.left == 0.0f && s.top == 0.0f && s.right == 1.0f && s.bottom == 1.0f) {
            presenter_.SetSourceRect(nullptr);
            return;
        }
        if (size.cx <= 0 || size.cy <= 0) return;  // placed when the size is known (StartStreaming)
        // Edges are scaled and rounded separately: {0.25, 0, 0.75, 1} on 640 x 480 becomes {160,
        // 0, 480, 480}.
        RECT r{static_cast<LONG>(std::lround(s.left * static_cast<float>(size.cx))),
               static_cast<LONG>(std::lround(s.top * static_cast<float>(size.cy))),
               static_cast<LONG>(std::lround(s.right * static_cast<float>(size.cx))),
               static_cast<LONG>(std::lround(s.bottom * static_cast<float>(size.cy)))};
        // Rounding can close a narrow source: 0.5 to 0.5005 of 640 gives 320 on both sides, so the
        // right edge moves to 321 to keep one pixel.
        if (r.right <= r.left) r.right = r.left + 1;
        if (r.bottom <= r.top) r.bottom = r.top + 1;
        presenter_.SetSourceRect(&r);
    }
    // Takes the fields of `p` its flags name into `held`.
    static HRESULT Merge(const MFVideoAlphaBitmapParams& p, MFVideoAlphaBitmapParams& held, LONG width,
                         LONG height) {
        // All checks come before the first store, so a failure leaves `held` untouched. For a 64 x
        // 32 bitmap the source {0, 0, 64, 32} passes and {0, 0, 65, 32} does not.
        if ((p.dwFlags & MFVideoAlphaBitmap_SrcRect) != 0) {
            const RECT& r = p.rcSrc;
            if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > width ||
                r.bottom > height)
                return E_INVALIDARG;
        }
        if ((p.dwFlags & MFVideoAlphaBitmap_DestRect) != 0 && !IsFinite(p.nrcDest)) return E_INVALIDARG;
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused.
        if ((p.dwFlags & MFVideoAlphaBitmap_Alpha) != 0 && !(p.fAlpha >= 0.0f && p.fAlpha <= 1.0f))
            return E_INVALIDARG;
        if ((p.dwFlags & MFVideoAlphaBitmap_SrcRect) != 0) held.rcSrc = p.rcSrc;
        if ((p.dwFlags & MFVideoAlphaBitmap_DestRect) != 0) held.nrcDest = p.nrcDest;
        if ((p.dwFlags & MFVideoAlphaBitmap_Alpha) != 0) held.fAlpha = p.fAlpha;
        if ((p.dwFlags & MFVideoAlphaBitmap_SrcColorKey) != 0) held.clrSrcKey = p.clrSrcKey;
        if ((p.dwFlags & MFVideoAlphaBitmap_FilterMode) != 0) held.dwFilterMode = p.dwFilterMode;
        // Flags only accumulate, so a colour key once set stays on through later updates until a
        // new bitmap is set. EntireDDS is not remembered.
        held.dwFlags |= p.dwFlags & ~MFVideoAlphaBitmap_EntireDDS;
        return S_OK;
    }
    // Copies the merged settings into the presenter's form; the pixels and size of `bitmap` are
    // left alone. The colour key counts only when its flag is held.
    static void Place(const MFVideoAlphaBitmapParams& held, PresenterBitmap& bitmap) {
        bitmap.source = held.rcSrc;
        bitmap.destination =
            PresenterRect{held.nrcDest.left, held.nrcDest.top, held.nrcDest.right, held.nrcDest.bottom};
        bitmap.alpha = held.fAlpha;
        bitmap.useColorKey = (held.dwFlags & MFVideoAlphaBitmap_SrcColorKey) != 0;
        bitmap.colorKey = held.clrSrcKey;
    }

    VideoPresenter presenter_;
    std::atomic<REFERENCE_TIME> lastTime_{0};  // start time of the latest sample drawn

    // Never held while calling the presenter or taking the filter lock, so it adds no lock order
    // to observe. Keep it that way when adding settings.
    std::mutex mutex_;  // guards the settings below
    MFVideoNormalizedRect source_{0, 0, 1, 1};
    DWORD aspectMode_ = MFVideoARMode_PreservePicture;
    DWORD renderingPrefs_ = 0;
    bool fullscreen_ = false;
    // The merged result of the latest accepted calls, not the caller's raw record; it means
    // something only while the presenter has a bitmap.
    MFVideoAlphaBitmapParams bitmapParams_;
};

}  // namespace

void RegisterEvrRenderer() {
    // A function-local static is initialised once even when threads race here, so the class is
    // registered a single time. A false result is kept and not tried again.
    static const bool registered = [] {
        // Used only when asked for, as on the platform.
        return RegisterVideoRendererClass(CLSID_EnhancedVideoRenderer, ComClassFactory<EvrRenderer>(),
                                          u"Enhanced Video Renderer", MERIT_DO_NOT_USE);
    }();
    (void)registered;
}

}  // namespace win
