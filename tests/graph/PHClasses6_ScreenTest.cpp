// The video renderer wrapper: its rectangle routines, the deinterlace mode
// names, and the calls it makes to the three renderers, checked with
// recording renderers that stand in the filter table under the renderers'
// class identifiers for the length of a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/PHClasses6_Screen.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/dshow/stock/Vmr9Renderer.h"
#include "platform/win32/Window.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::BOOL;
using win::BSTR;
using win::BYTE;
using win::COLORREF;
using win::DWORD;
using win::E_FAIL;
using win::E_NOINTERFACE;
using win::E_NOTIMPL;
using win::FLOAT;
using win::GUID;
using win::HDC;
using win::HRESULT;
using win::HWND;
using win::LONG;
using win::LONG_PTR;
using win::LONGLONG;
using win::LPDWORD;
using win::LPGUID;
using win::LPRECT;
using win::LPVOID;
using win::OAHWND;
using win::RECT;
using win::REFIID;
using win::REFTIME;
using win::S_OK;
using win::SIZE;
using win::TRect;
using win::ULONG;
using win::WideString;
// The argument types of the renderer interfaces the recording renderers implement.
using win::BITMAPINFOHEADER;
using win::IMFTransform;
using win::IMFVideoPresenter;
using win::IVMRImageCompositor9;
using win::MFVideoAlphaBitmap;
using win::MFVideoAlphaBitmapParams;
using win::MFVideoNormalizedRect;
using win::VMR9AlphaBitmap;
using win::VMR9DeinterlaceCaps;
using win::VMR9NormalizedRect;
using win::VMR9ProcAmpControl;
using win::VMR9ProcAmpControlRange;
using win::VMR9VideoDesc;

// ---- The routines -------------------------------------------------------------

struct RectCase {
    // Arguments in call order: target width and height, then the two sides of the aspect.
    // GetLetterboxCoordinates and GetLetterboxRect both take them in this order, so both tables
    // can share the struct.
    win::Integer W, H, AX, AY;
    TRect expected;
};

// A rectangle as its four values, which the test output prints.
std::array<LONG, 4> Corners(const TRect& r) {
    // The fixed order left, top, right, bottom makes two results comparable as a whole: one wrong
    // edge fails the comparison, and the message shows both sets of four numbers.
    return {r.Left, r.Top, r.Right, r.Bottom};
}

// The picture takes the full width or the full height, whichever fits, and the rest is split into
// two equal bars. For 640 x 480 at 16:9 the height is 640 * 9 / 16 = 360, so 120 rows remain and
// the picture runs from 60 to 420. For 640 x 360 at 4:3 the width is 360 * 4 / 3 = 480, which
// leaves 80 on the left.
TEST(ScreenRoutines, LetterboxCoordinates) {
    // The size is rounded before the bar is halved. 100 x 100 at 3:2 gives a height of 66.67,
    // rounded to 67; the bar is (100 - 67) / 2 = 16.5, which goes to the even 16, and 16 + 67
    // gives the bottom 83. The row with height -481 follows the same rule for its centre: -240.5
    // becomes -240.
    const RectCase cases[] = {
        {640, 480, 16, 9, {0, 60, 640, 420}},
        {640, 360, 4, 3, {80, 0, 560, 360}},
        {640, 480, 4, 3, {0, 0, 640, 480}},
        // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2; 66.67 -> 67.
        {641, 480, 4, 3, {0, 0, 640, 480}},
        {643, 480, 4, 3, {2, 0, 642, 480}},
        {100, 100, 3, 2, {0, 16, 100, 83}},
        // Any argument 0: nothing.
        {0, 480, 4, 3, {0, 0, 0, 0}},
        {640, 0, 4, 3, {0, 0, 0, 0}},
        {640, 480, 0, 3, {0, 0, 0, 0}},
        {640, 480, 4, 0, {0, 0, 0, 0}},
        // A target that is not positive: size 0 at its centre point.
        {-640, 480, 4, 3, {-320, 240, -320, 240}},
        {640, -481, 4, 3, {320, -240, 320, -240}},
        // A picture beyond 32 bits is no rectangle.
        {640, 480, -2147483647, 1, {0, 0, 0, 0}},
    };
    // The inputs are streamed into the message because the rows have no names; without them a
    // failure would show two sets of corners and not which row produced them.
    for (const RectCase& c : cases)
        EXPECT_EQ(Corners(GetLetterboxCoordinates(c.W, c.H, c.AX, c.AY)), Corners(c.expected))
            << c.W << " x " << c.H << " at " << c.AX << ":" << c.AY;
}

// Zoom is the percentage cut away from the frame: the part left is W * (100 - Zoom) / 100 wide,
// centred, then moved by the shift. At 640 x 480 with zoom 50 and shift 10 the part is 320 x 240,
// its left edge is 160 + 10 = 170 and its right edge 170 + 320 = 490.
TEST(ScreenRoutines, ZoomPos) {
    struct ZoomCase {
        win::Integer W, H, ShiftX, ShiftY, Zoom;
        TRect expected;
    };
    // Position and size are truncated separately and then added. At zoom 33 the right edge is 105
    // + 428 = 533, while truncating the exact sum 105.6 + 428.8 = 534.4 would give 534. In the
    // wrapping row, -2^31 / 100 makes the width 65536 + 21474836.48, so the left edge is -10737418
    // and the right edge -10737418 + 21540372 = 10802954.
    const ZoomCase cases[] = {
        {640, 480, 0, 0, 0, {0, 0, 640, 480}},
        {640, 480, 0, 0, 50, {160, 120, 480, 360}},
        {640, 480, 10, 0, 50, {170, 120, 490, 360}},
        {640, 480, -5, 7, 50, {155, 127, 475, 367}},
        // Truncation toward zero: nw 428.8, nh 321.6, dx 105.6, dy 79.2.
        {640, 480, 0, 0, 33, {105, 79, 533, 400}},
        // Past 100 % the size is negative and still truncated toward zero:
        // nw -211.2, nh -158.4, dx 425.6, dy 319.2.
        {640, 480, 0, 0, 133, {425, 319, 214, 161}},
        {640, 480, 0, 0, 100, {320, 240, 320, 240}},
        // Zoom x W is a 32-bit product: 32768 x 65536 wraps to -2^31.
        {65536, 65536, 0, 0, 32768, {-10737418, -10737418, 10802954, 10802954}},
        // No width: the whole frame.
        {0, 480, 0, 0, 50, {0, 0, 0, 480}},
    };
    for (const ZoomCase& c : cases)
        EXPECT_EQ(Corners(GetZoomPos(c.W, c.H, c.ShiftX, c.ShiftY, c.Zoom)), Corners(c.expected))
            << c.W << " x " << c.H << " shift " << c.ShiftX << ", " << c.ShiftY << " zoom " << c.Zoom;
}

// Names are joined from the highest bit down, so 0x11 yields the name of 0x10 before that of 0x1.
// In the rows with bit 0x8 set (0x8, 0x9, 0xFF) the low four bits add no name, although 0xFF still
// lists the four upper ones. Zero has a text of its own, and the two values above 0xFF yield an
// empty string, even 0x180, which contains the known bit 0x80.
TEST(ScreenRoutines, DeinterlaceModeNames) {
    const std::pair<win::Cardinal, WideString> cases[] = {
        {0, u"Unknown/Proprietary"},
        {0x80, u"Motion Vector Steered"},
        {0x8, u""},
        {0x11, u"Edge Filtering, BOB Line Replicate"},
        {0xFF, u"Motion Vector Steered, Pixel Adaptive, Field Adaptive, Edge Filtering"},
        {0x1, u"BOB Line Replicate"},
        {0x2, u"BOB Vertical Stretch"},
        {0x3, u"BOB Vertical Stretch, BOB Line Replicate"},
        {0x6, u"Median Filtering, BOB Vertical Stretch"},
        {0x81, u"Motion Vector Steered, BOB Line Replicate"},
        {0x9, u""},
        {0x100, u""},
        {0x180, u""},
    };
    for (const auto& [technology, name] : cases)
        EXPECT_EQ(VMR9DeinterlaceModeToStr(technology), name) << "technology " << technology;
}

// Two substitutions are checked: a call with W = 0 uses the wrapper's Width and Height, and an
// aspect of 1:1 uses VideoWidth to VideoHeight. With a 640 x 360 window and a 320 x 240 video, the
// call 0, 0, 1, 1 becomes 4:3 in 640 x 360 and ends at 80 to 560.
TEST(ScreenRoutines, LetterboxRectUsesTheWrappersSizes) {
    struct WrapperCase {
        win::Integer width, height, videoW, videoH;  // the wrapper's fields
        RectCase call;
    };
    // The fallback is built from the call's own arguments and not from the substituted sizes. With
    // a video height of 0, the call 0, 0, 1, 1 answers 0, 0, 0, 0 although the window is 640 x
    // 480, and the call 800, 600, 1, 1 answers 800 x 600.
    const WrapperCase cases[] = {
        // W = 0 takes the window, 1:1 the native aspect.
        {640, 360, 320, 240, {0, 0, 1, 1, {80, 0, 560, 360}}},
        {640, 480, 320, 240, {0, 0, 16, 9, {0, 60, 640, 420}}},
        {0, 0, 320, 240, {640, 480, 16, 9, {0, 60, 640, 420}}},
        {0, 0, 320, 240, {640, 480, 1, 1, {0, 0, 640, 480}}},
        // No answer: the rectangle passed in.
        {640, 480, 320, 240, {640, 480, 16, 0, {0, 0, 640, 480}}},
        {640, 480, 320, 0, {0, 0, 1, 1, {0, 0, 0, 0}}},
        {640, 480, 320, 0, {800, 600, 1, 1, {0, 0, 800, 600}}},
        // An aspect 0 wide fits as a line at the centre.
        {640, 480, 320, 240, {640, 480, 0, 9, {320, 0, 320, 480}}},
    };
    for (const WrapperCase& c : cases) {
        // A new wrapper for each row keeps the four size fields of one case from leaking into the
        // next.
        TDSScreen screen;
        screen.Width = c.width;
        screen.Height = c.height;
        screen.VideoWidth = c.videoW;
        screen.VideoHeight = c.videoH;
        EXPECT_EQ(Corners(screen.GetLetterboxRect(c.call.W, c.call.H, c.call.AX, c.call.AY)),
                  Corners(c.call.expected))
            << "window " << c.width << " x " << c.height << ", video " << c.videoW << " x " << c.videoH
            << ", call " << c.call.W << " x " << c.call.H << " at " << c.call.AX << ":" << c.call.AY;
    }
}

// The published properties go through the text form and back: defaults, a load that changes six of
// them, a copy made from the saved text, and a reset. Whole texts are compared, so a published
// property that is lost or altered on the way shows up without being named here.
TEST(ScreenRoutines, PublishedDefaultsAndStreaming) {
    TDSScreen screen;
    const auto& table = TDSScreen::Properties();
    const TDSScreen fresh;
    EXPECT_EQ(table.SaveText(screen), table.SaveText(fresh));
    EXPECT_EQ(*table.GetPropertyText(screen, "Aspect_Ratio_X"), "16");
    EXPECT_EQ(*table.GetPropertyText(screen, "Aspect_Ratio_Y"), "9");
    EXPECT_EQ(*table.GetPropertyText(screen, "BorderColor"), "0");

    // An empty result from LoadText means that no line was rejected. The aspect and the colour are
    // given values other than the defaults 16, 9 and 0, so a line that was silently skipped would
    // fail the checks below.
    EXPECT_TRUE(table
                    .LoadText(screen,
                              "DebugMode = True\nForceRect = True\nAspect_Ratio_Override = True\n"
                              "Aspect_Ratio_X = 4\nAspect_Ratio_Y = 3\nBorderColor = 255\n")
                    .empty());
    EXPECT_TRUE(screen.DebugMode());
    EXPECT_TRUE(screen.ForceRect());
    EXPECT_TRUE(screen.Aspect_Ratio_Override());
    EXPECT_EQ(screen.Aspect_Ratio_X(), 4);
    EXPECT_EQ(screen.Aspect_Ratio_Y(), 3);
    EXPECT_EQ(screen.BorderColor(), 255);
    TDSScreen copy;
    EXPECT_TRUE(table.LoadText(copy, table.SaveText(screen)).empty());
    EXPECT_EQ(table.SaveText(copy), table.SaveText(screen));
    // The copy holds the loaded values at this point, so the comparison with an untouched wrapper
    // proves that ApplyDefaults really writes the defaults back.
    table.ApplyDefaults(copy);
    EXPECT_EQ(table.SaveText(copy), table.SaveText(fresh));
}

// ---- Recording renderers ---------------------------------------------------------

std::string Text(LONG v) {
    // These overloads are what Record uses to spell an argument. The expected strings in the tests
    // depend on their exact format, so a change here changes the log text of all three renderers.
    return std::to_string(v);
}
std::string Text(DWORD v) {
    return std::to_string(v);
}
std::string Text(LONG_PTR v) {
    return std::to_string(v);
}
// A window handle is written as a decimal number. That makes it match the handles that
// IVideoWindow passes as integers, so a test can build put_Owner(...) and
// SetVideoClippingWindow(...) from the same W().
std::string Text(HWND v) {
    return std::to_string(reinterpret_cast<intptr_t>(v));
}
// With %g a whole number prints as 1 and not as 1.000000, and six significant digits hide the
// noise of a float widened to double: 0.3F prints as 0.3.
std::string Text(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}
// A null rectangle is a legal argument and has its own spelling, nil. The test without a native
// size looks for exactly that word as the source of SetVideoPosition.
std::string Text(const RECT* r) {
    if (r == nullptr) return "nil";
    return Text(r->left) + " " + Text(r->top) + " " + Text(r->right) + " " + Text(r->bottom);
}
// The pointer must not be null here, unlike in the two neighbouring overloads. It is used to log
// SetOutputRect.
std::string Text(const win::VMR9NormalizedRect* r) {
    return Text(r->left) + " " + Text(r->top) + " " + Text(r->right) + " " + Text(r->bottom);
}
std::string Text(const win::MFVideoNormalizedRect* r) {
    if (r == nullptr) return "nil";
    return Text(r->left) + " " + Text(r->top) + " " + Text(r->right) + " " + Text(r->bottom);
}

// The calls the recording renderers received, in order.
class CallLog {
public:
    // The string is taken by value and moved in, so a caller that built a temporary does not pay
    // for a copy. Add and Take hold the same mutex, which keeps the list whole should a renderer
    // be called from another thread.
    void Add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // What was recorded since the last Take.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        // Swapping empties the log in the same step that reads it. Two assertions in a row
        // therefore see separate stretches of calls, and a test can drop uninteresting calls by
        // taking them and ignoring the result.
        taken.swap(calls_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// One log serves the renderers of all tests, so calls made through different interfaces of a
// renderer keep their real order. Because it outlives a test, the fixture empties it at the end of
// SetUp.
CallLog& Calls() {
    static CallLog log;
    return log;
}

// Builds name(arg, arg) and appends it to the log: Record("SetWindowPosition", 80, 0, 480, 360),
// with LONG values, becomes SetWindowPosition(80, 0, 480, 360). The fold runs over the comma
// operator, which guarantees left to right, so the arguments appear in their written order. A Text
// overload for a further built-in type must stand above this template, since such types are not
// found by argument-dependent lookup.
template <class... Args>
void Record(const char* name, const Args&... args) {
    std::string call = name;
    call += "(";
    bool first = true;
    ((call += (first ? "" : ", ") + Text(args), first = false), ...);
    call += ")";
    Calls().Add(std::move(call));
}

// The identifier of the recording VMR-9's deinterlace mode n.
GUID ModeId(DWORD n) {
    // The index is added to the first field of a fixed identifier, so it can be recovered by
    // subtracting ModeId(0).Data1. The deinterlace methods below do this to log a small number
    // instead of a GUID.
    GUID id = GUID::Parse("{5C5E0000-0D0E-4A1B-9C2D-3E4F50617283}");
    id.Data1 += n;
    return id;
}

// What the recording renderers offer and answer; the fixture resets it.
struct FakeSetup {
    // The size that all three recording renderers report. It is 4:3 like the 640 x 480 test
    // window, so the whole frame fills that window without bars; setting nativeW to 0 plays a
    // renderer that does not know its size yet.
    LONG nativeW = 320;
    LONG nativeH = 240;
    // The classic renderer.
    bool videoWindow = true;
    // Most of these switches are read when an interface is asked for, not when the renderer is
    // made. A test must therefore set them before the Init call that does the asking; switching
    // one off later does not take back a pointer the wrapper already holds.
    bool basicVideo = true;
    // The VMR-9.
    bool vmrConfig = true;
    bool vmrWindowless = true;
    bool vmrMixer = true;
    bool vmrBitmap = true;
    bool vmrDeinterlace = true;
    bool refuseZoom = false;  // SetVideoPosition fails for a part of the frame
    // A mode is known by its position in this list: ModeId(1) stands for 0x11. The order matters
    // to the tests, which expect the index of the matching mode in SetDeinterlaceMode.
    std::vector<DWORD> technologies{0x1, 0x11, 0x80};
    // The renderer still logs SetDeinterlaceMode and then answers E_FAIL, so a test sees both the
    // attempt and the wrapper's reaction.
    bool refuseDeinterlace = false;
    // The EVR.
    bool evrRenderer = true;
    bool evrConfig = true;
    bool evrGetService = true;
    // This switch and the two below it act in GetService, while the three above act in
    // FindInterface. With evrGetService off these three can no longer be reached, whatever their
    // values.
    bool evrDisplay = true;
    bool evrMixer = true;
    bool evrBitmap = true;
};

// The renderers are made by factories inside the filter table, so a test has no pointer through
// which to configure them. This shared instance is the way in, and a renderer reads it anew at
// each call.
FakeSetup& Fakes() {
    static FakeSetup setup;
    return setup;
}

// How many recording renderers of each kind were made.
std::atomic<int> g_madeVR{0};
// The factories raise these counters on every creation. They let a test tell "not created" from
// "created but not called", which the call log alone cannot show.
std::atomic<int> g_madeVMR9{0};
std::atomic<int> g_madeEVR{0};

// Thread contract (all three): called by the test thread only; the graph
// never streams into them.
class FakeVideoRenderer final : public win::RendererFilter,
                                public win::IVideoWindow,
                                public win::IBasicVideo {
public:
    FakeVideoRenderer() : RendererFilter(win::CLSID_VideoRenderer, false, u"In") {}
    WIN_FORWARD_IUNKNOWN(win::RendererFilter)

    HRESULT CheckMediaType(const win::AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT DoRenderSample(win::IMediaSample*) override { return S_OK; }

    // IVideoWindow: what the wrapper calls.
    HRESULT put_WindowStyle(LONG style) override { return Record("put_WindowStyle", style), S_OK; }
    // Record returns nothing, so the comma expression logs the call and then yields S_OK as the
    // method's result. The same form is used wherever a method has no output to fill.
    HRESULT put_Visible(LONG visible) override { return Record("put_Visible", visible), S_OK; }
    // The owner is remembered as well as logged, because the wrapper's update reads it back
    // through get_Owner. When the stored owner is the target window, the update leaves owner,
    // style and visibility alone; after put_Owner(0) it sets them again.
    HRESULT put_Owner(OAHWND owner) override {
        Record("put_Owner", owner);
        owner_ = owner;
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* owner) override {
        Record("get_Owner");
        *owner = owner_;
        return S_OK;
    }
    HRESULT put_MessageDrain(OAHWND drain) override { return Record("put_MessageDrain", drain), S_OK; }
    HRESULT put_BorderColor(LONG color) override { return Record("put_BorderColor", color), S_OK; }
    HRESULT put_FullScreenMode(LONG mode) override { return Record("put_FullScreenMode", mode), S_OK; }
    HRESULT SetWindowForeground(LONG focus) override { return Record("SetWindowForeground", focus), S_OK; }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        return Record("SetWindowPosition", left, top, width, height), S_OK;
    }
    HRESULT HideCursor(LONG hide) override { return Record("HideCursor", hide), S_OK; }
    // IVideoWindow: not used by the wrapper
    HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
    // These stubs fail without logging. If the wrapper starts to use one of them, give it a Record
    // call and a real answer and move it to the group above, otherwise the new call stays
    // invisible to the order checks.
    HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_WindowStyle(LONG*) override { return E_NOTIMPL; }
    HRESULT put_WindowStyleEx(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowStyleEx(LONG*) override { return E_NOTIMPL; }
    HRESULT put_AutoShow(LONG) override { return E_NOTIMPL; }
    HRESULT get_AutoShow(LONG*) override { return E_NOTIMPL; }
    HRESULT put_WindowState(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowState(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BackgroundPalette(LONG) override { return E_NOTIMPL; }
    HRESULT get_BackgroundPalette(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Visible(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
    HRESULT get_BorderColor(LONG*) override { return E_NOTIMPL; }
    HRESULT get_FullScreenMode(LONG*) override { return E_NOTIMPL; }
    HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMinIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetRestorePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT IsCursorHidden(LONG*) override { return E_NOTIMPL; }
    // IBasicVideo: what the wrapper calls.
    HRESULT get_VideoWidth(LONG* width) override {
        Record("get_VideoWidth");
        *width = Fakes().nativeW;
        return S_OK;
    }
    HRESULT get_VideoHeight(LONG* height) override {
        Record("get_VideoHeight");
        *height = Fakes().nativeH;
        return S_OK;
    }
    HRESULT put_SourceLeft(LONG v) override { return Record("put_SourceLeft", v), S_OK; }
    HRESULT put_SourceWidth(LONG v) override { return Record("put_SourceWidth", v), S_OK; }
    HRESULT put_SourceTop(LONG v) override { return Record("put_SourceTop", v), S_OK; }
    HRESULT put_SourceHeight(LONG v) override { return Record("put_SourceHeight", v), S_OK; }
    HRESULT SetDefaultSourcePosition() override { return Record("SetDefaultSourcePosition"), S_OK; }
    HRESULT SetDefaultDestinationPosition() override { return Record("SetDefaultDestinationPosition"), S_OK; }
    // IBasicVideo: not used by the wrapper
    HRESULT get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
    HRESULT get_BitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_BitErrorRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SourceLeft(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SourceWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SourceTop(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SourceHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationLeft(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationLeft(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationWidth(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationTop(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationTop(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationHeight(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetSourcePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT IsUsingDefaultSource() override { return E_NOTIMPL; }
    HRESULT IsUsingDefaultDestination() override { return E_NOTIMPL; }

protected:
    // The casts matter: the result is a void pointer, and each interface base sits at its own
    // offset in the object, so the address must be that of the right base before the type is lost.
    // A switched-off interface yields null, and identifiers not handled here go to the base
    // filter.
    void* FindInterface(REFIID riid) override {
        if (riid == win::IID_IVideoWindow)
            return Fakes().videoWindow ? static_cast<IVideoWindow*>(this) : nullptr;
        if (riid == win::IID_IBasicVideo)
            return Fakes().basicVideo ? static_cast<IBasicVideo*>(this) : nullptr;
        return RendererFilter::FindInterface(riid);
    }

private:
    // Zero means that no window owns the picture, which is the state of a new renderer and again
    // after put_Owner(0).
    OAHWND owner_ = 0;
};

// The recording VMR-9 offers five interfaces, each behind its own switch. It does not act on the
// settings it is given; it answers with the values in Fakes and leaves the judgement to the log.
class FakeVmr9 final : public win::RendererFilter,
                       public win::IVMRFilterConfig9,
                       public win::IVMRWindowlessControl9,
                       public win::IVMRMixerControl9,
                       public win::IVMRMixerBitmap9,
                       public win::IVMRDeinterlaceControl9 {
public:
    FakeVmr9() : RendererFilter(win::CLSID_VideoMixingRenderer9, false, u"VMR Input0") {}
    WIN_FORWARD_IUNKNOWN(win::RendererFilter)

    HRESULT CheckMediaType(const win::AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT DoRenderSample(win::IMediaSample*) override { return S_OK; }

    // IVMRFilterConfig9
    HRESULT SetNumberOfStreams(DWORD n) override { return Record("SetNumberOfStreams", n), S_OK; }
    HRESULT SetRenderingMode(DWORD mode) override { return Record("SetRenderingMode", mode), S_OK; }
    // IVMRFilterConfig9: not used by the wrapper
    HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
    HRESULT GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
    HRESULT GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetRenderingMode(DWORD*) override { return E_NOTIMPL; }
    // IVMRWindowlessControl9
    HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG* arW, LONG* arH) override {
        // Aspect and size are reported as the same pair, so the picture has square pixels and 320
        // x 240 counts as 4:3.
        Record("GetNativeVideoSize");
        *w = Fakes().nativeW;
        *h = Fakes().nativeH;
        *arW = Fakes().nativeW;
        *arH = Fakes().nativeH;
        return S_OK;
    }
    HRESULT SetVideoPosition(const RECT* source, const RECT* destination) override {
        Record("SetVideoPosition", source, destination);
        // A missing source rectangle and the exact native frame both count as whole. Zoom 50 on
        // 320 x 240 asks for 80, 60, 240, 180 and is therefore a part.
        const bool whole =
            source == nullptr || (source->left == 0 && source->top == 0 && source->right == Fakes().nativeW &&
                                  source->bottom == Fakes().nativeH);
        // With refuseZoom set a part of the frame fails while the whole frame still succeeds. This
        // lets a test return to zoom 0 without touching the switch.
        return Fakes().refuseZoom && !whole ? E_FAIL : S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override { return Record("SetAspectRatioMode", mode), S_OK; }
    HRESULT SetVideoClippingWindow(HWND window) override {
        return Record("SetVideoClippingWindow", window), S_OK;
    }
    // The device context has a different value from run to run, so the log keeps just whether
    // there was one.
    HRESULT RepaintVideo(HWND window, HDC dc) override {
        Calls().Add("RepaintVideo(" + Text(window) + (dc != nullptr ? ", dc)" : ", nil)"));
        return S_OK;
    }
    HRESULT SetBorderColor(COLORREF color) override { return Record("SetBorderColor", color), S_OK; }
    // IVMRWindowlessControl9: not used by the wrapper
    HRESULT GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoPosition(LPRECT, LPRECT) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT DisplayModeChanged() override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    // IVMRMixerControl9
    HRESULT SetOutputRect(DWORD stream, const win::VMR9NormalizedRect* rect) override {
        return Record("SetOutputRect", stream, rect), S_OK;
    }
    // The answer is deliberately not the full output: the wrapper reads this rectangle and then
    // writes its own. A logged SetOutputRect(0, 0 0 1 1) shows that the corners were replaced and
    // not passed through from 0.25 and 0.75.
    HRESULT GetOutputRect(DWORD stream, win::VMR9NormalizedRect* rect) override {
        Record("GetOutputRect", stream);
        *rect = {0.25F, 0.25F, 0.75F, 0.75F};
        return S_OK;
    }
    // IVMRMixerControl9: not used by the wrapper
    HRESULT SetAlpha(DWORD, FLOAT) override { return E_NOTIMPL; }
    HRESULT GetAlpha(DWORD, FLOAT*) override { return E_NOTIMPL; }
    HRESULT SetZOrder(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetZOrder(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetBackgroundClr(COLORREF) override { return E_NOTIMPL; }
    HRESULT GetBackgroundClr(COLORREF*) override { return E_NOTIMPL; }
    HRESULT SetMixingPrefs(DWORD) override { return E_NOTIMPL; }
    HRESULT GetMixingPrefs(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return E_NOTIMPL; }
    HRESULT GetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return E_NOTIMPL; }
    HRESULT GetProcAmpControlRange(DWORD, VMR9ProcAmpControlRange*) override { return E_NOTIMPL; }
    // IVMRMixerBitmap9: not used by the wrapper
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap*) override { return E_NOTIMPL; }
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap*) override { return E_NOTIMPL; }
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap*) override { return E_NOTIMPL; }
    // IVMRDeinterlaceControl9
    HRESULT GetNumberOfDeinterlaceModes(win::VMR9VideoDesc* desc, LPDWORD count, LPGUID modes) override {
        const FakeSetup& setup = Fakes();
        // The method is called twice by a client: first with no array to learn the count, then
        // with an array of that many entries. The log tells the two apart, nil for the first and
        // the room offered, such as room 3, for the second.
        Calls().Add("GetNumberOfDeinterlaceModes(" + Describe(*desc) + ", " +
                    (modes == nullptr ? std::string("nil") : "room " + Text(*count)) + ")");
        const auto n = static_cast<DWORD>(setup.technologies.size());
        // The loop is bounded by the caller's room as well as by the number of modes, so a short
        // array is not overrun. The count is overwritten after the loop because the loop still
        // needs the room it holds on entry.
        if (modes != nullptr)
            for (DWORD i = 0; i < n && i < *count; ++i)
                modes[i] = ModeId(i);
        *count = n;
        return S_OK;
    }
    HRESULT GetDeinterlaceModeCaps(LPGUID mode, win::VMR9VideoDesc*,
                                   win::VMR9DeinterlaceCaps* caps) override {
        // Turns the identifier back into its index. The subtraction is unsigned, so an identifier
        // below ModeId(0) wraps to a huge number and is caught by the range check along with one
        // past the end.
        const DWORD n = mode->Data1 - ModeId(0).Data1;
        // The size field is logged because the caller has to fill it in before the call. The
        // expected 20 is a structure of five 32-bit fields.
        Record("GetDeinterlaceModeCaps", n, caps->dwSize);
        if (n >= Fakes().technologies.size()) return E_FAIL;
        caps->DeinterlaceTechnology = Fakes().technologies[n];
        return S_OK;
    }
    HRESULT SetDeinterlaceMode(DWORD stream, LPGUID mode) override {
        // Logs the index of the mode and not its identifier: the second technology in the list
        // appears as 1.
        Record("SetDeinterlaceMode", stream, mode->Data1 - ModeId(0).Data1);
        return Fakes().refuseDeinterlace ? E_FAIL : S_OK;
    }
    // IVMRDeinterlaceControl9: not used by the wrapper
    HRESULT GetDeinterlaceMode(DWORD, LPGUID) override { return E_NOTIMPL; }
    HRESULT GetDeinterlacePrefs(LPDWORD) override { return E_NOTIMPL; }
    HRESULT SetDeinterlacePrefs(DWORD) override { return E_NOTIMPL; }
    HRESULT GetActualDeinterlaceMode(DWORD, LPGUID) override { return E_NOTIMPL; }

protected:
    // Each switch hides one interface, and the others stay available. That lets the tests show
    // which interfaces the wrapper can do without and which stop it.
    void* FindInterface(REFIID riid) override {
        const FakeSetup& setup = Fakes();
        if (riid == win::IID_IVMRFilterConfig9)
            return setup.vmrConfig ? static_cast<IVMRFilterConfig9*>(this) : nullptr;
        if (riid == win::IID_IVMRWindowlessControl9)
            return setup.vmrWindowless ? static_cast<IVMRWindowlessControl9*>(this) : nullptr;
        if (riid == win::IID_IVMRMixerControl9)
            return setup.vmrMixer ? static_cast<IVMRMixerControl9*>(this) : nullptr;
        if (riid == win::IID_IVMRMixerBitmap9)
            return setup.vmrBitmap ? static_cast<IVMRMixerBitmap9*>(this) : nullptr;
        if (riid == win::IID_IVMRDeinterlaceControl9)
            return setup.vmrDeinterlace ? static_cast<IVMRDeinterlaceControl9*>(this) : nullptr;
        return RendererFilter::FindInterface(riid);
    }

private:
    // Flattens the video description into one word group for the log, for example "36 320x240
    // format 3 YUY2 25000/1000 50000/1000": structure size, frame size, sample format, pixel code,
    // then input and output frequency. The output frequency there is twice the input one, as each
    // interlaced frame holds two fields.
    static std::string Describe(const win::VMR9VideoDesc& d) {
        return Text(d.dwSize) + " " + Text(d.dwSampleWidth) + "x" + Text(d.dwSampleHeight) + " format " +
               Text(d.SampleFormat) + " " +
               (d.dwFourCC == win::MAKEFOURCC('Y', 'U', 'Y', '2') ? "YUY2" : "?") + " " +
               Text(d.InputSampleFreq.dwNumerator) + "/" + Text(d.InputSampleFreq.dwDenominator) + " " +
               Text(d.OutputFrameFreq.dwNumerator) + "/" + Text(d.OutputFrameFreq.dwDenominator);
    }
};

// The recording EVR has two ways to its interfaces. The renderer, configuration and service
// interfaces are answered by FindInterface, while the display, mixer and bitmap controls are
// handed out by GetService alone; FindInterface passes a request for them on to the base class.
class FakeEvr final : public win::RendererFilter,
                      public win::IMFVideoRenderer,
                      public win::IEVRFilterConfig,
                      public win::IMFGetService,
                      public win::IMFVideoDisplayControl,
                      public win::IMFVideoMixerControl,
                      public win::IMFVideoMixerBitmap {
public:
    FakeEvr() : RendererFilter(win::CLSID_EnhancedVideoRenderer, false, u"EVR Input0") {}
    WIN_FORWARD_IUNKNOWN(win::RendererFilter)

    HRESULT CheckMediaType(const win::AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT DoRenderSample(win::IMediaSample*) override { return S_OK; }

    // IMFGetService: the services are this object's interfaces.
    HRESULT GetService(const GUID& service, REFIID riid, LPVOID* object) override {
        // Service and interface must fit together. The display control is given for the render
        // service and the two mixer interfaces for the mixer service; any other pair leaves the
        // pointer null and ends in MF_E_UNSUPPORTED_SERVICE.
        const FakeSetup& setup = Fakes();
        *object = nullptr;
        const bool render = service == win::MR_VIDEO_RENDER_SERVICE;
        const bool mixer = service == win::MR_VIDEO_MIXER_SERVICE;
        // Logged before the answer is decided, so a refused request appears too. The interface is
        // not part of the text, which is why asking for mixer control and mixer bitmap shows up as
        // two equal entries.
        Calls().Add(std::string("GetService(") + (render ? "render" : mixer ? "mixer" : "?") + ")");
        if (render && riid == win::IID_IMFVideoDisplayControl && setup.evrDisplay)
            *object = static_cast<IMFVideoDisplayControl*>(this);
        else if (mixer && riid == win::IID_IMFVideoMixerControl && setup.evrMixer)
            *object = static_cast<IMFVideoMixerControl*>(this);
        else if (mixer && riid == win::IID_IMFVideoMixerBitmap && setup.evrBitmap)
            *object = static_cast<IMFVideoMixerBitmap*>(this);
        if (*object == nullptr) return win::MF_E_UNSUPPORTED_SERVICE;
        // The pointer handed out must carry a reference that the caller will release. The cast
        // adds none, so without this call that release would drop a reference belonging to someone
        // else and the renderer could be destroyed while still in use.
        AddRef();
        return S_OK;
    }
    // IMFVideoRenderer: not used by the wrapper
    HRESULT InitializeRenderer(IMFTransform*, IMFVideoPresenter*) override { return E_NOTIMPL; }
    // IEVRFilterConfig: not used by the wrapper
    HRESULT SetNumberOfStreams(DWORD) override { return E_NOTIMPL; }
    HRESULT GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
    // IMFVideoDisplayControl
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspect) override {
        Record("GetNativeVideoSize");
        *video = SIZE{Fakes().nativeW, Fakes().nativeH};
        // The aspect pointer is optional and may be null; when present it receives the same pair
        // as the size.
        if (aspect != nullptr) *aspect = *video;
        return S_OK;
    }
    // Unlike the VMR-9, which takes source pixels, the EVR takes the source as fractions of the
    // frame from 0 to 1, so the whole frame is logged as 0 0 1 1.
    HRESULT SetVideoPosition(const win::MFVideoNormalizedRect* source, const RECT* destination) override {
        return Record("SetVideoPosition", source, destination), S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override { return Record("SetAspectRatioMode", mode), S_OK; }
    HRESULT SetVideoWindow(HWND window) override { return Record("SetVideoWindow", window), S_OK; }
    HRESULT RepaintVideo() override { return Record("RepaintVideo"), S_OK; }
    HRESULT SetBorderColor(COLORREF color) override { return Record("SetBorderColor", color), S_OK; }
    // IMFVideoDisplayControl: not used by the wrapper
    HRESULT GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    HRESULT GetVideoPosition(MFVideoNormalizedRect*, RECT*) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetVideoWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    HRESULT SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
    HRESULT GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetFullscreen(BOOL) override { return E_NOTIMPL; }
    HRESULT GetFullscreen(BOOL*) override { return E_NOTIMPL; }
    // IMFVideoMixerControl: not used by the wrapper
    HRESULT SetStreamZOrder(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetStreamZOrder(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetStreamOutputRect(DWORD, const MFVideoNormalizedRect*) override { return E_NOTIMPL; }
    HRESULT GetStreamOutputRect(DWORD, MFVideoNormalizedRect*) override { return E_NOTIMPL; }
    // IMFVideoMixerBitmap: not used by the wrapper
    HRESULT SetAlphaBitmap(const MFVideoAlphaBitmap*) override { return E_NOTIMPL; }
    HRESULT ClearAlphaBitmap() override { return E_NOTIMPL; }
    HRESULT UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams*) override { return E_NOTIMPL; }
    HRESULT GetAlphaBitmapParameters(MFVideoAlphaBitmapParams*) override { return E_NOTIMPL; }

protected:
    // The switches for display, mixer and bitmap are absent here on purpose: they take effect in
    // GetService.
    void* FindInterface(REFIID riid) override {
        const FakeSetup& setup = Fakes();
        if (riid == win::IID_IMFVideoRenderer)
            return setup.evrRenderer ? static_cast<IMFVideoRenderer*>(this) : nullptr;
        if (riid == win::IID_IEVRFilterConfig)
            return setup.evrConfig ? static_cast<IEVRFilterConfig*>(this) : nullptr;
        if (riid == win::IID_IMFGetService)
            return setup.evrGetService ? static_cast<IMFGetService*>(this) : nullptr;
        return RendererFilter::FindInterface(riid);
    }
};

// Makes the creation function for one kind of recording renderer. The counter is captured by
// reference and the filter table keeps the function, so the counter must outlive the table entry;
// the global counters do.
template <class Fake>
win::ClassFactory FactoryOf(std::atomic<int>& made) {
    return [&made](win::ComPtr<win::IUnknown>& object) -> HRESULT {
        ++made;
        object = win::MakeCom<Fake>()->GetUnknown();
        return S_OK;
    };
}

// A window for the picture, of a class of its own.
HWND NewTargetWindow(int width, int height) {
    // A window class can be registered once under a given name, and a second attempt would fail.
    // The static makes registration run on the first call, and later windows reuse its result.
    static const bool registered = [] {
        win::WNDCLASSEXW wc;
        wc.lpfnWndProc = win::DefWindowProcW;
        wc.lpszClassName = u"ScreenTestTarget";
        return win::RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return win::CreateWindowExW(0, u"ScreenTestTarget", u"", win::WS_VISIBLE, 0, 0, width, height, nullptr,
                                nullptr, nullptr, nullptr);
}

// The recording renderers stand in the filter table under the renderers'
// class identifiers (in the DirectShow filter category, under their friendly
// names); the real entries come back afterwards.
class ScreenUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and counters are global and survive from test to test, so they are put back
        // before anything can create a renderer.
        Fakes() = FakeSetup{};
        g_madeVR = 0;
        g_madeVMR9 = 0;
        g_madeEVR = 0;
        StandIn(win::CLSID_VideoRenderer, u"Video Renderer", FactoryOf<FakeVideoRenderer>(g_madeVR));
        StandIn(win::CLSID_VideoMixingRenderer9, u"Video Mixing Renderer 9", FactoryOf<FakeVmr9>(g_madeVMR9));
        StandIn(win::CLSID_EnhancedVideoRenderer, u"Enhanced Video Renderer", FactoryOf<FakeEvr>(g_madeEVR));
        window = NewTargetWindow(640, 480);
        ASSERT_NE(window, nullptr);
        graph = wrapper_test::NewGraph();
        ASSERT_TRUE(graph);
        screen.WindowHandle = window;
        screen.Width = 640;
        screen.Height = 480;
        // With the video size known in advance the classic renderer's update has no need to ask
        // for it. Tests that want to see the size queried set these fields to 0.
        screen.VideoWidth = 320;
        screen.VideoHeight = 240;
        // Appears in the logs as the decimal 1193046, which is 0x123456.
        screen.set_BorderColor(0x123456);
        screen.OnError = [this](WideString text) { errors.push_back(std::move(text)); };
        // Drops whatever the previous test's cleanup wrote, since Clear also makes calls on a
        // classic renderer. The test body starts with an empty log.
        Calls().Take();
    }

    // The wrapper lets go of its renderer while the graph and the target window still exist. Then
    // the table is restored and the window destroyed last, because the renderer may refer to it
    // until it is released.
    void TearDown() override {
        screen.Clear();
        graph.Reset();
        for (const win::CLSID& clsid : standIns_)
            win::FilterRegistry::Unregister(clsid);
        for (const win::RegisteredFilter& entry : saved_)
            win::FilterRegistry::Register(entry);
        win::DestroyWindow(window);
    }

    // The calls since the last look, and the window's number as the renderers saw it.
    static std::vector<std::string> Taken() { return Calls().Take(); }
    std::string W() const { return Text(window); }

    HWND window = nullptr;
    win::ComPtr<win::IFilterGraph2> graph;
    TDSScreen screen;
    std::vector<WideString> errors;

private:
    void StandIn(const win::CLSID& clsid, const WideString& name, win::ClassFactory factory) {
        if (std::optional<win::RegisteredFilter> real = win::FilterRegistry::Find(clsid)) {
            saved_.push_back(*real);
            win::FilterRegistry::Unregister(clsid);
        }
        win::RegisteredFilter entry;
        entry.clsid = clsid;
        entry.factory = std::move(factory);
        entry.friendlyName = name;
        entry.categories = {win::CLSID_LegacyAmFilterCategory};
        entry.merit = win::MERIT_DO_NOT_USE;
        entry.pins = {win::RegFilterPin{win::PINDIR_INPUT, {}, true, false, false}};
        ASSERT_TRUE(win::FilterRegistry::Register(std::move(entry)));
        // Noted after the registration has succeeded, because a failed ASSERT leaves the function.
        // TearDown thus removes only entries that were really made here.
        standIns_.push_back(clsid);
    }

    // Holds complete copies of the replaced entries, factory included; it stays empty where no
    // real renderer was registered.
    std::vector<win::RegisteredFilter> saved_;
    std::vector<win::CLSID> standIns_;
};

using Calls_ = std::vector<std::string>;

TEST_F(ScreenUpdates, InitRendererAddsTheChosenRendererUnderItsName) {
    const std::pair<TMWVideoRenderer, WideString> cases[] = {
        {TMWVideoRenderer::VR_VideoRenderer, u"Video Renderer"},
        {TMWVideoRenderer::VR_VMR9, u"VMR9"},
        {TMWVideoRenderer::VR_EVR, u"EVR"},
        {TMWVideoRenderer::VR_NONE, u"Screen NULL Renderer"},
    };
    for (const auto& [kind, name] : cases) {
        // A graph of its own for each kind makes the list of filter names exactly one entry long
        // and shows that nothing else was added.
        win::ComPtr<win::IFilterGraph2> own = wrapper_test::NewGraph();
        screen.VideoRenderer = kind;
        screen.Init_Renderer(own.get(), 0);
        EXPECT_EQ(wrapper_test::FilterNames(own.get()), std::vector<WideString>{name});
        win::ComPtr<win::IPin> pin;
        EXPECT_TRUE(screen.GetInPin(0, pin)) << win::WideToAnsi(name);
        win::ComPtr<win::IPin> second;
        // With 0 as the stream argument there is a single input pin, so index 1 must fail and must
        // leave the pointer empty.
        EXPECT_FALSE(screen.GetInPin(1, second));
        EXPECT_FALSE(second);
        screen.Clear();
    }
    EXPECT_TRUE(errors.empty());
}

// The null renderer has no picture to place. Update_Renderer therefore has to return without a
// call, and the three counters must add up to 0, which shows that no recording renderer was
// created on the side.
TEST_F(ScreenUpdates, NullRendererIsNeverUpdated) {
    screen.VideoRenderer = TMWVideoRenderer::VR_NONE;
    screen.Init_Renderer(graph.get(), 2);
    EXPECT_EQ(wrapper_test::FilterNames(graph.get()), std::vector<WideString>{u"Screen NULL Renderer"});
    win::CLSID clsid;
    ASSERT_EQ(screen.Filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, win::CLSID_NullRenderer);
    screen.Update_Renderer(graph.get());
    EXPECT_EQ(Taken(), Calls_{});
    EXPECT_EQ(g_madeVR + g_madeVMR9 + g_madeEVR, 0);
    EXPECT_EQ(screen.VideoWidth, 320);  // nothing asked the renderer
}

// The whole call sequence is compared, so reordering calls in the wrapper fails here.
// Initialisation sets the message drain and the owner; the update then goes through border colour,
// source, owner check, window position, destination, cursor, focus and full-screen mode.
TEST_F(ScreenUpdates, ClassicRendererCallsInOrder) {
    screen.Init_VR(graph.get());
    EXPECT_EQ(Taken(), (Calls_{"put_MessageDrain(" + W() + ")", "put_Owner(" + W() + ")"}));

    // 320 x 240 in 640 x 360: the window is letterboxed left and right.
    screen.Height = 360;
    screen.Update_VR(graph.get());
    EXPECT_EQ(Taken(),
              (Calls_{"put_BorderColor(1193046)", "SetDefaultSourcePosition()", "put_SourceWidth(320)",
                      "put_SourceHeight(240)", "put_SourceLeft(0)", "put_SourceTop(0)", "get_Owner()",
                      "SetWindowPosition(80, 0, 480, 360)", "SetDefaultDestinationPosition()",
                      "HideCursor(0)", "SetWindowForeground(-1)", "put_FullScreenMode(0)"}));
    // Again: the same rectangle, and the owner is not set again.
    screen.Update_Renderer(graph.get());
    // Entry 7 is the window position: the border colour, the reset of the source, four source
    // values and get_Owner come before it. The second update repeats the placement but finds the
    // owner already set.
    const Calls_ again = Taken();
    EXPECT_EQ(again.at(7), "SetWindowPosition(80, 0, 480, 360)");
    for (const std::string& call : again)
        EXPECT_EQ(call.find("put_Owner"), std::string::npos) << call;

    // Released by its owner, the window is owned, styled and shown again.
    screen.ClearVideoWindow();
    // Hidden first and disowned second: a window that lost its owner while visible would appear on
    // the desktop by itself.
    EXPECT_EQ(Taken(), (Calls_{"put_Visible(0)", "put_Owner(0)", "put_MessageDrain(0)"}));
    screen.Update_VR(graph.get());
    const Calls_ owned = Taken();
    const Calls_ expectedOwner{"get_Owner()", "put_MessageDrain(" + W() + ")", "put_Owner(" + W() + ")",
                               "put_WindowStyle(1140850688)", "put_Visible(-1)"};
    // Skips the six colour and source calls to reach the owner part. This time get_Owner returns
    // 0, so the four calls that set up the window follow it.
    EXPECT_EQ(Calls_(owned.begin() + 6, owned.begin() + 11), expectedOwner);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenUpdates, ClassicRendererPlacesWindowAndSource) {
    struct Case {
        const char* what;
        bool stretch;
        win::Integer zoom, shiftX, shiftY;
        win::Integer videoW, videoH;  // 0: asked from the renderer (320 x 240)
        win::Integer width, height;
        Calls_ source;  // the source calls, in order
        std::string window;
    };
    // The source comes from the zoom rules and the window from the letterbox rules. For zoom 50
    // with shift 10, -4 on 320 x 240 the part is 160 x 120 at 80 + 10 = 90 and 60 - 4 = 56, while
    // the 4:3 window still fills 640 x 480. A 320 x 180 video in the same target is 360 high,
    // which leaves 60 above. A negative zoom sends no source values, and a target without a width
    // is passed on as it is.
    const Case cases[] = {
        {"letterbox 4:3 in 16:9",
         false,
         0,
         0,
         0,
         320,
         240,
         640,
         360,
         {"put_SourceWidth(320)", "put_SourceHeight(240)", "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(80, 0, 480, 360)"},
        {"bars above and below",
         false,
         0,
         0,
         0,
         320,
         180,
         640,
         480,
         {"put_SourceWidth(320)", "put_SourceHeight(180)", "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(0, 60, 640, 360)"},
        {"stretch covers the target",
         true,
         0,
         0,
         0,
         320,
         180,
         640,
         480,
         {"put_SourceWidth(320)", "put_SourceHeight(180)", "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(0, 0, 640, 480)"},
        {"zoom 50 shifted",
         false,
         50,
         10,
         -4,
         320,
         240,
         640,
         480,
         {"put_SourceWidth(160)", "put_SourceHeight(120)", "put_SourceLeft(90)", "put_SourceTop(56)"},
         "SetWindowPosition(0, 0, 640, 480)"},
        {"negative zoom keeps the source",
         false,
         -1,
         0,
         0,
         320,
         240,
         640,
         480,
         {},
         "SetWindowPosition(0, 0, 640, 480)"},
        {"no target size",
         false,
         0,
         0,
         0,
         320,
         240,
         0,
         480,
         {"put_SourceWidth(320)", "put_SourceHeight(240)", "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(0, 0, 0, 480)"},
        {"size asked from the renderer",
         false,
         0,
         0,
         0,
         0,
         0,
         640,
         360,
         {"get_VideoWidth()", "get_VideoHeight()", "put_SourceWidth(320)", "put_SourceHeight(240)",
          "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(80, 0, 480, 360)"},
        // Halves to even: 4:3 in 643 x 480 is 640 wide at 1.5 -> 2.
        {"rounding",
         false,
         0,
         0,
         0,
         320,
         240,
         643,
         480,
         {"put_SourceWidth(320)", "put_SourceHeight(240)", "put_SourceLeft(0)", "put_SourceTop(0)"},
         "SetWindowPosition(2, 0, 640, 480)"},
    };
    screen.Init_VR(graph.get());
    for (const Case& c : cases) {
        screen.Stretch = c.stretch;
        screen.Zoom_Ratio = c.zoom;
        screen.Zoom_ShiftX = c.shiftX;
        screen.Zoom_ShiftY = c.shiftY;
        screen.VideoWidth = c.videoW;
        screen.VideoHeight = c.videoH;
        screen.Width = c.width;
        screen.Height = c.height;
        // Discards the calls of the initialisation before the first case, so the loop below sees
        // one update.
        Taken();
        screen.Update_VR(graph.get());
        Calls_ source;
        std::string placed;
        for (const std::string& call : Taken()) {
            // Keeps the calls that begin with put_Source or get_Video. SetDefaultSourcePosition
            // has a different beginning and is left out, and the rest of the order is covered by
            // the test above.
            if (call.rfind("put_Source", 0) == 0 || call.rfind("get_Video", 0) == 0) source.push_back(call);
            if (call.rfind("SetWindowPosition", 0) == 0) placed = call;
        }
        EXPECT_EQ(source, c.source) << c.what;
        EXPECT_EQ(placed, c.window) << c.what;
    }
    EXPECT_EQ(screen.VideoWidth, 320);
    EXPECT_EQ(screen.VideoHeight, 240);
}

// Failing to get IVideoWindow is reported once but does not undo the initialisation: the filter
// stays in place, and a later update finds no window interface and does nothing.
TEST_F(ScreenUpdates, ClassicRendererWithoutVideoWindow) {
    Fakes().videoWindow = false;
    screen.Init_VR(graph.get());
    EXPECT_EQ(errors, std::vector<WideString>{u"Unable to get IVideoWindow interface."});
    EXPECT_TRUE(screen.Filter);
    screen.Update_Renderer(graph.get());
    EXPECT_EQ(Taken(), Calls_{});

    // Without a graph nothing is asked of the renderer and nothing is reported.
    errors.clear();
    TDSScreen alone;
    // Both wrappers report into the same list, so the empty list below proves that the one without
    // a graph stayed silent.
    alone.OnError = screen.OnError;
    Fakes().videoWindow = true;
    alone.Init_VR(nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(alone.VideoWindow);
    EXPECT_EQ(Taken(), Calls_{});

    // Without a renderer there is no pin to find or to connect to.
    TDSScreen empty;
    win::ComPtr<win::IPin> pin;
    EXPECT_FALSE(empty.GetInPin(0, pin));
    // A wrapper without a filter must answer E_FAIL before it looks at the output pin, which is
    // null here.
    EXPECT_EQ(empty.ConnectIn(graph.get(), nullptr), E_FAIL);
    EXPECT_EQ(empty.ConnectDirectInX(graph.get(), 1, nullptr), E_FAIL);
}

TEST_F(ScreenUpdates, Vmr9InitAndUpdateInOrder) {
    // The argument 2 leads to three streams. The rendering mode is set first because a VMR-9 gives
    // access to its windowless control after it has been put into windowless mode, and the
    // clipping window is set through that control.
    screen.Init_VMR9(graph.get(), 2);
    EXPECT_EQ(Taken(), (Calls_{"SetRenderingMode(2)", "SetNumberOfStreams(3)",
                               "SetVideoClippingWindow(" + W() + ")"}));
    EXPECT_TRUE(screen.VMRMixerBitmap9 && screen.VMRMixerControl9 && screen.VMRDeinterlaceControl9);

    // The blanks around the name must be ignored. The text then equals the name of technology
    // 0x11, the second mode offered.
    screen.Deinterlace_Mode = u"  Edge Filtering, BOB Line Replicate ";
    screen.VideoWidth = 0;  // the renderer's native size counts
    screen.Update_VMR9(graph.get());
    const std::string desc = "36 320x240 format 3 YUY2 25000/1000 50000/1000";
    // The search stops at the first match: the capabilities of modes 0 and 1 are read, mode 2 is
    // not, and mode 1 is set. The repaint comes last so that it shows the result of all the
    // settings before it.
    EXPECT_EQ(Taken(), (Calls_{"GetNativeVideoSize()", "SetVideoClippingWindow(" + W() + ")",
                               "SetBorderColor(1193046)", "SetAspectRatioMode(1)", "GetOutputRect(0)",
                               "SetOutputRect(0, 0 0 1 1)", "SetVideoPosition(0 0 320 240, 0 0 640 480)",
                               "GetNumberOfDeinterlaceModes(" + desc + ", nil)",
                               "GetNumberOfDeinterlaceModes(" + desc + ", room 3)",
                               "GetDeinterlaceModeCaps(0, 20)", "GetDeinterlaceModeCaps(1, 20)",
                               "SetDeinterlaceMode(4294967295, 1)", "RepaintVideo(" + W() + ", dc)"}));
    EXPECT_EQ(screen.VideoWidth, 320);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenUpdates, Vmr9PlacesThePicture) {
    struct Case {
        const char* what;
        bool stretch, override_, flipH, flipV;
        win::Integer aspectX, aspectY, zoom, shiftX;
        win::Integer width, height;
        Calls_ expected;  // aspect mode, output rect, video position
    };
    // Without an override the renderer keeps the aspect itself (mode 1) and receives the whole
    // window. With an override the wrapper works out the rectangle, 0 60 640 420 for 16:9, and
    // turns the renderer's own correction off (mode 0). Stretch wins over the override. A flip
    // swaps two edges of the output rectangle, and zoom 50 with shift 8 starts at 80 + 8 = 88.
    const Case cases[] = {
        {"letterboxed by the renderer",
         false,
         false,
         false,
         false,
         16,
         9,
         0,
         0,
         640,
         480,
         {"SetAspectRatioMode(1)", "SetOutputRect(0, 0 0 1 1)",
          "SetVideoPosition(0 0 320 240, 0 0 640 480)"}},
        {"stretch: no aspect, the whole window",
         true,
         true,
         false,
         false,
         16,
         9,
         0,
         0,
         640,
         480,
         {"SetAspectRatioMode(0)", "SetOutputRect(0, 0 0 1 1)",
          "SetVideoPosition(0 0 320 240, 0 0 640 480)"}},
        {"16:9 override on 4:3: bars above and below",
         false,
         true,
         false,
         false,
         16,
         9,
         0,
         0,
         640,
         480,
         {"SetAspectRatioMode(0)", "SetOutputRect(0, 0 0 1 1)",
          "SetVideoPosition(0 0 320 240, 0 60 640 420)"}},
        {"1:1 override is the native aspect",
         false,
         true,
         false,
         false,
         1,
         1,
         0,
         0,
         640,
         360,
         {"SetAspectRatioMode(0)", "SetOutputRect(0, 0 0 1 1)",
          "SetVideoPosition(0 0 320 240, 80 0 560 360)"}},
        {"flips",
         false,
         false,
         true,
         true,
         16,
         9,
         0,
         0,
         640,
         480,
         {"SetAspectRatioMode(1)", "SetOutputRect(0, 1 1 0 0)",
          "SetVideoPosition(0 0 320 240, 0 0 640 480)"}},
        {"left-right flip",
         false,
         false,
         true,
         false,
         16,
         9,
         0,
         0,
         640,
         480,
         {"SetAspectRatioMode(1)", "SetOutputRect(0, 1 0 0 1)",
          "SetVideoPosition(0 0 320 240, 0 0 640 480)"}},
        {"zoom 50 shifted",
         false,
         false,
         false,
         false,
         16,
         9,
         50,
         8,
         640,
         480,
         {"SetAspectRatioMode(1)", "SetOutputRect(0, 0 0 1 1)",
          "SetVideoPosition(88 60 248 180, 0 0 640 480)"}},
    };
    screen.Init_VMR9(graph.get(), 0);
    // Update_Renderer picks its branch by this field; Init_VMR9 was called directly, so the field
    // is set here by hand.
    screen.VideoRenderer = TMWVideoRenderer::VR_VMR9;
    // Keeping the default mode makes the update skip the search for a deinterlace mode, which has
    // no bearing on the placement.
    screen.Deinterlace_UseDefault = true;
    for (const Case& c : cases) {
        screen.Stretch = c.stretch;
        screen.set_Aspect_Ratio_Override(c.override_);
        screen.Flip_Horizontal = c.flipH;
        screen.Flip_Vertical = c.flipV;
        screen.set_Aspect_Ratio_X(c.aspectX);
        screen.set_Aspect_Ratio_Y(c.aspectY);
        screen.Zoom_Ratio = c.zoom;
        screen.Zoom_ShiftX = c.shiftX;
        screen.Width = c.width;
        screen.Height = c.height;
        Taken();
        screen.Update_Renderer(graph.get());
        Calls_ placing;
        // Selects the three setters by their beginnings. GetOutputRect is not caught, because the
        // match is on SetOutput.
        for (const std::string& call : Taken())
            if (call.rfind("SetAspect", 0) == 0 || call.rfind("SetOutput", 0) == 0 ||
                call.rfind("SetVideoPos", 0) == 0)
                placing.push_back(call);
        EXPECT_EQ(placing, c.expected) << c.what;
    }
    EXPECT_TRUE(errors.empty());
}

// A refused zoom and a refused deinterlace mode are each reported, yet the update runs on to the
// repaint.
TEST_F(ScreenUpdates, Vmr9ZoomAndDeinterlaceFailures) {
    screen.Init_VMR9(graph.get(), 0);
    Fakes().refuseZoom = true;
    Fakes().refuseDeinterlace = true;
    screen.Zoom_Ratio = 50;
    screen.Deinterlace_Mode = u"Motion Vector Steered";
    screen.Update_VMR9(graph.get());
    EXPECT_EQ(errors, (std::vector<WideString>{u"Can't zoom", u"(Warning) Unable to set deinterlace mode."}));
    const Calls_ calls = Taken();
    // Technology 0x80 is the third mode offered, hence index 2. The failed call is the last but
    // one, directly followed by the repaint.
    EXPECT_EQ(calls.at(calls.size() - 2), "SetDeinterlaceMode(4294967295, 2)");
    EXPECT_EQ(calls.back(), "RepaintVideo(" + W() + ", dc)");

    // The whole frame is accepted; a name no mode has changes nothing.
    errors.clear();
    // refuseZoom is still on; zoom 0 asks for the whole frame, which the recording renderer
    // accepts. The lower-case name matches no mode because names are compared with their case.
    screen.Zoom_Ratio = 0;
    screen.Deinterlace_Mode = u"motion vector steered";
    screen.Update_VMR9(graph.get());
    EXPECT_TRUE(errors.empty());
    for (const std::string& call : Taken())
        EXPECT_EQ(call.find("SetDeinterlaceMode"), std::string::npos) << call;

    // No native size: the source is left to the renderer.
    Fakes().nativeW = 0;
    // With a native width of 0 no source rectangle can be worked out, so null is passed while the
    // destination stays the full window.
    screen.Update_VMR9(graph.get());
    bool placed = false;
    for (const std::string& call : Taken())
        if (call == "SetVideoPosition(nil, 0 0 640 480)") placed = true;
    EXPECT_TRUE(placed);
}

TEST_F(ScreenUpdates, Vmr9OptionalInterfaces) {
    // Without a deinterlace control the update ends before the repaint,
    // unless the default mode is kept.
    Fakes().vmrDeinterlace = false;
    screen.Init_VMR9(graph.get(), 0);
    screen.Update_VMR9(graph.get());
    Calls_ calls = Taken();
    // The sequence ends with the placement of the picture: no deinterlace call and no repaint
    // follow. The missing interface itself is not reported, as the empty error list further down
    // shows.
    EXPECT_EQ(calls.back(), "SetVideoPosition(0 0 320 240, 0 0 640 480)");
    screen.Deinterlace_UseDefault = true;
    screen.Update_VMR9(graph.get());
    calls = Taken();
    EXPECT_EQ(calls.back(), "RepaintVideo(" + W() + ", dc)");
    EXPECT_TRUE(errors.empty());
    screen.Clear();

    // Mixer control and bitmap are reported; without them the flips are skipped.
    Fakes() = FakeSetup{};
    Fakes().vmrMixer = false;
    Fakes().vmrBitmap = false;
    screen.Init_VMR9(graph.get(), 0);
    EXPECT_EQ(errors, (std::vector<WideString>{u"Unable to get IVMRMixerControl9 interface.",
                                               u"Unable to get IVMRMixerBitmap9 interface."}));
    Taken();
    screen.Update_VMR9(graph.get());
    // Searching for OutputRect covers both the reading and the writing call, neither of which is
    // possible without the mixer control.
    for (const std::string& call : Taken())
        EXPECT_EQ(call.find("OutputRect"), std::string::npos) << call;
    screen.Clear();

    // Without a filter configuration nothing more is asked and the update does nothing.
    errors.clear();
    Fakes() = FakeSetup{};
    Fakes().vmrConfig = false;
    win::ComPtr<win::IFilterGraph2> own = wrapper_test::NewGraph();
    // The filter configuration comes first in the initialisation. Without it the remaining
    // interfaces stay empty, even though the renderer would offer them, and the filter is still in
    // the graph under its name.
    screen.Init_VMR9(own.get(), 0);
    EXPECT_EQ(Taken(), Calls_{});
    EXPECT_FALSE(screen.VMRWindowlessControl9 || screen.VMRMixerControl9 || screen.VMRMixerBitmap9);
    // Updated once before and once after the VMR-9 is selected, so the silence does not depend on
    // which branch Update_Renderer takes.
    screen.Update_Renderer(own.get());
    screen.VideoRenderer = TMWVideoRenderer::VR_VMR9;
    screen.Update_Renderer(own.get());
    EXPECT_EQ(Taken(), Calls_{});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(wrapper_test::FilterNames(own.get()), std::vector<WideString>{u"VMR9"});
}

TEST_F(ScreenUpdates, EvrInitAndUpdate) {
    screen.Init_EVR(graph.get(), 5);
    // The display control is fetched and given its window before the mixer service is asked. The
    // two equal entries are the requests for the mixer control and for the mixer bitmap.
    EXPECT_EQ(Taken(), (Calls_{"GetService(render)", "SetVideoWindow(" + W() + ")", "GetService(mixer)",
                               "GetService(mixer)"}));
    EXPECT_TRUE(screen.MFVideoRenderer && screen.EVRFilterConfig && screen.MFGetService &&
                screen.MFVideoDisplayControl && screen.MFVideoMixerControl && screen.MFVideoMixerBitmap);

    struct Case {
        const char* what;
        bool stretch;
        win::Integer zoom, shiftX;
        Calls_ expected;
    };
    // The zoom rectangle is divided by the frame size: with zoom 50 and shift 16 the left edge is
    // (80 + 16) / 320 = 0.3 and the right edge 256 / 320 = 0.8, with 60 / 240 = 0.25 and 180 / 240
    // = 0.75 for the rows. The destination stays the whole window, and keeping the aspect is left
    // to the renderer through the mode.
    const Case cases[] = {
        {"whole frame, picture kept",
         false,
         0,
         0,
         {"GetNativeVideoSize()", "SetBorderColor(1193046)", "SetVideoPosition(0 0 1 1, 0 0 640 480)",
          "SetAspectRatioMode(1)", "RepaintVideo()"}},
        {"stretch",
         true,
         0,
         0,
         {"GetNativeVideoSize()", "SetBorderColor(1193046)", "SetVideoPosition(0 0 1 1, 0 0 640 480)",
          "SetAspectRatioMode(0)", "RepaintVideo()"}},
        {"zoom 50 shifted",
         false,
         50,
         16,
         {"GetNativeVideoSize()", "SetBorderColor(1193046)",
          "SetVideoPosition(0.3 0.25 0.8 0.75, 0 0 640 480)", "SetAspectRatioMode(1)", "RepaintVideo()"}},
    };
    // The flips, the aspect override and the deinterlace settings do not reach the EVR.
    screen.Flip_Horizontal = true;
    screen.set_Aspect_Ratio_Override(true);
    screen.Deinterlace_Mode = u"BOB Line Replicate";
    screen.VideoRenderer = TMWVideoRenderer::VR_EVR;
    for (const Case& c : cases) {
        screen.Stretch = c.stretch;
        screen.Zoom_Ratio = c.zoom;
        screen.Zoom_ShiftX = c.shiftX;
        screen.Update_Renderer(graph.get());
        EXPECT_EQ(Taken(), c.expected) << c.what;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenUpdates, EvrMissingInterfacesAreReported) {
    struct Case {
        // A pointer to a member names the switch to turn off, so one loop can serve six cases that
        // differ in a single field.
        bool FakeSetup::*missing;
        std::vector<WideString> texts;
    };
    const Case cases[] = {
        {&FakeSetup::evrRenderer, {u"Unable to query IMFVideoRenderer interface."}},
        {&FakeSetup::evrConfig, {u"Unable to get IEVRFilterConfig interface."}},
        {&FakeSetup::evrGetService, {u"Unable to get IMFGetService interface."}},
        {&FakeSetup::evrDisplay, {u"Unable to get IMFVideoDisplayControl interface."}},
        {&FakeSetup::evrMixer, {u"Unable to get IMFVideoMixerControl interface."}},
        {&FakeSetup::evrBitmap, {u"Unable to get IMFVideoMixerBitmap interface."}},
    };
    for (const Case& c : cases) {
        Fakes() = FakeSetup{};
        // One switch is off and the rest have their defaults. When the service interface is
        // missing there is one text and not four, so the interfaces that depend on it are not
        // reported as well.
        Fakes().*c.missing = false;
        errors.clear();
        screen.Init_EVR(graph.get(), 0);
        EXPECT_EQ(errors, c.texts);
        // Without the display or the mixer control the update does nothing.
        Taken();
        screen.Update_EVR(graph.get());
        // The renderer, configuration and bitmap interfaces are not needed for an update; the
        // service, display and mixer interfaces are. The log must be empty exactly when one of
        // those three is missing.
        const bool updates = Fakes().evrGetService && Fakes().evrDisplay && Fakes().evrMixer;
        EXPECT_EQ(Taken().empty(), !updates) << win::WideToAnsi(c.texts.front());
        // Releases the interfaces found in this round, so that the next one cannot pass on
        // pointers left over from it.
        screen.Clear();
    }
}

// Clearing must work for each kind of renderer in turn on the same wrapper. For the classic one it
// also has to hide and disown the video window before the interface is released, which the last
// three logged calls show.
TEST_F(ScreenUpdates, ClearReleasesEverything) {
    screen.Init_VR(graph.get());
    screen.Clear();
    EXPECT_EQ(Taken(), (Calls_{"put_MessageDrain(" + W() + ")", "put_Owner(" + W() + ")", "put_Visible(0)",
                               "put_Owner(0)", "put_MessageDrain(0)"}));
    EXPECT_FALSE(screen.Filter || screen.VideoWindow);
    screen.Init_VMR9(graph.get(), 0);
    screen.Clear();
    EXPECT_FALSE(screen.Filter || screen.VMRFilterConfig9 || screen.VMRWindowlessControl9 ||
                 screen.VMRMixerControl9 || screen.VMRMixerBitmap9 || screen.VMRDeinterlaceControl9);
    screen.Init_EVR(graph.get(), 0);
    screen.Clear();
    EXPECT_FALSE(screen.Filter || screen.MFVideoRenderer || screen.EVRFilterConfig || screen.MFGetService ||
                 screen.MFVideoDisplayControl || screen.MFVideoMixerControl || screen.MFVideoMixerBitmap);
    // The settings stay for the next run.
    EXPECT_EQ(screen.WindowHandle, window);
    EXPECT_EQ(screen.BorderColor(), 0x123456);
    Taken();
    // All three updates are called although no renderer is left: each must notice its missing
    // interfaces and return without a call.
    screen.Update_VR(graph.get());
    screen.Update_VMR9(graph.get());
    screen.Update_EVR(graph.get());
    EXPECT_EQ(Taken(), Calls_{});
}

// An exception from the error handler must not leave the initialisation. Two interfaces are
// missing, so a count of 2 shows that work went on after the first throw, and the deinterlace
// control shows that it went on after the second.
TEST_F(ScreenUpdates, ErrorHandlerThatRaisesIsIgnored) {
    Fakes().vmrMixer = false;
    Fakes().vmrBitmap = false;
    int calls = 0;
    screen.OnError = [&calls](WideString) {
        ++calls;
        throw std::runtime_error("handler");
    };
    EXPECT_NO_THROW(screen.Init_VMR9(graph.get(), 0));
    EXPECT_EQ(calls, 2);  // the second text still came
    EXPECT_TRUE(screen.VMRDeinterlaceControl9);
}

TEST_F(ScreenUpdates, RendererProbes) {
    TMWSysDevEnum filters(win::CLSID_LegacyAmFilterCategory);
    EXPECT_TRUE(FilterSupportedVMR9(&filters));
    EXPECT_TRUE(FilterSupportedEVR(&filters));
    // A probe does not rely on the listing alone: it creates the renderer once, and the counter
    // shows it.
    EXPECT_EQ(g_madeVMR9, 1);
    EXPECT_EQ(g_madeEVR, 1);

    // Another category lists neither: nothing is made.
    TMWSysDevEnum cameras(win::CLSID_VideoInputDeviceCategory);
    EXPECT_FALSE(FilterSupportedVMR9(&cameras));
    EXPECT_FALSE(FilterSupportedEVR(&cameras));
    EXPECT_FALSE(FilterSupportedVMR9(nullptr));
    EXPECT_EQ(g_madeVMR9, 1);
    EXPECT_EQ(g_madeEVR, 1);

    // Listed but not installed: False.
    win::FilterRegistry::Unregister(win::CLSID_VideoMixingRenderer9);
    // The enumeration was made before the entry was removed and still lists the VMR-9, so the
    // answer has to come from the failed creation.
    EXPECT_FALSE(FilterSupportedVMR9(&filters));
}

// ---- The real renderers, end to end ------------------------------------------------

// Surface values (0x00RRGGBB) of the test picture's quarters and of the border.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
// Shown in a surface as red 0x10, green 0x20, blue 0x40. A colour reference stores the same bytes
// in reverse, so the two constants must be changed together.
constexpr uint32_t kBorder = 0x102040;
constexpr win::TColor kBorderColor = 0x402010;  // the same as a colour reference (blue, green, red)

// Both sides are even, so the quarters are equal, and the 4:3 shape is what makes bars appear in
// the 640 x 360 window.
constexpr LONG kPictureW = 320;
constexpr LONG kPictureH = 240;

const win::CLSID CLSID_BlockSource = GUID::Parse("{5C5E0001-0D0E-4A1B-9C2D-3E4F50617283}");

// A live source of 320 x 240 RGB32 frames in four coloured quarters: red top
// left, green top right, blue bottom left, white bottom right.
// Thread contract: as SourceFilter; FillBuffer runs on the streaming thread.
class BlockSource final : public win::SourceFilter {
public:
    class Pin final : public win::SourcePin {
    public:
        explicit Pin(BlockSource& filter) : SourcePin(filter, u"Out") {}

        HRESULT CheckMediaType(const win::AM_MEDIA_TYPE& mt) override {
            // Only the one type from Type() is accepted; anything else is answered with S_FALSE,
            // the usual way for a pin to decline a type without reporting an error.
            return win::IsEqualMediaType(mt, Type()) ? S_OK : win::S_FALSE;
        }
        HRESULT GetMediaType(int position, win::AmMediaType& mt) override {
            // Positions are tried from 0 upward by the caller. One type is offered, so position 1
            // already ends the list, and a negative position is a bad argument and not the end.
            if (position < 0) return win::E_INVALIDARG;
            if (position > 0) return win::VFW_S_NO_MORE_ITEMS;
            mt = Type();
            return S_OK;
        }

    protected:
        HRESULT DecideBufferSize(win::IMemAllocator* alloc, win::ALLOCATOR_PROPERTIES* props) override {
            win::ALLOCATOR_PROPERTIES request = *props;
            // Raises the downstream wishes where they are too small and keeps them where they are
            // larger: at least two buffers of 320 * 240 * 4 = 307200 bytes.
            request.cBuffers = std::max<LONG>(request.cBuffers, 2);
            request.cbBuffer = std::max<LONG>(request.cbBuffer, kPictureW * kPictureH * 4);
            win::ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        HRESULT FillBuffer(win::IMediaSample* sample) override {
            BYTE* data = nullptr;
            // The allocator may settle on values other than those requested, so the real size is
            // checked before the loop writes a full frame.
            if (win::FAILED(sample->GetPointer(&data)) || sample->GetSize() < kPictureW * kPictureH * 4)
                return E_FAIL;
            auto* pixels = reinterpret_cast<uint32_t*>(data);
            // Bottom-up rows: memory row r is picture row H - 1 - r.
            for (LONG r = 0; r < kPictureH; ++r) {
                // Memory row 0 is the bottom picture row 239, so the blue and white quarters are
                // written first.
                const LONG y = kPictureH - 1 - r;
                for (LONG x = 0; x < kPictureW; ++x) {
                    const bool right = x >= kPictureW / 2;
                    const bool bottom = y >= kPictureH / 2;
                    const uint32_t colour = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
                    // The top byte is filled with 0xFF, which the check of the surface masks away
                    // again.
                    pixels[r * kPictureW + x] = 0xFF000000u | colour;
                }
            }
            sample->SetActualDataLength(kPictureW * kPictureH * 4);
            // Every frame is complete in itself, so each is marked as a point where decoding or
            // display can start.
            sample->SetSyncPoint(win::TRUE);
            return S_OK;
        }
        win::REFERENCE_TIME FrameInterval() override { return wrapper_test::kFrame; }

    private:
        static win::AmMediaType Type() {
            return win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB32, kPictureW, kPictureH, 32,
                                          wrapper_test::kFrame);
        }
    };

    BlockSource() : SourceFilter(CLSID_BlockSource) { AddPin<Pin>(*this); }

protected:
    bool IsLive() const override { return true; }
};

// A point of a window's surface and the colour it should show.
struct Probe {
    // Coordinates are those of the target window, also where the picture sits in a child window.
    LONG x, y;
    uint32_t colour;
};

// The block source into a real renderer made by the wrapper, shown in a window.
class EndToEnd : public ::testing::Test {
protected:
    // Sets up the chain in the order the wrapper needs: window and graph, then settings and
    // renderer, then the connection from the source, and an update at the end so that window and
    // settings are applied before the first frame. An ASSERT that fails here leaves the rest
    // undone, and TearDown has to cope with that.
    void Build(TMWVideoRenderer kind) {
        kind_ = kind;
        static const std::pair<TMWVideoRenderer, win::CLSID> classes[] = {
            {TMWVideoRenderer::VR_VideoRenderer, win::CLSID_VideoRenderer},
            {TMWVideoRenderer::VR_VMR9, win::CLSID_VideoMixingRenderer9},
            {TMWVideoRenderer::VR_EVR, win::CLSID_EnhancedVideoRenderer},
        };
        for (const auto& [listed, clsid] : classes) {
            if (listed == kind_) {
                // The real renderers are needed here. Checking the table first turns a missing
                // registration into a clear message instead of a failed connection later on.
                ASSERT_TRUE(win::FilterRegistry::Find(clsid)) << "the renderer is not registered";
            }
        }
        window = NewTargetWindow(640, 360);
        ASSERT_NE(window, nullptr);
        graph = wrapper_test::NewGraph();
        ASSERT_TRUE(graph);
        source = win::MakeCom<BlockSource>();
        ASSERT_EQ(graph->AddFilter(source.get(), u"Blocks"), S_OK);

        screen.OnError = [this](WideString text) { errors.push_back(std::move(text)); };
        screen.WindowHandle = window;
        screen.Width = 640;
        screen.Height = 360;
        screen.set_BorderColor(kBorderColor);
        screen.VideoRenderer = kind_;
        screen.Init_Renderer(graph.get(), 0);
        screen.VideoWidth = kPictureW;
        screen.VideoHeight = kPictureH;
        win::ComPtr<win::IPin> in;
        ASSERT_TRUE(screen.GetInPin(0, in));
        win::ComPtr<win::IPin> out;
        // The name must match the one given to the source's pin.
        ASSERT_EQ(source->FindPin(u"Out", out.put()), S_OK);
        ASSERT_EQ(screen.ConnectIn(graph.get(), out.get()), S_OK);
        screen.Update_Renderer(graph.get());
    }

    void TearDown() override {
        // The classic renderer's window is a child of the target, and destroying a window destroys
        // its children. It is therefore detached and released before the target goes.
        screen.ClearVideoWindow();
        screen.Clear();
        source.Reset();
        graph.Reset();
        // Build may have stopped before a window was made.
        if (window != nullptr) win::DestroyWindow(window);
        // The streamed text is evaluated when the check fails, that is when the list has at least
        // one entry, so front() is not reached on an empty list.
        EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());
    }

    // Applies the settings and shows a frame or two.
    void Show() {
        // Changes to the wrapper's fields take effect with an update, so a test sets its fields
        // first and then calls Show.
        screen.Update_Renderer(graph.get());
        wrapper_test::RunSteps(graph.get(), 1);
    }

    // The window that holds the picture: the classic renderer's own child
    // window, else the target; with its place in the target.
    HWND PictureWindow(RECT& place) const {
        // For the classic renderer null is returned if the target has no child, and the place is
        // then left unset; callers have to check the window before they use the rectangle.
        HWND found = window;
        if (kind_ == TMWVideoRenderer::VR_VideoRenderer) {
            found = nullptr;
            // The callback returns FALSE to stop at the first child. It has no captures, as a
            // plain function pointer requires, so the result travels through the parameter.
            win::EnumChildWindows(
                window,
                [](HWND child, win::LPARAM param) -> BOOL {
                    *reinterpret_cast<HWND*>(param) = child;
                    return win::FALSE;
                },
                reinterpret_cast<win::LPARAM>(&found));
        }
        if (found == window)
            win::GetClientRect(window, &place);
        else if (found != nullptr)
            win::GetWindowRect(found, &place);
        return found;
    }

    // Checks the colours at points of the target window, reading the
    // classic renderer's child window where it covers them.
    void ExpectColours(const std::vector<Probe>& probes, const char* what) const {
        RECT place;
        HWND picture = PictureWindow(place);
        ASSERT_NE(picture, nullptr) << what;
        win::SurfaceImage image;
        ASSERT_TRUE(win::ReadWindowSurface(picture, image)) << what;
        for (const Probe& p : probes) {
            // Half-open ranges: for a picture at 80 to 560, x = 80 is inside and x = 560 is not.
            const bool inside =
                p.x >= place.left && p.x < place.right && p.y >= place.top && p.y < place.bottom;
            // A point outside the picture window is not read from a surface. The check is that the
            // test expects the border there: 40, 180 lies left of a window that starts at 80, so
            // its expected colour must be kBorder. For the other renderers the target itself is
            // the picture window and the bars are read from its surface.
            if (!inside) {
                // Outside the classic renderer's window: the target shows its own background.
                EXPECT_EQ(p.colour, kBorder)
                    << what << " at " << p.x << ", " << p.y << " outside the video window";
                continue;
            }
            // The point is moved into the picture window's own coordinates: 200, 90 in the target
            // is 120, 90 in a child that starts at 80. The mask removes the top byte, which is not
            // part of the colour.
            const uint32_t seen = image.At(p.x - place.left, p.y - place.top) & 0xFFFFFF;
            EXPECT_EQ(seen, p.colour) << what << " at " << p.x << ", " << p.y << std::hex << ": 0x" << seen;
        }
    }

    HWND window = nullptr;
    win::ComPtr<win::IFilterGraph2> graph;
    win::ComPtr<BlockSource> source;
    TDSScreen screen;
    std::vector<WideString> errors;

private:
    TMWVideoRenderer kind_ = TMWVideoRenderer::VR_NONE;
};

// What every renderer does.
class ScreenEndToEnd : public EndToEnd, public ::testing::WithParamInterface<TMWVideoRenderer> {
protected:
    // A fatal failure inside Build also counts for SetUp, so the test body is skipped and does not
    // run on a half-built graph.
    void SetUp() override { Build(GetParam()); }
};

// What only the VMR-9 does.
class Vmr9EndToEnd : public EndToEnd {
protected:
    void SetUp() override { Build(TMWVideoRenderer::VR_VMR9); }
};

// The picture runs from x = 80 to 560, so its quarters meet at 320, 180. The points lie well
// inside the quarters, away from edges where scaling could blend colours.
TEST_P(ScreenEndToEnd, LetterboxBarsAroundThePicture) {
    Show();
    // 4:3 in 640 x 360: the picture is 480 wide at 80, bars left and right.
    ExpectColours({{40, 180, kBorder},
                   {600, 180, kBorder},
                   {200, 90, kRed},
                   {440, 90, kGreen},
                   {200, 270, kBlue},
                   {440, 270, kWhite}},
                  "letterbox");
    // Only the classic renderer has a window of its own to measure; for the other two the place
    // would be the whole target.
    if (GetParam() == TMWVideoRenderer::VR_VideoRenderer) {
        RECT place;
        PictureWindow(place);
        EXPECT_EQ(Corners(win::Rect(place.left, place.top, place.right, place.bottom)),
                  Corners(win::Rect(80, 0, 560, 360)));
    }
}

TEST_P(ScreenEndToEnd, StretchFillsTheWindow) {
    screen.Stretch = true;
    Show();
    // The points at x = 40 and x = 600 lie in the bars when the picture is letterboxed, so seeing
    // picture colours there proves the stretch.
    ExpectColours({{40, 90, kRed}, {600, 90, kGreen}, {40, 270, kBlue}, {600, 270, kWhite}}, "stretch");
}

TEST_P(ScreenEndToEnd, ZoomShowsThePartOfTheFrame) {
    // 50 % shifted right by a quarter: the right half of the frame, green over white.
    screen.Zoom_Ratio = 50;
    // The part is 160 x 120 and would start at x = 80; the shift moves it to 160, so it covers
    // columns 160 to 320 and rows 60 to 180. The split between green and white at row 120 stays at
    // the middle of the window.
    screen.Zoom_ShiftX = 80;
    Show();
    ExpectColours(
        {{40, 180, kBorder}, {200, 90, kGreen}, {440, 90, kGreen}, {200, 270, kWhite}, {440, 270, kWhite}},
        "zoom");
}

TEST_F(Vmr9EndToEnd, FlipsMirrorThePicture) {
    screen.Flip_Horizontal = true;
    Show();
    ExpectColours({{200, 90, kGreen}, {440, 90, kRed}, {200, 270, kWhite}, {440, 270, kBlue}}, "left-right");
    // Taken back before the second flip, so that the second picture shows the vertical flip alone
    // and not a half turn.
    screen.Flip_Horizontal = false;
    screen.Flip_Vertical = true;
    Show();
    ExpectColours({{200, 90, kBlue}, {440, 90, kWhite}, {200, 270, kRed}, {440, 270, kGreen}}, "top-bottom");
}

TEST_F(Vmr9EndToEnd, AspectOverrideBarsAboveAndBelow) {
    // A 4:3 window with a 16:9 override: the picture is 360 high at 60.
    win::MoveWindow(window, 0, 0, 640, 480, win::TRUE);
    // The wrapper works with its own Width and Height and not with the window's, so both must be
    // set after the window was resized.
    screen.Width = 640;
    screen.Height = 480;
    // The aspect needs no setting because 16:9 is the published default. The picture then covers
    // rows 60 to 420, so rows 30 and 450 are in the bars.
    screen.set_Aspect_Ratio_Override(true);
    Show();
    ExpectColours({{320, 30, kBorder}, {320, 450, kBorder}, {40, 90, kRed}, {600, 390, kWhite}}, "override");
}

TEST_F(Vmr9EndToEnd, DeinterlaceModeChosenByName) {
    const std::pair<WideString, win::DWORD> cases[] = {
        {u" Median Filtering ", win::DeinterlaceTech9_MedianFiltering},
        {u"Motion Vector Steered", win::DeinterlaceTech9_MotionVectorSteered},
        {u"BOB Line Replicate", win::DeinterlaceTech9_BOBLineReplicate},
    };
    GUID last;
    for (const auto& [name, technology] : cases) {
        screen.Deinterlace_Mode = name;
        screen.Update_Renderer(graph.get());
        GUID chosen;
        // Asks the real renderer which mode is in force, so the test covers the effect and not
        // just the wrapper's call.
        ASSERT_EQ(screen.VMRDeinterlaceControl9->GetDeinterlaceMode(0, &chosen), S_OK)
            << win::WideToAnsi(name);
        GUID expected;
        // The expected identifier is looked up in the renderer's own mode table by technology, so
        // the test does not repeat identifiers that could change there.
        for (const win::Vmr9DeinterlaceMode& mode : win::Vmr9DeinterlaceModes())
            if (mode.technology == technology) expected = mode.id;
        EXPECT_EQ(chosen, expected) << win::WideToAnsi(name);
        last = chosen;
    }
    // A name that differs in case chooses nothing: the last mode stays.
    screen.Deinterlace_Mode = u"median filtering";
    // Setting the unmatched name must neither fail nor fall back to a default: the renderer still
    // reports the mode chosen in the last round of the loop.
    screen.Update_Renderer(graph.get());
    GUID chosen;
    ASSERT_EQ(screen.VMRDeinterlaceControl9->GetDeinterlaceMode(0, &chosen), S_OK);
    EXPECT_EQ(chosen, last);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ScreenEndToEnd,
                         ::testing::Values(TMWVideoRenderer::VR_VideoRenderer, TMWVideoRenderer::VR_VMR9,
                                           TMWVideoRenderer::VR_EVR),
                         [](const ::testing::TestParamInfo<TMWVideoRenderer>& param) {
                             // The enumerator's name becomes the end of the test name. A test name
                             // may hold letters, digits and underscores, which the enumerator
                             // names satisfy.
                             return std::string(win::GetEnumName(param.param));
                         });

}  // namespace
}  // namespace pixhaul
