// The panel side of the component: the window procedure's events, the
// painting of the background picture read back from the panel's pixels, the
// display settings that reach the renderer, the multi-screen list and the
// deinterlace mode list.
#include <fstream>
#include <string>
#include <vector>

#include "tests/component/PixhaulMain6_PictureFiles.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "platform/win32/Input.h"
#include "platform/win32/Monitor.h"

namespace pixhaul {
namespace {

using run_test::ComponentRunTest;

class DisplayTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Visible(true);
        component->Handle();
    }
    void TearDown() override {
        win::SetKeyStateForTest(win::VK_MENU, false);
        ComponentRunTest::TearDown();
    }

    // Every mouse and key event of the component appends one line.
    void RecordEvents() {
        auto button = [this](const char* name) {
            return [this, name](int32_t x, int32_t y, bool ctrl, bool shift, bool alt) {
                fired.push_back(std::string(name) + " " + std::to_string(x) + " " + std::to_string(y) +
                                (ctrl ? " ctrl" : "") + (shift ? " shift" : "") + (alt ? " alt" : ""));
            };
        };
        component->OnMouseLeftDown = button("LeftDown");
        component->OnMouseLeftUp = button("LeftUp");
        component->OnMouseLeftDoubleClick = button("LeftDouble");
        component->OnMouseRightDown = button("RightDown");
        component->OnMouseRightUp = button("RightUp");
        component->OnMouseRightDoubleClick = button("RightDouble");
        component->OnMouseMiddleDown = button("MiddleDown");
        component->OnMouseMiddleUp = button("MiddleUp");
        component->OnMouseMiddleDoubleClick = button("MiddleDouble");
        component->OnMouseX1Down = button("X1Down");
        component->OnMouseX1Up = button("X1Up");
        component->OnMouseX1DoubleClick = button("X1Double");
        component->OnMouseX2Down = button("X2Down");
        component->OnMouseX2Up = button("X2Up");
        component->OnMouseX2DoubleClick = button("X2Double");
        auto wheel = [this](const char* name) {
            return [this, name](int32_t x, int32_t y, bool ctrl, bool shift, bool alt, bool left, bool right,
                                bool middle, bool x1, bool x2, int32_t value) {
                fired.push_back(std::string(name) + " " + std::to_string(x) + " " + std::to_string(y) +
                                (ctrl ? " ctrl" : "") + (shift ? " shift" : "") + (alt ? " alt" : "") +
                                (left ? " L" : "") + (right ? " R" : "") + (middle ? " M" : "") +
                                (x1 ? " X1" : "") + (x2 ? " X2" : "") + " " + std::to_string(value));
            };
        };
        component->OnMouseWheelUp = wheel("WheelUp");
        component->OnMouseWheelDown = wheel("WheelDown");
        component->OnKeyDown = [this](char key, int32_t count) {
            fired.push_back(std::string("KeyDown ") + key + " " + std::to_string(count));
        };
        component->OnKeyUp = [this](char key, int32_t count) {
            fired.push_back(std::string("KeyUp ") + key + " " + std::to_string(count));
        };
    }

    win::LRESULT Send(win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
        return win::SendMessageW(component->Handle(), msg, wp, lp);
    }

    win::SurfaceImage Picture() {
        win::SurfaceImage image;
        EXPECT_TRUE(win::ReadWindowSurface(component->Handle(), image));
        return image;
    }

    std::vector<std::string> fired;
};

win::LPARAM Point(int x, int y) {
    return win::MAKELPARAM(static_cast<win::WORD>(static_cast<int16_t>(x)),
                           static_cast<win::WORD>(static_cast<int16_t>(y)));
}

win::WPARAM High(int high, win::WPARAM low) {
    return (static_cast<win::WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(high))) << 16) | low;
}

TEST_F(DisplayTest, MessagesBecomeTheirEventsWithFlagsAltAndSignedWheelPositions) {
    RecordEvents();
    const struct {
        win::UINT msg;
        win::WPARAM wp;
        win::LPARAM lp;
        bool alt;
        const char* expected;
    } cases[] = {
        {win::WM_LBUTTONDOWN, win::MK_CONTROL, Point(10, 20), false, "LeftDown 10 20 ctrl"},
        {win::WM_LBUTTONUP, win::MK_SHIFT, Point(11, 21), true, "LeftUp 11 21 shift alt"},
        {win::WM_LBUTTONDBLCLK, 0, Point(1, 2), false, "LeftDouble 1 2"},
        {win::WM_RBUTTONDOWN, win::MK_CONTROL | win::MK_SHIFT, Point(3, 4), false, "RightDown 3 4 ctrl shift"},
        {win::WM_RBUTTONUP, 0, Point(5, 6), false, "RightUp 5 6"},
        {win::WM_RBUTTONDBLCLK, 0, Point(7, 8), true, "RightDouble 7 8 alt"},
        {win::WM_MBUTTONDOWN, 0, Point(9, 10), false, "MiddleDown 9 10"},
        {win::WM_MBUTTONUP, 0, Point(11, 12), false, "MiddleUp 11 12"},
        {win::WM_MBUTTONDBLCLK, 0, Point(13, 14), false, "MiddleDouble 13 14"},
        // Client coordinates are taken as they come, unsigned.
        {win::WM_LBUTTONDOWN, 0, Point(-1, 5), false, "LeftDown 65535 5"},
        {win::WM_XBUTTONDOWN, High(win::XBUTTON2, 0), Point(15, 16), false, "X2Down 15 16"},
        {win::WM_XBUTTONUP, High(win::XBUTTON1, win::MK_CONTROL), Point(17, 18), false, "X1Up 17 18 ctrl"},
        {win::WM_XBUTTONDBLCLK, High(win::XBUTTON2, 0), Point(19, 20), true, "X2Double 19 20 alt"},
        // The wheel's position is on the screen: left of and above the primary one here.
        {win::WM_MOUSEWHEEL, High(120, win::MK_LBUTTON), Point(-100, -50), false, "WheelUp -100 -50 L 120"},
        {win::WM_MOUSEWHEEL, High(240, win::MK_XBUTTON2 | win::MK_SHIFT), Point(-1, 0), false,
         "WheelUp -1 0 shift X2 240"},
        {win::WM_MOUSEWHEEL, High(-120, win::MK_RBUTTON | win::MK_MBUTTON | win::MK_XBUTTON1), Point(-300, 40),
         true, "WheelDown -300 40 alt R M X1 120"},
        {win::WM_KEYDOWN, 'A', 3, false, "KeyDown A 3"},
        {win::WM_KEYUP, 'Z', 1, false, "KeyUp Z 1"},
    };
    for (const auto& c : cases) {
        fired.clear();
        win::SetKeyStateForTest(win::VK_MENU, c.alt);
        Send(c.msg, c.wp, c.lp);
        ASSERT_EQ(fired.size(), 1u) << c.expected;
        EXPECT_EQ(fired[0], c.expected);
    }
}

TEST_F(DisplayTest, UnassignedEventsFireNothingAndAOneSidedWheelIgnoresTheOtherWay) {
    int ups = 0;
    component->OnMouseWheelUp = [&](int32_t, int32_t, bool, bool, bool, bool, bool, bool, bool, bool,
                                    int32_t) { ++ups; };
    // Only the up handler: a notch down calls nothing (and raises nothing).
    Send(win::WM_MOUSEWHEEL, High(-120, 0), Point(0, 0));
    EXPECT_EQ(ups, 0);
    Send(win::WM_MOUSEWHEEL, High(120, 0), Point(0, 0));
    EXPECT_EQ(ups, 1);
    // Only X1 assigned: an X2 press fires nothing.
    int x1 = 0;
    component->OnMouseX1Down = [&](int32_t, int32_t, bool, bool, bool) { ++x1; };
    Send(win::WM_XBUTTONDOWN, High(win::XBUTTON2, 0), Point(1, 1));
    EXPECT_EQ(x1, 0);
    Send(win::WM_XBUTTONDOWN, High(win::XBUTTON1, 0), Point(1, 1));
    EXPECT_EQ(x1, 1);
}

TEST_F(DisplayTest, OwnMessagesFireTheirEventsAndAForeignScanRecordIsNotRead) {
    std::vector<std::string> got;
    component->OnMotion = [&](int32_t level, win::WideString) { got.push_back("motion " + std::to_string(level)); };
    component->OnTVTunerTuneChannels = [&](bool, int32_t channel, int32_t, int32_t) {
        got.push_back("tune " + std::to_string(channel));
    };
    Send(0x0D29, 42, 0);
    // A record that is not the component's own scan's is never read.
    TMWTVTuneChannelsRecord foreign;
    foreign.Channel = 7;
    Send(0x0D26, 0, reinterpret_cast<win::LPARAM>(&foreign));
    Send(0x0D26, 0, 12345);
    component->TuneChannelsThread = std::make_unique<TMWTuneChannelsThread>(component.get());
    component->TuneChannelsThread->Record.Channel = 9;
    Send(0x0D26, 0, reinterpret_cast<win::LPARAM>(&component->TuneChannelsThread->Record));
    EXPECT_EQ(got, (std::vector<std::string>{"motion 42", "tune 9"}));
}

TEST_F(DisplayTest, DeviceChangeRefreshesTheDeviceLists) {
    component->VideoCaptureDeviceNames->Clear();
    ASSERT_EQ(component->VideoCaptureDeviceNames->GetCount(), 0);
    Send(win::WM_DEVICECHANGE, 7, 0);
    EXPECT_GT(component->VideoCaptureDeviceNames->GetCount(), 0);
}

// ---- Background picture ------------------------------------------------------------------------------------------

using picture_test::WriteBmp;

TEST_F(DisplayTest, BackgroundPictureIsPaintedCentredStretchedOrTiled) {
    // 40 x 30: red left half, blue right half.
    const std::string file = (scratch.Path() / "bg.bmp").string();
    WriteBmp(file, 40, 30, [](int x, int) { return x < 20 ? 0xFF0000u : 0x0000FFu; });
    component->set_Background_Color(0x00FF00);  // green panel (TColor: blue in the third byte)
    ASSERT_TRUE(component->Background_Image_SetFromFile(win::Utf8ToWide(file)));
    const struct {
        TMWBGImageDrawMode mode;
        int x, y;
        uint32_t expected;
    } cases[] = {
        // Centred in 320 x 240: the picture spans (140, 105)..(180, 135).
        {TMWBGImageDrawMode::DM_Center, 145, 110, 0xFF0000},
        {TMWBGImageDrawMode::DM_Center, 175, 130, 0x0000FF},
        {TMWBGImageDrawMode::DM_Center, 10, 10, 0x00FF00},
        // Stretched: left half red, right half blue over the whole panel.
        {TMWBGImageDrawMode::DM_Stretch, 10, 10, 0xFF0000},
        {TMWBGImageDrawMode::DM_Stretch, 310, 230, 0x0000FF},
        // Tiled from (0, 0): x 45 is red again (the second tile's left half), x 25 blue.
        {TMWBGImageDrawMode::DM_Repeat, 45, 200, 0xFF0000},
        {TMWBGImageDrawMode::DM_Repeat, 25, 5, 0x0000FF},
        {TMWBGImageDrawMode::DM_Repeat, 285, 215, 0xFF0000},
        {TMWBGImageDrawMode::DM_Repeat, 305, 235, 0x0000FF},
    };
    for (const auto& c : cases) {
        component->set_Background_Image_DrawMode(c.mode);
        component->Repaint();
        EXPECT_EQ(Picture().At(c.x, c.y) & 0xFFFFFF, c.expected)
            << win::GetEnumName(c.mode) << " at " << c.x << "," << c.y;
    }
    // Cleared: the panel's colour alone.
    component->Background_Image_Clear();
    EXPECT_EQ(Picture().At(145, 110) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(DisplayTest, APictureLargerThanThePanelIsCentredAtTheOrigin) {
    const std::string file = (scratch.Path() / "big.bmp").string();
    WriteBmp(file, 400, 300, [](int x, int y) { return x == 0 && y == 0 ? 0xFFFFFFu : 0x102030u; });
    ASSERT_TRUE(component->Background_Image_SetFromFile(win::Utf8ToWide(file)));
    component->Repaint();
    const win::SurfaceImage image = Picture();
    EXPECT_EQ(image.At(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.At(1, 1) & 0xFFFFFF, 0x102030u);
}

TEST_F(DisplayTest, AFileThatIsNotAPictureChangesNothing) {
    const std::string good = (scratch.Path() / "good.bmp").string();
    WriteBmp(good, 4, 4, [](int, int) { return 0x0000FFu; });
    ASSERT_TRUE(component->Background_Image_SetFromFile(win::Utf8ToWide(good)));
    const std::string bad = (scratch.Path() / "bad.bmp").string();
    std::ofstream(bad) << "not a picture";
    EXPECT_FALSE(component->Background_Image_SetFromFile(win::Utf8ToWide(bad)));
    EXPECT_FALSE(component->Background_Image_SetFromFile(scratch.File("missing.png")));
    EXPECT_TRUE(component->BackgroundImageSet);
    EXPECT_EQ(component->BackgroundBitmap->Width(), 4);
}

// ---- Display settings ------------------------------------------------------------------------------------------------

TEST_F(DisplayTest, ZoomSettersRefuseNegativeValuesAndReachTheRunningRenderer) {
    component->set_Screen_Zoom_Ratio(50);
    component->set_Screen_Zoom_Ratio(-5);
    EXPECT_EQ(component->Screen_Zoom_Ratio(), 50);
    component->set_Screen_Zoom_ShiftX(-1);
    component->set_Screen_Zoom_ShiftY(-1);
    EXPECT_EQ(component->Screen_Zoom_ShiftX(), 0);
    EXPECT_EQ(component->Screen_Zoom_ShiftY(), 0);

    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Screen_Flip_Horizontal(true);
    component->set_Screen_Stretch(true);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_EQ(component->Renderer->Zoom_Ratio, 50);
    EXPECT_TRUE(component->Renderer->Flip_Horizontal);
    EXPECT_TRUE(component->Renderer->Stretch);
    EXPECT_EQ(component->Renderer->WindowHandle, component->Handle());
    // While running a setter applies at once.
    component->set_Screen_Zoom_ShiftX(8);
    EXPECT_EQ(component->Renderer->Zoom_ShiftX, 8);
    component->Stop();
}

TEST_F(DisplayTest, MultiScreenEntriesTakeTheirSettingsAndABadIndexDoesNothing) {
    EXPECT_EQ(component->MultiScreen_AddScreen(nullptr, 100, 80), 0);
    EXPECT_EQ(component->MultiScreen_AddScreen(nullptr, 200, 160), 1);
    component->MultiScreen_SetParameters(1, true, true, false);
    component->MultiScreen_UpdateSize(0, 64, 48);
    component->MultiScreen_SetParameters(5, true, true, true);
    component->MultiScreen_UpdateSize(-1, 1, 1);
    auto* first = dynamic_cast<TDSScreen*>(component->MultiScreens->Items(0));
    auto* second = dynamic_cast<TDSScreen*>(component->MultiScreens->Items(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Width, 64);
    EXPECT_EQ(first->Height, 48);
    EXPECT_FALSE(first->Stretch || first->Flip_Horizontal || first->Flip_Vertical);
    EXPECT_TRUE(second->Stretch && second->Flip_Horizontal);
    EXPECT_FALSE(second->Flip_Vertical);
    EXPECT_EQ(second->Width, 200);
    component->MultiScreen_Clear();
    EXPECT_EQ(component->MultiScreens->Count(), 0);
}

TEST_F(DisplayTest, DeinterlaceModesAreListedForTheVmr9Only) {
    component->set_Video_Renderer(TMWVideoRenderer::VR_VMR9);
    component->Video_Renderer_Deinterlace_Modes_Fill();
    const win::Integer count = component->Video_Renderer_Deinterlace_Modes_GetCount();
    EXPECT_GT(count, 0);
    std::set<std::string> names;
    for (win::Integer i = 0; i < count; ++i)
        names.insert(run_test::Utf8(component->Video_Renderer_Deinterlace_Modes_GetItem(i)));
    EXPECT_EQ(names.size(), static_cast<size_t>(count)) << "no name twice";
    EXPECT_EQ(component->Video_Renderer_Deinterlace_Modes_GetItem(count), u"");
    for (TMWVideoRenderer other : {TMWVideoRenderer::VR_EVR, TMWVideoRenderer::VR_VideoRenderer}) {
        component->set_Video_Renderer(other);
        component->Video_Renderer_Deinterlace_Modes_Fill();
        EXPECT_EQ(component->Video_Renderer_Deinterlace_Modes_GetCount(), 0) << win::GetEnumName(other);
    }
}

TEST_F(DisplayTest, AScreenChangeAndAResizeReachTheRunningVmr9) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_TRUE(component->Renderer->VMRWindowlessControl9);
    component->SetBounds(0, 0, 200, 100);
    EXPECT_EQ(component->Renderer->Width, 200);
    EXPECT_EQ(component->Renderer->Height, 100);
    // A change of the screens posts WM_DISPLAYCHANGE; the panel takes it.
    win::InstallVirtualScreens({win::VirtualScreen{win::RECT{0, 0, 800, 600}, true}});
    win::MSG msg;
    int displayChanges = 0;
    while (win::PeekMessageW(&msg, component->Handle(), 0, 0, win::PM_REMOVE)) {
        displayChanges += msg.message == win::WM_DISPLAYCHANGE;
        win::DispatchMessageW(&msg);
    }
    win::InstallVirtualScreens({});
    EXPECT_EQ(displayChanges, 1);
    component->Stop();
}

}  // namespace
}  // namespace pixhaul
