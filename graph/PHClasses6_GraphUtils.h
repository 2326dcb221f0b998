// Graph utilities: lists of a graph's filters and of a filter's pins, pin
// searches by direction and major type, the filter dialogs, saving and
// loading a graph, its entry in the running object table, a text dump, the
// names of the engine's result codes, an environment-variable reader, and
// TMWGraphCallbacks, the graph-builder callback that keeps black-listed
// filters out of intelligent connections.
//
// Every routine takes interface references and releases what it obtains
// before it returns. Pin numbers are 1-based and count only the pins of the
// asked direction, in the order of the filter's pin enumerator. The routines
// report through their result and never raise; only the list classes raise
// their index error.
//
// The lists, pin searches, graph files, the running object table and the
// text dump are in PHClasses6_GraphUtils.cpp; the filter dialogs in
// PHClasses6_GraphUtils_Dialogs.cpp; the result-code names, the
// environment reader and TMWGraphCallbacks in
// PHClasses6_GraphUtils_Callbacks.cpp.
//
// Thread contract: the routines keep no state; each runs on the calling
// thread and follows the contracts of the objects it is given (the
// component calls them on its GUI thread or while it builds a graph).
#pragma once

#include <memory>

#include "graph/PixhaulTypes6.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Component.h"
#include "platform/vcl/InterfaceList.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// ---- TMWFilterList ------------------------------------------------------------

// The filters of one graph, with the graph they were read from. The typed
// operations store filters as the interface list's items; the getters answer
// an item as IBaseFilter (nil for an item that is none). An index outside the
// list raises EListError "List index out of bounds (<index>)".
//
// Thread contract: as TInterfaceList for the items; the graph is set on one
// thread (the one that fills the list) and not while others read it.
class TMWFilterList : public win::TInterfaceList {
public:
    // Stores the graph (which may be nil) and reads its filters (Update).
    explicit TMWFilterList(win::IFilterGraph* Graph = nullptr);
    ~TMWFilterList() override;

    win::AnsiString ClassName() const override { return "TMWFilterList"; }

    // Clears the list, stores the graph and reads its filters.
    void Assign(win::IFilterGraph* Graph);
    // Appends every filter the graph's enumerator yields, in the engine's
    // order, to what the list holds; without a graph nothing happens.
    void Update();

    win::ComPtr<win::IFilterGraph> Graph() const { return FGraph; }

    win::ComPtr<win::IBaseFilter> GetFilter(win::Integer Index) const;
    win::ComPtr<win::IBaseFilter> First() const;
    win::ComPtr<win::IBaseFilter> Last() const;
    // For an item that is a filter: releases Info.pGraph and fills Info with
    // IBaseFilter::QueryFilterInfo (Info.pGraph then holds a reference the
    // caller releases).
    void GetFilterInfo(win::Integer Index, win::FILTER_INFO& Info) const;

    win::Integer Add(win::IBaseFilter* Filter);
    void Insert(win::Integer Index, win::IBaseFilter* Filter);
    void PutFilter(win::Integer Index, win::IBaseFilter* Filter);
    win::Integer Remove(win::IBaseFilter* Filter);
    win::Integer IndexOf(win::IBaseFilter* Filter) const;

private:
    win::ComPtr<win::IFilterGraph> FGraph;
};

// ---- TMWPinList -------------------------------------------------------------------

// The pins of one filter, with the filter they were read from; the same shape
// as TMWFilterList. Update clears the list first.
//
// Thread contract: as TMWFilterList.
class TMWPinList : public win::TInterfaceList {
public:
    // Stores the filter (which may be nil) and reads its pins (Update).
    explicit TMWPinList(win::IBaseFilter* Filter = nullptr);
    ~TMWPinList() override;

    win::AnsiString ClassName() const override { return "TMWPinList"; }

    // Stores the filter and reads its pins.
    void Assign(win::IBaseFilter* Filter);
    // Clears the list, then appends every pin the filter's enumerator yields;
    // without a filter the list stays empty.
    void Update();

    win::ComPtr<win::IBaseFilter> Filter() const { return FFilter; }

    win::ComPtr<win::IPin> GetPin(win::Integer Index) const;
    win::ComPtr<win::IPin> First() const;
    win::ComPtr<win::IPin> Last() const;
    // For an item that is a pin: releases Info.pFilter and fills Info with
    // IPin::QueryPinInfo (Info.pFilter then holds a reference the caller
    // releases).
    void GetPinInfo(win::Integer Index, win::PIN_INFO& Info) const;
    // True when the pin at Index is connected to another.
    bool GetConnected(win::Integer Index) const;

    win::Integer Add(win::IPin* Pin);
    void Insert(win::Integer Index, win::IPin* Pin);
    void PutPin(win::Integer Index, win::IPin* Pin);
    win::Integer Remove(win::IPin* Pin);
    win::Integer IndexOf(win::IPin* Pin) const;

private:
    win::ComPtr<win::IBaseFilter> FFilter;
};

// ---- Pins and filters -------------------------------------------------------------

// The Number-th pin of that direction (1-based); True when there is one.
bool GetPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, win::Integer Number,
            win::ComPtr<win::IPin>& Pin);
// True when one of the types the pin offers has the major type.
bool PinHaveThisType(win::IPin* Pin, const win::GUID& MajorType);
// The first pin, in the filter's order, of that direction that is not
// connected and offers a type of that major type; True when there is one.
bool GetFreePinWithMediaType(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                             const win::GUID& MajorType, win::ComPtr<win::IPin>& Pin);
// True when the pin is set and connected to another.
bool PinConnected(win::IPin* Pin);
// Counts the filter's input and output pins (both counts start at 0).
// E_POINTER for a nil filter, the failure of EnumPins, else the result of the
// last call made (S_OK normally). A pin whose direction cannot be read is not
// counted.
win::HRESULT CountFilterPins(win::IBaseFilter* Filter, win::Integer& Inputs, win::Integer& Outputs);
// True when the filter's input pin 1 is connected.
bool IsFilterConnected(win::IBaseFilter* Filter);
// When the filter's input pin 1 is connected: disconnects it and its peer.
void DisconnectFilter(win::IBaseFilter* Filter);
// The filter at the other end of the filter's pin 1 of that direction; nil
// when that pin is missing or not connected.
void FilterConnectedTo(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                       win::ComPtr<win::IBaseFilter>& Other);
// The name of the first filter of the graph, in the engine's order, that has
// an output pin offering audio and an output pin offering video; Name is left
// as it was when no filter has both.
void FindSplitter(win::IFilterGraph* Graph, win::WideString& Name);
// The first output pin offering a type whose major type is video or may
// carry video (interleaved, stream, analog video, the MPEG-2 and MPEG-1
// system streams, or unset); True when there is one.
bool GetFilterVideoOutputPin(win::IBaseFilter* Filter, win::ComPtr<win::IPin>& Pin);
// Renders the file in a new graph and reads the video size the graph's
// video renderer reports. True, with Width and Height set, only when both
// were read; otherwise both are left as they were.
bool ReadMediaInfoDeep(const win::AnsiString& FileName, win::Integer& Width, win::Integer& Height);
// Show the pin's or the filter's name in the framework's message box; nil
// shows nothing.
void ShowPinInfo(win::IPin* Pin);
void ShowFilterInfo(win::IBaseFilter* Filter);

// ---- Filter dialogs ---------------------------------------------------------------

// Shows a settings dialog of the filter, owned by ParentWindow: its property
// pages (ppDefault; on this platform the property frame shows nothing and
// its result is returned), or a Video for Windows capture or compressor
// dialog, which is shown only when the filter says it has it. The result is
// the first failing call's, else the last call's (S_FALSE when the filter
// says it lacks the dialog); S_FALSE for a nil filter or another page value.
win::HRESULT ShowFilterPropertyPage(win::HWND ParentWindow, win::IBaseFilter* Filter, TMWPropertyPage Page);
// True when the filter has that settings dialog: property pages
// (ISpecifyPropertyPages) for ppDefault, else the dialog the filter answers
// S_OK for. False for a nil filter.
bool HaveFilterPropertyPage(win::IBaseFilter* Filter, TMWPropertyPage Page);

// ---- Graph files and the running object table -------------------------------------

// Saves the graph into a new compound file (an existing one is replaced),
// in its stream "ActiveMovieGraph", and commits the file. Stops at the
// first failing step and answers its result (E_POINTER for a nil graph,
// before the file is touched); a step that fails after the file was made
// leaves it empty.
win::HRESULT SaveGraphFile(win::IFilterGraph* Graph, const win::WideString& FileName);
// Loads a graph saved by SaveGraphFile into Graph. E_FAIL, without opening
// it, for a file that is no compound file; else the first failing step's
// result, or the result of the graph's IPersistStream::Load.
win::HRESULT LoadGraphFile(win::IFilterGraph* Graph, const win::WideString& FileName);
// Registers the graph in the running object table under an item moniker
// whose item is "FilterGraph <pointer> pid <process id>": the pointer given,
// in upper-case hexadecimal at the full pointer width, and the process id in
// upper-case hexadecimal without leading zeros. ID is the cookie for
// RemoveGraphFromRot. E_POINTER for a nil graph.
win::HRESULT AddGraphToRot(win::IUnknown* Graph, win::DWORD& ID);
win::HRESULT RemoveGraphFromRot(win::DWORD ID);

// Writes a text dump of the graph to the file (ANSI, CR LF after every
// line): the number of filters, then each filter with its pins, their
// connections and the types they offer. A file that cannot be written is
// left as the system leaves it; nothing is raised.
void SaveGraphAsText(win::IFilterGraph* Graph, const win::WideString& FileName);

// ---- Other routines -----------------------------------------------------------------

// The symbolic name of an engine result code ("S_OK", "VFW_E_NOT_CONNECTED",
// "E_NOTINTREE", ...), "Unknown" for any other value.
win::AnsiString GetErrorCodeAsString(win::HRESULT Code);
// The value of the environment variable, without a terminator; the empty
// text when it is unset.
win::WideString GetEnvironmentVariableW(const win::WideString& Name);

// ---- TMWGraphCallbacks --------------------------------------------------------------

// The graph-builder callback the component attaches to every graph it builds:
// intelligent connect asks it before it uses a filter, and it refuses the
// filters of its two black lists: BlackList (friendly names) and
// BlackListByCLSID (class identifiers in the braced upper-case text form).
// Both lists search without regard to case.
//
// Lifetime: the object is not reference counted. AddRef and Release change
// nothing; the component that made it owns it (as a framework component)
// and frees it only after every graph it was attached to is gone, so the
// graphs' references to it never dangle.
//
// Thread contract: SelectedFilter and CreatedFilter run on the thread that
// asks a graph to connect or render (the component's GUI thread in
// practice); the lists are changed only between graph operations, so no
// lock is taken.
class TMWGraphCallbacks : public win::TComponent, public win::IAMGraphBuilderCallback {
public:
    TMWGraphCallbacks();
    ~TMWGraphCallbacks() override;

    win::AnsiString ClassName() const override { return "TMWGraphCallbacks"; }

    // Makes this object the site of the graph (IObjectWithSite::SetSite);
    // failures are ignored.
    void AssignToGraph(win::IUnknown* Graph);

    win::TStringList& BlackList() const { return *FBlackList; }
    win::TStringList& BlackListByCLSID() const { return *FBlackListByCLSID; }

    // IUnknown: answers IUnknown and IAMGraphBuilderCallback; not counted.
    win::HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;

    // E_FAIL for a nil moniker and for a filter whose friendly name is in
    // BlackList or whose class is in BlackListByCLSID; else S_OK. The class
    // is read from the moniker's property bag ("CLSID"); only when the bag
    // has none, and only while BlackListByCLSID is not empty, is the moniker
    // bound to make the filter and ask it.
    win::HRESULT SelectedFilter(win::IMoniker* pMon) override;
    // S_OK for every filter.
    win::HRESULT CreatedFilter(win::IBaseFilter* pFil) override;

private:
    std::unique_ptr<win::TStringList> FBlackList;
    std::unique_ptr<win::TStringList> FBlackListByCLSID;
};

}  // namespace pixhaul
