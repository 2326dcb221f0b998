/*
 * Draws a connected video stream into a window that the filter makes for itself. The base class
 * drives it: CheckMediaType decides what may connect, StartStreaming hands the connected type to
 * the presenter and may size and show the window, and DoRenderSample passes a sample's bytes on as
 * a frame. The window procedure finds the filter through the window's user data and gives its
 * messages to OnMessage. Window settings are kept here under `mutex_`, while the picture, its
 * rectangles and the border colour are kept by the presenter. Source and destination calls go
 * through small templates that first check that the input pin is connected.
 */
#include "platform/dshow/stock/VideoRenderer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/BStr.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/VideoPresenter.h"
#include "platform/win32/Window.h"

namespace win {

namespace {

constexpr const char16_t* kWindowClass = u"VideoRenderer";
constexpr LONG kDefaultWidth = 320;
constexpr LONG kDefaultHeight = 240;

// WM_MOUSEMOVE to WM_XBUTTONDBLCLK is one run of message numbers, so the range takes in button
// presses, releases, double clicks and the vertical wheel without naming them. System key messages
// such as WM_SYSKEYDOWN fall outside the test and go to DefWindowProcW, which gives Alt
// combinations their usual effect.
bool IsForwardedToDrain(UINT msg) {
    return (msg >= WM_MOUSEMOVE && msg <= WM_XBUTTONDBLCLK) || msg == WM_KEYDOWN || msg == WM_KEYUP ||
           msg == WM_CHAR;
}

// Declared ahead of the class because the constructor registers it, and defined after the class
// because it calls OnMessage.
LRESULT VideoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Thread contract: as RendererFilter. The window belongs to the thread that
// made the filter, which must also release it last (DestroyWindow works only
// there; elsewhere the window is closed by a posted WM_CLOSE). IVideoWindow
// and IBasicVideo may be called from any thread: their settings are guarded
// by `mutex_`, the picture by the presenter's own lock; no window call is
// made with `mutex_` held.
class VideoRenderer final : public RendererFilter, public IVideoWindow, public IBasicVideo {
public:
    VideoRenderer() : RendererFilter(CLSID_VideoRenderer, true, u"Input") {
        // A function-local static is initialised once, even when two threads build renderers at
        // the same time, so the class name is registered a single time for the whole program.
        static const bool registered = [] {
            WNDCLASSEXW wc;
            wc.lpfnWndProc = VideoWindowProc;
            wc.lpszClassName = kWindowClass;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // The style has no WS_VISIBLE, so the window starts hidden, in step with `visible_` being
        // false. The default size holds until StartStreaming or a caller sets another.
        const HWND hwnd = CreateWindowExW(0, kWindowClass, u"ActiveMovie Window", WS_OVERLAPPED, 0, 0,
                                          kDefaultWidth, kDefaultHeight, nullptr, nullptr, nullptr, nullptr);
        // Stored after creation, so the messages sent while CreateWindowExW runs find no pointer
        // and get default handling.
        if (hwnd != nullptr) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        hwnd_.store(hwnd);
        presenter_.SetWindow(hwnd);
    }

    WIN_FORWARD_IUNKNOWN(RendererFilter)

    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint must both run even when there is nothing to draw: BeginPaint
            // marks the window as painted, and without that the system would keep sending
            // WM_PAINT.
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc != nullptr) presenter_.Repaint(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;  // the picture covers the window
        if (msg == WM_DESTROY) {
            // Destroyed with its owner: the handle is not ours any more.
            presenter_.SetWindow(nullptr);
            // With the handle cleared, the destructor finds null and does not try to destroy the
            // window a second time.
            hwnd_.store(nullptr);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        if (IsForwardedToDrain(msg)) {
            HWND drain = nullptr;
            {
                // The handle is copied out so that the lock is free again before the message is
                // posted.
                std::lock_guard lock(mutex_);
                drain = drain_;
            }
            if (drain != nullptr) {
                // Posting does not wait for the drain's thread, so a busy application cannot hold
                // up this window. Returning 0 keeps the message from DefWindowProcW as well.
                PostMessageW(drain, msg, wParam, lParam);
                return 0;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    // ---- RendererFilter -------------------------------------------------
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // S_FALSE is a success code, so a refusal has to be told apart by comparing with S_OK;
        // FAILED would not notice it.
        return VideoPresenter::Accepts(mt) ? S_OK : S_FALSE;
    }
    // Sets up the presenter for the connected type, then applies the first-show rules. The
    // decisions are taken under `mutex_` and carried out after it is released, because MoveWindow
    // and ShowWindow can send messages to the window's thread, which may itself be waiting for
    // `mutex_` in OnMessage.
    HRESULT StartStreaming() override {
        HRESULT hr = presenter_.SetInputType(0, InputPin().CurrentMediaType());
        if (FAILED(hr)) return hr;
        bool resize = false;
        bool show = false;
        SIZE native;
        REFERENCE_TIME avg = 0;
        VideoPresenter::TypeGeometry(InputPin().CurrentMediaType(), native, avg);
        {
            std::lock_guard lock(mutex_);
            // The window takes the video's native size only while it has no owner and
            // SetWindowPosition has not been called; after that the application's layout stands.
            resize = !positioned_ && owner_ == nullptr;
            // An already visible window is not shown again. `visible_` is set together with the
            // decision, so get_Visible agrees with what is about to happen.
            show = autoShow_ && !visible_;
            if (show) visible_ = true;
        }
        if (resize) MoveWindow(hwnd_, 0, 0, native.cx, native.cy, TRUE);
        // SW_SHOWNA shows the window without activating it, so starting playback does not take the
        // focus from the application.
        if (show) ShowWindow(hwnd_, SW_SHOWNA);
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* pSample) override {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
        AM_MEDIA_TYPE* changed = nullptr;
        // A sample answers S_OK only when it carries a new media type; otherwise the pointer is
        // reset to null, which tells the presenter that the format is the same as before.
        if (pSample->GetMediaType(&changed) != S_OK) changed = nullptr;
        // The length is signed. A negative value turned straight into size_t would become a huge
        // size, so anything not above zero is passed as 0.
        const LONG length = pSample->GetActualDataLength();
        HRESULT hr =
            presenter_.PresentFrame(0, data, length > 0 ? static_cast<std::size_t>(length) : 0, changed);
        // GetMediaType allocates the type for its caller, so it is freed here, after PresentFrame
        // has used it and whether or not that succeeded.
        if (changed != nullptr) DeleteMediaType(changed);
        // Success codes other than S_OK are folded into S_OK, so the base class sees either a
        // failure or plain success.
        return FAILED(hr) ? hr : S_OK;
    }

    // ---- IVideoWindow ---------------------------------------------------
    HRESULT put_Caption(BSTR strCaption) override {
        try {
            // The length comes from the BSTR itself, so embedded zero characters survive. A null
            // BSTR is a valid empty string and gives an empty caption.
            std::u16string caption = strCaption ? std::u16string(strCaption, SysStringLen(strCaption)) : u"";
            // The string is built before the lock is taken, so a failed allocation leaves the old
            // caption in place and the lock is held just for the move.
            std::lock_guard lock(mutex_);
            caption_ = std::move(caption);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // The caller owns the returned BSTR and frees it with SysFreeString.
    HRESULT get_Caption(BSTR* strCaption) override {
        if (strCaption == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *strCaption = SysAllocStringLen(caption_.data(), static_cast<UINT>(caption_.size()));
        return *strCaption ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_WindowStyle(LONG WindowStyle) override {
        const DWORD style = static_cast<DWORD>(WindowStyle);
        // Refused before anything is stored, so the earlier style stays in force.
        if ((style & WS_DISABLED) != 0) return E_INVALIDARG;
        bool visible = false;
        {
            std::lock_guard lock(mutex_);
            style_ = style & ~WS_VISIBLE;  // visibility is put_Visible's
            // WS_VISIBLE in the new style shows the window, but leaving it out does not hide it.
            // With `visible_` true, a call with plain WS_POPUP keeps the window on screen; hiding
            // takes put_Visible.
            if ((style & WS_VISIBLE) != 0) visible_ = true;
            visible = visible_;
        }
        // GWL_STYLE replaces the whole style word, so the visible bit has to be put back from
        // `visible_` or the window would lose it.
        SetWindowLongPtrW(hwnd_, GWL_STYLE,
                          static_cast<LONG_PTR>((style & ~WS_VISIBLE) | (visible ? WS_VISIBLE : 0)));
        if (visible) ShowWindow(hwnd_, SW_SHOWNA);
        return S_OK;
    }
    // Reports the style without WS_VISIBLE even while the window is shown; get_Visible answers
    // that question.
    HRESULT get_WindowStyle(LONG* WindowStyle) override {
        if (WindowStyle == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *WindowStyle = static_cast<LONG>(style_);
        return S_OK;
    }
    HRESULT put_WindowStyleEx(LONG WindowStyleEx) override {
        std::lock_guard lock(mutex_);
        styleEx_ = WindowStyleEx;
        return S_OK;
    }
    HRESULT get_WindowStyleEx(LONG* WindowStyleEx) override {
        if (WindowStyleEx == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *WindowStyleEx = styleEx_;
        return S_OK;
    }
    // Read by StartStreaming, so a change made while streaming takes effect at the next start and
    // does not hide a window already shown.
    HRESULT put_AutoShow(LONG AutoShow) override {
        std::lock_guard lock(mutex_);
        autoShow_ = AutoShow != OAFALSE;
        return S_OK;
    }
    HRESULT get_AutoShow(LONG* AutoShow) override {
        if (AutoShow == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *AutoShow = autoShow_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    // Reduces the state to hidden or shown: SW_MAXIMIZE and SW_SHOWNORMAL, for example, both end
    // as put_Visible(OATRUE). It takes no lock of its own because put_Visible locks `mutex_`,
    // which is not recursive.
    HRESULT put_WindowState(LONG WindowState) override {
        if (WindowState == SW_HIDE) return put_Visible(OAFALSE);
        return put_Visible(OATRUE);
    }
    HRESULT get_WindowState(LONG* WindowState) override {
        if (WindowState == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *WindowState = visible_ ? SW_SHOW : SW_HIDE;
        return S_OK;
    }
    HRESULT put_BackgroundPalette(LONG BackgroundPalette) override {
        std::lock_guard lock(mutex_);
        backgroundPalette_ = BackgroundPalette;
        return S_OK;
    }
    HRESULT get_BackgroundPalette(LONG* pBackgroundPalette) override {
        if (pBackgroundPalette == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pBackgroundPalette = backgroundPalette_;
        return S_OK;
    }
    // The setting is stored first and the window changed after the lock is released. Any value
    // other than OAFALSE counts as true, so 1 shows the window just as OATRUE (-1) does.
    HRESULT put_Visible(LONG Visible) override {
        {
            std::lock_guard lock(mutex_);
            visible_ = Visible != OAFALSE;
        }
        ShowWindow(hwnd_, Visible != OAFALSE ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT get_Visible(LONG* pVisible) override {
        if (pVisible == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *pVisible = visible_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    // The single-edge calls pass null for the edges they leave alone. MoveEdge fills those in from
    // the current position.
    HRESULT put_Left(LONG Left) override { return MoveEdge(&Left, nullptr, nullptr, nullptr); }
    // A null `pLeft` makes all four arguments null, which GetWindowPosition turns into E_POINTER,
    // so the single-edge getters need no check of their own.
    HRESULT get_Left(LONG* pLeft) override { return GetWindowPosition(pLeft, nullptr, nullptr, nullptr); }
    HRESULT put_Width(LONG Width) override { return MoveEdge(nullptr, nullptr, &Width, nullptr); }
    HRESULT get_Width(LONG* pWidth) override { return GetWindowPosition(nullptr, nullptr, pWidth, nullptr); }
    HRESULT put_Top(LONG Top) override { return MoveEdge(nullptr, &Top, nullptr, nullptr); }
    HRESULT get_Top(LONG* pTop) override { return GetWindowPosition(nullptr, pTop, nullptr, nullptr); }
    HRESULT put_Height(LONG Height) override { return MoveEdge(nullptr, nullptr, nullptr, &Height); }
    HRESULT get_Height(LONG* pHeight) override {
        return GetWindowPosition(nullptr, nullptr, nullptr, pHeight);
    }
    HRESULT put_Owner(OAHWND Owner) override {
        HWND owner = reinterpret_cast<HWND>(Owner);
        // A null owner is allowed and takes the window out of its parent; a handle that is not a
        // window is refused before any state changes.
        if (owner != nullptr && !IsWindow(owner)) return E_INVALIDARG;
        DWORD style = 0;
        bool visible = false;
        {
            std::lock_guard lock(mutex_);
            owner_ = owner;
            // An owned window is a child of its owner; an unowned one stands alone.
            style_ = owner != nullptr ? (style_ | WS_CHILD) : (style_ & ~WS_CHILD);
            style = style_;
            visible = visible_;
        }
        // A null parent makes the desktop the parent. The style is written next so that WS_CHILD
        // matches the new parent.
        SetParent(hwnd_, owner);
        // `style_` does not contain the visible bit, so it is added from the copy taken under the
        // lock; otherwise a change of owner would clear it from a shown window.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style | (visible ? WS_VISIBLE : 0)));
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* Owner) override {
        if (Owner == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *Owner = reinterpret_cast<OAHWND>(owner_);
        return S_OK;
    }
    // Null switches forwarding off, and OnMessage then gives input messages to DefWindowProcW
    // again. The change applies from the next message handled.
    HRESULT put_MessageDrain(OAHWND Drain) override {
        std::lock_guard lock(mutex_);
        drain_ = reinterpret_cast<HWND>(Drain);
        return S_OK;
    }
    HRESULT get_MessageDrain(OAHWND* Drain) override {
        if (Drain == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *Drain = reinterpret_cast<OAHWND>(drain_);
        return S_OK;
    }
    HRESULT get_BorderColor(LONG* Color) override {
        if (Color == nullptr) return E_POINTER;
        *Color = static_cast<LONG>(presenter_.BorderColor());
        return S_OK;
    }
    HRESULT put_BorderColor(LONG Color) override {
        // The colour is kept by the presenter under its own lock, so `mutex_` is not involved. The
        // repaint makes the new border appear without waiting for the next frame.
        presenter_.SetBorderColor(static_cast<COLORREF>(Color));
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT get_FullScreenMode(LONG* FullScreenMode) override {
        if (FullScreenMode == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *FullScreenMode = fullScreen_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT put_FullScreenMode(LONG FullScreenMode) override {
        // Stored only: there is no full-screen display.
        std::lock_guard lock(mutex_);
        fullScreen_ = FullScreenMode != OAFALSE;
        return S_OK;
    }
    HRESULT SetWindowForeground(LONG Focus) override {
        if (Focus != OATRUE && Focus != OAFALSE) return E_INVALIDARG;
        return S_OK;  // one desktop, nothing to bring forward
    }
    HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override {
        // Zero is accepted for either size; negative values are refused before `positioned_`
        // changes.
        if (Width < 0 || Height < 0) return E_INVALIDARG;
        {
            std::lock_guard lock(mutex_);
            // Set before the move, and it stays set for the life of the filter. From here on
            // StartStreaming no longer resizes the window to the video. The put_Left, put_Width
            // and similar calls also end up here through MoveEdge.
            positioned_ = true;
        }
        if (!MoveWindow(hwnd_, Left, Top, Width, Height, TRUE)) return E_FAIL;
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override {
        // One non-null pointer is enough, which is what the single-edge getters rely on.
        if (!pLeft && !pTop && !pWidth && !pHeight) return E_POINTER;
        RECT r;
        if (!GetWindowRect(hwnd_, &r)) return E_FAIL;
        if (pLeft) *pLeft = r.left;
        if (pTop) *pTop = r.top;
        // A RECT's right and bottom edges are exclusive, so left 100 and right 420 give a width of
        // 320.
        if (pWidth) *pWidth = r.right - r.left;
        if (pHeight) *pHeight = r.bottom - r.top;
        return S_OK;
    }
    // There is no scaling limit to report, so the smallest and largest ideal sizes are both the
    // native size.
    HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override {
        return GetVideoSize(pWidth, pHeight);
    }
    HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override {
        return GetVideoSize(pWidth, pHeight);
    }
    // put_WindowState has no minimised or maximised state, so the position to restore is the
    // current one.
    HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override {
        return GetWindowPosition(pLeft, pTop, pWidth, pHeight);
    }
    HRESULT HideCursor(LONG hideCursor) override {
        std::lock_guard lock(mutex_);
        cursorHidden_ = hideCursor != OAFALSE;
        return S_OK;
    }
    HRESULT IsCursorHidden(LONG* CursorHidden) override {
        if (CursorHidden == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *CursorHidden = cursorHidden_ ? OATRUE : OAFALSE;
        return S_OK;
    }

    // ---- IBasicVideo ----------------------------------------------------
    HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override {
        if (pAvgTimePerFrame == nullptr) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        // Geometry reads the pin under the filter lock, so a disconnect on another thread gives
        // this error and not a half-read type.
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        *pAvgTimePerFrame = static_cast<double>(avg) / static_cast<double>(UNITS);
        return S_OK;
    }
    // Both rates come from the same format header; the flag picks which one is returned.
    HRESULT get_BitRate(LONG* pBitRate) override { return HeaderField(pBitRate, true); }
    HRESULT get_BitErrorRate(LONG* pBitErrorRate) override { return HeaderField(pBitErrorRate, false); }
    HRESULT get_VideoWidth(LONG* pVideoWidth) override { return GetVideoSize(pVideoWidth, nullptr); }
    HRESULT get_VideoHeight(LONG* pVideoHeight) override { return GetVideoSize(nullptr, pVideoHeight); }
    HRESULT put_SourceLeft(LONG v) override {
        // Moves the rectangle and keeps its width. The right edge must change first, while
        // `r.left` still has the old value: with left 10, right 110 and v 30, right becomes 130
        // and then left 30, so the width stays 100.
        return EditSource([v](RECT& r) { r.right += v - r.left, r.left = v; });
    }
    HRESULT get_SourceLeft(LONG* p) override {
        return ReadSource(p, [](const RECT& r) { return r.left; });
    }
    HRESULT put_SourceWidth(LONG v) override {
        // Keeps the left edge and moves the right one; a width of zero or less is refused by
        // EditSource.
        return EditSource([v](RECT& r) { r.right = r.left + v; });
    }
    HRESULT get_SourceWidth(LONG* p) override {
        return ReadSource(p, [](const RECT& r) { return r.right - r.left; });
    }
    HRESULT put_SourceTop(LONG v) override {
        // As for the left edge, bottom is shifted before top is overwritten, which keeps the
        // height.
        return EditSource([v](RECT& r) { r.bottom += v - r.top, r.top = v; });
    }
    HRESULT get_SourceTop(LONG* p) override {
        return ReadSource(p, [](const RECT& r) { return r.top; });
    }
    HRESULT put_SourceHeight(LONG v) override {
        return EditSource([v](RECT& r) { r.bottom = r.top + v; });
    }
    HRESULT get_SourceHeight(LONG* p) override {
        return ReadSource(p, [](const RECT& r) { return r.bottom - r.top; });
    }
    HRESULT put_DestinationLeft(LONG v) override {
        // The same shift as put_SourceLeft, but with no frame bounds: the destination may start
        // left of the client area or reach past it.
        return EditDestination([v](RECT& r) { r.right += v - r.left, r.left = v; });
    }
    HRESULT get_DestinationLeft(LONG* p) override {
        return ReadDestination(p, [](const RECT& r) { return r.left; });
    }
    HRESULT put_DestinationWidth(LONG v) override {
        return EditDestination([v](RECT& r) { r.right = r.left + v; });
    }
    HRESULT get_DestinationWidth(LONG* p) override {
        return ReadDestination(p, [](const RECT& r) { return r.right - r.left; });
    }
    HRESULT put_DestinationTop(LONG v) override {
        return EditDestination([v](RECT& r) { r.bottom += v - r.top, r.top = v; });
    }
    HRESULT get_DestinationTop(LONG* p) override {
        return ReadDestination(p, [](const RECT& r) { return r.top; });
    }
    HRESULT put_DestinationHeight(LONG v) override {
        return EditDestination([v](RECT& r) { r.bottom = r.top + v; });
    }
    HRESULT get_DestinationHeight(LONG* p) override {
        return ReadDestination(p, [](const RECT& r) { return r.bottom - r.top; });
    }
    HRESULT SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override {
        // Replaces all four edges in one edit, so a rectangle that is valid as a whole does not
        // have to pass through invalid steps as it might with the single-edge setters.
        return EditSource([&](RECT& r) { r = RECT{Left, Top, Left + Width, Top + Height}; });
    }
    HRESULT GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override {
        // Unlike GetWindowPosition, this needs all four pointers, and nothing is written unless
        // every check passes.
        if (!pLeft || !pTop || !pWidth || !pHeight) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        const RECT r = SourceOrWhole(size);
        *pLeft = r.left;
        *pTop = r.top;
        *pWidth = r.right - r.left;
        *pHeight = r.bottom - r.top;
        return S_OK;
    }
    HRESULT SetDefaultSourcePosition() override {
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        // Null drops the custom rectangle, so the source is the whole frame again.
        presenter_.SetSourceRect(nullptr);
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override {
        return EditDestination([&](RECT& r) { r = RECT{Left, Top, Left + Width, Top + Height}; });
    }
    HRESULT GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override {
        if (!pLeft || !pTop || !pWidth || !pHeight) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        const RECT r = presenter_.DestinationRect();
        *pLeft = r.left;
        *pTop = r.top;
        *pWidth = r.right - r.left;
        *pHeight = r.bottom - r.top;
        return S_OK;
    }
    HRESULT SetDefaultDestinationPosition() override {
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        presenter_.SetDestinationRect(nullptr);
        presenter_.Repaint();
        return S_OK;
    }
    HRESULT GetVideoSize(LONG* pWidth, LONG* pHeight) override {
        // Either pointer may be null, which lets get_VideoWidth and get_VideoHeight share this
        // method; with both null there is nothing to answer.
        if (!pWidth && !pHeight) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        if (pWidth) *pWidth = size.cx;
        if (pHeight) *pHeight = size.cy;
        return S_OK;
    }
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return VFW_E_NO_PALETTE_AVAILABLE; }
    // Meant to be called twice: with a null `pDIBImage` it returns the size needed, and with a
    // buffer it copies the image and sets the size to the bytes written. A new frame type between
    // the two calls can change the size, so the second call checks it again.
    HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override {
        if (pBufferSize == nullptr) return E_POINTER;
        std::vector<BYTE> dib;
        try {
            if (!presenter_.CurrentImage(dib)) return E_UNEXPECTED;  // no frame yet
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        const LONG needed = static_cast<LONG>(dib.size());
        if (pDIBImage == nullptr) {
            *pBufferSize = needed;
            return S_OK;
        }
        // A buffer that is too small is refused before anything is copied, and `*pBufferSize` is
        // left as the caller set it.
        if (*pBufferSize < needed) return E_OUTOFMEMORY;
        std::memcpy(pDIBImage, dib.data(), dib.size());
        *pBufferSize = needed;
        return S_OK;
    }
    HRESULT IsUsingDefaultSource() override { return presenter_.IsDefaultSource() ? S_OK : S_FALSE; }
    HRESULT IsUsingDefaultDestination() override {
        return presenter_.IsDefaultDestination() ? S_OK : S_FALSE;
    }

protected:
    ~VideoRenderer() override {
        // Taking the handle out in one step leaves null behind, so nothing else in the class can
        // use it during teardown.
        const HWND hwnd = hwnd_.exchange(nullptr);
        if (hwnd != nullptr) {
            // The link back to the filter is cut before the window goes. DestroyWindow sends
            // messages at once, and a posted WM_CLOSE arrives after this object is gone; both must
            // find a null pointer and get default handling.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            presenter_.SetWindow(nullptr);
            // DestroyWindow fails on a thread that did not create the window. The posted WM_CLOSE
            // is then handled by DefWindowProcW on the right thread, which destroys the window
            // there.
            if (!DestroyWindow(hwnd)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
    }
    void* FindInterface(REFIID riid) override {
        // The cast must come before the conversion to void*: with several base classes an
        // interface's address differs from that of the object, and a plain `this` would give
        // callers the wrong vtable.
        if (riid == IID_IVideoWindow) return static_cast<IVideoWindow*>(this);
        if (riid == IID_IBasicVideo) return static_cast<IBasicVideo*>(this);
        return RendererFilter::FindInterface(riid);
    }

private:
    // The connected type's geometry; false while not connected.
    bool Geometry(SIZE& size, REFERENCE_TIME& avg) {
        // The lock covers both the connection test and the reading of the type, so the pin cannot
        // change between them. It is released on return, before callers turn to the presenter.
        std::lock_guard lock(FilterLock());
        if (!InputPin().IsConnected()) return false;
        return VideoPresenter::TypeGeometry(InputPin().CurrentMediaType(), size, avg);
    }
    HRESULT HeaderField(LONG* out, bool bitRate) {
        if (out == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        if (!InputPin().IsConnected()) return VFW_E_NOT_CONNECTED;
        const AmMediaType& mt = InputPin().CurrentMediaType();
        DWORD rate = 0;
        DWORD errors = 0;
        // The format block is read as a video header only when the format type says it is one. For
        // other formats both values stay 0 and the call still succeeds.
        if (const auto* v = mt.formattype == FORMAT_VideoInfo ? mt.FormatAs<VIDEOINFOHEADER>() : nullptr) {
            rate = v->dwBitRate;
            errors = v->dwBitErrorRate;
        } else if (const auto* v2 =
                       mt.formattype == FORMAT_VideoInfo2 ? mt.FormatAs<VIDEOINFOHEADER2>() : nullptr) {
            rate = v2->dwBitRate;
            errors = v2->dwBitErrorRate;
        }
        *out = static_cast<LONG>(bitRate ? rate : errors);
        return S_OK;
    }
    // Gives the edit and read helpers a real rectangle to start from: without a custom source a
    // 640x480 video yields {0, 0, 640, 480}.
    RECT SourceOrWhole(const SIZE& size) {
        if (presenter_.IsDefaultSource()) return RECT{0, 0, size.cx, size.cy};
        return presenter_.SourceRect();
    }
    // Changes the source rectangle; it must stay a non-empty part of the frame.
    template <class Edit>
    HRESULT EditSource(Edit edit) {
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        RECT r = SourceOrWhole(size);
        edit(r);
        // Checked on the edited copy, so a refused change leaves the picture alone. On a whole
        // 640x480 frame, moving left to 100 puts right at 740 and fails; setting the width to 540
        // first makes the same move end at 640 and pass.
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > size.cx ||
            r.bottom > size.cy)
            return E_INVALIDARG;
        presenter_.SetSourceRect(&r);
        presenter_.Repaint();
        return S_OK;
    }
    // `read` picks one value out of the current rectangle, so the getters share the null and
    // connection checks.
    template <class Read>
    HRESULT ReadSource(LONG* out, Read read) {
        if (out == nullptr) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        *out = read(SourceOrWhole(size));
        return S_OK;
    }
    // Changes the destination rectangle (in the window's client area); it must not be empty.
    template <class Edit>
    HRESULT EditDestination(Edit edit) {
        SIZE size;
        REFERENCE_TIME avg = 0;
        // The size is not used here; the call serves to refuse changes while the pin is not
        // connected.
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        RECT r = presenter_.DestinationRect();
        edit(r);
        // An edit may place the rectangle at negative coordinates; what it may not do is leave it
        // empty or inverted.
        if (r.right <= r.left || r.bottom <= r.top) return E_INVALIDARG;
        presenter_.SetDestinationRect(&r);
        presenter_.Repaint();
        return S_OK;
    }
    template <class Read>
    HRESULT ReadDestination(LONG* out, Read read) {
        if (out == nullptr) return E_POINTER;
        SIZE size;
        REFERENCE_TIME avg = 0;
        if (!Geometry(size, avg)) return VFW_E_NOT_CONNECTED;
        *out = read(presenter_.DestinationRect());
        return S_OK;
    }
    // Changes one edge by reading the whole position and writing it back with the non-null
    // arguments replaced. With a window of 320 by 240, a width of 400 alone gives 400 by 240. The
    // read and the write are separate steps, so a move made between them by another thread is
    // overwritten.
    HRESULT MoveEdge(const LONG* left, const LONG* top, const LONG* width, const LONG* height) {
        LONG l = 0;
        LONG t = 0;
        LONG w = 0;
        LONG h = 0;
        HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
        if (FAILED(hr)) return hr;
        return SetWindowPosition(left ? *left : l, top ? *top : t, width ? *width : w, height ? *height : h);
    }

    VideoPresenter presenter_;
    // The renderer's own window, made by the constructor; null once destroyed.
    std::atomic<HWND> hwnd_{nullptr};

    std::mutex mutex_;  // guards the settings below
    HWND owner_ = nullptr;
    HWND drain_ = nullptr;
    // Holds the style without WS_VISIBLE; the two places that write it to the window add that bit
    // from `visible_`.
    DWORD style_ = WS_OVERLAPPED;
    LONG styleEx_ = 0;
    // The requested visibility, kept apart from the style so that style and owner changes do not
    // lose it.
    bool visible_ = false;
    bool autoShow_ = true;
    // True once a caller has placed the window; it is not cleared again.
    bool positioned_ = false;
    bool fullScreen_ = false;
    bool cursorHidden_ = false;
    LONG backgroundPalette_ = OAFALSE;
    std::u16string caption_ = u"ActiveMovie Window";
};

// Runs on the window's thread. A null pointer means that the constructor has not stored it yet or
// the destructor has already cleared it.
LRESULT VideoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<VideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->OnMessage(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterVideoRenderer() {
    // Repeated calls do nothing more, and calls from several threads are covered by the static's
    // one-time initialisation. Intelligent connect tries filters with higher merit first, which is
    // why the merit is one above MERIT_PREFERRED.
    static const bool registered = [] {
        // Above every other video renderer, as on the platform.
        return RegisterVideoRendererClass(CLSID_VideoRenderer, ComClassFactory<VideoRenderer>(),
                                          u"Video Renderer", MERIT_PREFERRED + 1);
    }();
    (void)registered;
}

}  // namespace win
