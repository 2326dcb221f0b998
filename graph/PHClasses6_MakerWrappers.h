// Wrappers of the maker's own video filters: TDSVideoEffects around the
// video-effects filter (effects, motion detection, chroma key and the frame
// callback), TDSResize around the resizer (resize, crop, letterbox or
// rotate) and TDSSrcScreen around the screen-capture source.
//
// Each follows the wrapper protocol (PHClasses6_Wrappers.h): Init creates
// its filter by class identifier (InitCLSID: no filter-added notice),
// InitIntf takes its control interfaces, the host writes the settings into
// the fields and calls the send operation, which does nothing while the
// interface it needs is missing. Nothing here raises or reports beyond what
// InitCLSID reports.
//
// Thread contract: every class here is created, used, cleared and destroyed
// on the thread that builds the graph (the application's GUI thread) and
// holds no locks. The callbacks TDSVideoEffects registers run on the
// filter's streaming thread.
#pragma once

#include "graph/PHClasses6_Wrappers.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/vcl/PropertyTable.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// "MW Video Effects Pro": the video-effects filter. No published properties.
// Thread contract: as TDSBaseFilter; the callbacks run on the filter's
// streaming thread.
class TDSVideoEffects : public TDSBaseFilter {
public:
    TDSVideoEffects();
    // Clears (detaching the callbacks first).
    ~TDSVideoEffects() override;

    win::AnsiString ClassName() const override { return "TDSVideoEffects"; }

    // With IMWMotDetConfig: SetMotionCallback(nil), released; with
    // IMWEffectsPro: SetFrameCallback(nil), SetCallbackOption(0), released;
    // IMWEffects45 and IMWChromaKey released; IntfAvailable False; then the
    // base Clear (the filter).
    void Clear() override;
    // Creates the filter by CLSID_MWVideoEffectsPro and adds it.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes the four interfaces the filter offers; True, and IntfAvailable,
    // only when it offers all four. False without a filter.
    win::Boolean InitIntf();
    // With IMWEffectsPro: SetEnabled(Effects, Motion, Chroma, Register or
    // Other) as BOOLs; when Register, SetOwner(Owner), SetWindow(WindowHandle)
    // and SetFrameCallback(FrameCallback), in that order.
    void SetEnabled(win::Boolean Effects, win::Boolean Motion, win::Boolean Chroma, win::Boolean Register,
                    win::Boolean Other);
    // With IMWMotDetConfig: the motion callback, the owner, the compared
    // channels, the highlight, the matrix, the frame interval and the frame
    // dropping, in that order.
    void MotionUpdate();
    // With IMWChromaKey: SetContrast(low, high), SetColor, SetImage.
    void Chroma_Update();

    // ---- Chroma key
    TMWChromaColor ChromaKey_Color = TMWChromaColor::Chroma_Red;
    win::Integer ChromaKey_ContrastHigh = 0;
    win::Integer ChromaKey_ContrastLow = 0;
    win::WideString ChromaKey_ImageFilename;

    win::Boolean IntfAvailable = false;
    win::ComPtr<IMWChromaKey> ChromaKey;
    win::ComPtr<IMWMotDetConfig> MotDetConfig;

    // ---- Motion detection
    win::Boolean MotionDetection_Compare_Blue = false;
    win::Integer MotionDetection_Highlight_Color = 0;
    win::Boolean MotionDetection_Highlight_Enabled = false;
    win::Integer MotionDetection_Highlight_Threshold = 0;
    win::Boolean MotionDetection_DropFrames_Enabled = false;
    win::Integer MotionDetection_DropFrames_Threshold = 0;
    win::Boolean MotionDetection_Enabled = false;  // stored only
    win::Integer MotionDetection_FrameInterval = 0;
    win::Boolean MotionDetection_Compare_Greyscale = false;
    win::Boolean MotionDetection_Compare_Green = false;
    win::Integer MotionDetection_Matrix_Height = 0;
    win::Integer MotionDetection_Matrix_Width = 0;
    win::Boolean MotionDetection_Compare_Red = false;

    // Handed back in the callbacks; not owned.
    void* Owner = nullptr;
    win::HWND WindowHandle = nullptr;
    win::ComPtr<IMWEffectsPro> EffectsPro;
    win::ComPtr<IMWEffects45> Effects45;
    TMWMotionDetCallback MotionCallback = nullptr;
    TMWEffectsFrameCallback FrameCallback = nullptr;
};

// "Resize": the resizer, resizing (FilterMode fm_Resize) or rotating
// (fm_Rotate).
// Thread contract: as TDSBaseFilter.
class TDSResize : public TDSBaseFilter {
public:
    TDSResize();
    ~TDSResize() override;

    win::AnsiString ClassName() const override { return "TDSResize"; }

    // The published properties.
    static const win::PropertyTable<TDSResize>& Properties();

    // Releases ResizeIntf, IntfAvailable False, then the base Clear.
    void Clear() override;
    // Creates the filter by CLSID_MWResize and adds it.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes IMWResize; True, and IntfAvailable, when the filter offers it.
    win::Boolean InitIntf();
    // With IMWResize. Rotating: SetRotateEnabled(1), SetRotateMode. Resizing:
    // with width and height both non-zero SetMode(Mode, Letterbox) and
    // SetSize(width, height); otherwise SetMode(0, False) and SetSize of the
    // source less the crop margins; then SetCrop(left, top, right, bottom).
    // Every size sent is at least 1: a crop that leaves nothing of the source
    // (or a negative one) and an inverted size are sent as 1.
    void Update();

    // ---- Published
    win::Integer CropBottom() const { return FCropBottom; }
    void set_CropBottom(win::Integer Value) { FCropBottom = Value; }
    win::Integer CropLeft() const { return FCropLeft; }
    void set_CropLeft(win::Integer Value) { FCropLeft = Value; }
    win::Integer CropRight() const { return FCropRight; }
    void set_CropRight(win::Integer Value) { FCropRight = Value; }
    win::Integer CropTop() const { return FCropTop; }
    void set_CropTop(win::Integer Value) { FCropTop = Value; }
    win::Integer height() const { return Fheight; }
    void set_height(win::Integer Value) { Fheight = Value; }
    win::Integer width() const { return Fwidth; }
    void set_width(win::Integer Value) { Fwidth = Value; }
    win::Integer SrcHeight() const { return FSrcHeight; }
    void set_SrcHeight(win::Integer Value) { FSrcHeight = Value; }
    win::Integer SrcWidth() const { return FSrcWidth; }
    void set_SrcWidth(win::Integer Value) { FSrcWidth = Value; }
    win::Boolean IntfAvailable() const { return FIntfAvailable; }
    win::Boolean Letterbox() const { return FLetterbox; }
    void set_Letterbox(win::Boolean Value) { FLetterbox = Value; }
    TMWResizeMode Mode() const { return FMode; }
    void set_Mode(TMWResizeMode Value) { FMode = Value; }
    TMWResizeFilterMode FilterMode() const { return FFilterMode; }
    void set_FilterMode(TMWResizeFilterMode Value) { FFilterMode = Value; }
    TMWRotateMode RotateMode() const { return FRotateMode; }
    void set_RotateMode(TMWRotateMode Value) { FRotateMode = Value; }

    win::ComPtr<IMWResize> ResizeIntf;

private:
    win::Integer FCropBottom = 0;
    win::Integer FCropLeft = 0;
    win::Integer FCropRight = 0;
    win::Integer FCropTop = 0;
    win::Integer Fheight = 0;
    win::Integer Fwidth = 0;
    win::Integer FSrcHeight = 0;
    win::Integer FSrcWidth = 0;
    win::Boolean FIntfAvailable = false;
    win::Boolean FLetterbox = false;
    TMWResizeMode FMode = TMWResizeMode::rm_CropOnly;
    TMWResizeFilterMode FFilterMode = TMWResizeFilterMode::fm_Resize;
    TMWRotateMode FRotateMode = TMWRotateMode::rt_None;
};

// "Morwick Screen Capture 4": the screen-capture source.
// Thread contract: as TDSBaseFilter.
class TDSSrcScreen : public TDSBaseFilter {
public:
    TDSSrcScreen();
    ~TDSSrcScreen() override;

    win::AnsiString ClassName() const override { return "TDSSrcScreen"; }

    // The published properties. FrameRate is an Extended; its table entry
    // reads and writes it as a Double (the text form streaming knows).
    static const win::PropertyTable<TDSSrcScreen>& Properties();

    // Releases both interfaces, IntfAvailable False, then the base Clear.
    void Clear() override;
    // Creates the filter by CLSID_MWScreenCapture and adds it.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes IMWScreenCapture (the result, and IntfAvailable), then
    // IMWScreenCapture2 when the filter offers it.
    win::Boolean InitIntf();
    // Width and Height := 0; with IMWScreenCapture the rectangle is worked
    // out, Width and Height become its size, and SetRect, SetFrameRate,
    // SetCaptureCursor, SetDisplayIndex and (with IMWScreenCapture2)
    // SetPictureMode are sent. DisplayIndex below 1 is the primary display
    // (FullScreen: its HORZRES x VERTRES); n >= 1 the first monitor whose
    // device name ends in exactly the number n ("\\.\DISPLAY1" for 1, never
    // "\\.\DISPLAY10"); no such monitor: the rectangle (0, 0, 0, 0), 0 x 0.
    // Without FullScreen the rectangle is (Left, Top, Right, Bottom).
    void Update(win::Integer& Width, win::Integer& Height);

    // ---- Published
    win::Integer Left() const { return FLeft; }
    void set_Left(win::Integer Value) { FLeft = Value; }
    win::Integer Top() const { return FTop; }
    void set_Top(win::Integer Value) { FTop = Value; }
    win::Integer Right() const { return FRight; }
    void set_Right(win::Integer Value) { FRight = Value; }
    win::Integer Bottom() const { return FBottom; }
    void set_Bottom(win::Integer Value) { FBottom = Value; }
    win::Integer DisplayIndex() const { return FDisplayIndex; }
    void set_DisplayIndex(win::Integer Value) { FDisplayIndex = Value; }
    win::Extended FrameRate() const { return FFrameRate; }
    void set_FrameRate(win::Extended Value) { FFrameRate = Value; }
    win::Boolean FullScreen() const { return FFullScreen; }
    void set_FullScreen(win::Boolean Value) { FFullScreen = Value; }
    win::Boolean GrabMouseCursor() const { return FGrabMouseCursor; }
    void set_GrabMouseCursor(win::Boolean Value) { FGrabMouseCursor = Value; }
    win::Boolean PictureMode() const { return FPictureMode; }
    void set_PictureMode(win::Boolean Value) { FPictureMode = Value; }
    win::Boolean IntfAvailable() const { return FIntfAvailable; }

    win::ComPtr<IMWScreenCapture> ScreenCapture;
    win::ComPtr<IMWScreenCapture2> ScreenCapture2;

private:
    win::Integer FLeft = 0;
    win::Integer FTop = 0;
    win::Integer FRight = 0;
    win::Integer FBottom = 0;
    win::Integer FDisplayIndex = 0;
    win::Extended FFrameRate = 0;
    win::Boolean FFullScreen = false;
    win::Boolean FGrabMouseCursor = false;
    win::Boolean FPictureMode = false;
    win::Boolean FIntfAvailable = false;
};

}  // namespace pixhaul
