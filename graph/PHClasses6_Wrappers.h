// The filter wrapper protocol: TDSBaseFilter, the base of the small objects
// that each own one filter of a graph; TDSSimpleBaseFilter, the base of the
// chains that own a few inner wrappers and no filter; and TDSCatFilter, a
// wrapper whose filter is found by friendly name in a device category.
//
// Protocol. A host creates a wrapper, copies its settings into its fields,
// assigns OnError and OnFilterAdded, calls Init with the graph, connects an
// upstream pin to it (ConnectIn), takes its output (GetOut) for the next
// stage, and at the end of the run calls Clear and frees it. Clear releases
// what the wrapper holds; it never removes the filter from the graph (the
// filter goes away with the graph). Init may be called again after Clear.
//
// Wrappers raise nothing: they answer Boolean or HRESULT results and send
// fixed English texts to OnError. A handler that raises is ignored.
//
// Pins are numbered from 1 within one direction, in the order the filter's
// pin enumerator gives them. Numbers are 8-bit: a number outside 1..255 finds
// no pin (it is never narrowed onto another pin). A pin that is not found
// leaves the caller's out argument as it was.
//
// Names given to the graph for a filter pass through the process's ANSI code
// page (UTF-8 here, so nothing is lost). File names never do.
#pragma once

#include <cstdint>

#include "graph/PHClasses6_SysDevEnum.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// ---- What the wrappers share --------------------------------------------------

// Routines every wrapper (and the self-contained sample grabber, which is no
// TDSBaseFilter) builds its operations from. They keep no state and run on
// the calling thread; none raises.
namespace filter_wrapper {

// The text with the characters up to the blank (U+0000..U+0020) removed at
// both ends, as the framework's Trim does.
win::WideString TrimBlanks(const win::WideString& Text);
// The name as the graph receives it from a wrapper: converted to the ANSI
// code page and back.
win::WideString ThroughAnsi(const win::WideString& Name);
// Sends Text to the handler when it is assigned; whatever the handler raises
// is swallowed.
void SendError(const TMWErrorEvent& OnError, const win::WideString& Text);

// Releases Filter, creates the class as IBaseFilter into it and adds it to
// the graph under Name (through the ANSI code page; a blank Name lets the
// graph choose one). Texts: "Unable to create
// filter: <Name>" when the class does not give S_OK (False), "Unable to add
// filter: <Name>" when the graph refuses it (False; the filter stays in
// Filter). False without a text for a nil graph or anything raised.
bool CreateFilterInGraph(win::IFilterGraph2* Graph, const win::GUID& ClassId, const win::WideString& Name,
                         win::ComPtr<win::IBaseFilter>& Filter, const TMWErrorEvent& OnError);

// The filter's Number-th pin of that direction into Pin; False, Pin left as
// it was, when there is none or Number is outside 1..255.
bool FilterPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, win::Integer Number,
               win::ComPtr<win::IPin>& Pin);
// Connects Upstream to the filter's input pin Number: intelligent connect
// (IGraphBuilder::Connect) or, when Direct, IFilterGraph::ConnectDirect with
// no media type. The graph's result; E_FAIL when that input pin does not
// exist, E_POINTER for a nil graph.
win::HRESULT ConnectToInput(win::IFilterGraph2* Graph, win::IBaseFilter* Filter, win::Integer Number,
                            win::IPin* Upstream, bool Direct);
// GetFreePinWithMediaType on the filter; Pin left as it was when none is found.
bool FreeFilterPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, const win::GUID& MajorType,
                   win::ComPtr<win::IPin>& Pin);
// The filter's pins of both directions; 0 without a filter or on failure.
win::Integer CountPins(win::IBaseFilter* Filter);
// IUnknown::QueryInterface on the filter; E_FAIL without one.
win::HRESULT QueryFilter(win::IBaseFilter* Filter, win::REFIID IID, void** Obj);

}  // namespace filter_wrapper

// ---- TDSBaseFilter ---------------------------------------------------------------

// Owns one filter of a graph. The base Init only delivers the filter-added
// notice; subclasses override it to create their filter (nearly always with
// InitCLSID, which delivers no notice).
//
// Thread contract: created, initialised, connected, cleared and destroyed on
// the thread that builds the graph (the application's GUI thread); holds no
// locks. OnError and OnFilterAdded run on that thread, inside the call that
// raises them.
class TDSBaseFilter : public win::TObject {
public:
    TDSBaseFilter();
    // Clears (this class's Clear: each subclass that overrides it clears
    // itself in its own destructor).
    ~TDSBaseFilter() override;

    win::AnsiString ClassName() const override { return "TDSBaseFilter"; }

    // Releases Filter when it is assigned.
    virtual void Clear();
    // Connects Pin to input pin 1 by intelligent connect; see ConnectToInput.
    virtual win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // The filter-added notice: True without a handler; False without a
    // filter or with a blank Name (no notice then); otherwise the handler
    // gets Name and the filter's IUnknown, and the result is True (also when
    // the handler raised). The graph is not used.
    virtual win::Boolean Init(win::IFilterGraph2* Graph);

    // Connects Pin to input pin 1 directly, with no media type.
    win::HRESULT ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    // Connects Pin to input pin n by intelligent connect.
    win::HRESULT ConnectInX(win::IFilterGraph2* Graph, win::Integer n, win::IPin* Pin);
    // Connects Pin to input pin n directly, with no media type.
    win::HRESULT ConnectDirectInX(win::IFilterGraph2* Graph, win::Integer n, win::IPin* Pin);
    // The first unconnected pin of that direction offering that major type.
    win::Boolean GetFreePinByMediaType(win::PIN_DIRECTION Direction, const win::GUID& MajorType,
                                       win::ComPtr<win::IPin>& Pin);
    win::Boolean GetInPin(win::Integer n, win::ComPtr<win::IPin>& Pin);
    // Output pin 1: what the hosts hand on to the next stage.
    win::Boolean GetOut(win::ComPtr<win::IPin>& Pin);
    win::Boolean GetOutPin(win::Integer n, win::ComPtr<win::IPin>& Pin);
    // Creates the filter by class and adds it to the graph under Name; see
    // CreateFilterInGraph. Delivers no filter-added notice.
    win::Boolean InitCLSID(win::IFilterGraph2* Graph, const win::GUID& ClassId);
    // Sends Text to OnError when it is assigned; never raises.
    void OnErrorS(const win::WideString& Text);
    // The filter's pins of both directions; 0 without a filter.
    win::Integer PinsCount();
    // QueryInterface on the filter; E_FAIL without one.
    win::HRESULT QueryInterface(win::REFIID IID, void** Obj);

    // The wrapper's display name: the filter's name in the graph, and the
    // name in texts and in the filter-added notice.
    win::WideString Name;
    // The wrapped filter; nil until Init succeeds and after Clear.
    win::ComPtr<win::IBaseFilter> Filter;
    TMWErrorEvent OnError;
    TMWFilterEvent OnFilterAdded;
};

// ---- TDSSimpleBaseFilter -----------------------------------------------------------

// The base of the wrappers that own a short chain of inner wrappers and no
// filter. Clear and Init are each chain's own; the destructor does not
// clear (each chain frees its inner wrappers, which clear themselves).
//
// Thread contract: as TDSBaseFilter.
class TDSSimpleBaseFilter : public win::TObject {
public:
    TDSSimpleBaseFilter();
    ~TDSSimpleBaseFilter() override;

    win::AnsiString ClassName() const override { return "TDSSimpleBaseFilter"; }

    virtual void Clear() = 0;
    virtual win::Boolean Init(win::IFilterGraph2* Graph) = 0;

    // Sends Text to OnError when it is assigned; never raises.
    void OnErrorS(const win::WideString& Text);

    win::WideString Name;
    TMWErrorEvent OnError;
    TMWFilterEvent OnFilterAdded;
};

// ---- TDSCatFilter ---------------------------------------------------------------------

// A wrapper whose filter is the entry named FriendlyName in DevEnum's
// selected category, bound from the entry's moniker.
//
// Thread contract: as TDSBaseFilter; DevEnum is used on the same thread.
class TDSCatFilter : public TDSBaseFilter {
public:
    TDSCatFilter();
    ~TDSCatFilter() override;

    win::AnsiString ClassName() const override { return "TDSCatFilter"; }

    // False, with no text, without DevEnum or graph, for a blank FriendlyName
    // or a name the category does not list (the last entry of a name wins).
    // Otherwise the entry's moniker is bound into Filter, which is added to
    // the graph under FriendlyName: True when that succeeds; False when the
    // bind gives no filter or the graph refuses it (the filter then stays in
    // Filter until Clear). The filter-added notice (base Init, with Name)
    // follows only when the filter is in the graph.
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // The device or filter name to look up.
    win::WideString FriendlyName;
    // The enumerator of the category to search; not owned: the host that
    // made it keeps it alive while the wrapper uses it.
    TMWSysDevEnum* DevEnum = nullptr;
};

namespace filter_wrapper {

// Binds the entry of DevEnum named FriendlyName into Filter (released once
// the entry is found) and adds it to the graph under that name (through the ANSI code
// page). True only when the filter is bound and in the graph; False for a
// nil enumerator or graph, a blank name or one the category does not list.
// Sends no text and no notice.
bool BindFilterByName(win::IFilterGraph2* Graph, TMWSysDevEnum* DevEnum, const win::WideString& FriendlyName,
                      win::ComPtr<win::IBaseFilter>& Filter);

}  // namespace filter_wrapper

}  // namespace pixhaul
