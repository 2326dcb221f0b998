// The Enhanced Video Renderer: its services, frames through a real graph
// into the video window's surface, placed by normalised source and
// destination, letterboxed or stretched, mixed with an alpha bitmap.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/evr/EvrRenderer.h"
#include "tests/platform/dshow/VideoRendererTestSupport.h"

namespace win {
namespace {

using namespace render_test;
using stock_test::CreateFilter;

// These tests use the filter on its own: they install it as the renderer
// wrapper would.
[[maybe_unused]] const bool g_evrInstalled = (RegisterEvrRenderer(), true);
using stock_test::PinNames;

constexpr LONG kW = 64;  // the frame: 2:1
constexpr LONG kH = 32;
// COLORREF keeps red in its lowest byte (0x1E140A here), while the probes give window pixels as
// 0xRRGGBB, so the same colour is written a second time below: 10, 20, 30 are 0x0A, 0x14, 0x1E.
constexpr COLORREF kBorder = RGB(10, 20, 30);
constexpr uint32_t kBorderPixel = 0x0A141E;

// The interface pointer comes back untyped through put_void, so `iid` must be the identifier of T;
// nothing here checks that. The HRESULT is dropped, so callers test the returned pointer for null
// instead.
template <class T>
ComPtr<T> Service(IMFGetService* services, const GUID& service, REFIID iid) {
    ComPtr<T> out;
    services->GetService(service, iid, out.put_void());
    return out;
}

// An EVR set up as the component sets it up, drawing into a 160 x 120 window.
class EvrTest : public ::testing::Test {
protected:
    // The order matters: the renderer is initialised before its services are asked for, and the
    // window is set before anything is drawn. A failed ASSERT here keeps the test body from
    // running, so the tests use these pointers without checking them again.
    void SetUp() override {
        evr = CreateFilter(CLSID_EnhancedVideoRenderer);
        ASSERT_TRUE(evr);
        ComPtr<IMFVideoRenderer> init = evr.As<IMFVideoRenderer>();
        ASSERT_TRUE(init);
        ASSERT_EQ(init->InitializeRenderer(nullptr, nullptr), S_OK);
        services = evr.As<IMFGetService>();
        ASSERT_TRUE(services);
        display = Service<IMFVideoDisplayControl>(services.get(), MR_VIDEO_RENDER_SERVICE,
                                                  IID_IMFVideoDisplayControl);
        mixer =
            Service<IMFVideoMixerControl>(services.get(), MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerControl);
        bitmap =
            Service<IMFVideoMixerBitmap>(services.get(), MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap);
        ASSERT_TRUE(display && mixer && bitmap);
        ASSERT_EQ(display->SetVideoWindow(window.get()), S_OK);
        ASSERT_EQ(display->SetBorderColor(kBorder), S_OK);
        // The source rectangle is in fractions of the frame, the destination in window pixels: the
        // whole frame goes to the whole 160 x 120 window until a test changes it.
        MFVideoNormalizedRect all{0, 0, 1, 1};
        RECT whole{0, 0, 160, 120};
        ASSERT_EQ(display->SetVideoPosition(&all, &whole), S_OK);
    }
    // Sends one 64 x 32 frame to the first input. As the probes below show, its quarters are red
    // (top left), green (top right), blue (bottom left) and white (bottom right), so one pixel
    // tells which part of the frame landed there.
    void Play() {
        RunFeeds(graph, evr.get(),
                 {Feed{TypeOf(Layout::Rgb32BottomUp, kW, kH),
                       {FrameOf(Layout::Rgb32BottomUp, kW, kH)},
                       u"EVR Input0"}});
    }

    // Members are destroyed in reverse order, so the window, declared first, is still there when
    // the graph's destructor stops the graph that draws into it. Keep it above the graph.
    TestWindow window{160, 120};
    TestGraph graph;
    ComPtr<IBaseFilter> evr;
    ComPtr<IMFGetService> services;
    ComPtr<IMFVideoDisplayControl> display;
    ComPtr<IMFVideoMixerControl> mixer;
    ComPtr<IMFVideoMixerBitmap> bitmap;
};

TEST(EvrRenderer, IsRegisteredAndKeepsItsOwnMixerAndPresenter) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_EnhancedVideoRenderer);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Enhanced Video Renderer");
    // The graph builder tries filters of higher merit first, so a merit below MERIT_NORMAL keeps
    // this renderer from being preferred to a normal one when a graph is built automatically.
    EXPECT_LT(entry->merit, MERIT_NORMAL);
    ComPtr<IBaseFilter> evr = CreateFilter(CLSID_EnhancedVideoRenderer);
    ASSERT_TRUE(evr);
    ComPtr<IMFVideoRenderer> init = evr.As<IMFVideoRenderer>();
    ASSERT_TRUE(init);
    EXPECT_EQ(init->InitializeRenderer(nullptr, nullptr), S_OK);
    // The filter pointer serves only as a non-null mixer argument. It is no IMFTransform, so the
    // call has to refuse it without calling a method through it.
    EXPECT_TRUE(FAILED(init->InitializeRenderer(reinterpret_cast<IMFTransform*>(evr.get()), nullptr)));
}

TEST(EvrRenderer, AnswersItsServicesAndNoOthers) {
    ComPtr<IBaseFilter> evr = CreateFilter(CLSID_EnhancedVideoRenderer);
    ASSERT_TRUE(evr);
    ComPtr<IMFGetService> services = evr.As<IMFGetService>();
    ASSERT_TRUE(services);
    struct Case {
        const char* name;
        GUID service;
        IID iid;
        HRESULT expected;
    };
    // A GUID that is neither of the two services. It must give MF_E_UNSUPPORTED_SERVICE, whereas a
    // known service asked for an interface of the other one gives E_NOINTERFACE.
    const GUID otherService = GUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    const std::vector<Case> cases = {
        {"display control", MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, S_OK},
        {"mixer control", MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerControl, S_OK},
        {"mixer bitmap", MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap, S_OK},
        {"mixer bitmap is no render service", MR_VIDEO_RENDER_SERVICE, IID_IMFVideoMixerBitmap,
         E_NOINTERFACE},
        {"display control is no mixer service", MR_VIDEO_MIXER_SERVICE, IID_IMFVideoDisplayControl,
         E_NOINTERFACE},
        {"unknown service", otherService, IID_IMFVideoDisplayControl, MF_E_UNSUPPORTED_SERVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null marker that must never be dereferenced: if a refused call left the
        // pointer untouched, the check for null below would fail. So the test covers both the
        // result code and the clearing of the output.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(services->GetService(c.service, c.iid, &p), c.expected);
        EXPECT_EQ(p != nullptr, c.expected == S_OK);
        if (p != nullptr) static_cast<IUnknown*>(p)->Release();
    }
    EXPECT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, nullptr), E_POINTER);
}

TEST_F(EvrTest, ReportsNativeSizeAndKeepsThePositionAsSet) {
    Play();
    SIZE size;
    SIZE aspect;
    ASSERT_EQ(display->GetNativeVideoSize(&size, &aspect), S_OK);
    EXPECT_EQ(size.cx, kW);
    EXPECT_EQ(size.cy, kH);
    // These fractions are exact in binary floating point, so the values read back can be compared
    // with EXPECT_EQ rather than with a tolerance.
    MFVideoNormalizedRect src{0.25f, 0, 0.75f, 0.5f};
    RECT dst{4, 8, 150, 100};
    ASSERT_EQ(display->SetVideoPosition(&src, &dst), S_OK);
    MFVideoNormalizedRect gotSrc;
    RECT gotDst;
    ASSERT_EQ(display->GetVideoPosition(&gotSrc, &gotDst), S_OK);
    EXPECT_EQ(gotSrc.left, 0.25f);
    EXPECT_EQ(gotSrc.bottom, 0.5f);
    EXPECT_EQ(gotDst.left, 4);
    EXPECT_EQ(gotDst.bottom, 100);
    // The right edge, 1.5, lies beyond the frame's 1.0, so the source is refused although the
    // destination is valid.
    MFVideoNormalizedRect outside{0.5f, 0, 1.5f, 1};
    EXPECT_EQ(display->SetVideoPosition(&outside, &dst), E_INVALIDARG);
    // Neither SetUp nor this test sets the mode, which is what makes this a check of the default.
    // A SetAspectRatioMode call added to SetUp would defeat it.
    DWORD mode = 0;
    ASSERT_EQ(display->GetAspectRatioMode(&mode), S_OK);
    EXPECT_EQ(mode, MFVideoARMode_PreservePicture);  // the default
    HWND hwnd = nullptr;
    ASSERT_EQ(display->GetVideoWindow(&hwnd), S_OK);
    EXPECT_EQ(hwnd, window.get());
}

// `source` is the part of the frame to show, in fractions; the destination is the whole window in
// every case. Each probe is an x, a y and the 0xRRGGBB colour expected there.
struct PlacementCase {
    const char* name;
    DWORD aspectMode;
    MFVideoNormalizedRect source;
    std::vector<Probe> probes;
};

TEST_F(EvrTest, PlacesThePictureInTheVideoWindow) {
    Play();
    // Kept at 2:1, the 64 x 32 frame becomes 160 x 80, leaving bars of 20 rows above and below: y
    // = 5 and 114 are border, 40 and 80 lie either side of the picture's middle at 60. In the last
    // case the source is 16 x 16 pixels, shown as 120 x 120, so the bars are 20 columns wide and x
    // = 10 and 150 fall in them.
    const std::vector<PlacementCase> cases = {
        {"preserve picture",
         MFVideoARMode_PreservePicture,
         {0, 0, 1, 1},
         {{80, 5, kBorderPixel},
          {80, 114, kBorderPixel},
          {40, 40, kRed},
          {120, 40, kGreen},
          {40, 80, kBlue},
          {120, 80, kWhite}}},
        {"stretch",
         MFVideoARMode_None,
         {0, 0, 1, 1},
         {{2, 2, kRed}, {157, 2, kGreen}, {2, 117, kBlue}, {157, 117, kWhite}}},
        {"zoom into the top left", MFVideoARMode_None, {0, 0, 0.5f, 0.5f}, {{2, 2, kRed}, {157, 117, kRed}}},
        {"zoom into the bottom right",
         MFVideoARMode_None,
         {0.5f, 0.5f, 1, 1},
         {{2, 2, kWhite}, {157, 117, kWhite}}},
        // A square part of a 2:1 frame, kept square: bars left and right.
        {"zoom, letterboxed",
         MFVideoARMode_PreservePicture,
         {0, 0, 0.25f, 0.5f},
         {{10, 60, kBorderPixel}, {150, 60, kBorderPixel}, {80, 60, kRed}}},
    };
    // The frame is played once, before the loop, and no case sends it again, so a new mode and
    // position must take effect on the picture the renderer already holds.
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(display->SetAspectRatioMode(c.aspectMode), S_OK);
        RECT whole{0, 0, 160, 120};
        ASSERT_EQ(display->SetVideoPosition(&c.source, &whole), S_OK);
        ExpectProbes(window.get(), c.probes);
    }
}

TEST_F(EvrTest, MixerBitmapBlendsOverThePictureAndItsKeyIsTransparent) {
    Play();
    ASSERT_EQ(display->SetAspectRatioMode(MFVideoARMode_None), S_OK);
    // Two pixels stretched over the window: yellow covers x 0 to 79 and magenta 80 to 159. Magenta
    // is the key, so green and white show unchanged on the right, while the left is half yellow,
    // half picture. The key reads the same in COLORREF and 0xRRGGBB order because its red and blue
    // are equal.
    BitmapDC dc(2, 1, {kYellow, kMagenta});
    MFVideoAlphaBitmap ab;
    ab.GetBitmapFromDC = TRUE;
    ab.bitmap.hdc = dc.get();
    ab.params.dwFlags = MFVideoAlphaBitmap_Alpha | MFVideoAlphaBitmap_SrcColorKey;
    ab.params.fAlpha = 0.5f;
    ab.params.clrSrcKey = RGB(0xFF, 0x00, 0xFF);
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    ExpectProbes(
        window.get(),
        {{40, 30, Half(kYellow, kRed)}, {40, 90, Half(kYellow, kBlue)}, {120, 30, kGreen}, {120, 90, kWhite}},
        2);

    MFVideoAlphaBitmapParams got;
    ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&got), S_OK);
    EXPECT_EQ(got.fAlpha, 0.5f);
    EXPECT_EQ(got.clrSrcKey, ab.params.clrSrcKey);
    EXPECT_EQ(got.rcSrc.right, 2);  // the whole bitmap when no source was named
    EXPECT_EQ(got.nrcDest.right, 1.0f);

    // Opaque and only in the lower right quarter; the key stays.
    MFVideoAlphaBitmapParams update;
    // Only the fields named by the flags are taken over. The colour key flag is absent, so the key
    // given to SetAlphaBitmap stays in force whatever `update.clrSrcKey` holds.
    update.dwFlags = MFVideoAlphaBitmap_Alpha | MFVideoAlphaBitmap_DestRect;
    update.fAlpha = 1.0f;
    update.nrcDest = MFVideoNormalizedRect{0.5f, 0.5f, 1, 1};
    ASSERT_EQ(bitmap->UpdateAlphaBitmapParameters(&update), S_OK);
    // The destination is now x 80 to 159, y 60 to 119, with yellow up to x = 119 and the key
    // colour after it. So (40, 30) is outside and shows red, (90, 70) is opaque yellow, and (150,
    // 110) is keyed out to the white picture.
    ExpectProbes(window.get(), {{40, 30, kRed}, {90, 70, kYellow}, {150, 110, kWhite}});

    ASSERT_EQ(bitmap->ClearAlphaBitmap(), S_OK);
    ExpectProbes(window.get(), {{90, 70, kWhite}});
    // Parameters belong to a bitmap: once it is cleared, they can be neither read nor updated.
    EXPECT_TRUE(FAILED(bitmap->GetAlphaBitmapParameters(&got)));
    EXPECT_TRUE(FAILED(bitmap->UpdateAlphaBitmapParameters(&update)));

    // A bitmap is needed, and a source inside it.
    MFVideoAlphaBitmap surface;
    surface.GetBitmapFromDC = FALSE;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&surface), E_INVALIDARG);
    ab.params.dwFlags = MFVideoAlphaBitmap_SrcRect;
    // The bitmap is 2 pixels wide, so a right edge of 3 reaches outside it.
    ab.params.rcSrc = RECT{0, 0, 3, 1};
    EXPECT_EQ(bitmap->SetAlphaBitmap(&ab), E_INVALIDARG);
}

TEST_F(EvrTest, ASurfaceKeepsItsAlphaPerPixelAndIsCopiedAtTheCall) {
    Play();
    ASSERT_EQ(display->SetAspectRatioMode(MFVideoARMode_None), S_OK);
    // Pixels are 0xAARRGGBB: yellow at alpha 0x80, about one half, and opaque magenta. With fAlpha
    // at 1 the blend on the left comes from the pixel's own alpha. The key colour is filled in
    // below but its flag is not set, so magenta is drawn.
    ComPtr<IDirect3DSurface9> surface = SurfaceOf(2, 1, {0x80FFFF00, 0xFFFF00FF});
    ASSERT_TRUE(surface);
    MFVideoAlphaBitmap ab;
    ab.GetBitmapFromDC = FALSE;
    ab.bitmap.pDDS = surface.get();
    ab.params.dwFlags = MFVideoAlphaBitmap_EntireDDS | MFVideoAlphaBitmap_Alpha;
    ab.params.fAlpha = 1.0f;
    ab.params.clrSrcKey = RGB(0xFF, 0x00, 0xFF);
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    ExpectProbes(window.get(), {{40, 30, Half(kYellow, kRed)}, {120, 90, kMagenta}}, 2);
    // Turns the surface black after the call. The repaint is needed for the check to mean
    // anything: without it the window would merely still show what was drawn before. Magenta after
    // it proves that the mixer draws from its own copy.
    SetSurfacePixels(surface.get(), {0xFF000000, 0xFF000000});
    display->RepaintVideo();
    ExpectProbes(window.get(), {{120, 90, kMagenta}});
    // The key flag, and the source rectangle without the whole-surface flag.
    SetSurfacePixels(surface.get(), {0xFFFFFF00, 0xFFFF00FF});
    // Now the key flag is set, so magenta gives way to the white picture; yellow is opaque this
    // time and covers the red.
    ab.params.dwFlags = MFVideoAlphaBitmap_SrcColorKey | MFVideoAlphaBitmap_SrcRect;
    ab.params.rcSrc = RECT{0, 0, 2, 1};
    ASSERT_EQ(bitmap->SetAlphaBitmap(&ab), S_OK);
    ExpectProbes(window.get(), {{40, 30, kYellow}, {120, 90, kWhite}});
}

TEST_F(EvrTest, RepaintVideoRedrawsAClearedWindow) {
    Play();
    FillWindow(window.get(), RGB(0, 0x80, 0));
    // Confirms that the fill reached the window, so the colours found afterwards must come from
    // RepaintVideo. They include a bar at (80, 5), since the border has to be redrawn along with
    // the picture.
    ExpectProbes(window.get(), {{40, 40, 0x008000}});
    ASSERT_EQ(display->RepaintVideo(), S_OK);
    ExpectProbes(window.get(), {{40, 40, kRed}, {80, 5, kBorderPixel}, {120, 80, kWhite}});
}

TEST_F(EvrTest, GetCurrentImageGivesTheFrameBottomUp) {
    Play();
    BITMAPINFOHEADER h;
    // The caller must fill in biSize before the call; the header without it at the end of this
    // test is refused.
    h.biSize = sizeof h;
    BYTE* dib = nullptr;
    DWORD bytes = 0;
    LONGLONG time = -1;
    ASSERT_EQ(display->GetCurrentImage(&h, &dib, &bytes, &time), S_OK);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(h.biWidth, kW);
    EXPECT_EQ(h.biHeight, kH);
    EXPECT_EQ(bytes, static_cast<DWORD>(kW * kH * 4));
    // In a bottom-up image the first row in memory is the lowest, so the first four bytes are the
    // bottom left pixel, blue. The mask drops the fourth byte, which is not part of the colour.
    uint32_t bottomLeft = 0;
    std::memcpy(&bottomLeft, dib, 4);
    EXPECT_EQ(bottomLeft & 0xFFFFFF, kBlue);
    // The image was allocated for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(dib);
    BITMAPINFOHEADER unsized;
    EXPECT_EQ(display->GetCurrentImage(&unsized, &dib, &bytes, &time), E_INVALIDARG);
}

TEST_F(EvrTest, StreamsHaveInputsOutputRectsAndZOrder) {
    ComPtr<IEVRFilterConfig> config = evr.As<IEVRFilterConfig>();
    ASSERT_TRUE(config);
    DWORD streams = 0;
    ASSERT_EQ(config->GetNumberOfStreams(&streams), S_OK);
    EXPECT_EQ(streams, 1u);
    ASSERT_EQ(config->SetNumberOfStreams(3), S_OK);
    ASSERT_EQ(config->GetNumberOfStreams(&streams), S_OK);
    EXPECT_EQ(streams, 3u);
    EXPECT_EQ(PinNames(evr.get()),
              (std::vector<std::u16string>{u"EVR Input0", u"EVR Input1", u"EVR Input2"}));

    struct ZCase {
        DWORD stream;
        DWORD z;
        HRESULT expected;
    };
    // The cases run in order on one mixer. Stream 0 keeps position 0 and no other stream may take
    // it; the others may use 1 and 2, and neither position 3 nor stream 3 exists. The refused move
    // of stream 1 to 3 must leave it at 2, as read back below.
    for (const ZCase& c : {ZCase{0, 0, S_OK}, ZCase{0, 1, E_INVALIDARG}, ZCase{1, 2, S_OK}, ZCase{2, 1, S_OK},
                           ZCase{2, 0, E_INVALIDARG}, ZCase{1, 3, E_INVALIDARG}, ZCase{3, 1, E_INVALIDARG}}) {
        EXPECT_EQ(mixer->SetStreamZOrder(c.stream, c.z), c.expected) << c.stream << " " << c.z;
    }
    DWORD z = 0;
    ASSERT_EQ(mixer->GetStreamZOrder(1, &z), S_OK);
    EXPECT_EQ(z, 2u);

    MFVideoNormalizedRect inset{0.5f, 0.5f, 1, 1};
    ASSERT_EQ(mixer->SetStreamOutputRect(1, &inset), S_OK);
    MFVideoNormalizedRect back;
    ASSERT_EQ(mixer->GetStreamOutputRect(1, &back), S_OK);
    EXPECT_EQ(back.left, 0.5f);
    MFVideoNormalizedRect mirrored{1, 0, 0, 1};  // the EVR's mixer does not mirror
    EXPECT_EQ(mixer->SetStreamOutputRect(0, &mirrored), E_INVALIDARG);
    EXPECT_EQ(mixer->SetStreamOutputRect(5, &inset), E_INVALIDARG);
}

TEST_F(EvrTest, DrawsAnExtraStreamInItsOutputRect) {
    // Has to come first: the second input pin and the output rectangle of stream 1 exist only once
    // there are two streams.
    ASSERT_EQ(evr.As<IEVRFilterConfig>()->SetNumberOfStreams(2), S_OK);
    ASSERT_EQ(display->SetAspectRatioMode(MFVideoARMode_None), S_OK);
    // A quarter of each side of the window, x 0 to 39 and y 0 to 29. The probe at (20, 15) is
    // inside it; (60, 15) is to its right and shows the main picture's red.
    MFVideoNormalizedRect inset{0, 0, 0.25f, 0.25f};
    ASSERT_EQ(mixer->SetStreamOutputRect(1, &inset), S_OK);
    const Picture yellow = [](LONG, LONG, LONG, LONG) { return kYellow; };
    graph.UseManualClock();
    ASSERT_EQ(graph.Add(evr.get(), u"EVR"), S_OK);
    // The main frame starts at one second of stream time, and the manual clock moves only when
    // told to, so the frame is not yet due while the test waits for the inset.
    ComPtr<ScriptSource> main =
        MakeCom<ScriptSource>(TypeOf(Layout::Rgb32BottomUp, kW, kH),
                              std::vector<Chunk>{Chunk{FrameOf(Layout::Rgb32BottomUp, kW, kH), UNITS}});
    ComPtr<ScriptSource> inset2 =
        SourceOf(TypeOf(Layout::Yuy2, 16, 16), {FrameOf(Layout::Yuy2, 16, 16, yellow)});
    ASSERT_EQ(graph.Add(main.get(), u"Main"), S_OK);
    ASSERT_EQ(graph.Add(inset2.get(), u"Inset"), S_OK);
    ASSERT_EQ(graph.Connect(main.get(), u"Out", evr.get(), u"EVR Input0"), S_OK);
    ASSERT_EQ(graph.Connect(inset2.get(), u"Out", evr.get(), u"EVR Input1"), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // YUV comes back within a few steps: wait for the inset to be drawn at all.
    const auto deadline = std::chrono::steady_clock::now() + stock_test::kPatience;
    // Running out of time does not fail here; the test goes on, and the probes at the end report a
    // missing inset.
    while (!Near(At(Pixels(window.get()), 20, 15), kYellow, 6) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Two seconds take the clock past the main frame's start, so it is drawn and its stream can
    // end. Without this step WaitForCompletion would run into its time limit.
    graph.clock->Advance(2 * UNITS);
    LONG code = 0;
    ASSERT_EQ(graph.events->WaitForCompletion(stock_test::kPatienceMs, &code), S_OK);
    ExpectProbes(window.get(), {{20, 15, kYellow}, {60, 15, kRed}, {120, 90, kWhite}}, 6);
}

}  // namespace
}  // namespace win
