#include "graph/PHClasses6_MakerWrappers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/Guard.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Monitor.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::Integer;

namespace {

win::BOOL AsBool(win::Boolean Value) {
    return Value ? -1 : 0;
}

// Takes the interface from the wrapper's filter into Intf; false (Intf
// empty) when the filter does not offer it.
template <class I>
bool Take(TDSBaseFilter& Wrapper, const win::IID& Iid, ComPtr<I>& Intf) {
    Intf.Reset();
    if (FAILED(Wrapper.QueryInterface(Iid, Intf.put_void())) || !Intf) {
        Intf.Reset();
        return false;
    }
    return true;
}

// ---- Monitors -------------------------------------------------------------------

// Whether the device name ends in exactly the decimal text of Index: the
// run of digits at its end is that text ("\\.\DISPLAY1" is 1, never 10).
bool NameEndsInNumber(const std::string& Name, Integer Index) {
    const std::string digits = std::to_string(Index);
    std::size_t start = Name.size();
    while (start > 0 && Name[start - 1] >= '0' && Name[start - 1] <= '9')
        --start;
    return Name.compare(start, std::string::npos, digits) == 0;
}

struct MonitorSearch {
    Integer index = 0;
    std::optional<win::RECT> bounds;  // of the first monitor that matches
};

win::BOOL MatchMonitor(win::HMONITOR Monitor, win::HDC, win::RECT*, win::LPARAM Data) {
    auto* search = reinterpret_cast<MonitorSearch*>(Data);
    win::MONITORINFOEXW info;
    if (!win::GetMonitorInfoW(Monitor, &info)) return win::TRUE;
    // The device name as the ANSI code page gives it.
    const std::string name = win::WideToAnsi(win::WideString(info.szDevice));
    if (!NameEndsInNumber(name, search->index)) return win::TRUE;
    search->bounds = info.rcMonitor;
    return win::FALSE;
}

// The bounds of the first monitor whose device name ends in Index.
std::optional<win::RECT> MonitorOfIndex(Integer Index) {
    MonitorSearch search;
    search.index = Index;
    win::EnumDisplayMonitors(nullptr, nullptr, &MatchMonitor, reinterpret_cast<win::LPARAM>(&search));
    return search.bounds;
}

// The primary display's resolution, from a device context made for it.
win::SIZE PrimaryResolution() {
    win::SIZE size{0, 0};
    win::HDC dc = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    if (dc == nullptr) return size;
    size.cx = win::GetDeviceCaps(dc, win::HORZRES);
    size.cy = win::GetDeviceCaps(dc, win::VERTRES);
    win::DeleteDC(dc);
    return size;
}

}  // namespace

// ---- TDSVideoEffects ----------------------------------------------------------------

TDSVideoEffects::TDSVideoEffects() {
    Name = u"MW Video Effects Pro";
}

TDSVideoEffects::~TDSVideoEffects() {
    TDSVideoEffects::Clear();
}

void TDSVideoEffects::Clear() {
    // The filter may outlive the wrapper in its graph: it must never call
    // back into a host that is going away.
    win::SwallowingExceptions([&] {
        if (MotDetConfig) MotDetConfig->SetMotionCallback(nullptr);
    });
    MotDetConfig.Reset();
    win::SwallowingExceptions([&] {
        if (EffectsPro) {
            EffectsPro->SetFrameCallback(nullptr);
            EffectsPro->SetCallbackOption(0);
        }
    });
    EffectsPro.Reset();
    Effects45.Reset();
    ChromaKey.Reset();
    IntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSVideoEffects::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_MWVideoEffectsPro);
}

win::Boolean TDSVideoEffects::InitIntf() {
    IntfAvailable = false;
    if (!Filter) return false;
    try {
        const bool pro = Take(*this, IID_IMWEffectsPro, EffectsPro);
        const bool list = Take(*this, IID_IMWEffects45, Effects45);
        const bool motion = Take(*this, IID_IMWMotDetConfig, MotDetConfig);
        const bool chroma = Take(*this, IID_IMWChromaKey, ChromaKey);
        IntfAvailable = pro && list && motion && chroma;
    } catch (...) {
        IntfAvailable = false;
    }
    return IntfAvailable;
}

void TDSVideoEffects::SetEnabled(win::Boolean Effects, win::Boolean Motion, win::Boolean Chroma,
                                 win::Boolean Register, win::Boolean Other) {
    if (!EffectsPro) return;
    win::SwallowingExceptions([&] {
        EffectsPro->SetEnabled(AsBool(Effects), AsBool(Motion), AsBool(Chroma), AsBool(Register || Other));
        if (Register) {
            EffectsPro->SetOwner(Owner);
            EffectsPro->SetWindow(WindowHandle);
            EffectsPro->SetFrameCallback(FrameCallback);
        }
    });
}

void TDSVideoEffects::MotionUpdate() {
    if (!MotDetConfig) return;
    win::SwallowingExceptions([&] {
        MotDetConfig->SetMotionCallback(MotionCallback);
        MotDetConfig->SetOwner(Owner);
        MotDetConfig->SetCompareChannels(MotionDetection_Compare_Red, MotionDetection_Compare_Green,
                                         MotionDetection_Compare_Blue, MotionDetection_Compare_Greyscale);
        MotDetConfig->SetHighlightEnabled(MotionDetection_Highlight_Enabled);
        MotDetConfig->SetHighlightColor(MotionDetection_Highlight_Color);
        MotDetConfig->SetHighlightThreshold(MotionDetection_Highlight_Threshold);
        MotDetConfig->SetMatrixWidth(MotionDetection_Matrix_Width);
        MotDetConfig->SetMatrixHeight(MotionDetection_Matrix_Height);
        MotDetConfig->SetFrameInterval(MotionDetection_FrameInterval);
        MotDetConfig->SetDropFramesEnabled(MotionDetection_DropFrames_Enabled);
        MotDetConfig->SetDropFramesThreshold(MotionDetection_DropFrames_Threshold);
    });
}

void TDSVideoEffects::Chroma_Update() {
    if (!ChromaKey) return;
    win::SwallowingExceptions([&] {
        ChromaKey->SetContrast(ChromaKey_ContrastLow, ChromaKey_ContrastHigh);
        ChromaKey->SetColor(static_cast<int32_t>(ChromaKey_Color));
        ChromaKey->SetImage(ChromaKey_ImageFilename.c_str());
    });
}

// ---- TDSResize --------------------------------------------------------------------

TDSResize::TDSResize() {
    Name = u"Resize";
    FFilterMode = TMWResizeFilterMode::fm_Resize;
}

TDSResize::~TDSResize() {
    TDSResize::Clear();
}

const win::PropertyTable<TDSResize>& TDSResize::Properties() {
    using win::Published;
    static const win::PropertyTable<TDSResize> table{
        Published("CropBottom", &TDSResize::CropBottom, &TDSResize::set_CropBottom, 0),
        Published("CropLeft", &TDSResize::CropLeft, &TDSResize::set_CropLeft, 0),
        Published("CropRight", &TDSResize::CropRight, &TDSResize::set_CropRight, 0),
        Published("CropTop", &TDSResize::CropTop, &TDSResize::set_CropTop, 0),
        Published("height", &TDSResize::height, &TDSResize::set_height, 0),
        Published("width", &TDSResize::width, &TDSResize::set_width, 0),
        Published("SrcHeight", &TDSResize::SrcHeight, &TDSResize::set_SrcHeight, 0),
        Published("SrcWidth", &TDSResize::SrcWidth, &TDSResize::set_SrcWidth, 0),
        Published("IntfAvailable", &TDSResize::IntfAvailable),
        Published("Letterbox", &TDSResize::Letterbox, &TDSResize::set_Letterbox, false),
        Published("Mode", &TDSResize::Mode, &TDSResize::set_Mode, TMWResizeMode::rm_CropOnly),
        Published("FilterMode", &TDSResize::FilterMode, &TDSResize::set_FilterMode,
                  TMWResizeFilterMode::fm_Resize),
        Published("RotateMode", &TDSResize::RotateMode, &TDSResize::set_RotateMode, TMWRotateMode::rt_None),
    };
    return table;
}

void TDSResize::Clear() {
    ResizeIntf.Reset();
    FIntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSResize::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_MWResize);
}

win::Boolean TDSResize::InitIntf() {
    FIntfAvailable = false;
    try {
        FIntfAvailable = Take(*this, IID_IMWResize, ResizeIntf);
    } catch (...) {
        FIntfAvailable = false;
    }
    return FIntfAvailable;
}

namespace {

// The crop margins of one direction as they are sent: never negative, and,
// for a known source length, leaving at least one pixel of it.
void ClampMargins(Integer Source, Integer& First, Integer& Second) {
    First = std::max(First, 0);
    Second = std::max(Second, 0);
    if (Source <= 0) return;
    First = std::min(First, Source - 1);
    Second = std::min(Second, Source - 1 - First);
}

Integer AtLeastOne(int64_t Value) {
    return static_cast<Integer>(std::clamp<int64_t>(Value, 1, INT32_MAX));
}

}  // namespace

void TDSResize::Update() {
    if (!ResizeIntf) return;
    try {
        if (FFilterMode == TMWResizeFilterMode::fm_Rotate) {
            ResizeIntf->SetRotateEnabled(1);
            ResizeIntf->SetRotateMode(static_cast<int32_t>(FRotateMode));
            return;
        }
        Integer left = FCropLeft;
        Integer right = FCropRight;
        Integer top = FCropTop;
        Integer bottom = FCropBottom;
        ClampMargins(FSrcWidth, left, right);
        ClampMargins(FSrcHeight, top, bottom);
        if (Fwidth != 0 && Fheight != 0) {
            ResizeIntf->SetMode(static_cast<int32_t>(FMode), FLetterbox);
            ResizeIntf->SetSize(AtLeastOne(Fwidth), AtLeastOne(Fheight));
        } else {
            ResizeIntf->SetMode(0, false);
            ResizeIntf->SetSize(AtLeastOne(int64_t{FSrcWidth} - left - right),
                                AtLeastOne(int64_t{FSrcHeight} - top - bottom));
        }
        ResizeIntf->SetCrop(left, top, right, bottom);
    } catch (...) {
    }
}

// ---- TDSSrcScreen -----------------------------------------------------------------

TDSSrcScreen::TDSSrcScreen() {
    Name = u"Morwick Screen Capture 4";
    FPictureMode = false;
}

TDSSrcScreen::~TDSSrcScreen() {
    TDSSrcScreen::Clear();
}

const win::PropertyTable<TDSSrcScreen>& TDSSrcScreen::Properties() {
    using win::Published;
    // An Extended travels as a Double: the form text of a Double reads back
    // to the same value, and every frame rate is one.
    auto getRate = [](const TDSSrcScreen& Screen) { return static_cast<double>(Screen.FrameRate()); };
    auto setRate = [](TDSSrcScreen& Screen, double Value) { Screen.set_FrameRate(Value); };
    using RateAccess =
        win::property_detail::TypedAccess<TDSSrcScreen, double, decltype(getRate), decltype(setRate)>;
    static const win::PropertyTable<TDSSrcScreen> table{
        Published("Left", &TDSSrcScreen::Left, &TDSSrcScreen::set_Left, 0),
        Published("Top", &TDSSrcScreen::Top, &TDSSrcScreen::set_Top, 0),
        Published("Right", &TDSSrcScreen::Right, &TDSSrcScreen::set_Right, 0),
        Published("Bottom", &TDSSrcScreen::Bottom, &TDSSrcScreen::set_Bottom, 0),
        Published("DisplayIndex", &TDSSrcScreen::DisplayIndex, &TDSSrcScreen::set_DisplayIndex, 0),
        win::PublishedProperty<TDSSrcScreen>(
            "FrameRate", std::make_shared<RateAccess>(getRate, setRate, 0.0, std::nullopt)),
        Published("FullScreen", &TDSSrcScreen::FullScreen, &TDSSrcScreen::set_FullScreen, false),
        Published("GrabMouseCursor", &TDSSrcScreen::GrabMouseCursor, &TDSSrcScreen::set_GrabMouseCursor,
                  false),
        Published("PictureMode", &TDSSrcScreen::PictureMode, &TDSSrcScreen::set_PictureMode, false),
        Published("IntfAvailable", &TDSSrcScreen::IntfAvailable),
    };
    return table;
}

void TDSSrcScreen::Clear() {
    ScreenCapture.Reset();
    ScreenCapture2.Reset();
    FIntfAvailable = false;
    TDSBaseFilter::Clear();
}

win::Boolean TDSSrcScreen::Init(win::IFilterGraph2* Graph) {
    return InitCLSID(Graph, CLSID_MWScreenCapture);
}

win::Boolean TDSSrcScreen::InitIntf() {
    FIntfAvailable = false;
    win::SwallowingExceptions([&] {
        FIntfAvailable = Take(*this, IID_IMWScreenCapture, ScreenCapture);
        Take(*this, IID_IMWScreenCapture2, ScreenCapture2);
    });
    return FIntfAvailable;
}

void TDSSrcScreen::Update(Integer& Width, Integer& Height) {
    Width = 0;
    Height = 0;
    if (!ScreenCapture) return;
    win::SwallowingExceptions([&] {
        win::RECT rect{0, 0, 0, 0};
        const win::RECT own{FLeft, FTop, FRight, FBottom};
        if (FDisplayIndex < 1) {
            if (FFullScreen) {
                const win::SIZE size = PrimaryResolution();
                rect = win::RECT{0, 0, size.cx, size.cy};
            } else {
                rect = own;
            }
        } else if (const std::optional<win::RECT> monitor = MonitorOfIndex(FDisplayIndex)) {
            rect = FFullScreen
                       ? win::RECT{0, 0, monitor->right - monitor->left, monitor->bottom - monitor->top}
                       : own;
        }
        // The sizes wrap as the 32-bit subtraction does, without overflowing.
        Width = static_cast<Integer>(static_cast<uint32_t>(rect.right) - static_cast<uint32_t>(rect.left));
        Height = static_cast<Integer>(static_cast<uint32_t>(rect.bottom) - static_cast<uint32_t>(rect.top));
        ScreenCapture->SetRect(rect.left, rect.top, rect.right, rect.bottom);
        ScreenCapture->SetFrameRate(static_cast<double>(FFrameRate));
        ScreenCapture->SetCaptureCursor(FGrabMouseCursor);
        ScreenCapture->SetDisplayIndex(FDisplayIndex);
        if (ScreenCapture2) ScreenCapture2->SetPictureMode(FPictureMode ? 1 : 0);
    });
}

}  // namespace pixhaul
