/*
 * Creates one of four DirectShow renderers, places its picture in a host window and lets it go
 * again. Init_Renderer picks the kind from VideoRenderer, adds the filter to the graph and keeps
 * its control interfaces as members. The connect calls then join a stream to that filter, and
 * Update_Renderer works out size, zoom, letterbox and border from the members and sends them
 * through the same interfaces. An update whose main interface was not obtained returns without
 * doing anything. Clear ends the cycle, hiding the video window before the interfaces and the
 * filter are released.
 */
#include "graph/PHClasses6_Screen.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/evr/EvrRenderer.h"
#include "platform/win32/Window.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::TRect;
using win::WideString;

namespace {

// The letterbox arithmetic runs in the extended precision the routines
// always used; the zoom arithmetic in double precision.
using Real = long double;

// Held as 64-bit values so that comparisons with 64-bit sums are made at full width.
constexpr int64_t kIntegerMin = INT32_MIN;
constexpr int64_t kIntegerMax = INT32_MAX;

// A 64-bit value stored into a 32-bit field: the low 32 bits, as the
// renderers' integer fields always took them.
Integer Low32(int64_t Value) {
    // The detour through unsigned types makes the cut modular: 4294967301, which is 2^32 + 5,
    // becomes 5, and 2147483648 becomes -2147483648.
    return static_cast<Integer>(static_cast<uint32_t>(static_cast<uint64_t>(Value)));
}

// b - a in 32-bit arithmetic (the width of a rectangle whose corners wrapped).
Integer Span32(Integer a, Integer b) {
    // Unsigned subtraction wraps where signed subtraction would be undefined. From 2147483647 to
    // -2147483648 the answer is 1.
    return static_cast<Integer>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
}

// nint(x) when it fits in 32 bits.
bool RoundToInteger(Real x, int64_t& Result) {
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2 and 3.5 gives 4.
    const Real rounded = std::nearbyint(x);
    // The test is a negated "inside the range" so that a NaN, which fails both comparisons, is
    // refused too. Casting a NaN or an oversized value to an integer would be undefined. Result is
    // left as it was on failure.
    if (!(rounded >= static_cast<Real>(kIntegerMin) && rounded <= static_cast<Real>(kIntegerMax)))
        return false;
    Result = static_cast<int64_t>(rounded);
    return true;
}

// Lets a sum made in 64 bits be checked before it is narrowed to a corner of a rectangle.
bool FitsInteger(int64_t Value) {
    return Value >= kIntegerMin && Value <= kIntegerMax;
}

// The rectangle of aspect AX:AY as large as fits in W x H, centred. False
// where the arithmetic has no answer: a zero aspect height (its division has
// no value) or a rectangle beyond 32 bits.
bool LetterboxIn(Integer W, Integer H, Integer AX, Integer AY, TRect& Result) {
    // Both sizes stay 0 when the target has no positive area, so the result is an empty rectangle
    // at its centre: W 100 and H 0 give (50, 0, 50, 0).
    int64_t w = 0;
    int64_t h = 0;
    if (W > 0 && H > 0) {
        // Tested only for a positive target, since an empty one never reaches the division.
        if (AY == 0) return false;
        const Real aspect = static_cast<Real>(AX) / static_cast<Real>(AY);
        // A target at least as wide as the aspect is limited by its height and gets bars at the
        // sides. 1920 x 1080 at 4:3 gives w 1440 and left 240, so the rectangle is (240, 0, 1680,
        // 1080).
        if (static_cast<Real>(W) / static_cast<Real>(H) >= aspect) {
            if (!RoundToInteger(aspect * static_cast<Real>(H), w)) return false;
            h = H;
        } else {
            // The aspect is wider than the positive target here, so AX is not 0.
            w = W;
            // Here the width is the limit and the bars go above and below. 1000 x 1000 at 16:9
            // gives 562.5, rounded to the even 562, with top 219 and bottom 781.
            if (!RoundToInteger(static_cast<Real>(AY) / static_cast<Real>(AX) * static_cast<Real>(W), h))
                return false;
        }
    }
    int64_t left = 0;
    int64_t top = 0;
    if (!RoundToInteger(static_cast<Real>(W) / 2 - static_cast<Real>(w) / 2, left)) return false;
    if (!RoundToInteger(static_cast<Real>(H) / 2 - static_cast<Real>(h) / 2, top)) return false;
    // left and w each fit in 32 bits, but their sum need not, so it is checked before the casts
    // below.
    if (!FitsInteger(left + w) || !FitsInteger(top + h)) return false;
    Result = win::Rect(static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(left + w),
                       static_cast<Integer>(top + h));
    return true;
}

// The automation interfaces carry window handles as integers, hence the reinterpret_cast.
win::OAHWND AsOAHWND(win::HWND Window) {
    return reinterpret_cast<win::OAHWND>(Window);
}

// The texts of the renderer interfaces that must be there.
constexpr const char16_t* kNoVideoWindow = u"Unable to get IVideoWindow interface.";
constexpr const char16_t* kNoMixerControl9 = u"Unable to get IVMRMixerControl9 interface.";
constexpr const char16_t* kNoMixerBitmap9 = u"Unable to get IVMRMixerBitmap9 interface.";
constexpr const char16_t* kNoMFVideoRenderer = u"Unable to query IMFVideoRenderer interface.";
constexpr const char16_t* kNoEVRFilterConfig = u"Unable to get IEVRFilterConfig interface.";
constexpr const char16_t* kNoMFGetService = u"Unable to get IMFGetService interface.";
constexpr const char16_t* kNoDisplayControl = u"Unable to get IMFVideoDisplayControl interface.";
constexpr const char16_t* kNoMixerControl = u"Unable to get IMFVideoMixerControl interface.";
constexpr const char16_t* kNoMixerBitmap = u"Unable to get IMFVideoMixerBitmap interface.";

// Whether the enumerator lists the renderer and a new one joins a new graph.
win::Boolean RendererSupported(TMWSysDevEnum* Enum, const WideString& FriendlyName, const win::GUID& ClassId,
                               const WideString& GraphName) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (Enum == nullptr) return false;
        // The cheap lookup comes first, so no COM object is made for a renderer that the
        // enumerator does not list.
        if (Enum->FilterIndexOfFriendlyName(FriendlyName) < 0) return false;
        // The graph and the renderer are locals made for this test alone. Their ComPtrs release
        // them on return, and no graph of a screen is touched.
        ComPtr<win::IGraphBuilder> graph;
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                              win::IID_IGraphBuilder, graph.put_void());
        // The pointer, not the HRESULT of the creation, decides whether the test goes on.
        if (!graph) return false;
        ComPtr<win::IBaseFilter> renderer;
        win::CoCreateInstance(ClassId, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IBaseFilter,
                              renderer.put_void());
        if (!renderer) return false;
        return !FAILED(graph->AddFilter(renderer.get(), GraphName.c_str()));
    });
}

}  // namespace

// ---- Routines -------------------------------------------------------------------

TRect GetLetterboxCoordinates(Integer W, Integer H, Integer AX, Integer AY) {
    // Answers a default rectangle when an argument is 0 or the arithmetic fails, unlike
    // GetLetterboxRect, which falls back to the whole target.
    if (W == 0 || H == 0 || AX == 0 || AY == 0) return TRect{};
    TRect result;
    if (!LetterboxIn(W, H, AX, AY, result)) return TRect{};
    return result;
}

// Zoom is the percentage cut from the width, and the shifts move the remaining source in pixels.
// 1920 x 1080 at Zoom 50 without shift gives nw 960, nh 540, dx 480 and dy 270, so the rectangle
// is (480, 270, 1440, 810). Zoom 0 gives the whole frame, Zoom 100 an empty rectangle at its
// centre.
TRect GetZoomPos(Integer W, Integer H, Integer ShiftX, Integer ShiftY, Integer Zoom) {
    const TRect whole = win::Rect(0, 0, W, H);
    // H / W has no value for a frame without width: the whole frame, as
    // the routine's guard has always answered.
    if (W == 0) return whole;
    // The product wraps in 32 bits, done unsigned to keep that defined. With W 1920 it first wraps
    // at Zoom 1118482.
    const auto product = static_cast<Integer>(static_cast<uint32_t>(Zoom) * static_cast<uint32_t>(W));
    const double nw = W - product / 100.0;
    // The height follows from the new width by the frame's own ratio, so zooming does not distort
    // the picture.
    const double nh = nw * (static_cast<double>(H) / static_cast<double>(W));
    const double dx = (W - nw) / 2;
    const double dy = (H - nh) / 2;
    // Every value here is far inside 64 bits: |nw| < 2^32 and |H / W| < 2^31.
    const auto tnw = static_cast<int64_t>(std::trunc(nw));
    // Size and offset are truncated separately, before they are added. A width of 5 at Zoom 50 has
    // nw 2.5 and dx 1.25, which become 2 and 1, so the columns run from 1 to 3.
    const auto tnh = static_cast<int64_t>(std::trunc(nh));
    const auto tdx = static_cast<int64_t>(std::trunc(dx));
    const auto tdy = static_cast<int64_t>(std::trunc(dy));
    return win::Rect(Low32(ShiftX + tdx), Low32(ShiftY + tdy), Low32(ShiftX + tnw + tdx),
                     Low32(ShiftY + tnh + tdy));
}

// Turns the capability bits into a list of names, highest bit first. 65 is 64 + 1 and gives "Pixel
// Adaptive, BOB Line Replicate". Update_VMR9 compares this text with Deinterlace_Mode, so a
// changed word or order stops names written in the present form from matching.
WideString VMR9DeinterlaceModeToStr(win::Cardinal Technology) {
    WideString text;
    win::Cardinal t = Technology;
    if (t == 0) text += u"Unknown/Proprietary";
    // Each test asks whether nothing but this bit is left above it.
    if ((t >> 7) == 1) {
        text += u"Motion Vector Steered, ";
        // The bit must be taken off once named, because the next test shifts by one less and
        // expects 1 again.
        t -= 128;
    }
    if ((t >> 6) == 1) {
        text += u"Pixel Adaptive, ";
        t -= 64;
    }
    if ((t >> 5) == 1) {
        text += u"Field Adaptive, ";
        t -= 32;
    }
    if ((t >> 4) == 1) {
        text += u"Edge Filtering, ";
        t -= 16;
    }
    if ((t >> 2) == 1) {
        text += u"Median Filtering, ";
        t -= 4;
    }
    if ((t >> 1) == 1) {
        text += u"BOB Vertical Stretch, ";
        t -= 2;
    }
    if (t == 1) text += u"BOB Line Replicate, ";
    text = filter_wrapper::TrimBlanks(text);
    // The first trim leaves the comma of the last name at the end. It is turned into a blank here
    // so that the second trim removes it.
    if (!text.empty() && text.back() == u',') text.back() = u' ';
    return filter_wrapper::TrimBlanks(text);
}

win::Boolean FilterSupportedEVR(TMWSysDevEnum* Enum) {
    // The first text is the name looked up in the enumerator, the last one merely names the filter
    // in the temporary graph.
    return RendererSupported(Enum, u"Enhanced Video Renderer", win::CLSID_EnhancedVideoRenderer, u"EVR");
}

win::Boolean FilterSupportedVMR9(TMWSysDevEnum* Enum) {
    return RendererSupported(Enum, u"Video Mixing Renderer 9", win::CLSID_VideoMixingRenderer9, u"VMR9");
}

// ---- TDSScreen ------------------------------------------------------------------

TDSScreen::TDSScreen() {
    // The renderer wrapper is what asks for the Enhanced Video Renderer: it
    // installs the class (once) before anything can ask.
    win::RegisterEvrRenderer();
}

TDSScreen::~TDSScreen() {
    // Releasing the members alone would not do: Clear first hides the video window and detaches it
    // from the host window.
    Clear();
}

const win::PropertyTable<TDSScreen>& TDSScreen::Properties() {
    using win::Published;
    // A function-local static: built on the first call and shared by all instances afterwards.
    static const win::PropertyTable<TDSScreen> table{
        Published("DebugMode", &TDSScreen::DebugMode, &TDSScreen::set_DebugMode, false),
        Published("ForceRect", &TDSScreen::ForceRect, &TDSScreen::set_ForceRect, false),
        Published("Aspect_Ratio_Override", &TDSScreen::Aspect_Ratio_Override,
                  &TDSScreen::set_Aspect_Ratio_Override, false),
        Published("Aspect_Ratio_X", &TDSScreen::Aspect_Ratio_X, &TDSScreen::set_Aspect_Ratio_X, 16),
        Published("Aspect_Ratio_Y", &TDSScreen::Aspect_Ratio_Y, &TDSScreen::set_Aspect_Ratio_Y, 9),
        Published("BorderColor", &TDSScreen::BorderColor, &TDSScreen::set_BorderColor, 0),
    };
    return table;
}

// Replaces Filter with a new renderer and adds it to the graph. True means that the filter exists
// and a graph was given, not that the graph accepted it. Without a graph the filter is still
// created and kept, but the answer is False and the Init methods stop there.
bool TDSScreen::CreateRenderer(win::IFilterGraph2* Graph, const win::GUID& ClassId, const WideString& Name) {
    Filter.Reset();
    if (FAILED(win::CoCreateInstance(ClassId, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IBaseFilter,
                                     Filter.put_void())))
        Filter.Reset();
    if (Graph == nullptr || !Filter) return false;
    // A graph that refuses the renderer leaves the connection to fail later.
    const WideString graphName = filter_wrapper::ThroughAnsi(Name);
    Graph->AddFilter(Filter.get(), graphName.c_str());
    return true;
}

// Each branch fills only the interface members of its own renderer. Those of a different kind used
// earlier stay set until Clear, so call Clear before switching VideoRenderer.
void TDSScreen::Init_Renderer(win::IFilterGraph2* Graph, Integer Streams) {
    switch (VideoRenderer) {
        case TMWVideoRenderer::VR_VideoRenderer:
            Init_VR(Graph);
            break;
        case TMWVideoRenderer::VR_VMR9:
            Init_VMR9(Graph, Streams);
            break;
        case TMWVideoRenderer::VR_EVR:
            Init_EVR(Graph, Streams);
            break;
        // Any other value gets the Null Renderer, which accepts the samples and shows nothing.
        default:
            Init_None(Graph);
            break;
    }
}

void TDSScreen::Init_VR(win::IFilterGraph2* Graph) {
    try {
        if (!CreateRenderer(Graph, win::CLSID_VideoRenderer, u"Video Renderer")) return;
        Filter->QueryInterface(win::IID_IVideoWindow, VideoWindow.put_void());
        // Without this interface the filter stays in the graph, but Update_VR has nothing to work
        // with and returns at once.
        if (!VideoWindow) {
            OnErrorS(kNoVideoWindow);
            return;
        }
        // The drain passes the video window's mouse and keyboard messages to the host window, and
        // the owner makes that window its parent.
        VideoWindow->put_MessageDrain(AsOAHWND(WindowHandle));
        VideoWindow->put_Owner(AsOAHWND(WindowHandle));
    } catch (...) {
    }
}

void TDSScreen::Init_VMR9(win::IFilterGraph2* Graph, Integer Streams) {
    try {
        if (!CreateRenderer(Graph, win::CLSID_VideoMixingRenderer9, u"VMR9")) return;
        Filter->QueryInterface(win::IID_IVMRFilterConfig9, VMRFilterConfig9.put_void());
        // Leaves quietly. Update_VMR9 tests the same pointer and then does nothing either.
        if (!VMRFilterConfig9) return;
        // Windowless mode has to be chosen before the filter is connected and before
        // IVMRWindowlessControl9 is asked for, as the renderer offers that interface in this mode.
        VMRFilterConfig9->SetRenderingMode(win::VMR9Mode_Windowless);
        // Setting the stream count also loads the mixer, so this call has to precede the queries
        // for the mixer interfaces. One more than Streams is requested, 2 for Streams 1, and the
        // sum is made in 64 bits so that the largest Integer does not overflow.
        VMRFilterConfig9->SetNumberOfStreams(static_cast<win::DWORD>(static_cast<int64_t>(Streams) + 1));
        Filter->QueryInterface(win::IID_IVMRWindowlessControl9, VMRWindowlessControl9.put_void());
        if (VMRWindowlessControl9) VMRWindowlessControl9->SetVideoClippingWindow(WindowHandle);
        Filter->QueryInterface(win::IID_IVMRMixerControl9, VMRMixerControl9.put_void());
        // Reported but not fatal: Update_VMR9 skips the flips when there is no mixer control.
        if (!VMRMixerControl9) OnErrorS(kNoMixerControl9);
        Filter->QueryInterface(win::IID_IVMRMixerBitmap9, VMRMixerBitmap9.put_void());
        if (!VMRMixerBitmap9) OnErrorS(kNoMixerBitmap9);
        // No error is sent when this is missing, since it is needed only once
        // Deinterlace_UseDefault is off.
        Filter->QueryInterface(win::IID_IVMRDeinterlaceControl9, VMRDeinterlaceControl9.put_void());
    } catch (...) {
    }
}

void TDSScreen::Init_EVR(win::IFilterGraph2* Graph, Integer /*Streams*/) {
    try {
        if (!CreateRenderer(Graph, win::CLSID_EnhancedVideoRenderer, u"EVR")) return;
        Filter->QueryInterface(win::IID_IMFVideoRenderer, MFVideoRenderer.put_void());
        // A missing IMFVideoRenderer or IEVRFilterConfig is reported and the set-up goes on,
        // because Update_EVR uses neither.
        if (!MFVideoRenderer) OnErrorS(kNoMFVideoRenderer);
        Filter->QueryInterface(win::IID_IEVRFilterConfig, EVRFilterConfig.put_void());
        if (!EVRFilterConfig) OnErrorS(kNoEVRFilterConfig);
        Filter->QueryInterface(win::IID_IMFGetService, MFGetService.put_void());
        // The display and mixer controls are reached through this service interface, so there is
        // no point in going on without it.
        if (!MFGetService) {
            OnErrorS(kNoMFGetService);
            return;
        }
        // The display control belongs to the render service, while the two mixer interfaces below
        // come from the mixer service.
        MFGetService->GetService(win::MR_VIDEO_RENDER_SERVICE, win::IID_IMFVideoDisplayControl,
                                 MFVideoDisplayControl.put_void());
        if (!MFVideoDisplayControl)
            OnErrorS(kNoDisplayControl);
        else
            MFVideoDisplayControl->SetVideoWindow(WindowHandle);
        MFGetService->GetService(win::MR_VIDEO_MIXER_SERVICE, win::IID_IMFVideoMixerControl,
                                 MFVideoMixerControl.put_void());
        // Update_EVR requires this interface along with the display control, so after this error
        // it returns at its first line.
        if (!MFVideoMixerControl) OnErrorS(kNoMixerControl);
        MFGetService->GetService(win::MR_VIDEO_MIXER_SERVICE, win::IID_IMFVideoMixerBitmap,
                                 MFVideoMixerBitmap.put_void());
        if (!MFVideoMixerBitmap) OnErrorS(kNoMixerBitmap);
    } catch (...) {
    }
}

// Sets Filter and no control interface, which is why Update_Renderer has no case for this kind.
void TDSScreen::Init_None(win::IFilterGraph2* Graph) {
    win::SwallowingExceptions(
        [&] { CreateRenderer(Graph, win::CLSID_NullRenderer, u"Screen NULL Renderer"); });
}

HRESULT TDSScreen::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    // Same call as ConnectInX with N 1. The connect methods pass their pin number on unchanged,
    // whereas GetInPin adds 1 to its own.
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, false);
}

HRESULT TDSScreen::ConnectInX(win::IFilterGraph2* Graph, Integer N, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), N, Pin, false);
}

HRESULT TDSScreen::ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    // Differs from ConnectIn only in the last argument, which asks for the direct connection.
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, true);
}

HRESULT TDSScreen::ConnectDirectInX(win::IFilterGraph2* Graph, Integer N, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), N, Pin, true);
}

win::Boolean TDSScreen::GetInPin(Integer N, ComPtr<win::IPin>& Pin) {
    // N counts from 0; an N whose successor leaves 32 bits names no pin.
    if (N == INT32_MAX) return false;
    // GetInPin(0) therefore asks for pin 1, the one ConnectIn uses.
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_INPUT, N + 1, Pin);
}

void TDSScreen::Update_Renderer(win::IFilterGraph2* Graph) {
    switch (VideoRenderer) {
        case TMWVideoRenderer::VR_VideoRenderer:
            Update_VR(Graph);
            break;
        case TMWVideoRenderer::VR_VMR9:
            Update_VMR9(Graph);
            break;
        case TMWVideoRenderer::VR_EVR:
            Update_EVR(Graph);
            break;
        default:
            break;
    }
}

void TDSScreen::Update_VR(win::IFilterGraph2* Graph) {
    if (!VideoWindow || Graph == nullptr) return;
    try {
        // The renderer's own IBasicVideo, asked for only when a step needs
        // it; a renderer without one ends the update there.
        ComPtr<win::IBasicVideo> rendererVideo;
        const auto rendererBasicVideo = [&]() -> win::IBasicVideo* {
            if (!rendererVideo && Filter)
                Filter->QueryInterface(win::IID_IBasicVideo, rendererVideo.put_void());
            return rendererVideo.get();
        };

        // 1. The native size, when the owner did not know it.
        if (VideoWidth == 0 || VideoHeight == 0) {
            win::IBasicVideo* video = rendererBasicVideo();
            if (video == nullptr) return;
            // Seeded with the present size, so a getter that writes nothing changes nothing. The
            // size is read only while one side is 0, unlike in the VMR9 and EVR updates, so a size
            // given by the owner is kept.
            win::LONG w = VideoWidth;
            win::LONG h = VideoHeight;
            video->get_VideoWidth(&w);
            video->get_VideoHeight(&h);
            VideoWidth = w;
            VideoHeight = h;
        }
        // 2. The border.
        VideoWindow->put_BorderColor(BorderColor());
        // 3. The zoomed source (ratio 0: the whole frame).
        if (Zoom_Ratio >= 0 && VideoWidth > 0 && VideoHeight > 0) {
            win::IBasicVideo* video = rendererBasicVideo();
            if (video == nullptr) return;
            // Starts again from the whole frame, so that the steps below do not build on the
            // previous zoom.
            video->SetDefaultSourcePosition();
            const TRect r = GetZoomPos(VideoWidth, VideoHeight, Zoom_ShiftX, Zoom_ShiftY, Zoom_Ratio);
            // Sizes go before offsets because the source must lie inside the frame after each
            // single call. For a width of 1920 at ratio 50, width 960 and then left 480 ends at
            // 1440, while left 480 with the old width would reach 2400.
            video->put_SourceWidth(Span32(r.Left, r.Right));
            video->put_SourceHeight(Span32(r.Top, r.Bottom));
            video->put_SourceLeft(r.Left);
            video->put_SourceTop(r.Top);
        }
        // 4. The owner, set only when it changed.
        win::OAHWND owner = 0;
        VideoWindow->get_Owner(&owner);
        if (owner != AsOAHWND(WindowHandle)) {
            VideoWindow->put_MessageDrain(AsOAHWND(WindowHandle));
            VideoWindow->put_Owner(AsOAHWND(WindowHandle));
            // As a child window it is positioned in the client area of the host, which is what the
            // coordinates in step 6 assume.
            VideoWindow->put_WindowStyle(static_cast<win::LONG>(win::WS_CHILD | win::WS_CLIPSIBLINGS));
            VideoWindow->put_Visible(win::OATRUE);
        }
        // 5. The graph's IBasicVideo, and the letterboxed window rectangle.
        ComPtr<win::IBasicVideo> graphVideo;
        Graph->QueryInterface(win::IID_IBasicVideo, graphVideo.put_void());
        if (!graphVideo) return;
        int64_t left = 0;
        int64_t top = 0;
        // These defaults fill the whole target and hold when the target or the video has no
        // positive size.
        int64_t w = Width;
        int64_t h = Height;
        if (Width > 0 && Height > 0 && VideoWidth > 0 && VideoHeight > 0) {
            const Real videoW = VideoWidth;
            const Real videoH = VideoHeight;
            // The ratio is that of the frame; the Aspect_Ratio properties are not consulted here.
            // A 720 x 576 video (1.25) in a 1280 x 720 window gives w 900, h 720 and left 190.
            if (static_cast<Real>(Width) / static_cast<Real>(Height) >= videoW / videoH) {
                // Both ratios are positive, so w stays within the target.
                if (!RoundToInteger(videoW / videoH * static_cast<Real>(Height), w)) return;
                h = Height;
            } else {
                w = Width;
                if (!RoundToInteger(videoH / videoW * static_cast<Real>(Width), h)) return;
            }
            if (!RoundToInteger(static_cast<Real>(Width) / 2 - static_cast<Real>(w) / 2, left)) return;
            if (!RoundToInteger(static_cast<Real>(Height) / 2 - static_cast<Real>(h) / 2, top)) return;
        }
        // 6. Place the window, then the defaults of the picture inside it.
        if (Stretch)
            VideoWindow->SetWindowPosition(0, 0, Width, Height);
        else
            VideoWindow->SetWindowPosition(static_cast<win::LONG>(left), static_cast<win::LONG>(top),
                                           static_cast<win::LONG>(w), static_cast<win::LONG>(h));
        // The window already has the letterbox shape, so the picture is made to fill it
        // completely.
        graphVideo->SetDefaultDestinationPosition();
        VideoWindow->HideCursor(win::OAFALSE);
        VideoWindow->SetWindowForeground(win::OATRUE);
        VideoWindow->put_FullScreenMode(win::OAFALSE);
    } catch (...) {
    }
}

void TDSScreen::Update_VMR9(win::IFilterGraph2* Graph) {
    if (!VMRWindowlessControl9 || !VMRFilterConfig9 || Graph == nullptr) return;
    try {
        // 1. The native size.
        win::LONG nativeW = VideoWidth;
        win::LONG nativeH = VideoHeight;
        win::LONG aspectW = 0;
        win::LONG aspectH = 0;
        // Read on every update, so a changed format is noticed. The aspect pair is not used
        // afterwards.
        VMRWindowlessControl9->GetNativeVideoSize(&nativeW, &nativeH, &aspectW, &aspectH);
        VideoWidth = nativeW;
        VideoHeight = nativeH;
        // 2. Window and border.
        VMRWindowlessControl9->SetVideoClippingWindow(WindowHandle);
        VMRWindowlessControl9->SetBorderColor(static_cast<win::COLORREF>(BorderColor()));
        // 3. The renderer letterboxes only when the wrapper does not place the picture itself.
        VMRWindowlessControl9->SetAspectRatioMode(
            Stretch || Aspect_Ratio_Override() ? win::VMR9ARMode_None : win::VMR9ARMode_LetterBox);
        // 4. The flips, as a mirrored output rectangle of stream 0.
        if (VMRMixerControl9) {
            win::VMR9NormalizedRect output;
            VMRMixerControl9->GetOutputRect(0, &output);
            // Swapping left and right, or top and bottom, mirrors the picture. All four edges are
            // written each time, so switching a flip off restores the normal direction.
            output.left = Flip_Horizontal ? 1.0F : 0.0F;
            output.right = Flip_Horizontal ? 0.0F : 1.0F;
            output.top = Flip_Vertical ? 1.0F : 0.0F;
            output.bottom = Flip_Vertical ? 0.0F : 1.0F;
            VMRMixerControl9->SetOutputRect(0, &output);
        }
        // 5. The destination.
        win::RECT destination{0, 0, Width, Height};
        // Stretch wins over the override. A 1280 x 1024 window at 16:9 gives h 720 and the
        // rectangle (0, 152, 1280, 872). With 1:1, GetLetterboxRect takes the native size read in
        // step 1 as the ratio.
        if (!Stretch && Aspect_Ratio_Override())
            destination = GetLetterboxRect(Width, Height, Aspect_Ratio_X(), Aspect_Ratio_Y()).ToRECT();
        // 6. The source.
        if (VideoWidth <= 0 || VideoHeight <= 0) {
            // A null source stands for the whole video, the only choice while its size is unknown.
            VMRWindowlessControl9->SetVideoPosition(nullptr, &destination);
        } else if (Zoom_Ratio > 0) {
            const win::RECT source =
                GetZoomPos(VideoWidth, VideoHeight, Zoom_ShiftX, Zoom_ShiftY, Zoom_Ratio).ToRECT();
            if (FAILED(VMRWindowlessControl9->SetVideoPosition(&source, &destination)))
                OnErrorS(u"Can't zoom");
        } else {
            // The full frame is sent explicitly, also for a negative ratio, so that an earlier
            // zoom is undone.
            const win::RECT source{0, 0, VideoWidth, VideoHeight};
            VMRWindowlessControl9->SetVideoPosition(&source, &destination);
        }
        // 7. The deinterlace mode, chosen by its name.
        if (!Deinterlace_UseDefault) {
            if (!VMRDeinterlaceControl9) return;
            win::VMR9VideoDesc desc;
            // The structure size has to be filled in before the call, here and for the caps below,
            // as the interface uses it to recognise the structure.
            desc.dwSize = sizeof(win::VMR9VideoDesc);
            desc.dwSampleWidth = static_cast<win::DWORD>(VideoWidth);
            desc.dwSampleHeight = static_cast<win::DWORD>(VideoHeight);
            desc.SampleFormat = win::VMR9_SampleFieldInterleavedEvenFirst;
            desc.dwFourCC = win::MAKEFOURCC('Y', 'U', 'Y', '2');
            // 25000 / 1000 is 25 frames a second in and 50000 / 1000 is 50 out, one output frame
            // for each field. These are fixed figures, not read from the connected stream.
            desc.InputSampleFreq = {25000, 1000};
            desc.OutputFrameFreq = {50000, 1000};
            win::DWORD count = 0;
            // The null array asks for the number of modes alone; the second call fetches their
            // GUIDs.
            VMRDeinterlaceControl9->GetNumberOfDeinterlaceModes(&desc, &count, nullptr);
            if (count > 0) {
                std::vector<win::GUID> modes(count);
                win::DWORD written = count;
                if (!FAILED(
                        VMRDeinterlaceControl9->GetNumberOfDeinterlaceModes(&desc, &written, modes.data()))) {
                    // Keeps the loop inside the vector should the second call report more modes
                    // than the first.
                    if (written > count) written = count;
                    const WideString wanted = filter_wrapper::TrimBlanks(Deinterlace_Mode);
                    for (win::DWORD i = 0; i < written; ++i) {
                        win::VMR9DeinterlaceCaps caps;
                        caps.dwSize = sizeof(win::VMR9DeinterlaceCaps);
                        VMRDeinterlaceControl9->GetDeinterlaceModeCaps(&modes[i], &desc, &caps);
                        // Exact comparison, and the first match is the one set. If no name
                        // matches, the mode stays as it was and no error is sent.
                        if (VMR9DeinterlaceModeToStr(caps.DeinterlaceTechnology) != wanted) continue;
                        if (FAILED(
                                VMRDeinterlaceControl9->SetDeinterlaceMode(win::VMR9_AllStreams, &modes[i])))
                            OnErrorS(u"(Warning) Unable to set deinterlace mode.");
                        break;
                    }
                }
            }
        }
        // 8. Repaint.
        win::PAINTSTRUCT paint;
        // BeginPaint supplies the device context that the windowless renderer draws with and marks
        // the update region as painted. EndPaint has to follow to release it.
        win::HDC dc = win::BeginPaint(WindowHandle, &paint);
        VMRWindowlessControl9->RepaintVideo(WindowHandle, dc);
        win::EndPaint(WindowHandle, &paint);
    } catch (...) {
    }
}

void TDSScreen::Update_EVR(win::IFilterGraph2* Graph) {
    if (!MFVideoDisplayControl || !MFVideoMixerControl || Graph == nullptr) return;
    win::SwallowingExceptions([&] {
        // 1. The native size and the border.
        win::SIZE native{VideoWidth, VideoHeight};
        win::SIZE aspect;
        // Native size is in pixels; the aspect result is not used afterwards.
        MFVideoDisplayControl->GetNativeVideoSize(&native, &aspect);
        VideoWidth = native.cx;
        VideoHeight = native.cy;
        MFVideoDisplayControl->SetBorderColor(static_cast<win::COLORREF>(BorderColor()));
        // 2. The destination: the whole window.
        const win::RECT destination{0, 0, Width, Height};
        // 3. The source, in units of the frame.
        win::MFVideoNormalizedRect source{0.0F, 0.0F, 1.0F, 1.0F};
        // Both sizes must be positive because they are the divisors below.
        if (Zoom_Ratio > 0 && VideoWidth > 0 && VideoHeight > 0) {
            const TRect r = GetZoomPos(VideoWidth, VideoHeight, Zoom_ShiftX, Zoom_ShiftY, Zoom_Ratio);
            const double w = VideoWidth;
            const double h = VideoHeight;
            // The corners become fractions of the frame. For 1920 x 1080 at ratio 50, (480, 270,
            // 1440, 810) becomes (0.25, 0.25, 0.75, 0.75).
            source = {static_cast<float>(r.Left / w), static_cast<float>(r.Top / h),
                      static_cast<float>(r.Right / w), static_cast<float>(r.Bottom / h)};
        }
        MFVideoDisplayControl->SetVideoPosition(&source, &destination);
        // 4. Aspect mode and repaint.
        MFVideoDisplayControl->SetAspectRatioMode(Stretch ? win::MFVideoARMode_None
                                                          : win::MFVideoARMode_PreservePicture);
        MFVideoDisplayControl->RepaintVideo();
    });
}

TRect TDSScreen::GetLetterboxRect(Integer W, Integer H, Integer AX, Integer AY) {
    // Built from the arguments as passed, so with W 0 the fallback has no width, even though the
    // calculation uses the screen's size.
    const TRect fallback = win::Rect(0, 0, W, H);
    return win::GuardedOr(fallback, [&]() -> TRect {
        Integer targetW = W;
        Integer targetH = H;
        // W 0 alone selects the screen's own size, and H is then ignored.
        if (W == 0) {
            targetW = Width;
            targetH = Height;
        }
        Integer aspectX = AX;
        Integer aspectY = AY;
        // 1:1 is reserved to mean the video's own ratio. A square needs another equal pair, such
        // as 2:2. While VideoHeight is 0 and the target is positive, LetterboxIn fails and the
        // whole target is returned.
        if (AX == 1 && AY == 1) {
            aspectX = VideoWidth;
            aspectY = VideoHeight;
        }
        TRect result;
        if (!LetterboxIn(targetW, targetH, aspectX, aspectY, result)) return fallback;
        return result;
    });
}

void TDSScreen::Clear() {
    win::SwallowingExceptions([&] {
        // Must come first, as it still needs the VideoWindow interface that is released below.
        ClearVideoWindow();
        EVRFilterConfig.Reset();
        MFGetService.Reset();
        MFVideoMixerControl.Reset();
        MFVideoRenderer.Reset();
        VMRDeinterlaceControl9.Reset();
        VMRFilterConfig9.Reset();
        MFVideoMixerBitmap.Reset();
        MFVideoDisplayControl.Reset();
        VideoWindow.Reset();
        VMRMixerBitmap9.Reset();
        VMRMixerControl9.Reset();
        VMRWindowlessControl9.Reset();
        // Drops this object's reference only; the filter is not removed from the graph, which
        // keeps its own. A repeated Clear finds empty pointers and does nothing.
        Filter.Reset();
    });
}

void TDSScreen::ClearVideoWindow() {
    if (!VideoWindow) return;
    win::SwallowingExceptions([&] {
        // Hidden before it loses its owner, otherwise the video window would show up on the
        // desktop as a window of its own.
        VideoWindow->put_Visible(win::OAFALSE);
        VideoWindow->put_Owner(0);
        VideoWindow->put_MessageDrain(0);
    });
}

void TDSScreen::OnErrorS(const WideString& Text) {
    // The Init and Update methods call this inside their catch-all blocks, so an exception that
    // leaves it ends the rest of that method and goes no further.
    filter_wrapper::SendError(OnError, Text);
}

}  // namespace pixhaul
