// The filter graph manager: its making and ending, its identity and the
// small interfaces. Building, running, events and saving have files of
// their own (FilterGraph_*.cpp).
#include "platform/dshow/FilterGraph.h"

#include <new>

#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterGraph_Parts.h"

namespace win {

HRESULT CreateFilterGraphManager(ComPtr<IUnknown>& object) {
    try {
        object = MakeCom<FilterGraphManager>()->GetUnknown();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

FilterGraphManager::FilterGraphManager()
    : basicAudio_(std::make_unique<graph_detail::BasicAudioPart>(*this)),
      basicVideo_(std::make_unique<graph_detail::BasicVideoPart>(*this)),
      videoWindow_(std::make_unique<graph_detail::VideoWindowPart>(*this)) {
    RegisterDShowErrorNames();
}

FilterGraphManager::~FilterGraphManager() {
    // Filters told to stop and to leave may still add and drop references to
    // the graph; from here on those change nothing (see Release).
    destroying_.store(true, std::memory_order_release);
    try {
        std::lock_guard lock(graphLock_);
        StopLocked();
        std::vector<FilterEntry> leaving = filters_;
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
            RemoveFilterLocked(it->filter.get());
        filters_.clear();
    } catch (...) {
        // Nothing may leave a destructor; the filters go with filters_.
    }
    std::lock_guard lock(eventMutex_);
    ClearQueueLocked();
}

ULONG FilterGraphManager::AddRef() {
    if (destroying_.load(std::memory_order_acquire)) return 1;
    return Base::AddRef();
}

ULONG FilterGraphManager::Release() {
    if (destroying_.load(std::memory_order_acquire)) return 1;
    return Base::Release();
}

void* FilterGraphManager::FindInterface(REFIID riid) {
    if (riid == IID_IMediaFilter) return static_cast<IMediaFilter*>(&mediaFilter_);
    if (riid == IID_IBasicAudio) return static_cast<IBasicAudio*>(basicAudio_.get());
    if (riid == IID_IBasicVideo) return static_cast<IBasicVideo*>(basicVideo_.get());
    if (riid == IID_IVideoWindow) return static_cast<IVideoWindow*>(videoWindow_.get());
    return Base::FindInterface(riid);
}

std::vector<ComPtr<IBaseFilter>> FilterGraphManager::FiltersNewestFirst(uint64_t* version) {
    std::lock_guard lock(graphLock_);
    if (version != nullptr) *version = Version();
    std::vector<ComPtr<IBaseFilter>> filters;
    filters.reserve(filters_.size());
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
        filters.push_back(it->filter);
    return filters;
}

// ---- IObjectWithSite -------------------------------------------------------

HRESULT FilterGraphManager::SetSite(IUnknown* pUnkSite) {
    ComPtr<IUnknown> old;  // released without the lock
    std::lock_guard lock(graphLock_);
    old = std::move(site_);
    site_ = pUnkSite;
    return S_OK;
}

HRESULT FilterGraphManager::GetSite(REFIID riid, void** ppvSite) {
    if (ppvSite == nullptr) return E_POINTER;
    *ppvSite = nullptr;
    ComPtr<IUnknown> site;
    {
        std::lock_guard lock(graphLock_);
        site = site_;
    }
    if (!site) return E_FAIL;
    return site->QueryInterface(riid, ppvSite);
}

// ---- IMediaControl: the automation methods ----------------------------------

HRESULT FilterGraphManager::RenderFile(BSTR strFilename) {
    return RenderFile(strFilename, nullptr);
}

// Automation objects (IDispatch) do not exist here.
HRESULT FilterGraphManager::AddSourceFilter(BSTR /*strFilename*/, IDispatch** ppUnk) {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraphManager::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraphManager::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
}

// ---- IMediaFilter, answered by its part ---------------------------------------

namespace graph_detail {

HRESULT MediaFilterPart::GetClassID(CLSID* pClassID) {
    return graph_.GetClassID(pClassID);
}
HRESULT MediaFilterPart::Stop() {
    return graph_.Stop();
}
HRESULT MediaFilterPart::Pause() {
    return graph_.Pause();
}
HRESULT MediaFilterPart::Run(REFERENCE_TIME tStart) {
    return graph_.RunFrom(tStart);
}
HRESULT MediaFilterPart::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    return graph_.GetGraphState(dwMilliSecsTimeout, State);
}
HRESULT MediaFilterPart::SetSyncSource(IReferenceClock* pClock) {
    return graph_.SetClock(pClock);
}
HRESULT MediaFilterPart::GetSyncSource(IReferenceClock** pClock) {
    return graph_.GetClock(pClock);
}

}  // namespace graph_detail

}  // namespace win
