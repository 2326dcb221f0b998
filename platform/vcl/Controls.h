// The framework's controls, as far as a panel needs them: TControl (bounds,
// visibility, colour, style) and TWinControl (a control with its own window,
// made on demand, whose window procedure reaches the virtual WndProc).
//
// Thread contract: controls are made, changed, painted and destroyed on the
// GUI thread, the thread that owns their windows. Other threads reach a
// control only through messages to its Handle (SendMessage, PostMessage).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/Component.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Window.h"

namespace win {

// A message as the window procedure got it, and the answer to give.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

WIN_PUBLISHED_ENUM(TControlStyleItem, csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents,
                   csFramed, csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight,
                   csNoDesignVisible, csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector,
                   csActionClient, csMenuEvents, csNeedsBorderPaint, csParentBackground)

// A set of TControlStyleItem: bit n for the n-th value.
struct TControlStyle {
    uint32_t Bits = 0;
    constexpr bool Contains(TControlStyleItem Item) const { return (Bits & Bit(Item)) != 0; }
    constexpr void Include(TControlStyleItem Item) { Bits |= Bit(Item); }
    constexpr void Exclude(TControlStyleItem Item) { Bits &= ~Bit(Item); }
    friend constexpr bool operator==(TControlStyle, TControlStyle) = default;
    static constexpr uint32_t Bit(TControlStyleItem Item) { return 1u << Ord(Item); }
};

class TWinControl;

// An operation the control's state does not allow.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// A control: a component with bounds in its parent, a visible flag, a
// colour and a style. Changing a property of a control whose window exists
// changes the window too. Thread contract: the GUI thread only.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    AnsiString ClassName() const override { return "TControl"; }

    Integer Left() const { return left_; }
    Integer Top() const { return top_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    void set_Left(Integer Value) { SetBounds(Value, top_, width_, height_); }
    void set_Top(Integer Value) { SetBounds(left_, Value, width_, height_); }
    void set_Width(Integer Value) { SetBounds(left_, top_, Value, height_); }
    void set_Height(Integer Value) { SetBounds(left_, top_, width_, Value); }
    virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
    TRect ClientRect() const { return Rect(0, 0, width_, height_); }

    bool Visible() const { return visible_; }
    void set_Visible(bool Value);

    TWinControl* Parent() const { return parent_; }
    virtual void set_Parent(TWinControl* AParent);

    TControlStyle ControlStyle() const { return style_; }
    void set_ControlStyle(TControlStyle Value) { style_ = Value; }

    // The colour; a control with ParentColor takes its parent's.
    TColor Color() const;
    void set_Color(TColor Value);
    bool ParentColor() const { return parentColor_; }
    void set_ParentColor(bool Value);

    virtual void Invalidate() {}

protected:
    virtual void BoundsChanged() {}
    virtual void VisibleChanged() {}

private:
    Integer left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    TWinControl* parent_ = nullptr;  // not owned; it lists this control
    TControlStyle style_;
    TColor color_ = clWindow;
    bool parentColor_ = false;
};

// A control with a window. Handle() makes the window when first asked (and
// the parents' windows first); the window's procedure calls WndProc, whose
// default handles painting (Paint on the control's Canvas), erasing (with
// Color), WM_SIZE (the bounds follow) and passes the rest to DefWindowProcW.
// A control without a parent window is a top-level window. Thread contract:
// the GUI thread; other threads send or post to Handle().
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    AnsiString ClassName() const override { return "TWinControl"; }

    // The window, made on demand; a control without a parent window is a
    // top-level window.
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    // Destroys the window (and the children's); the next Handle() makes a new one.
    void DestroyHandle();

    // A window that is not a control, to be the parent of this one's window.
    HWND ParentWindow() const { return parentWindow_; }
    void set_ParentWindow(HWND Value);
    void set_Parent(TWinControl* AParent) override;

    bool TabStop() const { return tabStop_; }
    void set_TabStop(bool Value) { tabStop_ = Value; }
    bool ParentBackground() const { return style().Contains(TControlStyleItem::csParentBackground); }
    void set_ParentBackground(bool Value);

    Integer ControlCount() const { return static_cast<Integer>(controls_.size()); }
    TControl* Controls(Integer Index) const;

    void Invalidate() override;
    // Invalidates and paints at once.
    void Repaint();
    void Refresh() { Repaint(); }
    void Update();
    void SetFocus();
    bool Focused() const;

    virtual void WndProc(TMessage& Message);

protected:
    void DefaultHandler(TMessage& Message);
    virtual void Paint() {}
    virtual TCanvas* PaintCanvas() { return nullptr; }
    void BoundsChanged() override;
    void VisibleChanged() override;
    TControlStyle style() const { return ControlStyle(); }

private:
    friend class TControl;
    void CreateHandle();
    void PaintHandler();
    static LRESULT StdWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    HWND parentWindow_ = nullptr;  // not owned
    bool tabStop_ = false;
    bool updatingBounds_ = false;
    std::vector<TControl*> controls_;  // not owned; the children with this parent
};

// A control with a canvas to paint on: TCustomControl. Thread contract: the
// GUI thread only.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    AnsiString ClassName() const override { return "TCustomControl"; }

    // The canvas: the paint DC while Paint runs, a DC on the window otherwise.
    TCanvas* Canvas();

protected:
    TCanvas* PaintCanvas() override { return Canvas(); }

private:
    std::unique_ptr<TCanvas> canvas_;
};

}  // namespace win
