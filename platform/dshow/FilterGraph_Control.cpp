// The filter graph manager: state changes, the clock, stream time and seeking.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/Guard.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphTopology.h"

namespace win {

namespace {

// How long one look at a filter still changing state may wait before the
// waiting thread dispatches its sent messages again.
constexpr DWORD kStatePollMilliseconds = 10;

bool IsMediaTime(const GUID* format) {
    return format != nullptr && *format == TIME_FORMAT_MEDIA_TIME;
}

// A filter that renders what reaches it: it says so, or it has a connected
// input and no output at all.
bool IsConnectedRenderer(IBaseFilter* filter) {
    const std::vector<ComPtr<IPin>> inputs = PinsOf(filter, PINDIR_INPUT);
    if (std::none_of(inputs.begin(), inputs.end(), [](const ComPtr<IPin>& pin) { return PeerOf(pin.get()); }))
        return false;
    if (ComPtr<IAMFilterMiscFlags> flags = ComPtr<IBaseFilter>(filter).As<IAMFilterMiscFlags>();
        flags && (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0)
        return true;
    return PinsOf(filter, PINDIR_OUTPUT).empty();
}

}  // namespace

// ---- Order ---------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraphManager::DownstreamFirstLocked() {
    std::vector<ComPtr<IBaseFilter>> order;
    std::vector<bool> visited(filters_.size(), false);
    // Depth first along the connections downstream; a filter is placed once
    // everything below it is.
    auto visit = [&](auto&& self, std::size_t index) -> void {
        visited[index] = true;
        for (const ComPtr<IPin>& out : PinsOf(filters_[index].filter.get(), PINDIR_OUTPUT)) {
            ComPtr<IPin> peer = PeerOf(out.get());
            if (!peer) continue;
            ComPtr<IBaseFilter> below = FilterOf(peer.get());
            auto it = FindEntryLocked(below.get());
            if (it == filters_.end()) continue;
            const auto next = static_cast<std::size_t>(it - filters_.begin());
            if (!visited[next]) self(self, next);
        }
        order.push_back(filters_[index].filter);
    };
    for (std::size_t i = 0; i < filters_.size(); ++i)
        if (!visited[i]) visit(visit, i);
    return order;
}

// ---- State changes -----------------------------------------------------------------

HRESULT FilterGraphManager::Run() {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return RunLocked(std::nullopt);
    });
}

HRESULT FilterGraphManager::RunFrom(REFERENCE_TIME tStart) {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return RunLocked(tStart);
    });
}

HRESULT FilterGraphManager::Pause() {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return PauseLocked(true);
    });
}

HRESULT FilterGraphManager::Stop() {
    return Guarded([&]() -> HRESULT {
        // Streaming threads never take the graph lock: waiting for it only
        // waits for another thread's building or state change.
        std::lock_guard lock(graphLock_);
        return StopLocked();
    });
}

HRESULT FilterGraphManager::StopWhenReady() {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (HRESULT hr = PauseLocked(false); FAILED(hr)) return hr;
        FILTER_STATE state = State_Paused;
        GetGraphState(INFINITE, &state);  // until every filter has cued
        return StopLocked();
    });
}

HRESULT FilterGraphManager::PrepareToStartLocked() {
    if (!clockChosen_) {
        if (HRESULT hr = SetDefaultSyncSource(); FAILED(hr)) return hr;
    }
    std::vector<std::pair<LONG_PTR, LONG_PTR>> renderers;
    for (const FilterEntry& e : filters_) {
        if (IsConnectedRenderer(e.filter.get()))
            renderers.emplace_back(reinterpret_cast<LONG_PTR>(e.identity.get()),
                                   reinterpret_cast<LONG_PTR>(e.filter.get()));
    }
    {
        std::lock_guard timeLock(timeMutex_);
        heldPosition_ = 0;
    }
    std::lock_guard eventLock(eventMutex_);
    BeginCompletionLocked(std::move(renderers));
    // Reports count from here on: a source that pushes from Pause can reach
    // the end of its stream before the last filter has been paused.
    collecting_ = true;
    return S_OK;
}

HRESULT FilterGraphManager::PauseLocked(bool reportPaused) {
    const FILTER_STATE from = state_.load(std::memory_order_acquire);
    if (from == State_Paused) return S_OK;
    if (from == State_Stopped) {
        if (HRESULT hr = PrepareToStartLocked(); FAILED(hr)) return hr;
    }
    const std::vector<ComPtr<IBaseFilter>> order = DownstreamFirstLocked();
    bool intermediate = false;
    for (const ComPtr<IBaseFilter>& filter : order) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr)) {
            StopLocked();  // back to a known state: every filter stopped
            return hr;
        }
        intermediate = intermediate || hr == S_FALSE;
    }
    {
        std::lock_guard timeLock(timeMutex_);
        if (from == State_Running) heldPosition_ = StreamTimeLocked();
        state_.store(State_Paused, std::memory_order_release);
    }
    std::lock_guard eventLock(eventMutex_);
    if (reportPaused && !intermediate) QueueEventLocked(EC_PAUSED, S_OK, 0);
    return intermediate ? S_FALSE : S_OK;
}

HRESULT FilterGraphManager::RunLocked(std::optional<REFERENCE_TIME> tStart) {
    if (state_.load(std::memory_order_acquire) == State_Running) return S_OK;
    if (state_.load(std::memory_order_acquire) == State_Stopped) {
        if (HRESULT hr = PauseLocked(false); FAILED(hr)) return hr;
    }
    REFERENCE_TIME start = 0;
    {
        // Stream time goes on from where it was held: the time spent paused
        // is left out.
        std::lock_guard timeLock(timeMutex_);
        start = tStart ? *tStart : ClockTimeLocked() - heldPosition_;
    }
    for (const ComPtr<IBaseFilter>& filter : DownstreamFirstLocked()) {
        if (HRESULT hr = filter->Run(start); FAILED(hr)) {
            StopLocked();
            return hr;
        }
    }
    std::lock_guard timeLock(timeMutex_);
    startTime_ = start;
    state_.store(State_Running, std::memory_order_release);
    return S_OK;
}

HRESULT FilterGraphManager::StopLocked() {
    {
        std::lock_guard timeLock(timeMutex_);
        if (state_.load(std::memory_order_acquire) == State_Running) heldPosition_ = StreamTimeLocked();
    }
    // Filters are told even when the graph thinks itself stopped, so that a
    // state change that failed half-way ends with every filter stopped.
    HRESULT hr = StopFiltersAndWait(DownstreamFirstLocked());
    {
        std::lock_guard timeLock(timeMutex_);
        state_.store(State_Stopped, std::memory_order_release);
    }
    std::lock_guard eventLock(eventMutex_);
    collecting_ = false;
    eventChanged_.notify_all();  // WaitForCompletion answers VFW_E_WRONG_STATE now
    return hr;
}

// Every wait of Stop for streaming threads is in this function. Each
// filter's Stop returns once no streaming thread of it is inside it any more
// (a thread blocked downstream has been let go by then, since the filters
// below stopped first); a filter that finishes later says
// VFW_S_STATE_INTERMEDIATE and is waited for here. A thread waiting here
// keeps dispatching the messages sent to it (PumpSentMessages, as the
// filters' own waits do), so that a streaming thread blocked in SendMessage
// to this thread cannot deadlock the Stop; the window layer's rule for the
// GUI thread's waits builds on that.
HRESULT FilterGraphManager::StopFiltersAndWait(const std::vector<ComPtr<IBaseFilter>>& order) {
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : order) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    for (const ComPtr<IBaseFilter>& filter : order) {
        FILTER_STATE state = State_Stopped;
        while (filter->GetState(kStatePollMilliseconds, &state) == VFW_S_STATE_INTERMEDIATE)
            PumpSentMessages();
    }
    return result;
}

HRESULT FilterGraphManager::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (pfs == nullptr) return E_POINTER;
    FILTER_STATE state = State_Stopped;
    HRESULT hr = GetGraphState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &state);
    *pfs = state;
    return hr;
}

HRESULT FilterGraphManager::GetGraphState(DWORD msTimeout, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        *state = state_.load(std::memory_order_acquire);
        // A first look without waiting: a live source that cannot cue while
        // paused settles it at once (its renderers will get nothing to cue).
        bool intermediate = false;
        for (const FilterEntry& e : filters_) {
            FILTER_STATE filterState = State_Stopped;
            HRESULT hr = e.filter->GetState(0, &filterState);
            if (FAILED(hr)) return hr;
            if (hr == VFW_S_CANT_CUE) return hr;
            intermediate = intermediate || hr == VFW_S_STATE_INTERMEDIATE;
        }
        if (!intermediate || msTimeout == 0) return intermediate ? VFW_S_STATE_INTERMEDIATE : S_OK;
        // Then each filter still on its way gets what is left of the time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
        for (const FilterEntry& e : filters_) {
            DWORD wait = INFINITE;
            if (msTimeout != INFINITE) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = static_cast<DWORD>(std::max<int64_t>(0, left.count()));
            }
            FILTER_STATE filterState = State_Stopped;
            HRESULT hr = e.filter->GetState(wait, &filterState);
            if (FAILED(hr) || hr == VFW_S_STATE_INTERMEDIATE) return hr;
        }
        return S_OK;
    });
}

// ---- The clock -------------------------------------------------------------------

HRESULT FilterGraphManager::SetClock(IReferenceClock* clock) {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        return SetClockLocked(clock);
    });
}

HRESULT FilterGraphManager::SetClockLocked(IReferenceClock* clock) {
    if (state_.load(std::memory_order_acquire) != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IReferenceClock> old;  // released without the time lock
    {
        std::lock_guard timeLock(timeMutex_);
        old = std::move(clock_);
        clock_ = clock;
        clockChosen_ = true;
    }
    HRESULT result = S_OK;
    for (const FilterEntry& e : filters_) {
        HRESULT hr = e.filter->SetSyncSource(clock);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT FilterGraphManager::GetClock(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard timeLock(timeMutex_);
    *clock = clock_.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

namespace {

std::mutex g_defaultClockMutex;
ComPtr<IReferenceClock> g_defaultClock;  // guarded by g_defaultClockMutex

ComPtr<IReferenceClock> DefaultGraphClock() {
    std::lock_guard lock(g_defaultClockMutex);
    return g_defaultClock;
}

}  // namespace

void SetDefaultGraphClock(ComPtr<IReferenceClock> clock) {
    std::lock_guard lock(g_defaultClockMutex);
    g_defaultClock = std::move(clock);
}

HRESULT FilterGraphManager::SetDefaultSyncSource() {
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(graphLock_);
        if (state_.load(std::memory_order_acquire) != State_Stopped) return VFW_E_NOT_STOPPED;
        // A clock of a filter, renderers first; else the system clock.
        for (const ComPtr<IBaseFilter>& filter : DownstreamFirstLocked()) {
            if (ComPtr<IReferenceClock> clock = filter.As<IReferenceClock>())
                return SetClockLocked(clock.get());
        }
        ComPtr<IReferenceClock> system = DefaultGraphClock();
        if (!system) system = MakeCom<SystemClock>();
        return SetClockLocked(system.get());
    });
}

REFERENCE_TIME FilterGraphManager::ClockTimeLocked() const {
    REFERENCE_TIME now = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&now))) return now;
    // Without a clock the graph still keeps stream time, by the monotonic time.
    using Units = std::chrono::duration<REFERENCE_TIME, std::ratio<1, UNITS>>;
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

REFERENCE_TIME FilterGraphManager::StreamTimeLocked() const {
    if (state_.load(std::memory_order_acquire) != State_Running) return heldPosition_;
    return std::max<REFERENCE_TIME>(0, ClockTimeLocked() - startTime_);
}

// ---- IMediaSeeking -----------------------------------------------------------------

namespace {

// The filters' IMediaSeeking, newest filter first.
std::vector<ComPtr<IMediaSeeking>> SeekingOf(const std::vector<ComPtr<IBaseFilter>>& filters) {
    std::vector<ComPtr<IMediaSeeking>> seeking;
    for (const ComPtr<IBaseFilter>& filter : filters)
        if (ComPtr<IMediaSeeking> s = filter.As<IMediaSeeking>()) seeking.push_back(std::move(s));
    return seeking;
}

// The largest value a filter answers, E_NOTIMPL when none answers.
template <class Ask>
HRESULT LargestAnswer(const std::vector<ComPtr<IMediaSeeking>>& seeking, LONGLONG* out, Ask ask) {
    HRESULT result = E_NOTIMPL;
    for (const ComPtr<IMediaSeeking>& s : seeking) {
        LONGLONG value = 0;
        if (FAILED(ask(s.get(), &value))) continue;
        *out = SUCCEEDED(result) ? std::max(*out, value) : value;
        result = S_OK;
    }
    return result;
}

}  // namespace

HRESULT FilterGraphManager::GetCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        DWORD common = ~DWORD{0};
        bool any = false;
        for (const ComPtr<IMediaSeeking>& s : SeekingOf(FiltersNewestFirst())) {
            DWORD caps = 0;
            if (FAILED(s->GetCapabilities(&caps))) continue;
            common &= caps;
            any = true;
        }
        *pCapabilities = AM_SEEKING_CanGetCurrentPos | (any ? common : 0);
        return S_OK;
    });
}

HRESULT FilterGraphManager::CheckCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == nullptr) return E_POINTER;
    DWORD have = 0;
    if (HRESULT hr = GetCapabilities(&have); FAILED(hr)) return hr;
    const DWORD asked = *pCapabilities;
    *pCapabilities = asked & have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT FilterGraphManager::IsFormatSupported(const GUID* pFormat) {
    if (pFormat == nullptr) return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

HRESULT FilterGraphManager::QueryPreferredFormat(GUID* pFormat) {
    if (pFormat == nullptr) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraphManager::GetTimeFormat(GUID* pFormat) {
    return QueryPreferredFormat(pFormat);
}

HRESULT FilterGraphManager::IsUsingTimeFormat(const GUID* pFormat) {
    if (pFormat == nullptr) return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

HRESULT FilterGraphManager::SetTimeFormat(const GUID* pFormat) {
    if (pFormat == nullptr) return E_POINTER;
    return IsMediaTime(pFormat) ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraphManager::GetDuration(LONGLONG* pDuration) {
    if (pDuration == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        return LargestAnswer(SeekingOf(FiltersNewestFirst()), pDuration,
                             [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
    });
}

HRESULT FilterGraphManager::GetStopPosition(LONGLONG* pStop) {
    if (pStop == nullptr) return E_POINTER;
    return Guarded([&]() -> HRESULT {
        return LargestAnswer(SeekingOf(FiltersNewestFirst()), pStop,
                             [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
    });
}

HRESULT FilterGraphManager::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == nullptr) return E_POINTER;
    std::lock_guard timeLock(timeMutex_);
    *pCurrent = StreamTimeLocked();
    return S_OK;
}

HRESULT FilterGraphManager::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                              const GUID* pSourceFormat) {
    if (pTarget == nullptr) return E_POINTER;
    auto mediaTime = [](const GUID* format) {
        return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME;
    };
    if (!mediaTime(pTargetFormat) || !mediaTime(pSourceFormat)) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT FilterGraphManager::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                         DWORD dwStopFlags) {
    return Guarded([&]() -> HRESULT {
        HRESULT result = E_NOTIMPL;
        for (const ComPtr<IMediaSeeking>& s : SeekingOf(FiltersNewestFirst())) {
            HRESULT hr = s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
            if (FAILED(hr)) return hr;
            result = S_OK;
        }
        return result;
    });
}

HRESULT FilterGraphManager::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent != nullptr) GetCurrentPosition(pCurrent);
    if (pStop != nullptr) return GetStopPosition(pStop);
    return S_OK;
}

HRESULT FilterGraphManager::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    return Guarded([&]() -> HRESULT {
        for (const ComPtr<IMediaSeeking>& s : SeekingOf(FiltersNewestFirst()))
            if (HRESULT hr = s->GetAvailable(pEarliest, pLatest); SUCCEEDED(hr)) return hr;
        return E_NOTIMPL;
    });
}

HRESULT FilterGraphManager::SetRate(double dRate) {
    if (dRate == 1.0) return S_OK;
    return dRate > 0 ? E_NOTIMPL : E_INVALIDARG;
}

HRESULT FilterGraphManager::GetRate(double* pdRate) {
    if (pdRate == nullptr) return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}

HRESULT FilterGraphManager::GetPreroll(LONGLONG* pllPreroll) {
    if (pllPreroll == nullptr) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

}  // namespace win
