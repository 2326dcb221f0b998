// The filter graph manager (CLSID_FilterGraph): builds graphs of filters,
// runs them, collects their events and saves them.
//
// Applications make it through CoCreateInstance(CLSID_FilterGraph) once the
// engine's classes are registered (EngineRegistration.h) and use it only
// through its interfaces; this header is for the engine's own files.
//
// Building. Filters are kept in the order they were added; EnumFilters
// hands them out the other way round, the most recently added first, as the
// platform does. A name already in use gets the first free suffix " 0001",
// " 0002", ... and AddFilter answers VFW_S_DUPLICATE_NAME; a filter added
// without a name is named after its entry in the filter registry table
// ("Filter" when it has none). Connect first tries the two pins directly,
// then inserts transforms from the filter registry table, highest merit
// first, up to three filters deep; Render and RenderFile do the same towards
// any filter of the table. Every filter that intelligent connect would
// create is first offered to the graph-builder callback of the site (see
// IObjectWithSite), which may veto it before and after it is made.
//
// Running. State changes go to the filters from the renderers upstream, so
// a filter is always ready for the samples of the filter above it; Stop
// returns once every filter has stopped, and so once no streaming thread is
// inside any of them. Run hands every filter the same start time, read from
// the graph's clock; stream time is the clock's time since then, with the
// time spent paused left out. Reconnect and ReconnectEx reconnect at once on
// the calling thread.
//
// Events. Filters report through IMediaEventSink::Notify; the queue hands
// events to GetEvent in the order they came. By default the graph holds back
// each renderer's EC_COMPLETE and queues one EC_COMPLETE once every renderer
// with a connected input has reported; WaitForCompletion waits for that (or
// for EC_ERRORABORT or EC_USERABORT) without taking the event off the queue.
//
// Renderer controls. IBasicAudio, IBasicVideo and IVideoWindow are always
// answered; each call goes to the first filter, in EnumFilters order, that
// offers the interface, and answers E_NOINTERFACE when none does.
//
// Thread contract: any thread may call any method. Building, state changes,
// saving and loading are serialised by the graph lock, which the graph holds
// while it calls filters and the graph-builder callback (both may call the
// graph back on that thread). The event queue and the stream-time state
// have locks of their own, taken for short moments only: streaming threads
// call Notify, and other threads read events and positions, while a state
// change is in progress. GetEvent and WaitForCompletion wait holding no lock
// but the event queue's, which Stop takes to wake them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Storage.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/MediaTypes.h"

namespace win {

// Makes a new filter graph manager; the factory of CLSID_FilterGraph.
HRESULT CreateFilterGraphManager(ComPtr<IUnknown>& object);

// The clock a graph takes when none of its filters offers one and none was
// set: the monotonic system clock, unless a test gives every graph of the
// process its own clock here (null puts the system clock back). A graph
// that a program builds from the outside, as the component does, can then
// run on a manual clock. Any thread.
void SetDefaultGraphClock(ComPtr<IReferenceClock> clock);

class FilterGraphManager;

namespace graph_detail {

// An interface the graph answers through a separate part of itself, sharing
// its identity and reference count.
// Thread contract: as the graph.
template <class I>
class GraphPart : public I {
public:
    explicit GraphPart(FilterGraphManager& graph) : graph_(graph) {}
    GraphPart(const GraphPart&) = delete;
    GraphPart& operator=(const GraphPart&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

protected:
    ~GraphPart() override = default;

    // Calls `call` with the first filter that offers J, E_NOINTERFACE when
    // no filter does.
    template <class J, class Call>
    HRESULT Forward(Call&& call);

    FilterGraphManager& graph_;
};

// IMediaFilter of the graph (kept apart because IMediaFilter and
// IPersistStream would otherwise both bring IPersist).
// Thread contract: as the graph.
class MediaFilterPart final : public GraphPart<IMediaFilter> {
public:
    using GraphPart::GraphPart;
    ~MediaFilterPart() override = default;

    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;
};

class BasicAudioPart;
class BasicVideoPart;
class VideoWindowPart;

}  // namespace graph_detail

// Thread contract: see the top of this header.
class FilterGraphManager final
    : public ComObject<IFilterGraph2, IMediaControl, IMediaEventEx, IMediaEventSink, IMediaSeeking,
                       IObjectWithSite, IPersistStream> {
public:
    using Base = ComObject<IFilterGraph2, IMediaControl, IMediaEventEx, IMediaEventSink, IMediaSeeking,
                           IObjectWithSite, IPersistStream>;

    FilterGraphManager();

    // Once the last reference is gone the graph stops and empties itself;
    // filters that add and drop references to it meanwhile change nothing.
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IFilterGraph ----
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* ppin) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT SetDefaultSyncSource() override;

    // ---- IGraphBuilder ----
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;
    HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                            IBaseFilter** ppFilter) override;
    HRESULT SetLogFile(DWORD_PTR hFile) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // ---- IFilterGraph2 ----
    HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                      IBaseFilter** ppFilter) override;
    HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    // Flags 0 renders as Render does; AM_RENDEREX_RENDERTOEXISTINGRENDERERS is
    // not supported (E_NOTIMPL).
    HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // ---- IMediaControl ----
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT RenderFile(BSTR strFilename) override;
    HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    HRESULT get_FilterCollection(IDispatch** ppUnk) override;
    HRESULT get_RegFilterCollection(IDispatch** ppUnk) override;
    HRESULT StopWhenReady() override;

    // ---- IMediaEvent / IMediaEventEx ----
    HRESULT GetEventHandle(OAEVENT* hEvent) override;
    HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT CancelDefaultHandling(LONG lEvCode) override;
    HRESULT RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // ---- IMediaEventSink ----
    HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // ---- IMediaSeeking ----
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                         DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    // ---- IObjectWithSite ----
    HRESULT SetSite(IUnknown* pUnkSite) override;
    HRESULT GetSite(REFIID riid, void** ppvSite) override;

    // ---- IPersist / IPersistStream (the stored form: FilterGraph_Persist.cpp) ----
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* pStm) override;
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    // ---- For the graph's parts ----
    HRESULT RunFrom(REFERENCE_TIME tStart);
    HRESULT GetGraphState(DWORD msTimeout, FILTER_STATE* state);
    HRESULT SetClock(IReferenceClock* clock);
    HRESULT GetClock(IReferenceClock** clock);
    // The first filter, in EnumFilters order, that offers I; null when none does.
    template <class I>
    ComPtr<I> FirstFilterOffering() {
        ComPtr<I> found;
        std::lock_guard lock(graphLock_);
        for (auto it = filters_.rbegin(); it != filters_.rend() && !found; ++it)
            it->filter.As(found);
        return found;
    }
    // Counts changes of the filter list, for IEnumFilters.
    uint64_t Version() const { return version_.load(std::memory_order_acquire); }
    // The filters in EnumFilters order, with the list's version (optional).
    std::vector<ComPtr<IBaseFilter>> FiltersNewestFirst(uint64_t* version = nullptr);

protected:
    ~FilterGraphManager() override;
    void* FindInterface(REFIID riid) override;

private:
    struct FilterEntry {
        ComPtr<IBaseFilter> filter;
        ComPtr<IUnknown> identity;
        WideString name;
    };
    struct QueuedEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // What one building operation (Connect, Render, RenderFile) carries along.
    struct BuildContext {
        ComPtr<IAMGraphBuilderCallback> callback;
        std::vector<ComPtr<IBaseFilter>> added;  // the filters it put in the graph
    };
    enum class CandidateKind { Transforms, Any, RenderersOnly };

    // ---- Building (FilterGraph_Build.cpp) ----
    std::vector<FilterEntry>::iterator FindEntryLocked(IUnknown* filter);
    bool InGraphLocked(IPin* pin);
    WideString UniqueNameLocked(const WideString& wanted, bool& renamed);
    WideString DefaultNameLocked(IBaseFilter* filter);
    HRESULT AddFilterLocked(IBaseFilter* filter, LPCWSTR name);
    HRESULT RemoveFilterLocked(IBaseFilter* filter);
    HRESULT ConnectLocked(IPin* out, IPin* in, BuildContext& context, int depth);
    HRESULT RenderLocked(IPin* out, BuildContext& context, int depth);
    // Renders every free output of a filter: S_OK when all render (or it has
    // none), VFW_S_PARTIAL_RENDER when some do, VFW_E_CANNOT_RENDER when none does.
    HRESULT RenderOutputsLocked(IBaseFilter* filter, BuildContext& context, int depth);
    // The table's filters that take one of the types `out` offers, by merit.
    std::vector<RegisteredFilter> CandidatesFor(IPin* out, CandidateKind kind);
    // Makes a candidate, asking the callback before and after; null on a veto or failure.
    ComPtr<IBaseFilter> CreateCandidate(const RegisteredFilter& entry, BuildContext& context);
    // Connects `out` to the first free input of `filter` that takes it.
    bool ConnectToFilterLocked(IPin* out, IBaseFilter* filter);
    HRESULT AddSourceFilterLocked(LPCWSTR fileName, LPCWSTR filterName, ComPtr<IBaseFilter>& source);
    HRESULT ReconnectLocked(IPin* pin, const AM_MEDIA_TYPE* pmt);
    BuildContext MakeBuildContextLocked();
    // Ends a building operation: on failure the filters it added leave again.
    HRESULT FinishBuildLocked(BuildContext& context, HRESULT hr);
    void MarkDirtyLocked() { dirty_ = true; }
    void MarkListChangedLocked() {
        dirty_ = true;
        version_.fetch_add(1, std::memory_order_acq_rel);
    }

    // ---- Running (FilterGraph_Control.cpp) ----
    // The filters ordered so that each comes before every filter upstream of it.
    std::vector<ComPtr<IBaseFilter>> DownstreamFirstLocked();
    HRESULT PauseLocked(bool reportPaused);
    HRESULT RunLocked(std::optional<REFERENCE_TIME> tStart);
    HRESULT StopLocked();
    HRESULT StopFiltersAndWait(const std::vector<ComPtr<IBaseFilter>>& order);
    HRESULT PrepareToStartLocked();
    HRESULT SetClockLocked(IReferenceClock* clock);
    REFERENCE_TIME ClockTimeLocked() const;   // timeMutex_ held
    REFERENCE_TIME StreamTimeLocked() const;  // timeMutex_ held

    // ---- Events (FilterGraph_Events.cpp) ----
    void QueueEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2);  // eventMutex_ held
    void ClearQueueLocked();                                             // eventMutex_ held
    // Starts counting EC_COMPLETE for the renderers given (identity and
    // IBaseFilter pointers, compared only); eventMutex_ held.
    void BeginCompletionLocked(std::vector<std::pair<LONG_PTR, LONG_PTR>> renderers);
    bool AllRenderersCompleteLocked() const;        // eventMutex_ held
    bool DefaultHandlingOnLocked(LONG code) const;  // eventMutex_ held

    // ---- Saving (FilterGraph_Persist.cpp) ----
    HRESULT SerializeLocked(std::vector<uint8_t>& bytes);

    // The graph lock: the filter list, the site, building and state changes.
    std::recursive_mutex graphLock_;
    std::vector<FilterEntry> filters_;  // in the order added
    ComPtr<IUnknown> site_;
    bool dirty_ = false;
    std::atomic<uint64_t> version_{0};
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<bool> abort_{false};
    std::atomic<bool> destroying_{false};

    // Stream time and the clock.
    mutable std::mutex timeMutex_;
    ComPtr<IReferenceClock> clock_;    // null: no clock
    bool clockChosen_ = false;         // SetSyncSource or SetDefaultSyncSource ran
    REFERENCE_TIME startTime_ = 0;     // the Run argument while running
    REFERENCE_TIME heldPosition_ = 0;  // stream time while paused or stopped

    // Events.
    std::mutex eventMutex_;
    std::condition_variable eventChanged_;
    std::deque<QueuedEvent> queue_;
    AmEvent eventHandle_{true, false};  // set while queue_ holds an event
    std::vector<LONG> cancelled_;       // codes whose default handling is off
    LONG notifyFlags_ = 0;
    OAHWND notifyWindow_ = 0;
    LONG notifyMessage_ = 0;
    LONG_PTR notifyInstance_ = 0;
    bool collecting_ = false;                               // running or paused: EC_COMPLETE counts
    std::vector<std::pair<LONG_PTR, LONG_PTR>> renderers_;  // identity and IBaseFilter pointers
    std::vector<LONG_PTR> completed_;                       // EC_COMPLETE senders seen
    HRESULT completionResult_ = S_OK;
    LONG completionCode_ = 0;  // 0 until complete or aborted

    // The parts answering the other interfaces.
    graph_detail::MediaFilterPart mediaFilter_{*this};
    std::unique_ptr<graph_detail::BasicAudioPart> basicAudio_;
    std::unique_ptr<graph_detail::BasicVideoPart> basicVideo_;
    std::unique_ptr<graph_detail::VideoWindowPart> videoWindow_;

    friend class graph_detail::MediaFilterPart;
};

namespace graph_detail {

template <class I>
HRESULT GraphPart<I>::QueryInterface(REFIID riid, void** ppvObject) {
    return graph_.QueryInterface(riid, ppvObject);
}
template <class I>
ULONG GraphPart<I>::AddRef() {
    return graph_.AddRef();
}
template <class I>
ULONG GraphPart<I>::Release() {
    return graph_.Release();
}
template <class I>
template <class J, class Call>
HRESULT GraphPart<I>::Forward(Call&& call) {
    try {
        ComPtr<J> target = graph_.template FirstFilterOffering<J>();
        if (!target) return E_NOINTERFACE;
        return call(target.get());
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace graph_detail

}  // namespace win
