/*
 * Drives panels through real windows and checks what arrives at the overridden methods and what
 * ends up on the window's surface. TestPanel records its messages and counts its paintings, and
 * Pixel reads a colour back from the surface. Painting normally waits in the message queue, so
 * tests call ProcessMessages between a change and the check. Windows are made when the handle is
 * first needed, which lets a test set bounds and colours beforehand.
 */
#include "platform/vcl/Controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

namespace win {
namespace {

// A panel that answers its own message and marks its paintings.
class TestPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
    // The window must go while this class still exists. In a base destructor virtual calls no
    // longer reach this WndProc, and the messages vector would already be gone.
    ~TestPanel() override { DestroyHandle(); }
    AnsiString ClassName() const override { return "TTestPanel"; }

    void WndProc(TMessage& Message) override {
        messages.push_back(Message.Msg);
        // Answered without calling the base, so a result of 77 proves that the message came
        // through this override.
        if (Message.Msg == WM_USER + 10) {
            Message.Result = 77;
            return;
        }
        TCustomPanel::WndProc(Message);
    }

    std::vector<UINT> messages;
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        TCustomPanel::Paint();
        // Drawn after the base has painted, so that its background cannot cover the mark.
        Canvas()->set_Pixels(1, 1, clRed);
    }
};

// A COLORREF keeps red in its lowest byte, while the surface has it in the third. Pure red,
// 0x0000FF as a COLORREF, becomes 0xFF0000.
uint32_t Rgb(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

uint32_t Pixel(HWND h, LONG x, LONG y) {
    SurfaceImage image;
    EXPECT_TRUE(ReadWindowSurface(h, image));
    // The mask drops the top byte, leaving a value that compares directly with the result of Rgb.
    return image.At(x, y) & 0xFFFFFF;
}

class Panels : public ::testing::Test {
protected:
    // Empties the queue before and after each test, so that leftover messages do not reach the
    // next one.
    void SetUp() override { Application()->ProcessMessages(); }
    void TearDown() override { Application()->ProcessMessages(); }
};

TEST_F(Panels, TheWindowIsMadeOnDemandAndReachesTheOverriddenWndProc) {
    TestPanel panel(nullptr);
    EXPECT_FALSE(panel.HandleAllocated());
    HWND h = panel.Handle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(panel.Handle(), h);
    EXPECT_EQ(SendMessageW(h, WM_USER + 10, 0, 0), 77);
    EXPECT_EQ(panel.messages.front(), WM_CREATE);

    LRESULT fromWorker = 0;
    std::atomic<bool> done{false};
    // A message sent from another thread is handled by the thread that owns the window, and the
    // sender blocks until then. This thread must therefore dispatch while it waits; joining at
    // once would leave both stuck.
    std::thread worker([&] {
        fromWorker = SendMessageW(h, WM_USER + 10, 0, 0);
        done = true;
    });
    EXPECT_TRUE(WaitDispatchingSentMessages([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(fromWorker, 77);

    panel.DestroyHandle();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(panel.messages.back(), WM_DESTROY);
}

TEST_F(Panels, PaintingReachesTheOverrideAndDrawsIntoTheSurface) {
    TestPanel panel(nullptr);
    panel.SetBounds(0, 0, 20, 10);
    panel.set_BevelOuter(TPanelBevel::bvNone);
    panel.set_Color(clBlack);
    EXPECT_FALSE(panel.ParentColor());
    HWND h = panel.Handle();
    Application()->ProcessMessages();
    // Setting bounds, bevel and colour beforehand still gives a single painting once the queue is
    // processed.
    EXPECT_EQ(panel.paints, 1);
    EXPECT_EQ(Pixel(h, 5, 5), 0x000000u);
    EXPECT_EQ(Pixel(h, 1, 1), 0xFF0000u);

    panel.set_Color(clBlue);
    panel.Invalidate();
    Application()->ProcessMessages();
    EXPECT_EQ(panel.paints, 2);
    EXPECT_EQ(Pixel(h, 5, 5), 0x0000FFu);

    panel.Repaint();  // paints at once, without the queue
    EXPECT_EQ(panel.paints, 3);
    // Nothing may be left pending after the direct painting, or the count would rise to 4 here.
    Application()->ProcessMessages();
    EXPECT_EQ(panel.paints, 3);
}

TEST_F(Panels, BevelsAndBordersFrameTheColour) {
    struct Case {
        TPanelBevel outer;
        TBorderStyle border;
        uint32_t topLeft, bottomRight;
    };
    // The button colours are system colours, so they are resolved to real values before the
    // comparison.
    const uint32_t light = Rgb(ColorToRGB(clBtnHighlight)), dark = Rgb(ColorToRGB(clBtnShadow));
    const uint32_t face = 0x00FF00;
    // A raised bevel is light at the top left and dark at the bottom right, and a lowered one the
    // reverse. Without a bevel the corners show the face colour, or black when there is a single
    // border.
    for (Case c : {Case{TPanelBevel::bvRaised, TBorderStyle::bsNone, light, dark},
                   Case{TPanelBevel::bvLowered, TBorderStyle::bsNone, dark, light},
                   Case{TPanelBevel::bvNone, TBorderStyle::bsNone, face, face},
                   Case{TPanelBevel::bvNone, TBorderStyle::bsSingle, 0, 0}}) {
        TCustomPanel panel(nullptr);
        panel.SetBounds(0, 0, 8, 8);
        panel.set_Color(clLime);
        panel.set_BevelOuter(c.outer);
        panel.set_BorderStyle(c.border);
        HWND h = panel.Handle();
        Application()->ProcessMessages();
        EXPECT_EQ(Pixel(h, 0, 0), c.topLeft) << Ord(c.outer);
        EXPECT_EQ(Pixel(h, 7, 7), c.bottomRight) << Ord(c.outer);
        EXPECT_EQ(Pixel(h, 4, 4), face);
    }
}

TEST_F(Panels, BoundsVisibilityAndParentsFollowTheWindow) {
    TCustomPanel parent(nullptr);
    parent.SetBounds(0, 0, 100, 80);
    TCustomPanel child(nullptr);
    child.set_Parent(&parent);
    child.SetBounds(10, 20, 30, 40);
    child.set_ParentColor(true);
    parent.set_Color(clNavy);
    EXPECT_EQ(child.Color(), clNavy);

    HWND ch = child.Handle();  // makes the parent's window first, which makes the child's
    EXPECT_EQ(GetParent(ch), parent.Handle());
    EXPECT_EQ(child.Handle(), ch);
    int windows = 0;
    // The callback adds one through the pointer in its parameter and returns TRUE, which keeps the
    // enumeration going.
    EnumChildWindows(
        parent.Handle(), [](HWND, LPARAM count) -> BOOL { return ++*reinterpret_cast<int*>(count), TRUE; },
        reinterpret_cast<LPARAM>(&windows));
    EXPECT_EQ(windows, 1);  // one window for the one child
    RECT r;
    GetWindowRect(ch, &r);
    EXPECT_EQ(r.left, 10);
    // The parent sits at the screen origin, so the child's bottom edge is its top plus its height:
    // 20 + 40 = 60.
    EXPECT_EQ(r.bottom, 60);
    SurfaceImage image;
    ReadWindowSurface(ch, image);
    EXPECT_EQ(image.Width, 30);

    child.set_Width(50);
    ReadWindowSurface(ch, image);
    EXPECT_EQ(image.Width, 50);
    MoveWindow(ch, 1, 2, 15, 16, TRUE);  // moved by someone else
    EXPECT_EQ(child.Left(), 1);
    EXPECT_EQ(child.Width(), 15);
    EXPECT_EQ(child.Height(), 16);

    child.set_Visible(false);
    EXPECT_FALSE(IsWindowVisible(ch));
    child.set_Visible(true);
    EXPECT_TRUE(IsWindowVisible(ch));
    // The child already sits inside the parent, so this would close a loop of parents and must be
    // refused.
    EXPECT_THROW(parent.set_Parent(&child), EInvalidOperation);

    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ControlsTestHost";
    RegisterClassExW(&wc);
    HWND host = CreateWindowExW(0, u"ControlsTestHost", u"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                nullptr, nullptr);
    TCustomPanel hosted(nullptr);
    hosted.set_ParentWindow(host);
    EXPECT_EQ(GetParent(hosted.Handle()), host);
    // The panel gives up its window before the host goes, since destroying a window also destroys
    // its children.
    hosted.DestroyHandle();
    DestroyWindow(host);
}

TEST_F(Panels, FocusMovesBetweenPanels) {
    TestPanel a(nullptr), b(nullptr);
    a.SetFocus();
    EXPECT_TRUE(a.Focused());
    b.SetFocus();
    EXPECT_FALSE(a.Focused());
    EXPECT_TRUE(b.Focused());
    // The loss of focus must arrive as a message in the panel's own WndProc, not just show in
    // Focused.
    EXPECT_NE(std::find(a.messages.begin(), a.messages.end(), WM_KILLFOCUS), a.messages.end());
    EXPECT_NE(std::find(b.messages.begin(), b.messages.end(), WM_SETFOCUS), b.messages.end());
}

TEST_F(Panels, TheStyleAndAppearanceDefaultsAreThoseOfAPanel) {
    TCustomPanel panel(nullptr);
    EXPECT_TRUE(panel.ControlStyle().Contains(TControlStyleItem::csOpaque));
    EXPECT_EQ(panel.Width(), 185);
    EXPECT_EQ(panel.Height(), 41);
    EXPECT_EQ(panel.BevelOuter(), TPanelBevel::bvRaised);
    EXPECT_EQ(panel.BevelInner(), TPanelBevel::bvNone);
    EXPECT_EQ(panel.BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(panel.Color(), clBtnFace);
    panel.set_BevelWidth(0);
    // A bevel width of 0 is raised to 1, the smallest the panel keeps.
    EXPECT_EQ(panel.BevelWidth(), 1);
    panel.set_ParentBackground(false);
    EXPECT_FALSE(panel.ParentBackground());
    panel.set_TabStop(true);
    // The handle is first requested here, so the tab stop set earlier has to be carried into the
    // style of the new window.
    EXPECT_TRUE(GetWindowLongPtrW(panel.Handle(), GWL_STYLE) & WS_TABSTOP);
}

}  // namespace
}  // namespace win
