/*
 * Builds, looks up and connects single filters of a DirectShow graph. The TDSBaseFilter methods
 * are thin: they hand the wrapper's own Filter, Name and OnError to the stateless filter_wrapper
 * routines, which do the COM work and turn failures into results. Here a filter reaches the Filter
 * field through InitCLSID or TDSCatFilter::Init; without one, pin and connect calls fail and the
 * pin count is 0. The base Init creates nothing and only reports a filter already held, so it
 * belongs after that step.
 */
#include "graph/PHClasses6_Wrappers.h"

#include "graph/PHClasses6_GraphUtils.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/Moniker.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::ComPtr;
using win::FAILED;
using win::HRESULT;
using win::Integer;
using win::WideString;

// ---- What the wrappers share --------------------------------------------------

namespace filter_wrapper {

namespace {

// Pin numbers are bytes; anything else names no pin.
constexpr Integer kLastPinNumber = 255;

}  // namespace

// Two indexes close in on the text from both ends. For a tab, a space, "Cam 1", a space and a line
// feed (9 characters), first stops at 2 and last at 7, which gives "Cam 1".
WideString TrimBlanks(const WideString& Text) {
    std::size_t first = 0;
    std::size_t last = Text.size();
    while (first < last && Text[first] <= u' ')
        ++first;
    // In an all-blank text first has already reached last, so this loop does not run and the
    // result is empty. Without the bound, last - 1 would wrap below zero.
    while (last > first && Text[last - 1] <= u' ')
        --last;
    return Text.substr(first, last - first);
}

WideString ThroughAnsi(const WideString& Name) {
    return win::AnsiToWide(win::WideToAnsi(Name));
}

void SendError(const TMWErrorEvent& OnError, const WideString& Text) {
    if (!OnError) return;
    // A handler that fails loses its text, never the wrapper's work.
    win::SwallowingExceptions([&] { OnError(Text); });
}

bool CreateFilterInGraph(win::IFilterGraph2* Graph, const win::GUID& ClassId, const WideString& Name,
                         ComPtr<win::IBaseFilter>& Filter, const TMWErrorEvent& OnError) {
    return win::GuardedOr(false, [&]() -> bool {
        // Comes before the graph check, so even a call with a null graph lets go of the filter
        // held earlier.
        Filter.Reset();
        if (Graph == nullptr) return false;
        const HRESULT created = win::CoCreateInstance(ClassId, nullptr, win::CLSCTX_INPROC_SERVER,
                                                      win::IID_IBaseFilter, Filter.put_void());
        // Only S_OK counts here, while the AddFilter test below accepts any success code, such as
        // the one for a duplicate name that the graph has altered.
        if (created != win::S_OK || !Filter) {
            SendError(OnError, u"Unable to create filter: " + Name);
            return false;
        }
        // A wrapper without a name adds its filter without one: the graph
        // names it, as for a nil string.
        const WideString graphName = ThroughAnsi(Name);
        if (FAILED(Graph->AddFilter(Filter.get(), graphName.empty() ? nullptr : graphName.c_str()))) {
            SendError(OnError, u"Unable to add filter: " + Name);
            return false;
        }
        return true;
    });
}

bool FilterPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, Integer Number,
               ComPtr<win::IPin>& Pin) {
    // Checked before the lookup: 257 cut to eight bits would be 1 and would find the wrong pin.
    if (Filter == nullptr || Number < 1 || Number > kLastPinNumber) return false;
    return win::GuardedOr(false, [&]() -> bool {
        // The search fills a local pointer, so a failed or throwing lookup cannot disturb the
        // caller's Pin.
        ComPtr<win::IPin> found;
        if (!GetPin(Filter, Direction, Number, found) || !found) return false;
        Pin = found;
        return true;
    });
}

HRESULT ConnectToInput(win::IFilterGraph2* Graph, win::IBaseFilter* Filter, Integer Number,
                       win::IPin* Upstream, bool Direct) {
    return win::GuardedOr(win::E_FAIL, [&]() -> HRESULT {
        ComPtr<win::IPin> input;
        // The pin is looked up before the graph is tested, so a call lacking both answers E_FAIL,
        // not E_POINTER.
        if (!FilterPin(Filter, win::PINDIR_INPUT, Number, input)) return win::E_FAIL;
        if (Graph == nullptr) return win::E_POINTER;
        // Connect may put further filters, such as a decoder, between the two pins; ConnectDirect
        // joins exactly these two or fails.
        return Direct ? Graph->ConnectDirect(Upstream, input.get(), nullptr)
                      : Graph->Connect(Upstream, input.get());
    });
}

bool FreeFilterPin(win::IBaseFilter* Filter, win::PIN_DIRECTION Direction, const win::GUID& MajorType,
                   ComPtr<win::IPin>& Pin) {
    if (Filter == nullptr) return false;
    return win::GuardedOr(false, [&]() -> bool {
        ComPtr<win::IPin> found;
        if (!GetFreePinWithMediaType(Filter, Direction, MajorType, found) || !found) return false;
        Pin = found;
        return true;
    });
}

Integer CountPins(win::IBaseFilter* Filter) {
    return win::GuardedOr(0, [&]() -> Integer {
        // The list is built anew for each call, because a filter may gain or lose pins as it is
        // connected.
        TMWPinList pins(Filter);
        return pins.Count();
    });
}

HRESULT QueryFilter(win::IBaseFilter* Filter, win::REFIID IID, void** Obj) {
    // Obj is not written on this path, so callers must go by the result and not by the pointer.
    if (Filter == nullptr) return win::E_FAIL;
    return win::GuardedOr(win::E_FAIL, [&]() -> HRESULT { return Filter->QueryInterface(IID, Obj); });
}

// The guard against exceptions is in TDSCatFilter::Init, around its call to this routine.
bool BindFilterByName(win::IFilterGraph2* Graph, TMWSysDevEnum* DevEnum, const WideString& FriendlyName,
                      ComPtr<win::IBaseFilter>& Filter) {
    if (DevEnum == nullptr || Graph == nullptr) return false;
    // Trimming serves this test alone; the lookup below gets FriendlyName with its outer blanks.
    if (TrimBlanks(FriendlyName).empty()) return false;
    const Integer index = DevEnum->FilterIndexOfFriendlyName(FriendlyName);
    if (index == -1) return false;

    // The success test after the bind looks only at Filter, so an old filter left here would pass
    // for the new one. The exits above leave it in place.
    Filter.Reset();
    ComPtr<win::IMoniker> moniker = DevEnum->GetMoniker(index);
    // Only whether a filter came of it counts, not what the bind answered.
    if (moniker) moniker->BindToObject(nullptr, nullptr, win::IID_IBaseFilter, Filter.put_void());
    if (!Filter) return false;
    const WideString graphName = ThroughAnsi(FriendlyName);
    return !FAILED(Graph->AddFilter(Filter.get(), graphName.c_str()));
}

}  // namespace filter_wrapper

// ---- TDSBaseFilter ---------------------------------------------------------------

TDSBaseFilter::TDSBaseFilter() = default;

TDSBaseFilter::~TDSBaseFilter() {
    // In a destructor a virtual call would not reach a subclass's override either; the qualified
    // name makes that plain.
    TDSBaseFilter::Clear();
}

// Gives up only the wrapper's reference; a graph that accepted the filter holds its own. Calling
// it again with nothing held does no harm.
void TDSBaseFilter::Clear() {
    Filter.Reset();
}

HRESULT TDSBaseFilter::ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, false);
}

win::Boolean TDSBaseFilter::Init(win::IFilterGraph2* /*Graph*/) {
    // Without a handler this answers true even when Filter is empty, so true alone does not prove
    // that a filter exists.
    if (!OnFilterAdded) return true;
    try {
        if (!Filter) return false;
        if (filter_wrapper::TrimBlanks(Name).empty()) return false;
        ComPtr<win::IUnknown> unknown;
        // The handler gets a borrowed pointer, released when this block ends; to keep it, it must
        // add a reference. If the query fails, no notice is sent and the result is still true.
        if (!FAILED(Filter->QueryInterface(win::IID_IUnknown, unknown.put_void())) && unknown)
            OnFilterAdded(Name, unknown.get());
    } catch (...) {
        // The notice is a courtesy: a failing handler does not fail the stage.
    }
    return true;
}

HRESULT TDSBaseFilter::ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), 1, Pin, true);
}

HRESULT TDSBaseFilter::ConnectInX(win::IFilterGraph2* Graph, Integer n, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), n, Pin, false);
}

HRESULT TDSBaseFilter::ConnectDirectInX(win::IFilterGraph2* Graph, Integer n, win::IPin* Pin) {
    return filter_wrapper::ConnectToInput(Graph, Filter.get(), n, Pin, true);
}

win::Boolean TDSBaseFilter::GetFreePinByMediaType(win::PIN_DIRECTION Direction, const win::GUID& MajorType,
                                                  ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FreeFilterPin(Filter.get(), Direction, MajorType, Pin);
}

win::Boolean TDSBaseFilter::GetInPin(Integer n, ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_INPUT, n, Pin);
}

win::Boolean TDSBaseFilter::GetOut(ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_OUTPUT, 1, Pin);
}

win::Boolean TDSBaseFilter::GetOutPin(Integer n, ComPtr<win::IPin>& Pin) {
    return filter_wrapper::FilterPin(Filter.get(), win::PINDIR_OUTPUT, n, Pin);
}

// Name and OnError must be set beforehand. Judge success by the result, not by Filter, which stays
// set when the graph refuses the filter.
win::Boolean TDSBaseFilter::InitCLSID(win::IFilterGraph2* Graph, const win::GUID& ClassId) {
    return filter_wrapper::CreateFilterInGraph(Graph, ClassId, Name, Filter, OnError);
}

void TDSBaseFilter::OnErrorS(const WideString& Text) {
    filter_wrapper::SendError(OnError, Text);
}

Integer TDSBaseFilter::PinsCount() {
    return filter_wrapper::CountPins(Filter.get());
}

// An interface obtained here carries its own reference, which the caller releases; it outlasts
// Clear.
HRESULT TDSBaseFilter::QueryInterface(win::REFIID IID, void** Obj) {
    return filter_wrapper::QueryFilter(Filter.get(), IID, Obj);
}

// ---- TDSSimpleBaseFilter -----------------------------------------------------------

TDSSimpleBaseFilter::TDSSimpleBaseFilter() = default;

TDSSimpleBaseFilter::~TDSSimpleBaseFilter() = default;

void TDSSimpleBaseFilter::OnErrorS(const WideString& Text) {
    filter_wrapper::SendError(OnError, Text);
}

// ---- TDSCatFilter ---------------------------------------------------------------------

TDSCatFilter::TDSCatFilter() = default;

// The base destructor releases Filter; DevEnum is left alone.
TDSCatFilter::~TDSCatFilter() = default;

win::Boolean TDSCatFilter::Init(win::IFilterGraph2* Graph) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (!filter_wrapper::BindFilterByName(Graph, DevEnum, FriendlyName, Filter)) return false;
        // The notice names the wrapper, not the device.
        TDSBaseFilter::Init(Graph);
        // The base Init's answer is dropped on purpose: with a handler and a blank Name it is
        // false, yet the filter is already in the graph.
        return true;
    });
}

}  // namespace pixhaul
