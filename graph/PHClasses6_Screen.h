// The video renderer wrapper TDSScreen and the routines that belong with the
// renderers: letterbox and zoom rectangles, the names of the VMR-9
// deinterlace technologies, and the probes that tell whether the Enhanced
// Video Renderer or the Video Mixing Renderer 9 can be used.
//
// TDSScreen makes the one video renderer at the end of a preview branch and
// places its picture in a window. It knows four renderers (TMWVideoRenderer):
// the classic Video Renderer, which shows the picture in a child window of
// its own inside the target window; the Video Mixing Renderer 9 in windowless
// mode and the Enhanced Video Renderer, which draw into the target window;
// and the Null Renderer when no picture is wanted.
//
// One run: the owner fills the window fields (WindowHandle, Width, Height,
// flips, Stretch, zoom, deinterlace settings), sets VideoRenderer, calls
// Init_Renderer, sets VideoWidth and VideoHeight from the capture size,
// connects the preview pin to GetInPin(0), calls Update_Renderer once the
// graph is connected (and again whenever the window or the display settings
// change), and at stop calls ClearVideoWindow and Clear. The settings
// survive Clear for the next run.
//
// Rectangles are left, top, right, bottom in pixels. Rounding to the nearest
// integer sends halves to the even neighbour; truncation drops the fraction
// toward zero.
#pragma once

#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/Interfaces_Vmr9.h"
#include "platform/evr/Interfaces_Evr.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/PropertyTable.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// ---- Routines -------------------------------------------------------------------
// They keep no state and run on the calling thread; none raises.

// The rectangle of aspect AX:AY as large as fits in W x H, centred. Any
// argument 0 gives (0, 0, 0, 0); a target that is not positive gives a
// rectangle of size 0 at its centre point. A rectangle whose coordinates
// would not fit in 32 bits gives (0, 0, 0, 0) as well.
win::TRect GetLetterboxCoordinates(win::Integer W, win::Integer H, win::Integer AX, win::Integer AY);

// The source rectangle of a zoom of Zoom percent inside a W x H frame,
// shifted by ShiftX, ShiftY video pixels (the shifts are not clamped: the
// caller keeps the rectangle inside the frame). Zoom 0 is the whole frame.
// The product Zoom x W is taken in 32 bits and wraps, as it always has, and
// every coordinate keeps the low 32 bits. W = 0 gives (0, 0, W, H).
win::TRect GetZoomPos(win::Integer W, win::Integer H, win::Integer ShiftX, win::Integer ShiftY,
                      win::Integer Zoom);

// The names of the deinterlace technology bits, highest first, joined by a
// comma and a blank: 0 is "Unknown/Proprietary". Each bit is named only while
// no higher bit is left (so bit 3 or any bit above 7 hides the lower ones).
win::WideString VMR9DeinterlaceModeToStr(win::Cardinal Technology);

// Whether the enumerator lists "Enhanced Video Renderer" / "Video Mixing
// Renderer 9" and a new renderer of that class joins a new filter graph.
// False for a nil enumerator, creating nothing.
win::Boolean FilterSupportedEVR(TMWSysDevEnum* Enum);
win::Boolean FilterSupportedVMR9(TMWSysDevEnum* Enum);

// ---- TDSScreen ------------------------------------------------------------------

// Thread contract: created, initialised, updated, cleared and destroyed on the
// thread that builds the graph and owns the window (the application's GUI
// thread); it holds no locks. OnError runs on that thread, inside the call
// that reports. The renderer's own streaming happens on the graph's threads
// and never calls back into the wrapper.
class TDSScreen : public win::TObject {
public:
    // Everything empty or False; Aspect_Ratio_X 16, Aspect_Ratio_Y 9,
    // BorderColor 0 (black).
    TDSScreen();
    // Clears.
    ~TDSScreen() override;

    win::AnsiString ClassName() const override { return "TDSScreen"; }

    // The published properties.
    static const win::PropertyTable<TDSScreen>& Properties();

    // Makes the renderer VideoRenderer names (any value but the classic
    // renderer, VMR-9 and EVR makes the Null Renderer). Streams is the number
    // of extra mixer inputs wanted.
    void Init_Renderer(win::IFilterGraph2* Graph, win::Integer Streams);
    // "Video Renderer": takes IVideoWindow and hands it the window as message
    // drain and owner. "Unable to get IVideoWindow interface." without it.
    void Init_VR(win::IFilterGraph2* Graph);
    // "VMR9" in windowless mode with Streams + 1 inputs, clipped to the
    // window; takes the mixer control, mixer bitmap and deinterlace control
    // ("Unable to get IVMRMixerControl9 interface.", "Unable to get
    // IVMRMixerBitmap9 interface." when missing; the filter configuration,
    // windowless control and deinterlace control are silently optional).
    void Init_VMR9(win::IFilterGraph2* Graph, win::Integer Streams);
    // "EVR" drawing into the window; Streams is not used. Each of its
    // interfaces and services has a text when missing; without IMFGetService
    // the services are not asked for.
    void Init_EVR(win::IFilterGraph2* Graph, win::Integer Streams);
    // "Screen NULL Renderer"; nothing else.
    void Init_None(win::IFilterGraph2* Graph);

    // Connects Pin to the renderer's input pin 1 by intelligent connect; the
    // graph's result, E_FAIL when there is no such pin.
    virtual win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The same to input pin N.
    win::HRESULT ConnectInX(win::IFilterGraph2* Graph, win::Integer N, win::IPin* Pin);
    // IFilterGraph::ConnectDirect with no media type, to input pin 1 / N.
    win::HRESULT ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::HRESULT ConnectDirectInX(win::IFilterGraph2* Graph, win::Integer N, win::IPin* Pin);
    // Input pin N + 1 (N counts from 0) into Pin; False, Pin left as it was,
    // when there is none.
    win::Boolean GetInPin(win::Integer N, win::ComPtr<win::IPin>& Pin);

    // The update of the renderer VideoRenderer names; nothing for VR_NONE.
    void Update_Renderer(win::IFilterGraph2* Graph);
    // The classic renderer: zoomed source, owner, window letterboxed (or
    // stretched) in the target. Needs IVideoWindow and a graph.
    void Update_VR(win::IFilterGraph2* Graph);
    // VMR-9: border, aspect mode, flips, destination (letterboxed to the
    // override aspect when asked), zoomed source, deinterlace mode by name,
    // repaint. Needs the windowless control, the filter configuration and a
    // graph.
    void Update_VMR9(win::IFilterGraph2* Graph);
    // EVR: border, destination, zoomed source, aspect mode, repaint. Needs
    // the display control, the mixer control and a graph.
    void Update_EVR(win::IFilterGraph2* Graph);

    // The picture rectangle of aspect AX:AY centred in W x H. W = 0 takes
    // the wrapper's Width x Height; AX = AY = 1 takes the native aspect
    // VideoWidth : VideoHeight. A zero aspect or a result that does not fit
    // in 32 bits gives (0, 0, W, H) with the W and H passed in.
    win::TRect GetLetterboxRect(win::Integer W, win::Integer H, win::Integer AX, win::Integer AY);

    // Releases every interface reference (the video window after
    // ClearVideoWindow), then the filter. Never raises.
    void Clear();
    // The classic renderer's window: hidden, without owner and message drain.
    void ClearVideoWindow();
    // Sends Text to OnError when it is assigned; never raises.
    void OnErrorS(const win::WideString& Text);

    // ---- Published ---------------------------------------------------------
    // Stored only.
    win::Boolean DebugMode() const { return FDebugMode; }
    void set_DebugMode(win::Boolean Value) { FDebugMode = Value; }
    // Stored only; the component clears it before each initialisation.
    win::Boolean ForceRect() const { return FForceRect; }
    void set_ForceRect(win::Boolean Value) { FForceRect = Value; }
    // VMR-9 only: letterbox the picture to Aspect_Ratio_X : Aspect_Ratio_Y
    // instead of the native aspect.
    win::Boolean Aspect_Ratio_Override() const { return FAspect_Ratio_Override; }
    void set_Aspect_Ratio_Override(win::Boolean Value) { FAspect_Ratio_Override = Value; }
    win::Integer Aspect_Ratio_X() const { return FAspect_Ratio_X; }
    void set_Aspect_Ratio_X(win::Integer Value) { FAspect_Ratio_X = Value; }
    win::Integer Aspect_Ratio_Y() const { return FAspect_Ratio_Y; }
    void set_Aspect_Ratio_Y(win::Integer Value) { FAspect_Ratio_Y = Value; }
    // The colour outside the picture.
    win::TColor BorderColor() const { return FBorderColor; }
    void set_BorderColor(win::TColor Value) { FBorderColor = Value; }

    // ---- Renderer references (owned; released by Clear) ------------------------
    win::ComPtr<win::IEVRFilterConfig> EVRFilterConfig;
    win::ComPtr<win::IMFGetService> MFGetService;
    win::ComPtr<win::IMFVideoMixerControl> MFVideoMixerControl;
    win::ComPtr<win::IMFVideoRenderer> MFVideoRenderer;
    win::ComPtr<win::IVMRDeinterlaceControl9> VMRDeinterlaceControl9;
    win::ComPtr<win::IVMRFilterConfig9> VMRFilterConfig9;

    // ---- Display settings ---------------------------------------------------
    // Mirror the picture left-right / top-bottom (VMR-9 only).
    win::Boolean Flip_Horizontal = false;
    win::Boolean Flip_Vertical = false;
    TMWErrorEvent OnError;
    // The target window's height in pixels.
    win::Integer Height = 0;

    // EVR: the mixer bitmap and the display control (the on-screen display
    // and the window procedure use them).
    win::ComPtr<win::IMFVideoMixerBitmap> MFVideoMixerBitmap;
    win::ComPtr<win::IMFVideoDisplayControl> MFVideoDisplayControl;
    // The renderer while one exists.
    win::ComPtr<win::IBaseFilter> Filter;
    // The classic renderer's window.
    win::ComPtr<win::IVideoWindow> VideoWindow;
    // VMR-9: the mixer bitmap, the mixer control and the windowless control.
    win::ComPtr<win::IVMRMixerBitmap9> VMRMixerBitmap9;
    win::ComPtr<win::IVMRMixerControl9> VMRMixerControl9;
    win::ComPtr<win::IVMRWindowlessControl9> VMRWindowlessControl9;

    // Which renderer Init_Renderer and Update_Renderer use.
    TMWVideoRenderer VideoRenderer = TMWVideoRenderer::VR_VideoRenderer;
    // The wanted VMR-9 deinterlace mode, by its VMR9DeinterlaceModeToStr name.
    win::WideString Deinterlace_Mode;
    // Leave the VMR-9 deinterlace mode alone.
    win::Boolean Deinterlace_UseDefault = false;
    // The window that shows the picture; not owned.
    win::HWND WindowHandle = nullptr;
    // Zoom in percent (0: none) and the shift of the zoomed source, in video
    // pixels.
    win::Integer Zoom_Ratio = 0;
    win::Integer Zoom_ShiftX = 0;
    win::Integer Zoom_ShiftY = 0;
    // Fill the window, ignoring the aspect ratio.
    win::Boolean Stretch = false;
    // The native video size: set by the owner from the capture format; the
    // VMR-9 and EVR updates overwrite it with the renderer's native size, the
    // classic update asks the renderer when either is 0.
    win::Integer VideoHeight = 0;
    win::Integer VideoWidth = 0;
    // The target window's width in pixels.
    win::Integer Width = 0;

private:
    // Creates the renderer class into Filter (releasing any earlier one) and
    // adds it to the graph under Name; True when both graph and filter exist.
    bool CreateRenderer(win::IFilterGraph2* Graph, const win::GUID& ClassId, const win::WideString& Name);

    win::Boolean FDebugMode = false;
    win::Boolean FForceRect = false;
    win::Boolean FAspect_Ratio_Override = false;
    win::Integer FAspect_Ratio_X = 16;
    win::Integer FAspect_Ratio_Y = 9;
    win::TColor FBorderColor = 0;
};

}  // namespace pixhaul
