// The interfaces of the filter graph manager: building (IFilterGraph,
// IGraphBuilder, IFilterGraph2), running (IMediaControl), events
// (IMediaEvent(Ex), and IMediaEventSink, through which filters report them),
// seeking, and the audio and video controls the graph hands on from its
// renderers.
//
// On the platform IMediaControl, IMediaEvent(Ex), IBasicAudio, IBasicVideo
// and IVideoWindow derive from IDispatch for automation clients. We have no
// automation: here they derive from IUnknown, and otherwise keep their
// methods in the platform's order. The methods that traffic in IDispatch
// objects (IMediaControl's collections) keep their places and answer E_NOTIMPL.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Gives applications and filters the contract for working with a filter graph: an application
// builds it through the chain IFilterGraph, IGraphBuilder, IFilterGraph2, and then runs, seeks and
// adjusts it through separate interfaces. Events flow the other way: a filter hands a code and two
// parameters to IMediaEventSink::Notify, and the application takes the same three values out with
// IMediaEvent::GetEvent. The methods are pure virtual and no state is kept here. Their declaration
// order is the vtable layout that callers and implementations share, so inserting, removing or
// moving one breaks code that was built separately.
struct IDispatch;  // automation: declared for the method slots only
// An incomplete type is enough for the pointers passed here; code that calls methods on a moniker
// must include its header.
struct IMoniker;   // monikers (platform/com/Moniker.h)
struct IBindCtx;

// Automation-friendly scalars of the interfaces below.
using OAFilterState = LONG;  // a FILTER_STATE value
using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;
// Automation's true has all bits set and differs from the Win32 TRUE, which is 1. Test such a LONG
// against OAFALSE, since a comparison with TRUE fails for -1.
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

// ---- Interface identifiers -------------------------------------------------

inline constexpr IID IID_IFilterGraph = GUID::Parse("{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumFilters = GUID::Parse("{56A86893-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IGraphBuilder = GUID::Parse("{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IFilterGraph2 = GUID::Parse("{36B73882-C2C8-11CF-8B46-00805F6CEF60}");
inline constexpr IID IID_IMediaControl = GUID::Parse("{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEvent = GUID::Parse("{56A868B6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEventEx = GUID::Parse("{56A868C0-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEventSink = GUID::Parse("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSeeking = GUID::Parse("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
inline constexpr IID IID_IBasicAudio = GUID::Parse("{56A868B3-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IBasicVideo = GUID::Parse("{56A868B5-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IVideoWindow = GUID::Parse("{56A868B4-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IAMGraphBuilderCallback = GUID::Parse("{4995F511-9DDB-4F12-BD3B-F04611807B79}");

// ---- Building --------------------------------------------------------------

struct IEnumFilters : IUnknown {
    // Next follows the COM enumerator rule: S_OK means the full count was delivered, S_FALSE
    // fewer. With five filters and requests for three, the first call gives S_OK and three, the
    // second S_FALSE and two, which still have to be used and released.
    WIN_INTERFACE_ID(IEnumFilters, IUnknown)
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

// The graph holds references to its filters, while a filter keeps its graph uncounted (see
// IBaseFilter::JoinFilterGraph). Counting in both directions would make a cycle that keeps both
// alive for good.
struct IFilterGraph : IUnknown {
    WIN_INTERFACE_ID(IFilterGraph, IUnknown)
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    // The graph's own reference goes with the removal, so a caller that uses the filter afterwards
    // must hold one itself.
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins, where IGraphBuilder::Connect may put other filters between
    // them. The output pin comes first, and both arguments have the same type, so the compiler
    // does not notice a swap.
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    // Acts on the one pin given. A connection has two ends, so undoing it takes a call for each.
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    WIN_INTERFACE_ID(IGraphBuilder, IFilterGraph)
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    // The file name comes before the filter name, the reverse of AddFilter's habit of putting the
    // name last after its subject only in appearance: both are LPCWSTR, so swapped arguments still
    // compile.
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                    IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    // Meant to be called from another thread, because the building call it interrupts is still
    // blocking its own.
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

// A bit for the dwFlags of RenderEx: rendering may then use only renderers already in the graph.
// With 0, new ones may be added, as with Render.
inline constexpr DWORD AM_RENDEREX_RENDERTOEXISTINGRENDERERS = 0x01;

struct IFilterGraph2 : IGraphBuilder {
    // The moniker picks one particular device or filter, which a class identifier alone may not
    // do; IDeviceMonikerName keeps that choice with the filter made.
    WIN_INTERFACE_ID(IFilterGraph2, IGraphBuilder)
    virtual HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) = 0;
    virtual HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};

// The graph-builder callback a graph finds through its site (IObjectWithSite):
// intelligent connect asks it before it creates a filter and after.
struct IAMGraphBuilderCallback : IUnknown {
    WIN_INTERFACE_ID(IAMGraphBuilderCallback, IUnknown)
    // A failure code keeps the filter out of the connection.
    virtual HRESULT SelectedFilter(IMoniker* pMon) = 0;
    // The filter exists by now but is not yet connected, so this is the point to configure it. The
    // pointer is borrowed for the call: take a reference to keep it.
    virtual HRESULT CreatedFilter(IBaseFilter* pFil) = 0;
};

// ---- Running ---------------------------------------------------------------

struct IMediaControl : IUnknown {
    // Run, Pause and Stop may return before the filters have finished changing state; GetState is
    // the way to wait for the end of the change.
    WIN_INTERFACE_ID(IMediaControl, IUnknown)
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // VFW_S_STATE_INTERMEDIATE is a success code, so SUCCEEDED alone does not show that the state
    // has settled. The value written is a FILTER_STATE as a LONG, for example 2 for State_Running.
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    // A BSTR stores its length in front of the characters, so it must come from SysAllocString or
    // a relative; a plain wide literal will not do.
    virtual HRESULT RenderFile(BSTR strFilename) = 0;
    virtual HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** ppUnk) = 0;
    // The ninth method. Without the three IDispatch methods before it, it would become the sixth,
    // and existing callers would reach the wrong slot.
    virtual HRESULT StopWhenReady() = 0;
};

// ---- Events ----------------------------------------------------------------

// What filters report events through; the graph manager implements it and a
// filter finds it by QueryInterface on the graph it joined.
struct IMediaEventSink : IUnknown {
    // The parameters are pointer-sized because some events carry a pointer or a BSTR in them. A
    // filter that keeps this interface should not keep a reference with it, since the graph
    // already holds the filter.
    WIN_INTERFACE_ID(IMediaEventSink, IUnknown)
    virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IMediaEvent : IUnknown {
    WIN_INTERFACE_ID(IMediaEvent, IUnknown)
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    // After a success, pass the three values to FreeEventParams, which releases whatever the
    // parameters own. A timeout of 0 only looks into the queue and does not wait.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    // Stops the graph's own treatment of this event code, so that the event reaches the
    // application instead; RestoreDefaultHandling undoes it.
    virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

struct IMediaEventEx : IMediaEvent {
    // SetNotifyWindow has a message posted when events arrive, with lInstanceData as its lParam.
    // The message does not carry the event, and several may be waiting, so the handler calls
    // GetEvent with timeout 0 until it fails.
    WIN_INTERFACE_ID(IMediaEventEx, IMediaEvent)
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

// ---- Seeking ---------------------------------------------------------------

// AM_SEEKING_SeekingCapabilities
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x001;
// Each capability is a bit of its own, so they combine with OR: absolute seeking and a known
// duration together are 0x021.
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x002;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x004;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x008;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x010;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x020;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x040;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x080;
inline constexpr DWORD AM_SEEKING_Source = 0x100;

// AM_SEEKING_SeekingFlags
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x00;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x01;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x02;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x03;
// The low two bits are one field with four values, not two flags. Incremental (3) contains the bit
// of absolute (1), so mask first and then compare: 0x05 & 0x03 gives 1, absolute, with
// SeekToKeyFrame left over as a separate bit.
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x03;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x04;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x08;
inline constexpr DWORD AM_SEEKING_Segment = 0x10;
inline constexpr DWORD AM_SEEKING_NoFlush = 0x20;

// Positions and durations are counted in the current time format. In TIME_FORMAT_MEDIA_TIME one
// second is 10000000 units, while in TIME_FORMAT_FRAME the same LONGLONG is a frame number, so
// values read before SetTimeFormat do not carry over.
struct IMediaSeeking : IUnknown {
    WIN_INTERFACE_ID(IMediaSeeking, IUnknown)
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    // The mask goes in and out: the caller sets the bits it wants and gets back those present.
    // Asking for 0x021 where only the duration is known leaves 0x020 and returns S_FALSE, which
    // SUCCEEDED also accepts.
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    // The result and its format come first, the source value and its format last.
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    // Each position has its own flags, so one can move while the other stays with
    // AM_SEEKING_NoPositioning. The positions are pointers because AM_SEEKING_ReturnTime writes
    // the resulting times back through them.
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};

// ---- Renderer controls -----------------------------------------------------

struct IBasicAudio : IUnknown {
    // Zero is full volume, not silence: -10000 means 100 dB down, and -600 is 6 dB down, about
    // half the amplitude.
    WIN_INTERFACE_ID(IBasicAudio, IUnknown)
    virtual HRESULT put_Volume(LONG lVolume) = 0;  // hundredths of a decibel, -10000 .. 0
    virtual HRESULT get_Volume(LONG* plVolume) = 0;
    virtual HRESULT put_Balance(LONG lBalance) = 0;  // -10000 (left) .. 10000 (right)
    virtual HRESULT get_Balance(LONG* plBalance) = 0;
};

struct IBasicVideo : IUnknown {
    // REFTIME is seconds in a double, unlike the 100-nanosecond REFERENCE_TIME: at 25 frames a
    // second the average is 0.04, not 400000.
    WIN_INTERFACE_ID(IBasicVideo, IUnknown)
    virtual HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
    virtual HRESULT get_BitRate(LONG* pBitRate) = 0;
    virtual HRESULT get_BitErrorRate(LONG* pBitErrorRate) = 0;
    virtual HRESULT get_VideoWidth(LONG* pVideoWidth) = 0;
    virtual HRESULT get_VideoHeight(LONG* pVideoHeight) = 0;
    virtual HRESULT put_SourceLeft(LONG SourceLeft) = 0;
    virtual HRESULT get_SourceLeft(LONG* pSourceLeft) = 0;
    virtual HRESULT put_SourceWidth(LONG SourceWidth) = 0;
    virtual HRESULT get_SourceWidth(LONG* pSourceWidth) = 0;
    virtual HRESULT put_SourceTop(LONG SourceTop) = 0;
    virtual HRESULT get_SourceTop(LONG* pSourceTop) = 0;
    virtual HRESULT put_SourceHeight(LONG SourceHeight) = 0;
    virtual HRESULT get_SourceHeight(LONG* pSourceHeight) = 0;
    virtual HRESULT put_DestinationLeft(LONG DestinationLeft) = 0;
    virtual HRESULT get_DestinationLeft(LONG* pDestinationLeft) = 0;
    virtual HRESULT put_DestinationWidth(LONG DestinationWidth) = 0;
    virtual HRESULT get_DestinationWidth(LONG* pDestinationWidth) = 0;
    virtual HRESULT put_DestinationTop(LONG DestinationTop) = 0;
    virtual HRESULT get_DestinationTop(LONG* pDestinationTop) = 0;
    virtual HRESULT put_DestinationHeight(LONG DestinationHeight) = 0;
    virtual HRESULT get_DestinationHeight(LONG* pDestinationHeight) = 0;
    // Takes a width and height, not a right and bottom edge: cutting 8 pixels from both sides of a
    // 720-pixel picture means Left 8 and Width 704. Setting all four at once avoids the rectangles
    // in between; Left 8 with the old width of 720 would reach to 728.
    virtual HRESULT SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT GetVideoSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved,
                                           LONG* pPalette) = 0;
    // Call it first with a null pDIBImage to learn the size in bytes, then with a buffer of that
    // size. The data is a bitmap header followed by the pixels, so 320 by 240 at 32 bits needs 40
    // + 307200 = 307240 bytes.
    virtual HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) = 0;
    // The answer is the HRESULT itself, S_OK for yes and S_FALSE for no. Both count as success, so
    // compare with S_OK.
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;
};

struct IVideoWindow : IUnknown {
    WIN_INTERFACE_ID(IVideoWindow, IUnknown)
    virtual HRESULT put_Caption(BSTR strCaption) = 0;
    // The caller owns the returned string and frees it with SysFreeString.
    virtual HRESULT get_Caption(BSTR* strCaption) = 0;
    virtual HRESULT put_WindowStyle(LONG WindowStyle) = 0;
    virtual HRESULT get_WindowStyle(LONG* WindowStyle) = 0;
    virtual HRESULT put_WindowStyleEx(LONG WindowStyleEx) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* WindowStyleEx) = 0;
    // One of the LONG switches that take OATRUE (-1) or OAFALSE (0).
    virtual HRESULT put_AutoShow(LONG AutoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* AutoShow) = 0;
    virtual HRESULT put_WindowState(LONG WindowState) = 0;
    virtual HRESULT get_WindowState(LONG* WindowState) = 0;
    virtual HRESULT put_BackgroundPalette(LONG BackgroundPalette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG* pBackgroundPalette) = 0;
    virtual HRESULT put_Visible(LONG Visible) = 0;
    virtual HRESULT get_Visible(LONG* pVisible) = 0;
    virtual HRESULT put_Left(LONG Left) = 0;
    virtual HRESULT get_Left(LONG* pLeft) = 0;
    virtual HRESULT put_Width(LONG Width) = 0;
    virtual HRESULT get_Width(LONG* pWidth) = 0;
    virtual HRESULT put_Top(LONG Top) = 0;
    virtual HRESULT get_Top(LONG* pTop) = 0;
    virtual HRESULT put_Height(LONG Height) = 0;
    virtual HRESULT get_Height(LONG* pHeight) = 0;
    // Windows destroys child windows along with their parent, so set the owner back to 0 before
    // the owner window goes away.
    virtual HRESULT put_Owner(OAHWND Owner) = 0;
    virtual HRESULT get_Owner(OAHWND* Owner) = 0;
    // Names the window that receives the mouse and keyboard messages of the video window.
    virtual HRESULT put_MessageDrain(OAHWND Drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* Drain) = 0;
    // The getter precedes the setter for this property and the next, unlike the pairs above; the
    // slots depend on that order.
    virtual HRESULT get_BorderColor(LONG* Color) = 0;
    virtual HRESULT put_BorderColor(LONG Color) = 0;
    virtual HRESULT get_FullScreenMode(LONG* FullScreenMode) = 0;
    virtual HRESULT put_FullScreenMode(LONG FullScreenMode) = 0;
    virtual HRESULT SetWindowForeground(LONG Focus) = 0;
    // Windows sends some messages only to top-level windows, so an owner passes them on through
    // this call when the video window is its child.
    virtual HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
    virtual HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
    // Gives the position the window returns to, which differs from GetWindowPosition while it is
    // minimized or maximized.
    virtual HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT HideCursor(LONG hideCursor) = 0;
    virtual HRESULT IsCursorHidden(LONG* CursorHidden) = 0;
};

}  // namespace win
