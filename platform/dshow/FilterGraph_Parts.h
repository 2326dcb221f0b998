// The renderer controls of the graph manager: IBasicAudio, IBasicVideo and
// IVideoWindow, each call handed to the first filter of the graph (in
// EnumFilters order) that offers the interface, E_NOINTERFACE when none does.
// For the graph manager's own files only; include after FilterGraph.h.
//
// Thread contract: as the graph; a call runs on the caller's thread without
// the graph lock, so the filter may call the graph back.
#pragma once

#include "platform/dshow/FilterGraph.h"

namespace win::graph_detail {

// Params and Args are parenthesised lists, so their inner commas stay within one macro argument
// and Args, set right after the method name, forms the call. For put_Volume with (LONG lVolume)
// and (lVolume) the body becomes return target->put_Volume (lVolume), and the HRESULT comes back
// as the filter gave it. The override keyword makes the build fail when a name or parameter type
// strays from the interface. The lambda captures the parameters by reference, so it must not be
// kept beyond the call. A line comment inside the macro would swallow the lines joined after it.
#define WIN_GRAPH_FORWARD(I, Method, Params, Args)                         \
    HRESULT Method Params override {                                       \
        return Forward<I>([&](I* target) { return target->Method Args; }); \
    }

// Thread contract: as the graph.
class BasicAudioPart final : public GraphPart<IBasicAudio> {
public:
    using GraphPart::GraphPart;
    // Needs a virtual destructor in GraphPart, or override would not compile; a part can therefore
    // be deleted through its base. The class adds no fields to the inherited constructors' work,
    // so it has nothing of its own to release.
    ~BasicAudioPart() override = default;

    // No volume or balance is remembered here: a getter reports what the filter says, and a value
    // set while no filter offers the interface is not applied later. With two audio renderers in
    // the graph, put_Volume changes just the first one. Only the methods IBasicAudio itself
    // declares are listed; those of IUnknown and IDispatch have to come from GraphPart, or this
    // final class would stay abstract.
    WIN_GRAPH_FORWARD(IBasicAudio, put_Volume, (LONG lVolume), (lVolume))
    WIN_GRAPH_FORWARD(IBasicAudio, get_Volume, (LONG * plVolume), (plVolume))
    WIN_GRAPH_FORWARD(IBasicAudio, put_Balance, (LONG lBalance), (lBalance))
    WIN_GRAPH_FORWARD(IBasicAudio, get_Balance, (LONG * plBalance), (plBalance))
};

// Thread contract: as the graph.
class BasicVideoPart final : public GraphPart<IBasicVideo> {
public:
    using GraphPart::GraphPart;
    // The source and destination rectangles live in the video filter, so this class holds nothing
    // to free and nothing to reapply to a renderer that is added later.
    ~BasicVideoPart() override = default;

    // In the calls with several LONG values the order in Args must repeat the order in Params: the
    // compiler would accept Top and Left swapped. Methods without parameters still pass () twice,
    // since the second pair is what turns the method name into a call. IsUsingDefaultSource and
    // IsUsingDefaultDestination answer through the HRESULT itself, S_OK for yes and S_FALSE for
    // no, so a result must not be reduced to success or failure on its way back.
    WIN_GRAPH_FORWARD(IBasicVideo, get_AvgTimePerFrame, (REFTIME * pAvgTimePerFrame), (pAvgTimePerFrame))
    WIN_GRAPH_FORWARD(IBasicVideo, get_BitRate, (LONG * pBitRate), (pBitRate))
    WIN_GRAPH_FORWARD(IBasicVideo, get_BitErrorRate, (LONG * pBitErrorRate), (pBitErrorRate))
    WIN_GRAPH_FORWARD(IBasicVideo, get_VideoWidth, (LONG * pVideoWidth), (pVideoWidth))
    WIN_GRAPH_FORWARD(IBasicVideo, get_VideoHeight, (LONG * pVideoHeight), (pVideoHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, put_SourceLeft, (LONG SourceLeft), (SourceLeft))
    WIN_GRAPH_FORWARD(IBasicVideo, get_SourceLeft, (LONG * pSourceLeft), (pSourceLeft))
    WIN_GRAPH_FORWARD(IBasicVideo, put_SourceWidth, (LONG SourceWidth), (SourceWidth))
    WIN_GRAPH_FORWARD(IBasicVideo, get_SourceWidth, (LONG * pSourceWidth), (pSourceWidth))
    WIN_GRAPH_FORWARD(IBasicVideo, put_SourceTop, (LONG SourceTop), (SourceTop))
    WIN_GRAPH_FORWARD(IBasicVideo, get_SourceTop, (LONG * pSourceTop), (pSourceTop))
    WIN_GRAPH_FORWARD(IBasicVideo, put_SourceHeight, (LONG SourceHeight), (SourceHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, get_SourceHeight, (LONG * pSourceHeight), (pSourceHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, put_DestinationLeft, (LONG DestinationLeft), (DestinationLeft))
    WIN_GRAPH_FORWARD(IBasicVideo, get_DestinationLeft, (LONG * pDestinationLeft), (pDestinationLeft))
    WIN_GRAPH_FORWARD(IBasicVideo, put_DestinationWidth, (LONG DestinationWidth), (DestinationWidth))
    WIN_GRAPH_FORWARD(IBasicVideo, get_DestinationWidth, (LONG * pDestinationWidth), (pDestinationWidth))
    WIN_GRAPH_FORWARD(IBasicVideo, put_DestinationTop, (LONG DestinationTop), (DestinationTop))
    WIN_GRAPH_FORWARD(IBasicVideo, get_DestinationTop, (LONG * pDestinationTop), (pDestinationTop))
    WIN_GRAPH_FORWARD(IBasicVideo, put_DestinationHeight, (LONG DestinationHeight), (DestinationHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, get_DestinationHeight, (LONG * pDestinationHeight), (pDestinationHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, SetSourcePosition, (LONG Left, LONG Top, LONG Width, LONG Height),
                      (Left, Top, Width, Height))
    WIN_GRAPH_FORWARD(IBasicVideo, GetSourcePosition, (LONG * pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight),
                      (pLeft, pTop, pWidth, pHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, SetDefaultSourcePosition, (), ())
    WIN_GRAPH_FORWARD(IBasicVideo, SetDestinationPosition, (LONG Left, LONG Top, LONG Width, LONG Height),
                      (Left, Top, Width, Height))
    WIN_GRAPH_FORWARD(IBasicVideo, GetDestinationPosition,
                      (LONG * pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight), (pLeft, pTop, pWidth, pHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, SetDefaultDestinationPosition, (), ())
    WIN_GRAPH_FORWARD(IBasicVideo, GetVideoSize, (LONG * pWidth, LONG* pHeight), (pWidth, pHeight))
    WIN_GRAPH_FORWARD(IBasicVideo, GetVideoPaletteEntries,
                      (LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette),
                      (StartIndex, Entries, pRetrieved, pPalette))
    WIN_GRAPH_FORWARD(IBasicVideo, GetCurrentImage, (LONG * pBufferSize, LONG* pDIBImage),
                      (pBufferSize, pDIBImage))
    WIN_GRAPH_FORWARD(IBasicVideo, IsUsingDefaultSource, (), ())
    WIN_GRAPH_FORWARD(IBasicVideo, IsUsingDefaultDestination, (), ())
};

// Thread contract: as the graph.
class VideoWindowPart final : public GraphPart<IVideoWindow> {
public:
    using GraphPart::GraphPart;
    // Nothing in this class undoes what was set through it: an owner window or message drain given
    // to the filter is not taken back here, so a caller that needs them cleared does so before it
    // lets go of the graph.
    ~VideoWindowPart() override = default;

    // Values pass through unchanged, which matters for three kinds. Flags are LONG, so OATRUE
    // arrives as -1, where a detour through bool would make it 1. OAHWND and LONG_PTR are as wide
    // as a pointer, and narrowing them to LONG would cut handles and message parameters in a
    // 64-bit build. The string from get_Caption goes straight to the caller, who frees it; this
    // class neither copies nor frees a BSTR. The order of these lines is free, because the
    // interface fixes the vtable slots.
    WIN_GRAPH_FORWARD(IVideoWindow, put_Caption, (BSTR strCaption), (strCaption))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Caption, (BSTR * strCaption), (strCaption))
    WIN_GRAPH_FORWARD(IVideoWindow, put_WindowStyle, (LONG WindowStyle), (WindowStyle))
    WIN_GRAPH_FORWARD(IVideoWindow, get_WindowStyle, (LONG * WindowStyle), (WindowStyle))
    WIN_GRAPH_FORWARD(IVideoWindow, put_WindowStyleEx, (LONG WindowStyleEx), (WindowStyleEx))
    WIN_GRAPH_FORWARD(IVideoWindow, get_WindowStyleEx, (LONG * WindowStyleEx), (WindowStyleEx))
    WIN_GRAPH_FORWARD(IVideoWindow, put_AutoShow, (LONG AutoShow), (AutoShow))
    WIN_GRAPH_FORWARD(IVideoWindow, get_AutoShow, (LONG * AutoShow), (AutoShow))
    WIN_GRAPH_FORWARD(IVideoWindow, put_WindowState, (LONG WindowState), (WindowState))
    WIN_GRAPH_FORWARD(IVideoWindow, get_WindowState, (LONG * WindowState), (WindowState))
    WIN_GRAPH_FORWARD(IVideoWindow, put_BackgroundPalette, (LONG BackgroundPalette), (BackgroundPalette))
    WIN_GRAPH_FORWARD(IVideoWindow, get_BackgroundPalette, (LONG * pBackgroundPalette), (pBackgroundPalette))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Visible, (LONG Visible), (Visible))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Visible, (LONG * pVisible), (pVisible))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Left, (LONG Left), (Left))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Left, (LONG * pLeft), (pLeft))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Width, (LONG Width), (Width))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Width, (LONG * pWidth), (pWidth))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Top, (LONG Top), (Top))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Top, (LONG * pTop), (pTop))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Height, (LONG Height), (Height))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Height, (LONG * pHeight), (pHeight))
    WIN_GRAPH_FORWARD(IVideoWindow, put_Owner, (OAHWND Owner), (Owner))
    WIN_GRAPH_FORWARD(IVideoWindow, get_Owner, (OAHWND * Owner), (Owner))
    WIN_GRAPH_FORWARD(IVideoWindow, put_MessageDrain, (OAHWND Drain), (Drain))
    WIN_GRAPH_FORWARD(IVideoWindow, get_MessageDrain, (OAHWND * Drain), (Drain))
    WIN_GRAPH_FORWARD(IVideoWindow, get_BorderColor, (LONG * Color), (Color))
    WIN_GRAPH_FORWARD(IVideoWindow, put_BorderColor, (LONG Color), (Color))
    WIN_GRAPH_FORWARD(IVideoWindow, get_FullScreenMode, (LONG * FullScreenMode), (FullScreenMode))
    WIN_GRAPH_FORWARD(IVideoWindow, put_FullScreenMode, (LONG FullScreenMode), (FullScreenMode))
    WIN_GRAPH_FORWARD(IVideoWindow, SetWindowForeground, (LONG Focus), (Focus))
    WIN_GRAPH_FORWARD(IVideoWindow, NotifyOwnerMessage,
                      (OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam),
                      (hwnd, uMsg, wParam, lParam))
    WIN_GRAPH_FORWARD(IVideoWindow, SetWindowPosition, (LONG Left, LONG Top, LONG Width, LONG Height),
                      (Left, Top, Width, Height))
    WIN_GRAPH_FORWARD(IVideoWindow, GetWindowPosition,
                      (LONG * pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight), (pLeft, pTop, pWidth, pHeight))
    WIN_GRAPH_FORWARD(IVideoWindow, GetMinIdealImageSize, (LONG * pWidth, LONG* pHeight), (pWidth, pHeight))
    WIN_GRAPH_FORWARD(IVideoWindow, GetMaxIdealImageSize, (LONG * pWidth, LONG* pHeight), (pWidth, pHeight))
    WIN_GRAPH_FORWARD(IVideoWindow, GetRestorePosition,
                      (LONG * pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight), (pLeft, pTop, pWidth, pHeight))
    WIN_GRAPH_FORWARD(IVideoWindow, HideCursor, (LONG hideCursor), (hideCursor))
    WIN_GRAPH_FORWARD(IVideoWindow, IsCursorHidden, (LONG * CursorHidden), (CursorHidden))
};
#undef WIN_GRAPH_FORWARD

}  // namespace win::graph_detail
