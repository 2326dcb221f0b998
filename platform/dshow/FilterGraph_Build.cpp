// The filter graph manager: adding and removing filters, connecting pins
// directly and through intelligent connect, rendering pins and files.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "platform/com/Guard.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphTopology.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

// How many transforms intelligent connect puts between two pins, and how
// many a rendered pin may pass through before it reaches a renderer.
constexpr int kMaxInsertedTransforms = 3;
// The largest numeric suffix a duplicate name may get.
constexpr int kMaxNameSuffix = 9999;

// Thread contract: one thread at a time, as the platform's enumerators.
// Every call first checks that the graph's filter list has not changed since
// the snapshot (VFW_E_ENUM_OUT_OF_SYNC otherwise; Reset takes a new one).
class FilterEnumerator final : public ComObject<IEnumFilters> {
public:
    // The first snapshot is taken here, so a new enumerator is ready for Next without a call to
    // Reset.
    explicit FilterEnumerator(ComPtr<FilterGraphManager> graph) : graph_(std::move(graph)) { Reset(); }
    // Used by Clone. The copy keeps the position and the old version too, so a clone of an
    // outdated enumerator is just as outdated until its own Reset. The base class is left out of
    // the list and so starts fresh instead of being copied.
    FilterEnumerator(const FilterEnumerator& other)
        : graph_(other.graph_),
          filters_(other.filters_),
          version_(other.version_),
          position_(other.position_) {}

    // Hands out up to cFilters filters from the snapshot, each with a reference the caller must
    // release. With three filters left, Next(5) fills three slots, reports 3 and returns S_FALSE;
    // the slots beyond the count are not written.
    HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (pcFetched != nullptr) *pcFetched = 0;
        // Without a count a caller could not tell how many slots were filled, so pcFetched may be
        // null only when at most one filter is asked for.
        if (ppFilter == nullptr || (cFilters > 1 && pcFetched == nullptr)) return E_POINTER;
        if (graph_->Version() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        ULONG fetched = 0;
        while (fetched < cFilters && position_ < filters_.size()) {
            ppFilter[fetched] = filters_[position_].get();
            ppFilter[fetched]->AddRef();
            ++fetched;
            ++position_;
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }

    // The step is cut to what is left, so position_ never passes the end. With five filters and
    // position 3, Skip(4) moves to 5 and returns S_FALSE, while Skip(2) reaches the same place
    // with S_OK.
    HRESULT Skip(ULONG cFilters) override {
        if (graph_->Version() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        const std::size_t left = filters_.size() - position_;
        position_ += std::min<std::size_t>(left, cFilters);
        return cFilters <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        return Guarded([&]() -> HRESULT {
            // One call fills both the list and the version it belongs to. Next and Skip compare
            // that version with the graph's, so the two must be replaced together.
            filters_ = graph_->FiltersNewestFirst(&version_);
            position_ = 0;
            return S_OK;
        });
    }

    HRESULT Clone(IEnumFilters** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = nullptr;
        return Guarded([&]() -> HRESULT {
            *ppEnum = MakeCom<FilterEnumerator>(*this).Detach();
            return S_OK;
        });
    }

private:
    // A counted reference: the graph stays alive as long as an enumerator on it does.
    ComPtr<FilterGraphManager> graph_;
    // The snapshot owns its filters, so one that leaves the graph meanwhile is still a valid
    // object here.
    std::vector<ComPtr<IBaseFilter>> filters_;
    uint64_t version_ = 0;
    std::size_t position_ = 0;
};

// The extension of a file name with its dot (".avi"), or empty.
std::u16string_view ExtensionOf(std::u16string_view name) {
    // A dot before the last slash belongs to a directory: "dir.v1/clip" has its dot at 3 and its
    // slash at 6, so the result is empty. Of several dots the last counts, so "clip.tar.avi" gives
    // ".avi". The view points into the caller's text and must not outlive it.
    std::size_t slash = name.find_last_of(u"/\\");
    std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
    return name.substr(dot);
}

// Decides whether AddSourceFilterLocked looks for the file on disk. A drive path such as
// "C:/clip.avi" holds only ":/" and does not match.
bool IsUrl(std::u16string_view name) {
    return name.find(u"://") != std::u16string_view::npos;
}

// The table's entries with the merit the registry holds for each now, so a
// merit an application has written there decides the order, as it does on
// the platform.
std::vector<RegisteredFilter> EntriesWithCurrentMerit() {
    // A local copy, so the merits set below do not reach the table, and callers may move entries
    // out of the result. An entry without a merit in the registry keeps the one from the table.
    std::vector<RegisteredFilter> entries = FilterRegistry::Entries();
    for (RegisteredFilter& entry : entries)
        entry.merit = RegistryMerit(entry.clsid).value_or(entry.merit);
    return entries;
}

// Highest merit first. The sort is stable, so entries of equal merit keep the order they came in
// and the choice of filter is repeatable.
void SortByMerit(std::vector<RegisteredFilter>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
}

}  // namespace

// ---- Lookups -----------------------------------------------------------------

std::vector<FilterGraphManager::FilterEntry>::iterator FilterGraphManager::FindEntryLocked(IUnknown* filter) {
    // COM promises equal pointers for one object only for its IUnknown, so identities are compared
    // rather than the interface pointers callers pass in. A filter without an identity matches
    // nothing. As with the other methods whose names end in Locked, the caller holds graphLock_.
    ComPtr<IUnknown> identity = IdentityOf(filter);
    return std::find_if(filters_.begin(), filters_.end(),
                        [&](const FilterEntry& e) { return identity && e.identity == identity; });
}

// A pin belongs to the graph through its filter; a pin that yields no filter counts as outside.
bool FilterGraphManager::InGraphLocked(IPin* pin) {
    ComPtr<IBaseFilter> filter = FilterOf(pin);
    return filter && FindEntryLocked(filter.get()) != filters_.end();
}

// Returns the wanted name, cut to length, or that name with a numeric suffix: if "Tee" and "Tee
// 0001" are taken, the result is "Tee 0002" and renamed is set. Shortening alone does not set
// renamed.
WideString FilterGraphManager::UniqueNameLocked(const WideString& wanted, bool& renamed) {
    auto taken = [&](const WideString& name) {
        return std::any_of(filters_.begin(), filters_.end(),
                           [&](const FilterEntry& e) { return e.name == name; });
    };
    renamed = false;
    // One character of MAX_FILTER_NAME is kept for the terminating null.
    WideString name = wanted.substr(0, MAX_FILTER_NAME - 1);
    if (!taken(name)) return name;
    renamed = true;
    // Makes room for the suffix, a space and four digits, so that base and suffix together still
    // fit the limit.
    const WideString base = wanted.substr(0, MAX_FILTER_NAME - 1 - 5);
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        char digits[8];
        std::snprintf(digits, sizeof digits, " %04d", n);
        // The suffix is exactly five characters because n stops at 9999; a larger n would print a
        // fifth digit that this range cuts off.
        name = base + WideString(digits, digits + 5);
        if (!taken(name)) return name;
    }
    // Every suffix is taken. AddFilterLocked turns the empty name into VFW_E_DUPLICATE_NAME.
    return {};
}

// Used when the caller gives no name. The result need not be unique, since AddFilterLocked still
// passes it through UniqueNameLocked.
WideString FilterGraphManager::DefaultNameLocked(IBaseFilter* filter) {
    CLSID clsid{};
    if (SUCCEEDED(filter->GetClassID(&clsid))) {
        if (auto entry = FilterRegistry::Find(clsid); entry && !entry->friendlyName.empty())
            return entry->friendlyName;
    }
    return u"Filter";
}

// ---- IFilterGraph --------------------------------------------------------------

HRESULT FilterGraphManager::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return AddFilterLocked(pFilter, pName);
    });
}

// The one way into filters_ for the methods here, shared by AddFilter and the build methods that
// already hold the lock. A failure leaves the list unchanged.
HRESULT FilterGraphManager::AddFilterLocked(IBaseFilter* filter, LPCWSTR name) {
    if (filter == nullptr) return E_POINTER;
    if (FindEntryLocked(filter) != filters_.end()) return E_INVALIDARG;  // already in this graph
    bool renamed = false;
    const WideString unique =
        UniqueNameLocked(name != nullptr ? WideString(name) : DefaultNameLocked(filter), renamed);
    if (unique.empty()) return VFW_E_DUPLICATE_NAME;
    FilterEntry entry{filter, IdentityOf(filter), unique};
    // Everything that may run out of memory comes before JoinFilterGraph. With the room reserved,
    // push_back cannot throw and leave a filter that has joined the graph but is missing from the
    // list.
    filters_.reserve(filters_.size() + 1);
    if (HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str()); FAILED(hr))
        return hr;
    filters_.push_back(std::move(entry));
    MarkListChangedLocked();
    // The clock is copied under timeMutex_ and handed over after that mutex is released, so the
    // filter's own code does not run while it is held.
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard timeLock(timeMutex_);
        clock = clock_;
    }
    if (clock) filter->SetSyncSource(clock.get());
    // Only a caller who chose a name is told that it was changed; a default name that got a suffix
    // returns plain S_OK.
    return name != nullptr && renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraphManager::RemoveFilter(IBaseFilter* pFilter) {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return RemoveFilterLocked(pFilter);
    });
}

// Takes the filter off the list, breaks its connections and tells it that it has left. The build
// methods also use it to undo a failed attempt, where the disconnecting is what frees the upstream
// pin for the next candidate.
HRESULT FilterGraphManager::RemoveFilterLocked(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    auto it = FindEntryLocked(filter);
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    if (state_.load(std::memory_order_acquire) != State_Stopped) return VFW_E_NOT_STOPPED;
    // The erase below drops the list's reference and invalidates the iterator, so the filter is
    // held here for the remaining steps.
    ComPtr<IBaseFilter> leaving = it->filter;  // alive until it has left
    filters_.erase(it);
    MarkListChangedLocked();
    for (const ComPtr<IPin>& pin : PinsOf(leaving.get())) {
        if (ComPtr<IPin> peer = PeerOf(pin.get())) {
            // IPin::Disconnect releases only the side it is called on, so both ends need the call.
            // The peer is fetched first because the pin no longer knows it afterwards.
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    // The clock is taken away before the filter is told, by a null graph, that it no longer
    // belongs to one.
    leaving->SetSyncSource(nullptr);
    leaving->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraphManager::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    return Guarded([&]() -> HRESULT {
        *ppEnum = MakeCom<FilterEnumerator>(ComPtr<FilterGraphManager>(this)).Detach();
        return S_OK;
    });
}

HRESULT FilterGraphManager::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pName == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        // The comparison is exact, including case. AddFilterLocked keeps names unique, so the
        // first match is the only one. The caller owns the reference returned.
        std::u16string_view name(pName);
        for (const FilterEntry& e : filters_) {
            if (e.name == name) {
                *ppFilter = e.filter.get();
                (*ppFilter)->AddRef();
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    });
}

// Connects the two pins as they are, with no filter put between them; Connect is the method that
// may insert transforms. A null pmt leaves the choice of media type to the pins.
HRESULT FilterGraphManager::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (!InGraphLocked(ppinOut) || !InGraphLocked(ppinIn)) return VFW_E_NOT_IN_GRAPH;
        if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        HRESULT hr = ppinOut->Connect(ppinIn, pmt);
        if (SUCCEEDED(hr)) MarkDirtyLocked();
        return hr;
    });
}

HRESULT FilterGraphManager::Reconnect(IPin* ppin) {
    return ReconnectEx(ppin, nullptr);
}

HRESULT FilterGraphManager::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    if (ppin == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return ReconnectLocked(ppin, pmt);
    });
}

// Breaks a connection and makes it again between the same two pins, which may have changed the
// type they prefer. Either end may be passed, and the graph must be stopped.
HRESULT FilterGraphManager::ReconnectLocked(IPin* pin, const AM_MEDIA_TYPE* pmt) {
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    if (!InGraphLocked(pin) || !InGraphLocked(peer.get())) return VFW_E_NOT_IN_GRAPH;
    if (state_.load(std::memory_order_acquire) != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IPin> out = pin;
    ComPtr<IPin> in = peer;
    // The caller may have passed the input pin. Connect has to be called on the output pin, so the
    // two are exchanged if needed.
    if (DirectionOf(pin) != PINDIR_OUTPUT) out.Swap(in);
    // Read before the pins are parted, because the type is lost once they disconnect.
    std::optional<AmMediaType> old = ConnectionTypeOf(out.get());
    out->Disconnect();
    in->Disconnect();
    // Marked before the new attempt, since the connection has already been broken whatever comes
    // of it.
    MarkDirtyLocked();
    HRESULT hr = out->Connect(in.get(), pmt);
    // A reconnection that fails leaves the pins as they were, not apart.
    if (FAILED(hr) && old) out->Connect(in.get(), &*old);
    // The result of the new attempt, even when the old connection was restored: a failure here
    // does not mean that the pins are apart.
    return hr;
}

// Frees only the given pin; its peer needs a call of its own. A pin that was not connected answers
// S_FALSE, which changes nothing and so does not mark the graph.
HRESULT FilterGraphManager::Disconnect(IPin* ppin) {
    if (ppin == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        HRESULT hr = ppin->Disconnect();
        if (hr == S_OK) MarkDirtyLocked();
        return hr;
    });
}

// ---- Intelligent connect -------------------------------------------------------

FilterGraphManager::BuildContext FilterGraphManager::MakeBuildContextLocked() {
    BuildContext context;
    // The callback is optional. If there is no site, or the site does not offer the interface, it
    // stays null and CreateCandidate asks nobody.
    if (site_) site_.As(context.callback);
    return context;
}

// Ends a build. On failure the filters it added go out again, newest first; on success they stay.
// Some may already have been removed during the search, and for those RemoveFilterLocked just
// returns VFW_E_NOT_FOUND.
HRESULT FilterGraphManager::FinishBuildLocked(BuildContext& context, HRESULT hr) {
    if (FAILED(hr)) {
        for (auto it = context.added.rbegin(); it != context.added.rend(); ++it)
            RemoveFilterLocked(it->get());
    }
    // Cleared at the end rather than at the start, so an Abort that arrives just before a build's
    // first check still stops it, and the next build begins with the flag down.
    abort_.store(false, std::memory_order_release);
    return hr;
}

// Lists the registered filters worth trying on this pin, best merit first. It goes by registered
// types only; whether a filter really accepts the pin is found out later by connecting it.
std::vector<RegisteredFilter> FilterGraphManager::CandidatesFor(IPin* out, CandidateKind kind) {
    std::vector<std::pair<GUID, GUID>> offered;
    for (const AmMediaType& mt : OfferedTypes(out))
        offered.emplace_back(mt.majortype, mt.subtype);
    if (offered.empty())
        offered.emplace_back(GUID_NULL, GUID_NULL);  // a pin that offers nothing may take anything

    std::vector<RegisteredFilter> candidates;
    for (RegisteredFilter& entry : EntriesWithCurrentMerit()) {
        if (entry.merit <= MERIT_DO_NOT_USE) continue;
        const bool hasOutput = entry.HasPin(PINDIR_OUTPUT);
        // Transforms must have an output to lead onward, and RenderersOnly admits only filters
        // without one. Kind Any passes both tests.
        if (kind == CandidateKind::Transforms && !hasOutput) continue;
        if (kind == CandidateKind::RenderersOnly && hasOutput) continue;
        const bool takes = std::any_of(entry.pins.begin(), entry.pins.end(), [&](const RegFilterPin& pin) {
            return pin.direction == PINDIR_INPUT &&
                   std::any_of(offered.begin(), offered.end(),
                               [&](const auto& type) { return RegPinAccepts(pin, type.first, type.second); });
        });
        if (takes) candidates.push_back(std::move(entry));
    }
    SortByMerit(candidates);
    return candidates;
}

// Creates the filter for an entry, or returns null to make the caller try the next one. The
// callback can refuse twice: by the moniker, before anything is created, and by the filter itself,
// before it joins the graph.
ComPtr<IBaseFilter> FilterGraphManager::CreateCandidate(const RegisteredFilter& entry,
                                                        BuildContext& context) {
    // The moniker the device enumerator gives the entry in its first category.
    ComPtr<IMoniker> moniker;
    const GUID category = entry.categories.empty() ? CLSID_LegacyAmFilterCategory : entry.categories.front();
    if (FAILED(CreateFilterEntryMoniker(entry, category, moniker.put()))) return nullptr;
    if (context.callback && FAILED(context.callback->SelectedFilter(moniker.get()))) return nullptr;
    ComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void())) || !filter)
        return nullptr;
    if (context.callback && FAILED(context.callback->CreatedFilter(filter.get()))) return nullptr;
    return filter;
}

// Joins the output to the first free input pin that accepts it, and to no more than one.
bool FilterGraphManager::ConnectToFilterLocked(IPin* out, IBaseFilter* filter) {
    for (const ComPtr<IPin>& in : PinsOf(filter, PINDIR_INPUT)) {
        if (PeerOf(in.get())) continue;
        if (SUCCEEDED(out->Connect(in.get(), nullptr))) {
            MarkDirtyLocked();
            return true;
        }
    }
    return false;
}

HRESULT FilterGraphManager::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (!InGraphLocked(ppinOut) || !InGraphLocked(ppinIn)) return VFW_E_NOT_IN_GRAPH;
        if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        if (PeerOf(ppinOut) || PeerOf(ppinIn)) return VFW_E_ALREADY_CONNECTED;
        BuildContext context = MakeBuildContextLocked();
        return FinishBuildLocked(context, ConnectLocked(ppinOut, ppinIn, context, 0));
    });
}

// Tries a direct connection, then puts one transform after the pin and calls itself for each of
// that filter's free outputs. The search goes deep first: the first chain that works in merit
// order wins, even if a later candidate would give a shorter one.
HRESULT FilterGraphManager::ConnectLocked(IPin* out, IPin* in, BuildContext& context, int depth) {
    if (abort_.load(std::memory_order_acquire)) return E_ABORT;
    if (SUCCEEDED(out->Connect(in, nullptr))) {
        MarkDirtyLocked();
        return S_OK;
    }
    // Depth counts the transforms already inserted. Depths 0, 1 and 2 may add one each; at depth 3
    // only the direct attempt above is made, so the longest chain is three transforms.
    if (depth >= kMaxInsertedTransforms) return VFW_E_CANNOT_CONNECT;
    for (const RegisteredFilter& entry : CandidatesFor(out, CandidateKind::Transforms)) {
        if (abort_.load(std::memory_order_acquire)) return E_ABORT;
        ComPtr<IBaseFilter> filter = CreateCandidate(entry, context);
        if (!filter || FAILED(AddFilterLocked(filter.get(), entry.friendlyName.c_str()))) continue;
        // Recorded as soon as it is in the graph, because an abort returns without removing it and
        // leaves that to FinishBuildLocked.
        context.added.push_back(filter);
        if (ConnectToFilterLocked(out, filter.get())) {
            for (const ComPtr<IPin>& next : PinsOf(filter.get(), PINDIR_OUTPUT)) {
                if (PeerOf(next.get())) continue;
                HRESULT hr = ConnectLocked(next.get(), in, context, depth + 1);
                if (SUCCEEDED(hr)) return S_OK;
                // An abort must end the whole search; treated as an ordinary failure it would only
                // move on to the next output.
                if (hr == E_ABORT) return hr;
            }
        }
        // It took the pin but leads nowhere: out again, and on to the next one.
        RemoveFilterLocked(filter.get());
    }
    return VFW_E_CANNOT_CONNECT;
}

// ---- Rendering -------------------------------------------------------------------

HRESULT FilterGraphManager::Render(IPin* ppinOut) {
    if (ppinOut == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (!InGraphLocked(ppinOut)) return VFW_E_NOT_IN_GRAPH;
        if (DirectionOf(ppinOut) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
        if (PeerOf(ppinOut)) return VFW_E_ALREADY_CONNECTED;
        BuildContext context = MakeBuildContextLocked();
        return FinishBuildLocked(context, RenderLocked(ppinOut, context, 0));
    });
}

// Flags of zero mean the same as Render. Any value other than zero or the one flag tested here,
// combinations included, is invalid.
HRESULT FilterGraphManager::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* /*pvContext*/) {
    if (dwFlags == 0) return Render(pPinOut);
    if (dwFlags == AM_RENDEREX_RENDERTOEXISTINGRENDERERS) return E_NOTIMPL;
    return E_INVALIDARG;
}

// Finds a filter for the pin, then renders that filter's own outputs through RenderOutputsLocked,
// which calls back here one level deeper. The path ends at a filter with no free output pins.
HRESULT FilterGraphManager::RenderLocked(IPin* out, BuildContext& context, int depth) {
    if (abort_.load(std::memory_order_acquire)) return E_ABORT;
    const CandidateKind kind =
        depth < kMaxInsertedTransforms ? CandidateKind::Any : CandidateKind::RenderersOnly;
    for (const RegisteredFilter& entry : CandidatesFor(out, kind)) {
        if (abort_.load(std::memory_order_acquire)) return E_ABORT;
        ComPtr<IBaseFilter> filter = CreateCandidate(entry, context);
        if (!filter || FAILED(AddFilterLocked(filter.get(), entry.friendlyName.c_str()))) continue;
        context.added.push_back(filter);
        if (ConnectToFilterLocked(out, filter.get())) {
            HRESULT hr = RenderOutputsLocked(filter.get(), context, depth + 1);
            if (hr == E_ABORT) return hr;
            // Partial success counts too: the first candidate with at least one rendered output is
            // kept, and later ones are not tried for a fuller result.
            if (SUCCEEDED(hr)) return hr;
        }
        // The failed attempts further down have already taken out their own filters, so only this
        // one is left to remove before the next candidate gets the pin.
        RemoveFilterLocked(filter.get());
    }
    return VFW_E_CANNOT_RENDER;
}

// Renders each free output and sums up the results. One output that fails does not stop the
// others; only an abort does.
HRESULT FilterGraphManager::RenderOutputsLocked(IBaseFilter* filter, BuildContext& context, int depth) {
    int rendered = 0;
    int failed = 0;
    bool partial = false;
    for (const ComPtr<IPin>& out : PinsOf(filter, PINDIR_OUTPUT)) {
        if (PeerOf(out.get())) continue;
        HRESULT hr = RenderLocked(out.get(), context, depth);
        if (hr == E_ABORT) return hr;
        ++(SUCCEEDED(hr) ? rendered : failed);
        // VFW_S_PARTIAL_RENDER is a success code and was counted as rendered, so it is remembered
        // separately. Otherwise an output that rendered only in part further down would be
        // reported as complete.
        partial = partial || hr == VFW_S_PARTIAL_RENDER;
    }
    if (failed == 0) return partial ? VFW_S_PARTIAL_RENDER : S_OK;  // a renderer, or every output rendered
    // With two outputs, one rendered and one failed gives VFW_S_PARTIAL_RENDER; two failures give
    // VFW_E_CANNOT_RENDER, and RenderLocked then drops the filter.
    return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraphManager::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR /*lpcwstrPlayList*/) {
    if (lpcwstrFile == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        BuildContext context = MakeBuildContextLocked();
        ComPtr<IBaseFilter> source;
        // The path doubles as the filter's name. On failure nothing has been added yet, and
        // FinishBuildLocked only clears the abort flag.
        if (HRESULT hr = AddSourceFilterLocked(lpcwstrFile, lpcwstrFile, source); FAILED(hr))
            return FinishBuildLocked(context, hr);
        context.added.push_back(source);
        // RenderOutputsLocked takes a filter without outputs for a renderer and returns S_OK, so a
        // source with nothing to render has to be caught here.
        if (PinsOf(source.get(), PINDIR_OUTPUT).empty())
            return FinishBuildLocked(context, VFW_E_CANNOT_RENDER);
        return FinishBuildLocked(context, RenderOutputsLocked(source.get(), context, 0));
    });
}

HRESULT FilterGraphManager::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                            IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (lpcwstrFileName == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        ComPtr<IBaseFilter> source;
        HRESULT hr = AddSourceFilterLocked(
            lpcwstrFileName, lpcwstrFilterName != nullptr ? lpcwstrFilterName : lpcwstrFileName, source);
        // The caller gets this reference; the graph holds its own through the list.
        if (SUCCEEDED(hr)) *ppFilter = source.Detach();
        return hr;
    });
}

// Finds a source filter that can load the file and adds it to the graph. On success source holds a
// reference to it; otherwise source is not touched.
HRESULT FilterGraphManager::AddSourceFilterLocked(LPCWSTR fileName, LPCWSTR filterName,
                                                  ComPtr<IBaseFilter>& source) {
    const std::u16string_view file(fileName);
    // Only plain paths can be checked on disk; a URL goes straight to the source filters.
    if (!IsUrl(file) && !FileExistsW(file)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

    // Sources registered for the extension first, then every other source
    // that opens files (IFileSourceFilter) and may know the content.
    const std::u16string_view extension = ExtensionOf(file);
    std::vector<RegisteredFilter> byExtension;
    std::vector<RegisteredFilter> others;
    for (RegisteredFilter& entry : EntriesWithCurrentMerit()) {
        const bool listed =
            !extension.empty() && std::any_of(entry.fileExtensions.begin(), entry.fileExtensions.end(),
                                              [&](const WideString& e) { return SameTextW(e, extension); });
        // A filter listed for the extension is taken whatever its merit. The others need a merit
        // above MERIT_DO_NOT_USE and the shape of a source: an output and no input.
        if (listed)
            byExtension.push_back(std::move(entry));
        else if (entry.merit > MERIT_DO_NOT_USE && !entry.HasPin(PINDIR_INPUT) && entry.HasPin(PINDIR_OUTPUT))
            others.push_back(std::move(entry));
    }
    SortByMerit(byExtension);
    SortByMerit(others);
    // The two groups are sorted apart and then joined, so a filter listed for the extension comes
    // before any other, even one of higher merit.
    byExtension.insert(byExtension.end(), others.begin(), others.end());

    for (const RegisteredFilter& entry : byExtension) {
        ComPtr<IBaseFilter> filter;
        if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    filter.put_void())))
            continue;
        ComPtr<IFileSourceFilter> fileSource = filter.As<IFileSourceFilter>();
        // Load is the real test of whether the filter can handle the file. It runs before the
        // filter joins the graph, so one that refuses is simply released and needs no removal.
        if (!fileSource || FAILED(fileSource->Load(fileName, nullptr))) continue;
        // A failure to add ends the search instead of trying the next source. A changed name is no
        // failure: opening the same file twice gives the second filter a suffix, and the method
        // still returns S_OK.
        if (HRESULT hr = AddFilterLocked(filter.get(), filterName); FAILED(hr)) return hr;
        source = std::move(filter);
        return S_OK;
    }
    return VFW_E_UNSUPPORTED_STREAM;
}

HRESULT FilterGraphManager::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                      LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (pMoniker == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        ComPtr<IBaseFilter> filter;
        // The moniker is bound before graphLock_ is taken, so creating the filter, which may take
        // long, does not hold up other calls on the graph.
        if (HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_IBaseFilter, filter.put_void());
            FAILED(hr))
            return hr;
        std::lock_guard lock(graphLock_);
        // The name may be null; AddFilterLocked then picks a default one.
        HRESULT hr = AddFilterLocked(filter.get(), lpcwstrFilterName);
        if (SUCCEEDED(hr)) *ppFilter = filter.Detach();
        return hr;
    });
}

// ---- Small building methods --------------------------------------------------------

HRESULT FilterGraphManager::SetLogFile(DWORD_PTR /*hFile*/) {
    return S_OK;
}  // nothing is logged

// Takes no graphLock_: a build holds that lock for its whole length, so waiting for it would
// deliver the request only after the build was over. The build sees the flag at its next check,
// between candidates, and returns E_ABORT.
HRESULT FilterGraphManager::Abort() {
    abort_.store(true, std::memory_order_release);
    return S_OK;
}

// S_FALSE from an Abort until FinishBuildLocked clears the flag. It takes no lock either, so it
// can be asked during a build.
HRESULT FilterGraphManager::ShouldOperationContinue() {
    return abort_.load(std::memory_order_acquire) ? S_FALSE : S_OK;
}

}  // namespace win
