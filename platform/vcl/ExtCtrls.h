// The panel (TCustomPanel) and the timer (TTimer).
//
// Thread contract: both are made, changed and destroyed on the GUI thread;
// a timer's OnTimer runs on the thread that made it, when it pumps messages.
#pragma once

#include <functional>

#include "platform/vcl/Controls.h"

namespace win {

WIN_PUBLISHED_ENUM(TBorderStyle, bsNone, bsSingle)
WIN_PUBLISHED_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

// A panel: a control with its own window that paints its Color, a border
// and up to two bevels. Derived classes override Paint or WndProc (and call
// the inherited one for what they leave). Thread contract: the GUI thread;
// other threads reach it through messages to its Handle.
class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* AOwner);
    ~TCustomPanel() override;
    AnsiString ClassName() const override { return "TCustomPanel"; }

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void set_BorderStyle(TBorderStyle Value) { Change(borderStyle_, Value); }
    Integer BorderWidth() const { return borderWidth_; }
    void set_BorderWidth(Integer Value) { Change(borderWidth_, Value < 0 ? 0 : Value); }
    TPanelBevel BevelInner() const { return bevelInner_; }
    void set_BevelInner(TPanelBevel Value) { Change(bevelInner_, Value); }
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void set_BevelOuter(TPanelBevel Value) { Change(bevelOuter_, Value); }
    Integer BevelWidth() const { return bevelWidth_; }
    void set_BevelWidth(Integer Value) { Change(bevelWidth_, Value < 1 ? 1 : Value); }
    const WideString& Caption() const { return caption_; }
    void set_Caption(const WideString& Value) { Change(caption_, Value); }

protected:
    void Paint() override;

private:
    template <class T>
    void Change(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Invalidate();
    }

    TBorderStyle borderStyle_ = TBorderStyle::bsNone;
    Integer borderWidth_ = 0;
    TPanelBevel bevelInner_ = TPanelBevel::bvNone;
    TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
    Integer bevelWidth_ = 1;
    WideString caption_;
};

// A timer: while Enabled with an Interval above 0, OnTimer(this) runs every
// Interval milliseconds through WM_TIMER on the thread that made the timer.
// Thread contract: made, changed and destroyed on that thread.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    AnsiString ClassName() const override { return "TTimer"; }

    bool Enabled() const { return enabled_; }
    void set_Enabled(bool Value);
    Cardinal Interval() const { return interval_; }
    void set_Interval(Cardinal Value);

    std::function<void(TObject* Sender)> OnTimer;

private:
    void UpdateTimer();
    static LRESULT WndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

    bool enabled_ = true;
    Cardinal interval_ = 1000;
    HWND window_ = nullptr;  // owned: the hidden window the timer posts to
};

}  // namespace win
