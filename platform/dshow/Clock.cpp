/*
 * Keeps a list of timed requests and signals their events or semaphores as clock time reaches
 * them. A new request is stored and checked at once under mutex_, then the subclass hears of it
 * through AdvisesChanged. SystemClock leaves later firing to a worker that sleeps until the
 * earliest due time; ManualClock has no worker and fires inside SetTime and Advance. Both fire
 * through FireDueLocked.
 */
#include "platform/dshow/Clock.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/dshow/Errors.h"

namespace win {

namespace {
// Stands for "no due time", which is why neither advise method accepts it as a real one.
constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();
}

ReferenceClockBase::ReferenceClockBase() {
    RegisterDShowErrorNames();
    advises_.reserve(16);
}

HRESULT ReferenceClockBase::GetTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *pTime = NowLocked();
    return S_OK;
}

HRESULT ReferenceClockBase::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                       DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (hEvent == 0) return E_INVALIDARG;
    // Subtracting on the right keeps the check itself from overflowing: a base of kNever - 5 with
    // a stream time of 10 is refused before the sum is formed.
    if (streamTime > 0 && baseTime > kNever - streamTime) return E_INVALIDARG;
    const REFERENCE_TIME due = baseTime + streamTime;
    if (due <= 0 || due == kNever) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const DWORD_PTR cookie = nextCookie_++;
    advises_.push_back(Advise{cookie, due, 0, AmEvent::FromHandle(hEvent), nullptr});
    *pdwAdviseCookie = cookie;
    // A one-shot time already passed fires inside this call; its cookie is then spent and Unadvise
    // answers S_FALSE for it.
    FireDueLocked(NowLocked());
    AdvisesChanged();
    pendingChanged_.notify_all();
    return S_OK;
}

HRESULT ReferenceClockBase::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (hSemaphore == 0 || startTime <= 0 || periodTime <= 0 || startTime == kNever) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const DWORD_PTR cookie = nextCookie_++;
    advises_.push_back(Advise{cookie, startTime, periodTime, nullptr, AmSemaphore::FromHandle(hSemaphore)});
    *pdwAdviseCookie = cookie;
    FireDueLocked(NowLocked());
    AdvisesChanged();
    pendingChanged_.notify_all();
    return S_OK;
}

HRESULT ReferenceClockBase::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(advises_.begin(), advises_.end(),
                           [&](const Advise& a) { return a.cookie == dwAdviseCookie; });
    if (it == advises_.end()) return S_FALSE;
    advises_.erase(it);
    AdvisesChanged();
    pendingChanged_.notify_all();
    return S_OK;
}

std::size_t ReferenceClockBase::PendingAdvises() const {
    std::lock_guard lock(mutex_);
    return advises_.size();
}

bool ReferenceClockBase::WaitForPendingAdvises(std::size_t count, DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return advises_.size() >= count; };
    if (milliseconds == INFINITE) {
        pendingChanged_.wait(lock, ready);
        return true;
    }
    return pendingChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// Searches afresh after each signal, since an erase or a moved due time changes which advise is
// earliest. A periodic advise that fell behind catches up with one release per period: due 100,
// period 30 and now 170 gives releases for 100, 130 and 160 and leaves 190 pending.
void ReferenceClockBase::FireDueLocked(REFERENCE_TIME now) {
    bool changed = false;
    for (;;) {
        // The earliest due advise; ties go to the older advise.
        auto next = advises_.end();
        for (auto it = advises_.begin(); it != advises_.end(); ++it)
            if (it->due <= now && (next == advises_.end() || it->due < next->due)) next = it;
        if (next == advises_.end()) break;
        changed = true;
        if (next->period == 0) {
            // Copied out first because erase invalidates next.
            AmEvent* event = next->event;
            advises_.erase(next);
            event->Set();
        } else {
            next->semaphore->Release(1);
            next->due = next->due > kNever - next->period ? kNever : next->due + next->period;
        }
    }
    if (changed) pendingChanged_.notify_all();
}

REFERENCE_TIME ReferenceClockBase::NextDueLocked() const {
    REFERENCE_TIME next = kNever;
    for (const Advise& a : advises_)
        next = std::min(next, a.due);
    return next;
}

// ---- SystemClock -----------------------------------------------------------

SystemClock::SystemClock() : worker_([this] { Run(); }) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that Run cannot test quit_, miss the notification and then sleep
        // on, which would leave the join waiting.
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

REFERENCE_TIME SystemClock::NowLocked() const {
    using Units = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>;
    // Counts from steady_clock's own epoch, which Run relies on when it turns a due time back into
    // a time point.
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::AdvisesChanged() {
    wake_.notify_all();
}

void SystemClock::Run() {
    using Units = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>;
    std::unique_lock lock(mutex_);
    // Whatever ends a wait, the loop starts over: fire what is due, then work out the next sleep.
    // Waiting releases mutex_, so advises can be added meanwhile.
    while (!quit_) {
        FireDueLocked(NowLocked());
        const REFERENCE_TIME next = NextDueLocked();
        if (next == kNever) {
            wake_.wait(lock);
        } else {
            const std::chrono::steady_clock::time_point due(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(next)));
            wake_.wait_until(lock, due);
        }
    }
}

// ---- ManualClock -----------------------------------------------------------

void ManualClock::SetTime(REFERENCE_TIME time) {
    std::lock_guard lock(mutex_);
    // Time may also be set back; pending advises then wait until it reaches them.
    now_ = time;
    FireDueLocked(now_);
}

void ManualClock::Advance(REFERENCE_TIME delta) {
    std::lock_guard lock(mutex_);
    now_ += delta;
    FireDueLocked(now_);
}

REFERENCE_TIME ManualClock::Time() const {
    std::lock_guard lock(mutex_);
    return now_;
}

}  // namespace win
