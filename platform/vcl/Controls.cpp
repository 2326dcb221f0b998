#include "platform/vcl/Controls.h"

#include <algorithm>

#include "platform/win32/WinError.h"

namespace win {

// ---- TControl -----------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    if (parent_) std::erase(parent_->controls_, this);
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    BoundsChanged();
}

void TControl::set_Visible(bool Value) {
    if (Value == visible_) return;
    visible_ = Value;
    VisibleChanged();
}

void TControl::set_Parent(TWinControl* AParent) {
    if (AParent == parent_) return;
    for (TWinControl* p = AParent; p; p = p->Parent())
        if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_) std::erase(parent_->controls_, this);
    parent_ = AParent;
    if (parent_) parent_->controls_.push_back(this);
}

TColor TControl::Color() const {
    return parentColor_ && parent_ ? parent_->Color() : color_;
}

void TControl::set_Color(TColor Value) {
    color_ = Value;
    parentColor_ = false;
    Invalidate();
}

void TControl::set_ParentColor(bool Value) {
    if (Value && parent_) color_ = parent_->Color();
    parentColor_ = Value;
    Invalidate();
}

// ---- TWinControl --------------------------------------------------------------

namespace {
HWND g_focus = nullptr;  // the focused control's window; GUI thread only

// The canvas of a control: outside painting it draws through a DC on the
// control's window, made when first used.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TWinControl* Control) : control_(Control) {}
    ~TControlCanvas() override { FreeHandle(); }
    AnsiString ClassName() const override { return "TControlCanvas"; }
    void FreeHandle() override {
        if (owned_) ReleaseDC(nullptr, owned_);
        owned_ = nullptr;
        TCanvas::FreeHandle();
    }

protected:
    void CreateHandle() override {
        owned_ = GetDC(control_->Handle());
        set_Handle(owned_);
    }

private:
    TWinControl* control_;  // not owned; owns this canvas
    HDC owned_ = nullptr;
};
}  // namespace

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    DestroyHandle();
    // The children stay alive (their owners free them); they only lose this parent.
    while (!controls_.empty())
        controls_.back()->set_Parent(nullptr);
}

TControl* TWinControl::Controls(Integer Index) const {
    if (Index < 0 || Index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return controls_[static_cast<size_t>(Index)];
}

HWND TWinControl::Handle() {
    if (!handle_) CreateHandle();
    return handle_;
}

LRESULT TWinControl::StdWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        if (auto* creating = static_cast<TWinControl*>(cs->lpCreateParams)) creating->handle_ = hWnd;
    }
    auto* control = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!control) return DefWindowProcW(hWnd, Msg, wParam, lParam);
    TMessage m{Msg, wParam, lParam, 0};
    try {
        control->WndProc(m);
    } catch (...) {
        // An exception never crosses the window procedure.
        m.Result = 0;
    }
    return m.Result;
}

void TWinControl::CreateHandle() {
    HWND parentWnd = Parent() ? Parent()->Handle() : parentWindow_;
    // Making the parent's window makes its children's, this one's among them.
    if (handle_) return;
    const std::string cls = ClassName();
    const std::u16string className(cls.begin(), cls.end());
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TWinControl::StdWndProc;
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);  // once per class name; later calls find it there
    DWORD style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (parentWnd ? WS_CHILD : WS_POPUP) |
                  (Visible() ? WS_VISIBLE : 0) | (tabStop_ ? WS_TABSTOP : 0);
    HWND h = CreateWindowExW(0, className.c_str(), u"", style, Left(), Top(), Width(), Height(), parentWnd,
                             nullptr, nullptr, this);
    if (!h) {
        handle_ = nullptr;
        throw EOutOfResources("Error creating window");
    }
    handle_ = h;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->Handle();
}

void TWinControl::DestroyHandle() {
    if (!handle_) return;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
    if (PaintCanvas()) PaintCanvas()->FreeHandle();
    HWND h = handle_;
    if (g_focus == h) g_focus = nullptr;
    DestroyWindow(h);
    handle_ = nullptr;
}

void TWinControl::set_ParentWindow(HWND Value) {
    if (Value == parentWindow_) return;
    parentWindow_ = Value;
    if (handle_ && !Parent()) SetParent(handle_, Value);
}

void TWinControl::set_Parent(TWinControl* AParent) {
    if (AParent == Parent()) return;
    TControl::set_Parent(AParent);
    if (handle_) {
        if (AParent)
            SetParent(handle_, AParent->Handle());
        else
            SetParent(handle_, parentWindow_);
    }
}

void TWinControl::set_ParentBackground(bool Value) {
    TControlStyle s = ControlStyle();
    if (Value)
        s.Include(TControlStyleItem::csParentBackground);
    else
        s.Exclude(TControlStyleItem::csParentBackground);
    set_ControlStyle(s);
    Invalidate();
}

void TWinControl::Invalidate() {
    if (handle_)
        InvalidateRect(handle_, nullptr, ControlStyle().Contains(TControlStyleItem::csOpaque) ? FALSE : TRUE);
}

void TWinControl::Repaint() {
    Invalidate();
    Update();
}

void TWinControl::Update() {
    if (handle_) UpdateWindow(handle_);
}

void TWinControl::SetFocus() {
    HWND h = Handle();
    if (g_focus == h) return;
    HWND old = g_focus;
    g_focus = h;
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

bool TWinControl::Focused() const {
    return handle_ && g_focus == handle_;
}

void TWinControl::BoundsChanged() {
    if (!handle_) return;
    updatingBounds_ = true;
    MoveWindow(handle_, Left(), Top(), Width(), Height(), TRUE);
    updatingBounds_ = false;
}

void TWinControl::VisibleChanged() {
    if (handle_) ShowWindow(handle_, Visible() ? SW_SHOW : SW_HIDE);
}

void TWinControl::PaintHandler() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle_, &ps);
    if (!dc) return;
    TCanvas* canvas = PaintCanvas();
    if (canvas) {
        canvas->FreeHandle();
        canvas->set_Handle(dc);
    }
    try {
        Paint();
    } catch (...) {
        if (canvas) canvas->set_Handle(nullptr);
        EndPaint(handle_, &ps);
        throw;
    }
    if (canvas) canvas->set_Handle(nullptr);
    EndPaint(handle_, &ps);
}

void TWinControl::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case WM_PAINT:
            PaintHandler();
            Message.Result = 0;
            return;
        case WM_ERASEBKGND: {
            HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
            RECT r{0, 0, Width(), Height()};
            FillRect(reinterpret_cast<HDC>(Message.WParam), &r, brush);
            DeleteObject(brush);
            Message.Result = 1;
            return;
        }
        case WM_SIZE:
            if (!updatingBounds_) {
                RECT r;
                if (GetWindowRect(handle_, &r)) {
                    updatingBounds_ = true;
                    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
                    updatingBounds_ = false;
                }
            }
            break;
        case WM_DESTROY:
            if (g_focus == handle_) g_focus = nullptr;
            break;
        default:
            break;
    }
    DefaultHandler(Message);
}

void TWinControl::DefaultHandler(TMessage& Message) {
    Message.Result = DefWindowProcW(handle_, Message.Msg, Message.WParam, Message.LParam);
}

// ---- TCustomControl -------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
    canvas_ = std::make_unique<TControlCanvas>(this);
}

TCustomControl::~TCustomControl() {
    DestroyHandle();
}

TCanvas* TCustomControl::Canvas() {
    return canvas_.get();
}

}  // namespace win
