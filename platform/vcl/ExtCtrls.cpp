/*
 * Paints a bevelled panel and runs a message-driven timer. The panel's setters store a changed
 * value and invalidate, and Paint later works inward from the client edge using those fields. The
 * timer owns a hidden window whose user data points back to the object; UpdateTimer arms or
 * disarms the system timer from the enabled flag and interval, and WndProc turns each WM_TIMER
 * into an OnTimer call.
 */
#include "platform/vcl/ExtCtrls.h"

namespace win {

// ---- TCustomPanel ---------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    TControlStyle style;
    for (auto item : {TControlStyleItem::csAcceptsControls, TControlStyleItem::csCaptureMouse,
                      TControlStyleItem::csClickEvents, TControlStyleItem::csSetCaption,
                      TControlStyleItem::csOpaque, TControlStyleItem::csDoubleClicks,
                      TControlStyleItem::csReplicatable, TControlStyleItem::csParentBackground})
        style.Include(item);
    set_ControlStyle(style);
    SetBounds(0, 0, 185, 41);
    set_Color(clBtnFace);
}

TCustomPanel::~TCustomPanel() {
    // Done here because virtual calls made during it still resolve to this class, whose fields are
    // still alive; in a base destructor they would not.
    DestroyHandle();
}

void TCustomPanel::Paint() {
    TCanvas* canvas = Canvas();
    TRect r = ClientRect();
    canvas->Brush().set_Color(Color());
    canvas->FillRect(r);
    // Draws one frame just inside r, then shrinks r by its width so the next layer nests within.
    // Top and left are filled last, so they own the two corners they share with bottom and right.
    auto frame = [&](TColor topLeft, TColor bottomRight, Integer width) {
        HDC dc = canvas->Handle();
        HBRUSH light = CreateSolidBrush(ColorToRGB(topLeft));
        HBRUSH dark = CreateSolidBrush(ColorToRGB(bottomRight));
        const RECT top{r.Left, r.Top, r.Right, r.Top + width}, left{r.Left, r.Top, r.Left + width, r.Bottom};
        const RECT bottom{r.Left, r.Bottom - width, r.Right, r.Bottom},
            right{r.Right - width, r.Top, r.Right, r.Bottom};
        FillRect(dc, &bottom, dark);
        FillRect(dc, &right, dark);
        FillRect(dc, &top, light);
        FillRect(dc, &left, light);
        DeleteObject(light);
        DeleteObject(dark);
        r = Rect(r.Left + width, r.Top + width, r.Right - width, r.Bottom - width);
    };
    auto bevel = [&](TPanelBevel b) {
        if (b == TPanelBevel::bvRaised) frame(clBtnHighlight, clBtnShadow, bevelWidth_);
        if (b == TPanelBevel::bvLowered) frame(clBtnShadow, clBtnHighlight, bevelWidth_);
        if (b == TPanelBevel::bvSpace)
            r = Rect(r.Left + bevelWidth_, r.Top + bevelWidth_, r.Right - bevelWidth_,
                     r.Bottom - bevelWidth_);
    };
    // With a client area of (0, 0, 185, 41), no border line, a raised outer bevel of 1 and a
    // border width of 3, r becomes (1, 1, 184, 40) and then (4, 4, 181, 37) for the inner bevel.
    if (borderStyle_ == TBorderStyle::bsSingle) frame(clBlack, clBlack, 1);
    bevel(bevelOuter_);
    r = Rect(r.Left + borderWidth_, r.Top + borderWidth_, r.Right - borderWidth_, r.Bottom - borderWidth_);
    bevel(bevelInner_);
}

// ---- TTimer -----------------------------------------------------------------------

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    // The static initializer registers the window class once per process, however many timers are
    // made.
    static const bool registered = [] {
        WNDCLASSEXW wc;
        wc.lpfnWndProc = &TTimer::WndProc;
        wc.lpszClassName = u"TTimerWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExW(0, u"TTimerWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Set before the timer is armed, so WndProc can find the object from the first tick.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    UpdateTimer();
}

TTimer::~TTimer() {
    if (window_) {
        KillTimer(window_, 1);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void TTimer::set_Enabled(bool Value) {
    if (Value == enabled_) return;
    enabled_ = Value;
    UpdateTimer();
}

void TTimer::set_Interval(Cardinal Value) {
    if (Value == interval_) return;
    interval_ = Value;
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    if (!window_) return;
    // Stopping first covers the disabled and zero-interval cases, and a running timer starts a
    // full new period. The id 1 is scoped to the window, so timers do not collide.
    KillTimer(window_, 1);
    if (enabled_ && interval_ > 0) SetTimer(window_, 1, interval_, nullptr);
}

LRESULT TTimer::WndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_TIMER) {
        auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        // KillTimer does not remove a WM_TIMER already queued, so a tick can arrive after
        // disabling; the flag check drops it.
        if (timer && timer->enabled_ && timer->OnTimer) {
            try {
                timer->OnTimer(timer);
            } catch (...) {
                // An exception never crosses the window procedure.
            }
        }
        return 0;
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

}  // namespace win
