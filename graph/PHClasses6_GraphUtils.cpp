/*
 * Walks a filter graph through its COM enumerators to list filters and pins, find pins by
 * direction and major type, break connections, and save, load, register or dump the graph. Most of
 * it rests on two walkers, ForEachPin and ForEachFilter, which hand each object to a visitor that
 * answers true to stop. PeerOf, FilterName and PinName settle the references the engine hands out
 * with its records. GetPin builds on the pin walker, and the routines that test, follow or break a
 * filter's connection use it with pin number 1. Outside the two list classes nothing is kept
 * between calls.
 */
#include "graph/PHClasses6_GraphUtils.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "graph/PHClasses6_MediaTypes.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/Storage.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win32/WinProcess.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::SUCCEEDED;
using win::WideString;

namespace {

// The stream of a graph file that holds the graph.
constexpr const char16_t* kGraphStreamName = u"ActiveMovieGraph";

// A fixed-size name field of the engine's records, up to its terminator.
template <std::size_t N>
WideString NameField(const win::WCHAR (&field)[N]) {
    // The bound is tested first, so a field filled without a terminator ends at N characters and
    // is not read past its end.
    std::size_t length = 0;
    while (length < N && field[length] != 0)
        ++length;
    return WideString(field, length);
}

// Calls visit(pin) for the filter's pins in the enumerator's order until it
// answers true. A nil filter, or one that gives no enumerator, has no pins.
template <class Visit>
void ForEachPin(win::IBaseFilter* filter, Visit&& visit) {
    if (filter == nullptr) return;
    ComPtr<win::IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins) return;
    ComPtr<win::IPin> pin;
    // Goes on only on a plain S_OK: S_FALSE at the end of the list and an out-of-sync failure,
    // when the filter changes its pins meanwhile, both end the walk. A visitor keeps a pin by
    // copying the ComPtr, because this variable is reused for the next one.
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        if (visit(pin)) return;
    }
}

// The same for the filters of a graph, in the engine's order.
template <class Visit>
void ForEachFilter(win::IFilterGraph* graph, Visit&& visit) {
    if (graph == nullptr) return;
    ComPtr<win::IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put())) || !filters) return;
    ComPtr<win::IBaseFilter> filter;
    // Adding or removing a filter during the walk puts the enumerator out of sync; Next then fails
    // and the remaining filters are not visited. Visitors should therefore leave the graph's set
    // of filters alone.
    while (filters->Next(1, filter.put(), nullptr) == win::S_OK && filter) {
        if (visit(filter)) return;
    }
}

bool HasDirection(win::IPin* pin, win::PIN_DIRECTION direction) {
    win::PIN_DIRECTION actual = win::PINDIR_INPUT;
    return SUCCEEDED(pin->QueryDirection(&actual)) && actual == direction;
}

// The pin at the other end of the connection, or nil.
ComPtr<win::IPin> PeerOf(win::IPin* pin) {
    ComPtr<win::IPin> peer;
    // An unconnected pin answers ConnectedTo with a failure code, so failure is an ordinary case
    // here. Nil stands alike for no pin, no connection and a failed call.
    if (pin == nullptr || FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

// The filter's name in its graph; the record's graph reference is released.
WideString FilterName(win::IBaseFilter* filter) {
    win::FILTER_INFO info;
    if (filter == nullptr || FAILED(filter->QueryFilterInfo(&info))) return {};
    // QueryFilterInfo adds a reference to the graph it reports; without this release, each name
    // lookup would keep the graph alive. A filter that is in no graph reports nil.
    if (info.pGraph != nullptr) info.pGraph->Release();
    return NameField(info.achName);
}

// The pin's name and (when wanted) its filter; the record's reference to the
// filter is handed over or released.
WideString PinName(win::IPin* pin, ComPtr<win::IBaseFilter>* owner = nullptr) {
    win::PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    ComPtr<win::IBaseFilter> filter;
    // Attach takes over the reference QueryPinInfo added, without adding another. It is then moved
    // to owner or released at the end of the scope. On the failing return above, owner is not
    // touched.
    filter.Attach(info.pFilter);
    if (owner != nullptr) *owner = std::move(filter);
    return NameField(info.achName);
}

// The name of a graph in the running object table.
WideString GraphRotName(const void* Graph) {
    char name[64];
    // The width is two hexadecimal digits per pointer byte: in a 64-bit process, pointer 0x1A2B00
    // and process 500 give "FilterGraph 00000000001A2B00 pid 1F4". The longest result is 12 + 16 +
    // 5 + 8 characters and a terminator, 42 bytes of the 64.
    std::snprintf(name, sizeof name, "FilterGraph %0*" PRIXPTR " pid %" PRIX32,
                  static_cast<int>(sizeof(void*) * 2), reinterpret_cast<std::uintptr_t>(Graph),
                  static_cast<uint32_t>(win::GetCurrentProcessId()));
    return win::AnsiToWide(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// TMWFilterList
// ---------------------------------------------------------------------------

TMWFilterList::TMWFilterList(win::IFilterGraph* Graph) : FGraph(Graph) {
    Update();
}

TMWFilterList::~TMWFilterList() = default;

void TMWFilterList::Assign(win::IFilterGraph* Graph) {
    // Update only appends, so without this the list would mix the filters of two graphs.
    Clear();
    FGraph = Graph;
    Update();
}

// Does not clear first, unlike TMWPinList::Update: a second call on an unchanged graph of 3
// filters leaves 6 items. Assign gives a fresh reading.
void TMWFilterList::Update() {
    ForEachFilter(FGraph.get(), [&](const ComPtr<win::IBaseFilter>& filter) {
        Add(filter.get());
        return false;
    });
}

ComPtr<win::IBaseFilter> TMWFilterList::GetFilter(Integer Index) const {
    return Items(Index).As<win::IBaseFilter>();
}

ComPtr<win::IBaseFilter> TMWFilterList::First() const {
    return TInterfaceList::First().As<win::IBaseFilter>();
}

ComPtr<win::IBaseFilter> TMWFilterList::Last() const {
    return TInterfaceList::Last().As<win::IBaseFilter>();
}

void TMWFilterList::GetFilterInfo(Integer Index, win::FILTER_INFO& Info) const {
    ComPtr<win::IBaseFilter> filter = GetFilter(Index);
    if (!filter) return;
    // On entry pGraph must be nil or a reference the caller owns, because it is released here; an
    // uninitialised record would release a stray pointer. The exchange clears the field, so one
    // record can be reused over a loop. GetPinInfo treats pFilter the same way.
    if (win::IFilterGraph* old = std::exchange(Info.pGraph, nullptr)) old->Release();
    if (FAILED(filter->QueryFilterInfo(&Info))) Info.pGraph = nullptr;
}

Integer TMWFilterList::Add(win::IBaseFilter* Filter) {
    return TInterfaceList::Add(Filter);
}

void TMWFilterList::Insert(Integer Index, win::IBaseFilter* Filter) {
    TInterfaceList::Insert(Index, Filter);
}

void TMWFilterList::PutFilter(Integer Index, win::IBaseFilter* Filter) {
    set_Items(Index, Filter);
}

Integer TMWFilterList::Remove(win::IBaseFilter* Filter) {
    return TInterfaceList::Remove(Filter);
}

Integer TMWFilterList::IndexOf(win::IBaseFilter* Filter) const {
    return TInterfaceList::IndexOf(Filter);
}

// ---------------------------------------------------------------------------
// TMWPinList
// ---------------------------------------------------------------------------

TMWPinList::TMWPinList(win::IBaseFilter* Filter) : FFilter(Filter) {
    Update();
}

TMWPinList::~TMWPinList() = default;

void TMWPinList::Assign(win::IBaseFilter* Filter) {
    // No Clear is needed before the change, because Update empties the list itself; calling Update
    // again is therefore a true reread.
    FFilter = Filter;
    Update();
}

void TMWPinList::Update() {
    Clear();
    ForEachPin(FFilter.get(), [&](const ComPtr<win::IPin>& pin) {
        Add(pin.get());
        return false;
    });
}

ComPtr<win::IPin> TMWPinList::GetPin(Integer Index) const {
    return Items(Index).As<win::IPin>();
}

ComPtr<win::IPin> TMWPinList::First() const {
    return TInterfaceList::First().As<win::IPin>();
}

ComPtr<win::IPin> TMWPinList::Last() const {
    return TInterfaceList::Last().As<win::IPin>();
}

void TMWPinList::GetPinInfo(Integer Index, win::PIN_INFO& Info) const {
    ComPtr<win::IPin> pin = GetPin(Index);
    if (!pin) return;
    if (win::IBaseFilter* old = std::exchange(Info.pFilter, nullptr)) old->Release();
    if (FAILED(pin->QueryPinInfo(&Info))) Info.pFilter = nullptr;
}

bool TMWPinList::GetConnected(Integer Index) const {
    ComPtr<win::IPin> pin = GetPin(Index);
    // Asks the pin at each call, so the answer follows connections made or broken after the list
    // was filled.
    return PeerOf(pin.get()) != nullptr;
}

Integer TMWPinList::Add(win::IPin* Pin) {
    return TInterfaceList::Add(Pin);
}

void TMWPinList::Insert(Integer Index, win::IPin* Pin) {
    TInterfaceList::Insert(Index, Pin);
}

void TMWPinList::PutPin(Integer Index, win::IPin* Pin) {
    set_Items(Index, Pin);
}

Integer TMWPinList::Remove(win::IPin* Pin) {
    return TInterfaceList::Remove(Pin);
}

Integer TMWPinList::IndexOf(win::IPin* Pin) const {
    return TInterfaceList::IndexOf(Pin);
}

// ---------------------------------------------------------------------------
// Pins and filters
// ---------------------------------------------------------------------------

bool GetPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, Integer Number, ComPtr<win::IPin>& Pin) {
    Pin.Reset();
    try {
        Integer seen = 0;
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            // The direction test short-circuits the count, so seen grows only for pins of the
            // wanted direction. With pins in, out, out, a request for output 2 skips the first,
            // counts the second as 1 and takes the third. A Number of 0 or less never matches,
            // since the first comparison is already with 1.
            if (!HasDirection(pin.get(), Direction) || ++seen != Number) return false;
            Pin = pin;
            return true;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool PinHaveThisType(win::IPin* Pin, const win::GUID& MajorType) {
    return win::GuardedOr(false, [&]() -> bool {
        if (Pin == nullptr) return false;
        ComPtr<win::IEnumMediaTypes> types;
        if (FAILED(Pin->EnumMediaTypes(types.put())) || !types) return false;
        types->Reset();
        win::AM_MEDIA_TYPE* mt = nullptr;
        // A record-less S_OK ends the search as the end of the list does.
        while (types->Next(1, &mt, nullptr) == win::S_OK && mt != nullptr) {
            const bool found = mt->majortype == MajorType;
            // The record and its format block are the caller's to free; doing it before found is
            // tested covers both the early return and the next round. The exchange sets mt to nil,
            // so the loop condition sees only what the next call stores.
            win::DeleteMediaType(std::exchange(mt, nullptr));
            if (found) return true;
        }
        return false;
    });
}

bool GetFreePinWithMediaType(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                             const win::GUID& MajorType, ComPtr<win::IPin>& Pin) {
    Pin.Reset();
    try {
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            // The tests run from cheap to costly: direction, connection, and only then the walk
            // through the offered types. When video output 1 is taken and video output 2 is free,
            // output 2 is the result.
            if (!HasDirection(pin.get(), Direction) || PeerOf(pin.get()) ||
                !PinHaveThisType(pin.get(), MajorType))
                return false;
            Pin = pin;
            return true;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool PinConnected(win::IPin* Pin) {
    return PeerOf(Pin) != nullptr;
}

HRESULT CountFilterPins(win::IBaseFilter* Filter, Integer& Inputs, Integer& Outputs) {
    // This test precedes the reset of the counts, so a nil filter leaves Inputs and Outputs as
    // they were, while a failing EnumPins leaves both at 0.
    if (Filter == nullptr) return win::E_POINTER;
    Inputs = 0;
    Outputs = 0;
    ComPtr<win::IEnumPins> pins;
    HRESULT hr = Filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    if (!pins) return win::E_POINTER;
    hr = pins->Reset();
    ComPtr<win::IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == win::S_OK && pin) {
        win::PIN_DIRECTION direction = win::PINDIR_INPUT;
        hr = pin->QueryDirection(&direction);
        if (FAILED(hr)) continue;
        if (direction == win::PINDIR_INPUT) {
            ++Inputs;
        } else {
            ++Outputs;
        }
    }
    return hr;
}

bool IsFilterConnected(win::IBaseFilter* Filter) {
    return win::GuardedOr(false, [&]() -> bool {
        ComPtr<win::IPin> pin;
        // Only input 1 decides: a source filter without inputs answers false, and so does a filter
        // whose sole connection is at input 2.
        return GetPin(Filter, win::PINDIR_INPUT, 1, pin) && PinConnected(pin.get());
    });
}

void DisconnectFilter(win::IBaseFilter* Filter) {
    try {
        ComPtr<win::IPin> pin;
        if (!GetPin(Filter, win::PINDIR_INPUT, 1, pin)) return;
        // The peer is fetched before the first Disconnect, since afterwards the pin no longer
        // knows it. Each pin keeps its own half of the connection, so both are told; with one call
        // the other end would still count as connected.
        ComPtr<win::IPin> peer = PeerOf(pin.get());
        if (!peer) return;
        pin->Disconnect();
        peer->Disconnect();
    } catch (...) {
    }
}

void FilterConnectedTo(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction,
                       ComPtr<win::IBaseFilter>& Other) {
    Other.Reset();
    try {
        ComPtr<win::IPin> pin;
        if (!GetPin(Filter, Direction, 1, pin)) return;
        ComPtr<win::IPin> peer = PeerOf(pin.get());
        // Called for the owning filter, which PinName moves into Other; the returned name is
        // dropped.
        if (peer) PinName(peer.get(), &Other);
    } catch (...) {
        Other.Reset();
    }
}

void FindSplitter(win::IFilterGraph* Graph, WideString& Name) {
    try {
        ForEachFilter(Graph, [&](const ComPtr<win::IBaseFilter>& filter) {
            Integer inputs = 0;
            Integer outputs = 0;
            if (FAILED(CountFilterPins(filter.get(), inputs, outputs))) return false;
            bool audio = false;
            bool video = false;
            // GetPin numbers from 1, hence the inclusive range. The flags gather over all outputs:
            // with video at output 1 and audio at output 2, the filter qualifies after i = 2, and
            // a single pin offering both kinds qualifies alone. The loop stops once both are
            // found.
            for (Integer i = 1; i <= outputs && !(audio && video); ++i) {
                ComPtr<win::IPin> pin;
                if (!GetPin(filter.get(), win::PINDIR_OUTPUT, i, pin)) continue;
                audio = audio || PinHaveThisType(pin.get(), win::MEDIATYPE_Audio);
                video = video || PinHaveThisType(pin.get(), win::MEDIATYPE_Video);
            }
            if (!(audio && video)) return false;
            Name = FilterName(filter.get());
            return true;
        });
    } catch (...) {
    }
}

bool GetFilterVideoOutputPin(win::IBaseFilter* Filter, ComPtr<win::IPin>& Pin) {
    // The order of this table has no effect, since any match accepts the pin; the filter's own pin
    // order decides which pin wins. GUID_NULL accepts a type that leaves its major type unset.
    static constexpr win::GUID kVideoMajorTypes[] = {
        win::MEDIATYPE_Video,          win::MEDIATYPE_Interleaved,       win::MEDIATYPE_Stream,
        win::MEDIATYPE_AnalogVideo,    win::MEDIATYPE_MPEG2_PACK,        win::MEDIATYPE_MPEG2_PES,
        win::MEDIATYPE_MPEG2_SECTIONS, win::MEDIATYPE_MPEG1SystemStream, win::GUID_NULL,
    };
    Pin.Reset();
    try {
        ForEachPin(Filter, [&](const ComPtr<win::IPin>& pin) {
            if (!HasDirection(pin.get(), win::PINDIR_OUTPUT)) return false;
            TMWEnumMediaType types(pin.get());
            for (Integer i = 0; i < types.GetCount(); ++i) {
                const win::GUID major = types.GetItem(i)->GetMajorType();
                for (const win::GUID& wanted : kVideoMajorTypes) {
                    if (major != wanted) continue;
                    Pin = pin;
                    return true;
                }
            }
            return false;
        });
        return Pin != nullptr;
    } catch (...) {
        Pin.Reset();
        return false;
    }
}

bool ReadMediaInfoDeep(const win::AnsiString& FileName, Integer& Width, Integer& Height) {
    return win::GuardedOr(false, [&]() -> bool {
        ComPtr<win::IGraphBuilder> graph;
        // COM has to be initialised on the calling thread, or the creation fails and the answer is
        // false. The graph is local to this call and is never run, only built.
        if (FAILED(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                         win::IID_IGraphBuilder, graph.put_void())) ||
            !graph)
            return false;
        const WideString name = win::AnsiToWide(FileName);
        // The result does not decide anything: a file can render in part and still have its video
        // connected. Whether the size can be read below settles the answer.
        graph->RenderFile(name.c_str(), nullptr);
        ComPtr<win::IBasicVideo> video;
        if (FAILED(graph.As(video)) || !video) return false;
        // The graph answers IBasicVideo even without a video renderer; then
        // its calls fail, and so does this.
        win::LONG width = 0;
        win::LONG height = 0;
        // Both values go to locals first, so a width without a height leaves the caller's
        // variables unchanged.
        if (FAILED(video->get_VideoWidth(&width)) || FAILED(video->get_VideoHeight(&height))) return false;
        Width = width;
        Height = height;
        return true;
    });
}

void ShowPinInfo(win::IPin* Pin) {
    try {
        if (Pin == nullptr) return;
        win::ShowMessage(PinName(Pin));
    } catch (...) {
    }
}

void ShowFilterInfo(win::IBaseFilter* Filter) {
    try {
        if (Filter == nullptr) return;
        win::ShowMessage(FilterName(Filter));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Graph files and the running object table
// ---------------------------------------------------------------------------

HRESULT SaveGraphFile(win::IFilterGraph* Graph, const WideString& FileName) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IStorage> storage;
        // Transacted mode holds all changes back until Commit, so every early return below
        // abandons a half-written graph.
        HRESULT hr = win::StgCreateDocfile(
            FileName.c_str(),
            win::STGM_CREATE | win::STGM_TRANSACTED | win::STGM_READWRITE | win::STGM_SHARE_EXCLUSIVE, 0,
            storage.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IStream> stream;
        hr = storage->CreateStream(kGraphStreamName,
                                   win::STGM_WRITE | win::STGM_CREATE | win::STGM_SHARE_EXCLUSIVE, 0, 0,
                                   stream.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IPersistStream> persist;
        hr = Graph->QueryInterface(win::IID_IPersistStream, persist.put_void());
        if (FAILED(hr)) return hr;
        hr = persist->Save(stream.get(), win::TRUE);
        if (FAILED(hr)) return hr;
        // Without the commit, releasing the storage would discard the stream, and the file would
        // hold no graph although every earlier step had succeeded.
        return storage->Commit(win::STGC_DEFAULT);
    });
}

HRESULT LoadGraphFile(win::IFilterGraph* Graph, const WideString& FileName) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        // An ordinary file gives S_FALSE, which is a success code, so the comparison is with S_OK;
        // a FAILED test would let such a file through.
        if (win::StgIsStorageFile(FileName.c_str()) != win::S_OK) return win::E_FAIL;
        ComPtr<win::IStorage> storage;
        HRESULT hr = win::StgOpenStorage(FileName.c_str(), nullptr,
                                         win::STGM_TRANSACTED | win::STGM_READ | win::STGM_SHARE_DENY_WRITE,
                                         nullptr, 0, storage.put());
        if (FAILED(hr)) return hr;
        ComPtr<win::IPersistStream> persist;
        hr = Graph->QueryInterface(win::IID_IPersistStream, persist.put_void());
        if (FAILED(hr)) return hr;
        ComPtr<win::IStream> stream;
        hr = storage->OpenStream(kGraphStreamName, nullptr, win::STGM_READ | win::STGM_SHARE_EXCLUSIVE, 0,
                                 stream.put());
        if (FAILED(hr)) return hr;
        return persist->Load(stream.get());
    });
}

HRESULT AddGraphToRot(win::IUnknown* Graph, win::DWORD& ID) {
    if (Graph == nullptr) return win::E_POINTER;
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IRunningObjectTable> table;
        HRESULT hr = win::GetRunningObjectTable(0, table.put());
        if (FAILED(hr)) return hr;
        // The name holds the address exactly as passed, so the same graph given through another
        // interface pointer can get another name.
        const WideString name = GraphRotName(Graph);
        ComPtr<win::IMoniker> moniker;
        hr = win::CreateItemMoniker(u"!", name.c_str(), moniker.put());
        if (FAILED(hr)) return hr;
        // Flag 0 asks for a weak registration, which does not keep the graph alive; the caller
        // keeps ID and revokes the entry while the graph still exists. ID is written only here, so
        // an earlier failure leaves it unchanged.
        return table->Register(0, Graph, moniker.get(), &ID);
    });
}

HRESULT RemoveGraphFromRot(win::DWORD ID) {
    return win::GuardedOr(win::E_UNEXPECTED, [&]() -> HRESULT {
        ComPtr<win::IRunningObjectTable> table;
        HRESULT hr = win::GetRunningObjectTable(0, table.put());
        if (FAILED(hr)) return hr;
        // The cookie alone identifies the entry, so neither the graph nor its moniker is needed.
        return table->Revoke(ID);
    });
}

// ---------------------------------------------------------------------------
// The text dump
// ---------------------------------------------------------------------------

void SaveGraphAsText(win::IFilterGraph* Graph, const WideString& FileName) {
    try {
        // The text grows in memory and reaches the disk in the single SaveToFile at the end, so an
        // exception on the way leaves an existing file untouched.
        win::TStringList lines;
        TMWFilterList filters(Graph);
        lines.Add("Filters count: " + std::to_string(filters.Count()));
        lines.Add("");
        for (Integer f = 0; f < filters.Count(); ++f) {
            ComPtr<win::IBaseFilter> filter = filters.GetFilter(f);
            lines.Add("Filter name: " + win::WideToAnsi(FilterName(filter.get())));
            TMWPinList pins(filter.get());
            for (Integer p = 0; p < pins.Count(); ++p) {
                ComPtr<win::IPin> pin = pins.GetPin(p);
                if (!pin) continue;
                const char* direction =
                    HasDirection(pin.get(), win::PINDIR_OUTPUT) ? " - Output - " : " - Input - ";
                // Here p counts every pin from 0 whatever its direction, unlike the numbers GetPin
                // takes: in a filter with one input followed by one output, the output prints as
                // Pin 1, and GetPin also knows it as output 1, but the input prints as Pin 0 and
                // is input 1 there.
                lines.Add("  Pin " + std::to_string(p) + direction + win::WideToAnsi(PinName(pin.get())));
                if (ComPtr<win::IPin> peer = PeerOf(pin.get())) {
                    ComPtr<win::IBaseFilter> peerFilter;
                    // One query gives both halves of the line, the peer's name and its filter. If
                    // it fails, peerFilter stays nil and both names print empty.
                    const WideString peerPin = PinName(peer.get(), &peerFilter);
                    lines.Add("    Connected to: " + win::WideToAnsi(FilterName(peerFilter.get())) + ", " +
                              win::WideToAnsi(peerPin));
                }
                TMWEnumMediaType types(pin.get());
                if (types.GetCount() > 0) {
                    lines.Add("    Mediatypes:");
                    for (Integer t = 0; t < types.GetCount(); ++t)
                        lines.Add("      " + win::WideToAnsi(types.GetMediaDescription(t)));
                }
            }
            lines.Add("");
            lines.Add("");
        }
        lines.SaveToFile(FileName);
    } catch (...) {
    }
}

}  // namespace pixhaul
