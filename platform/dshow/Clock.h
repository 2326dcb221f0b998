// Reference clocks: the monotonic system clock production graphs run on,
// and a manual clock whose time moves only when a test moves it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"

namespace win {

// The advise list both clocks share. A one-shot advise sets its AmEvent once
// when the clock reaches its time (at once when the time has passed) and is
// then gone; a periodic advise releases its AmSemaphore once per period until
// Unadvise. Due advises fire in the order of their times.
// Thread contract: every method may be called from any thread at any time;
// the advise list is guarded by mutex_. The event or semaphore of an advise
// must outlive the advise (Unadvise it before destroying them).
class ReferenceClockBase : public ComObject<IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* pTime) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                       DWORD_PTR* pdwAdviseCookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                           DWORD_PTR* pdwAdviseCookie) override;
    HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The advises not yet fired (periodic ones count until Unadvise).
    std::size_t PendingAdvises() const;
    // Waits until at least `count` advises are pending; false on time-out.
    // Lets a test know a live source or a renderer is waiting on the clock.
    bool WaitForPendingAdvises(std::size_t count, DWORD milliseconds);

protected:
    ReferenceClockBase();

    // The clock's time; called with mutex_ held.
    virtual REFERENCE_TIME NowLocked() const = 0;
    // Told, with mutex_ held, that the earliest due time may have changed.
    virtual void AdvisesChanged() {}

    // Fires every advise due at `now`, earliest first; mutex_ must be held.
    void FireDueLocked(REFERENCE_TIME now);
    // The earliest due time, or the largest time when nothing is pending.
    REFERENCE_TIME NextDueLocked() const;

    mutable std::mutex mutex_;

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot advise
        AmEvent* event;
        AmSemaphore* semaphore;
    };

    std::vector<Advise> advises_;  // guarded by mutex_
    DWORD_PTR nextCookie_ = 1;     // guarded by mutex_
    std::condition_variable pendingChanged_;
};

// The system clock: monotonic time in 100 ns units (not affected by changes
// of the wall-clock time). A worker thread of its own fires the advises; it
// ends when the clock is destroyed.
// Thread contract: as ReferenceClockBase.
class SystemClock : public ReferenceClockBase {
public:
    SystemClock();

protected:
    ~SystemClock() override;
    REFERENCE_TIME NowLocked() const override;
    void AdvisesChanged() override;

private:
    void Run();

    std::condition_variable wake_;  // with mutex_
    bool quit_ = false;             // guarded by mutex_
    std::thread worker_;
};

// A clock for tests: its time stands still until SetTime or Advance moves it,
// which fires every advise that became due, on the calling thread, before
// returning. Live sources and renderers synchronised to it therefore run
// exactly as far as the test moves it.
// Thread contract: as ReferenceClockBase; usually one test thread moves it.
class ManualClock : public ReferenceClockBase {
public:
    explicit ManualClock(REFERENCE_TIME start = 0) : now_(start) {}

    void SetTime(REFERENCE_TIME time);
    void Advance(REFERENCE_TIME delta);
    REFERENCE_TIME Time() const;

protected:
    REFERENCE_TIME NowLocked() const override { return now_; }

private:
    REFERENCE_TIME now_;  // guarded by mutex_
};

}  // namespace win
