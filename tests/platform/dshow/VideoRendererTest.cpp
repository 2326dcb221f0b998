// The classic Video Renderer: its own window, placed in an owner window
// through IVideoWindow; the picture controlled through IBasicVideo; frames
// of each input layout drawn into the window's surface.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/dshow/stock/VideoRenderer.h"
#include "tests/platform/dshow/VideoRendererTestSupport.h"

namespace win {
namespace {

using namespace render_test;
using stock_test::CreateFilter;
using stock_test::PinNamed;

// Both sizes are even, so the four colour blocks meet exactly at x = 32 and y = 16, and YUY2,
// which shares U and V between two pixels, gets whole pairs. An RGB24 row takes 64 * 3 = 192
// bytes, already a multiple of 4, so it needs no padding.
constexpr LONG kW = 64;
constexpr LONG kH = 32;

// The renderer's window, found as the owner's child.
HWND ChildOf(HWND owner) {
    // Stays null when the owner has no child; SetUp asserts on that.
    HWND found = nullptr;
    EnumChildWindows(
        owner,
        [](HWND child, LPARAM param) -> BOOL {
            *reinterpret_cast<HWND*>(param) = child;
            // FALSE ends the enumeration, so the first child reported is the one returned.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A Video Renderer owned by a 200 x 150 window, as the component sets it up.
class VideoRendererTest : public ::testing::Test {
protected:
    // The child is looked up last, because ChildOf can find the window only once put_Owner has
    // placed it under the owner. The drain is the same window, so the tests read forwarded input
    // from the owner's queue.
    void SetUp() override {
        renderer = CreateFilter(CLSID_VideoRenderer);
        ASSERT_TRUE(renderer);
        window = renderer.As<IVideoWindow>();
        video = renderer.As<IBasicVideo>();
        ASSERT_TRUE(window && video);
        const OAHWND owned = reinterpret_cast<OAHWND>(owner.get());
        ASSERT_EQ(window->put_MessageDrain(owned), S_OK);
        ASSERT_EQ(window->put_Owner(owned), S_OK);
        ASSERT_EQ(window->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS)), S_OK);
        ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
        child = ChildOf(owner.get());
        ASSERT_NE(child, nullptr);
    }
    // Sends a single frame and returns once the graph has completed. The tests then probe the
    // picture that stays in the window, with no later frame to repair it.
    void Play(Layout layout = Layout::Rgb32BottomUp) {
        RunFeeds(graph, renderer.get(), {Feed{TypeOf(layout, kW, kH), {FrameOf(layout, kW, kH)}, u"Input"}});
    }

    // Declared first and so destroyed last: the owner window still exists while the graph and the
    // renderer's interfaces are released.
    TestWindow owner{200, 150};
    TestGraph graph;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IVideoWindow> window;
    ComPtr<IBasicVideo> video;
    // Borrowed from the renderer; the fixture never destroys it.
    HWND child = nullptr;
};

TEST(VideoRenderer, IsTheRendererIntelligentConnectPicksForVideo) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_VideoRenderer);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Video Renderer");
    EXPECT_GT(entry->merit, MERIT_PREFERRED - 1);

    // Rendering a video pin puts a Video Renderer at its end.
    TestGraph graph;
    // No frames are needed, since the graph is never run: the media type alone decides the
    // connection.
    ComPtr<ScriptSource> source = SourceOf(TypeOf(Layout::Rgb32BottomUp, kW, kH), {});
    ASSERT_EQ(graph.Add(source.get(), u"Source"), S_OK);
    ComPtr<IPin> out = PinNamed(source.get(), u"Out");
    ASSERT_EQ(graph.graph->Render(out.get()), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(out->ConnectedTo(peer.put()), S_OK);
    PIN_INFO info;
    ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
    ComPtr<IBaseFilter> end;
    // QueryPinInfo hands out a counted reference in pFilter. Attach takes it over without adding
    // another, so it is released with the pointer.
    end.Attach(info.pFilter);
    CLSID clsid;
    ASSERT_EQ(end->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VideoRenderer);
}

TEST_F(VideoRendererTest, BecomesAChildOfItsOwnerAndMovesWithSetWindowPosition) {
    EXPECT_EQ(GetParent(child), owner.get());
    LONG style = 0;
    ASSERT_EQ(window->get_WindowStyle(&style), S_OK);
    EXPECT_EQ(static_cast<DWORD>(style), WS_CHILD | WS_CLIPSIBLINGS);
    OAHWND got = 0;
    ASSERT_EQ(window->get_Owner(&got), S_OK);
    EXPECT_EQ(got, reinterpret_cast<OAHWND>(owner.get()));

    // The arguments are left, top, width and height, while RECT holds edges: 10 + 100 = 110 and 20
    // + 50 = 70.
    ASSERT_EQ(window->SetWindowPosition(10, 20, 100, 50), S_OK);
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 70);
    LONG l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(h, 50);

    Play();
    // The picture fills the child (default destination), at its size.
    SurfaceImage image = Pixels(child);
    ASSERT_EQ(image.Width, 100);
    ASSERT_EQ(image.Height, 50);
    // The blocks now meet at x = 50, y = 25. The probes sit two pixels in from the corners, far
    // from the seams, where scaling could mix colours.
    ExpectProbes(child, {{2, 2, kRed}, {97, 2, kGreen}, {2, 47, kBlue}, {97, 47, kWhite}});

    // Moved and resized while showing: redrawn at the new size at once.
    ASSERT_EQ(window->SetWindowPosition(0, 0, 40, 80), S_OK);
    image = Pixels(child);
    ASSERT_EQ(image.Width, 40);
    ASSERT_EQ(image.Height, 80);
    ExpectProbes(child, {{2, 2, kRed}, {37, 77, kWhite}});

    // Hidden before it loses its owner, so that it doesn't appear on the desktop as a window of
    // its own.
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    EXPECT_FALSE(IsWindowVisible(child));
    ASSERT_EQ(window->put_Owner(0), S_OK);
    EXPECT_EQ(GetParent(child), nullptr);
}

TEST_F(VideoRendererTest, DrawsEveryInputLayoutTheRightWayUp) {
    for (Layout layout : {Layout::Rgb32BottomUp, Layout::Rgb32TopDown, Layout::Rgb24BottomUp, Layout::Yuy2}) {
        SCOPED_TRACE(LayoutName(layout));
        // A new renderer, host window and graph for each layout keep the picture of the previous
        // one from passing for this one.
        ComPtr<IBaseFilter> r = CreateFilter(CLSID_VideoRenderer);
        ASSERT_TRUE(r);
        ComPtr<IVideoWindow> w = r.As<IVideoWindow>();
        TestWindow host(64, 32);
        ASSERT_EQ(w->put_Owner(reinterpret_cast<OAHWND>(host.get())), S_OK);
        ASSERT_EQ(w->SetWindowPosition(0, 0, 64, 32), S_OK);
        TestGraph g;
        // Window and frame are the same size, so no scaling blurs an exact match. For YUY2,
        // FrameOf turns red into Y 82, U 90, V 240; rounding to whole bytes is why that layout
        // gets a tolerance.
        RunFeeds(g, r.get(), {Feed{TypeOf(layout, kW, kH), {FrameOf(layout, kW, kH)}, u"Input"}});
        // Studio-range YUV comes back within a few steps of the colours.
        ExpectProbes(ChildOf(host.get()), {{8, 8, kRed}, {56, 8, kGreen}, {8, 24, kBlue}, {56, 24, kWhite}},
                     layout == Layout::Yuy2 ? 6 : 0);
    }
}

TEST_F(VideoRendererTest, BasicVideoReportsTheConnectedTypeAndZoomsTheSource) {
    LONG w = 0;
    EXPECT_EQ(video->get_VideoWidth(&w), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(window->SetWindowPosition(0, 0, 160, 80), S_OK);
    Play();
    LONG h = 0;
    ASSERT_EQ(video->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    REFTIME perFrame = 0;
    ASSERT_EQ(video->get_AvgTimePerFrame(&perFrame), S_OK);
    // REFTIME counts seconds, while the media type counts units of 100 ns: 0.04 s is 400,000
    // units, or 25 frames a second.
    EXPECT_DOUBLE_EQ(perFrame, 0.04);
    // The graph manager hands IBasicVideo on to the renderer.
    ComPtr<IBasicVideo> viaGraph = graph.graph.As<IBasicVideo>();
    ASSERT_TRUE(viaGraph);
    ASSERT_EQ(viaGraph->get_VideoHeight(&h), S_OK);
    EXPECT_EQ(h, kH);

    // The component's zoom: width, height, left, top in that order.
    EXPECT_EQ(video->IsUsingDefaultSource(), S_OK);
    // The order matters because each call is checked against the current rectangle. With the width
    // already 32, left = 32 ends at 64 and just fits; setting left first would give 32 + 64 = 96,
    // outside the frame.
    ASSERT_EQ(video->put_SourceWidth(kW / 2), S_OK);
    ASSERT_EQ(video->put_SourceHeight(kH / 2), S_OK);
    ASSERT_EQ(video->put_SourceLeft(kW / 2), S_OK);
    ASSERT_EQ(video->put_SourceTop(0), S_OK);
    EXPECT_EQ(video->IsUsingDefaultSource(), S_FALSE);
    // The source is now the top right block alone, so even the window's centre and its far corner
    // are green.
    ExpectProbes(child, {{2, 2, kGreen}, {157, 77, kGreen}, {80, 40, kGreen}});
    LONG l = 0, t = 0;
    ASSERT_EQ(video->GetSourcePosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, kW / 2);
    EXPECT_EQ(w, kW / 2);
    // A source reaching outside the frame is refused and changes nothing.
    EXPECT_EQ(video->put_SourceLeft(kW / 2 + 1), E_INVALIDARG);
    EXPECT_EQ(video->SetSourcePosition(0, 0, kW + 1, kH), E_INVALIDARG);
    ASSERT_EQ(video->get_SourceLeft(&l), S_OK);
    EXPECT_EQ(l, kW / 2);

    ASSERT_EQ(video->SetDefaultSourcePosition(), S_OK);
    ExpectProbes(child, {{2, 2, kRed}, {157, 77, kWhite}});
}

TEST_F(VideoRendererTest, DestinationInsideTheWindowLeavesTheBorderColourAround) {
    ASSERT_EQ(window->SetWindowPosition(0, 0, 160, 80), S_OK);
    // COLORREF keeps red in the low byte, so this value is 0x604020, while the probes below read
    // 0x00RRGGBB and expect 0x204060.
    ASSERT_EQ(window->put_BorderColor(static_cast<LONG>(RGB(0x20, 0x40, 0x60))), S_OK);
    Play();
    ASSERT_EQ(video->SetDestinationPosition(40, 20, 80, 40), S_OK);
    EXPECT_EQ(video->IsUsingDefaultDestination(), S_FALSE);
    // The destination covers x 40 to 119 and y 20 to 59. The first two probes lie outside it, the
    // last two five pixels or so inside opposite corners.
    ExpectProbes(child, {{10, 10, 0x204060}, {150, 70, 0x204060}, {45, 25, kRed}, {115, 55, kWhite}});
    LONG color = 0;
    ASSERT_EQ(window->get_BorderColor(&color), S_OK);
    EXPECT_EQ(static_cast<COLORREF>(color), RGB(0x20, 0x40, 0x60));
    EXPECT_EQ(video->SetDestinationPosition(0, 0, 0, 10), E_INVALIDARG);

    ASSERT_EQ(video->SetDefaultDestinationPosition(), S_OK);
    // This point showed the border colour a moment ago, so red proves that the reset redrew the
    // picture without a new frame.
    ExpectProbes(child, {{10, 10, kRed}});
}

TEST_F(VideoRendererTest, PaintRedrawsTheLatestFrame) {
    ASSERT_EQ(window->SetWindowPosition(0, 0, 64, 32), S_OK);
    Play();
    // Wipes the picture first; otherwise the probes would pass on the old pixels even if painting
    // did nothing.
    FillWindow(child, RGB(0, 0, 0));
    InvalidateRect(child, nullptr, TRUE);
    UpdateWindow(child);  // WM_PAINT, on this thread, which made the window
    ExpectProbes(child, {{8, 8, kRed}, {56, 24, kWhite}});
}

TEST_F(VideoRendererTest, GetCurrentImageFollowsTheTwoCallProtocol) {
    LONG size = 0;
    EXPECT_TRUE(FAILED(video->GetCurrentImage(&size, nullptr)));  // nothing shown yet
    Play();
    ASSERT_EQ(video->GetCurrentImage(&size, nullptr), S_OK);
    // 40 bytes of header plus 64 * 32 * 4 = 8192 bytes of pixels, 8232 in all.
    ASSERT_EQ(size, static_cast<LONG>(sizeof(BITMAPINFOHEADER) + kW * kH * 4));
    // LONG elements keep the buffer aligned for the header; 8232 / 4 = 2058 of them hold it
    // exactly.
    std::vector<LONG> buffer(static_cast<std::size_t>(size) / sizeof(LONG));
    // A separate variable, so the refused call can't disturb the size passed to the next one.
    LONG tooSmall = size - 1;
    EXPECT_EQ(video->GetCurrentImage(&tooSmall, buffer.data()), E_OUTOFMEMORY);
    ASSERT_EQ(video->GetCurrentImage(&size, buffer.data()), S_OK);
    BITMAPINFOHEADER h;
    std::memcpy(static_cast<void*>(&h), buffer.data(), sizeof h);
    EXPECT_EQ(h.biWidth, kW);
    EXPECT_EQ(h.biHeight, kH);  // bottom-up
    // Rows run from the bottom up, so the first pixel after the header is the bottom left one. The
    // mask drops the fourth byte, which carries no colour in RGB32.
    uint32_t bottomLeft = 0;
    std::memcpy(&bottomLeft, reinterpret_cast<const BYTE*>(buffer.data()) + sizeof h, 4);
    EXPECT_EQ(bottomLeft & 0xFFFFFF, kBlue);
}

TEST_F(VideoRendererTest, ForwardsMouseAndKeyMessagesToTheDrain) {
    // SendMessageW runs the child's window procedure before it returns, so whatever it posts to
    // the drain is already queued when the test peeks.
    SendMessageW(child, WM_LBUTTONDOWN, 1, MAKELPARAM(12, 34));
    SendMessageW(child, WM_KEYDOWN, 0x41, 0);
    SendMessageW(child, WM_SIZE, 0, 0);  // not input: not forwarded
    MSG msg;
    // The filter admits one message number, so other queued messages don't interfere. PM_REMOVE
    // takes the click out, or the last check of this test would find it again.
    ASSERT_TRUE(PeekMessageW(&msg, owner.get(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(msg.lParam, MAKELPARAM(12, 34));
    ASSERT_TRUE(PeekMessageW(&msg, owner.get(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0x41u);
    EXPECT_FALSE(PeekMessageW(&msg, owner.get(), WM_SIZE, WM_SIZE, PM_REMOVE));

    // Without a drain nothing is posted.
    ASSERT_EQ(window->put_MessageDrain(0), S_OK);
    SendMessageW(child, WM_LBUTTONDOWN, 1, 0);
    EXPECT_FALSE(PeekMessageW(&msg, owner.get(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
}

TEST_F(VideoRendererTest, StoresTheWindowSettingsTheComponentSets) {
    ASSERT_EQ(window->HideCursor(OATRUE), S_OK);
    LONG v = 0;
    ASSERT_EQ(window->IsCursorHidden(&v), S_OK);
    // OATRUE is -1, not 1, so the value has to come back unchanged rather than merely nonzero.
    EXPECT_EQ(v, OATRUE);
    ASSERT_EQ(window->put_FullScreenMode(OATRUE), S_OK);
    ASSERT_EQ(window->get_FullScreenMode(&v), S_OK);
    EXPECT_EQ(v, OATRUE);
    EXPECT_EQ(window->SetWindowForeground(OATRUE), S_OK);
    BStr caption(u"Preview");
    ASSERT_EQ(window->put_Caption(caption.get()), S_OK);
    // The caller owns the returned string and frees it with SysFreeString; its length comes from
    // the BSTR itself, not from a terminator.
    BSTR back = nullptr;
    ASSERT_EQ(window->get_Caption(&back), S_OK);
    EXPECT_EQ(std::u16string(back, SysStringLen(back)), u"Preview");
    SysFreeString(back);
    EXPECT_EQ(window->get_Visible(nullptr), E_POINTER);
}

}  // namespace
}  // namespace win
