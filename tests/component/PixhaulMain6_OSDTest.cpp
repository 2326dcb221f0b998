// The on-screen display read back from the panel's pixels while the camera
// shows through the VMR-9 and the EVR: transparent areas show the camera,
// keyed pixels are not drawn, text comes in the brush's colour, a layer's
// transparency blends it, and applying another layer or deleting one
// changes what shows.
#include <fstream>
#include <string>
#include <vector>

#include "tests/component/PixhaulMain6_PictureFiles.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "platform/d3d9/D3D9.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/win32/Gdi.h"

namespace pixhaul {
namespace {

using run_test::ComponentRunTest;
using run_test::kPatienceMs;

constexpr win::REFERENCE_TIME kSecond = 10000000;

using picture_test::WriteBmp;

// Each channel of a within one of b's.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

class OSDTest : public ComponentRunTest, public ::testing::WithParamInterface<TMWVideoRenderer> {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Visible(true);
        component->Handle();
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->set_Audio_PlayAudio(false);
        component->set_Audio_RecordAudio(false);
        component->set_Video_Renderer(GetParam());
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
        // A red picture with a green square in its middle.
        image = (scratch.Path() / "layer.bmp").string();
        WriteBmp(image, 100, 60,
                 [](int x, int y) { return x >= 40 && x < 60 && y >= 20 && y < 40 ? 0x00FF00u : 0xFF0000u; });
    }

    void TearDown() override {
        win::SetDefaultGraphClock(nullptr);
        win::SetCreateDeviceResultForTest(win::S_OK);
        ComponentRunTest::TearDown();
    }

    // The panel as the user sees it once its pending paint is done (a
    // windowless renderer's settings mark the panel for its next repaint).
    win::SurfaceImage Panel() {
        win::UpdateWindow(component->Handle());
        win::SurfaceImage picture;
        EXPECT_TRUE(win::ReadWindowSurface(component->Handle(), picture));
        return picture;
    }

    // Runs the camera a few frames, one at a time, until the panel shows its
    // picture. The renderer draws on the camera's thread before the camera
    // waits for its next frame: once it waits, with the clock standing, the
    // picture stays while the test looks.
    void ShowCamera() {
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        for (int frame = 0; frame < 6; ++frame) {
            ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs)) << "the camera stopped at frame " << frame;
            clock->Advance(kSecond / 30);
        }
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
        const win::SurfaceImage p = Panel();
        ASSERT_TRUE((p.At(160, 120) & 0xFFFFFF) != 0 && (p.At(300, 220) & 0xFFFFFF) != 0)
            << "the camera never showed";
        camera = p;
    }

    std::vector<std::string> Mismatches(const win::SurfaceImage& seen, int x0, int y0, int x1, int y1,
                                        const std::function<uint32_t(int, int)>& expected) {
        std::vector<std::string> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t got = seen.At(x, y) & 0xFFFFFF;
                const uint32_t want = expected(x, y);
                if (!Near(got, want) && out.size() < 5)
                    out.push_back(std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                                  " not " + std::to_string(want));
            }
        return out;
    }

    uint32_t Camera(int x, int y) const { return camera.At(x, y) & 0xFFFFFF; }

    win::ComPtr<win::ManualClock> clock;
    std::string image;
    win::SurfaceImage camera;
};

TEST_P(OSDTest, ALayerShowsOverTheCameraWithItsKeyedPixelsLeftOut) {
    ASSERT_TRUE(component->OSD_Init());
    ASSERT_TRUE(component->OSD_Layers_Create(7, 20, 30, 100, 60));
    ASSERT_TRUE(component->OSD_Layers_Draw_ImageFromFile_Trans(0, win::Utf8ToWide(image), 0, 0, 0x00FF00));
    ShowCamera();
    ASSERT_TRUE(component->OSD_Layers_Apply(0));
    const win::SurfaceImage seen = Panel();
    auto expected = [&](int x, int y) -> uint32_t {
        const bool inLayer = x >= 20 && x < 120 && y >= 30 && y < 90;
        const bool keyed = x >= 60 && x < 80 && y >= 50 && y < 70;
        return inLayer && !keyed ? 0xFF0000u : Camera(x, y);
    };
    EXPECT_EQ(Mismatches(seen, 0, 0, 320, 240, expected), std::vector<std::string>{});
    component->Stop();
}

TEST_P(OSDTest, TransparencyBlendsTheLayerAndAnotherLayerReplacesIt) {
    ASSERT_TRUE(component->OSD_Init());
    ASSERT_TRUE(component->OSD_Layers_Create(0, 20, 30, 100, 60));
    ASSERT_TRUE(component->OSD_Layers_Draw_ImageFromFile(0, win::Utf8ToWide(image), 0, 0));
    // The second layer: the picture's red corner scaled up into its whole
    // 40 x 40 at (200, 150).
    ASSERT_TRUE(component->OSD_Layers_Create(0, 200, 150, 40, 40));
    ASSERT_TRUE(component->OSD_Layers_Draw_ImageFromFileEx(1, win::Utf8ToWide(image), 0, 0, 10, 10, 0, 0, 40, 40));
    ShowCamera();

    ASSERT_TRUE(component->OSD_Layers_SetTransparency(0, 128));
    ASSERT_TRUE(component->OSD_Layers_Apply(0));
    win::SurfaceImage seen = Panel();
    // 128 of 255 is 129 of 256 in the mixer.
    auto blended = [&](int x, int y) -> uint32_t {
        const uint32_t c = Camera(x, y);
        const bool green = x >= 60 && x < 80 && y >= 50 && y < 70;
        const uint32_t layer = green ? 0x00FF00u : 0xFF0000u;
        uint32_t v = 0;
        for (int shift = 0; shift < 24; shift += 8)
            v |= ((((layer >> shift) & 0xFF) * 129 + ((c >> shift) & 0xFF) * 127 + 128) >> 8) << shift;
        return v;
    };
    EXPECT_EQ(Mismatches(seen, 20, 30, 120, 90, blended), std::vector<std::string>{});
    EXPECT_EQ(Mismatches(seen, 200, 150, 240, 190, [&](int x, int y) { return Camera(x, y); }),
              std::vector<std::string>{});

    // Layer 1 replaces layer 0.
    ASSERT_TRUE(component->OSD_Layers_Apply(1));
    seen = Panel();
    EXPECT_EQ(Mismatches(seen, 20, 30, 120, 90, [&](int x, int y) { return Camera(x, y); }),
              std::vector<std::string>{});
    EXPECT_EQ(Mismatches(seen, 200, 150, 240, 190, [](int, int) { return 0xFF0000u; }),
              std::vector<std::string>{});

    // Deleting layer 0 hides layer 1, the one shown.
    ASSERT_TRUE(component->OSD_Layers_Delete(0));
    seen = Panel();
    EXPECT_EQ(Mismatches(seen, 0, 0, 320, 240, [&](int x, int y) { return Camera(x, y); }),
              std::vector<std::string>{});
    EXPECT_EQ(component->OSDLayers->Count(), 1);
    component->Stop();
}

TEST_P(OSDTest, TextComesInTheBrushColourAndAnUnknownFontDrawsNothing) {
    ASSERT_TRUE(component->OSD_Init());
    ASSERT_TRUE(component->OSD_Layers_Create(0, 10, 10, 300, 120));
    EXPECT_FALSE(component->OSD_Layers_Draw_Text(0, 0, 0, u"HELLO", u"No Such Font Family", 60, true, false,
                                                 false, false, 0xFF0000, 255));
    // TColor 0xFF0000 is blue.
    ASSERT_TRUE(component->OSD_Layers_Draw_Text(0, 4, 4, u"HELLO", u"DejaVu Sans", 60, true, false, false, false,
                                                0xFF0000, 255));
    ShowCamera();
    ASSERT_TRUE(component->OSD_Layers_Apply(0));
    const win::SurfaceImage seen = Panel();
    int blue = 0;
    int shows = 0;
    for (int y = 10; y < 130; ++y)
        for (int x = 10; x < 310; ++x) {
            blue += (seen.At(x, y) & 0xFFFFFF) == 0x0000FF;
            shows += (seen.At(x, y) & 0xFFFFFF) == Camera(x, y);
        }
    // The glyphs' insides are the brush's colour; the space around them the camera.
    EXPECT_GT(blue, 1000);
    EXPECT_GT(shows, 10000);
    // Nothing outside the layer changed.
    EXPECT_EQ(Mismatches(seen, 0, 140, 320, 240, [&](int x, int y) { return Camera(x, y); }),
              std::vector<std::string>{});
    component->Stop();
}

INSTANTIATE_TEST_SUITE_P(Renderers, OSDTest, ::testing::Values(TMWVideoRenderer::VR_VMR9, TMWVideoRenderer::VR_EVR),
                         [](const auto& p) { return std::string(win::GetEnumName(p.param)); });

// ---- Without a renderer to show it, or a device to make it -------------------------------------------------

class OSDSetupTest : public ComponentRunTest {};

TEST_F(OSDSetupTest, WithoutADeviceOrAMixingRendererNothingIsApplied) {
    ASSERT_TRUE(component->OSD_Layers_Create(0, 0, 0, 10, 10));
    EXPECT_FALSE(component->OSD_Layers_Apply(0)) << "no device";
    win::SetCreateDeviceResultForTest(win::D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(component->OSD_Init());
    EXPECT_FALSE(component->Direct3DDevice || component->Direct3D);
    win::SetCreateDeviceResultForTest(win::S_OK);
    ASSERT_TRUE(component->OSD_Init());
    EXPECT_FALSE(component->OSD_Layers_Apply(0)) << "no run";
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Video_Renderer(TMWVideoRenderer::VR_VideoRenderer);
    component->Start();
    EXPECT_FALSE(component->OSD_Layers_Apply(0)) << "the classic renderer";
    component->Stop();
    EXPECT_FALSE(component->OSD_Layers_Apply(5)) << "a bad index";
    EXPECT_TRUE(component->OSD_Destroy());
}

TEST_F(OSDSetupTest, LayersAppendTheirTransparencyIsClampedAndTheSurfaceFollowsThePanel) {
    ASSERT_TRUE(component->OSD_Layers_Create(9, 1, 2, 30, 20));
    ASSERT_TRUE(component->OSD_Layers_Create(0, 3, 4, 10, 10));
    auto* second = dynamic_cast<TMWOSDLayer*>(component->OSDLayers->Items(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Left, 3);
    const struct {
        win::Integer value;
        win::BYTE stored;
    } cases[] = {{300, 255}, {-5, 0}, {77, 77}};
    for (const auto& c : cases) {
        ASSERT_TRUE(component->OSD_Layers_SetTransparency(1, c.value));
        EXPECT_EQ(second->Transparency, c.stored) << c.value;
    }
    EXPECT_FALSE(component->OSD_Layers_SetTransparency(2, 10));

    // A layer's GDI bitmap: a new handle each time, of the layer's size.
    win::Integer handle = 0;
    ASSERT_TRUE(component->OSD_Layers_GetHBitmapI(0, handle));
    win::HBITMAP bitmap = IntToHBITMAP(handle);
    win::BITMAP info{};
    ASSERT_NE(win::GetObjectW(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 30);
    EXPECT_EQ(std::abs(info.bmHeight), 20);
    win::DeleteObject(bitmap);

    // The surface is made at the panel's size and again when that changes.
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Video_Renderer(TMWVideoRenderer::VR_VMR9);
    ASSERT_TRUE(component->OSD_Init());
    component->Start();
    ASSERT_TRUE(component->OSD_Layers_Apply(0));
    auto* first = dynamic_cast<TMWOSDLayer*>(component->OSDLayers->Items(0));
    win::D3DSURFACE_DESC desc;
    ASSERT_TRUE(first->Surface && first->Surface->GetDesc(&desc) == win::S_OK);
    EXPECT_EQ(desc.Width, 320u);
    component->SetBounds(0, 0, 400, 300);
    ASSERT_TRUE(component->OSD_Layers_Apply(0));
    ASSERT_TRUE(first->Surface->GetDesc(&desc) == win::S_OK);
    EXPECT_EQ(desc.Width, 400u);
    EXPECT_EQ(desc.Height, 300u);
    component->OSD_Layers_Clear();
    EXPECT_EQ(component->OSDLayers->Count(), 0);
    component->Stop();
}

TEST_F(OSDSetupTest, WithoutGdiplusNothingIsDrawnButTransparencyIsStored) {
    ASSERT_TRUE(component->OSD_Layers_Create(0, 0, 0, 10, 10));
    const win::ULONG_PTR token = component->GdiplusToken;
    component->GdiplusToken = 0;
    EXPECT_FALSE(component->OSD_Layers_Create(0, 0, 0, 10, 10));
    EXPECT_FALSE(component->OSD_Layers_Draw_Text(0, 0, 0, u"x", u"DejaVu Sans", 10, false, false, false, false,
                                                 0, 255));
    EXPECT_FALSE(component->OSD_Layers_Apply(0));
    EXPECT_TRUE(component->OSD_Layers_SetTransparency(0, 12));
    component->GdiplusToken = token;
    EXPECT_EQ(component->OSDLayers->Count(), 1);
}

}  // namespace
}  // namespace pixhaul
