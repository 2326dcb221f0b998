// The engine's small synchronisation objects: an event (auto- or
// manual-reset) and a counting semaphore, both with time-out waits, and the
// waits a stopping thread uses so that it keeps dispatching messages sent to
// it while it waits for a streaming thread.
//
// Clock advises signal these objects: IReferenceClock's HEVENT is an AmEvent
// and its HSEMAPHORE an AmSemaphore, passed by their Handle().
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/WinTypes.h"

namespace win {

// An event. A manual-reset event stays set until Reset; an auto-reset event
// lets one waiter through per Set and clears itself. Thread contract: any
// thread may Set, Reset and Wait at any time.
class AmEvent {
public:
    explicit AmEvent(bool manualReset = false, bool initiallySet = false)
        : manualReset_(manualReset), set_(initiallySet) {}
    AmEvent(const AmEvent&) = delete;
    AmEvent& operator=(const AmEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was set within the time (INFINITE waits for ever).
    bool Wait(DWORD milliseconds = INFINITE);
    bool IsSet() const;

    HEVENT Handle() { return reinterpret_cast<HEVENT>(this); }
    static AmEvent* FromHandle(HEVENT handle) { return reinterpret_cast<AmEvent*>(handle); }

private:
    const bool manualReset_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;  // guarded by mutex_
};

// A counting semaphore. Thread contract: any thread may Release and Wait.
class AmSemaphore {
public:
    explicit AmSemaphore(LONG initialCount = 0, LONG maximumCount = 0x7FFFFFFF)
        : count_(initialCount), maximum_(maximumCount) {}
    AmSemaphore(const AmSemaphore&) = delete;
    AmSemaphore& operator=(const AmSemaphore&) = delete;

    // Adds count (beyond the maximum the count stays at the maximum); false
    // for a count below 1.
    bool Release(LONG count = 1);
    // Takes one count; true when one was there within the time.
    bool Wait(DWORD milliseconds = INFINITE);
    LONG Count() const;

    HSEMAPHORE Handle() { return reinterpret_cast<HSEMAPHORE>(this); }
    static AmSemaphore* FromHandle(HSEMAPHORE handle) { return reinterpret_cast<AmSemaphore*>(handle); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LONG count_;  // guarded by mutex_
    const LONG maximum_;
};

// ---- Waiting for streaming threads -----------------------------------------
//
// A thread that stops a graph waits for its streaming threads. When that is
// the GUI thread and a streaming thread is blocked sending it a message, the
// wait must dispatch the message or the two wait for each other: the
// engine's waits for streaming threads dispatch the messages sent to the
// calling thread's windows every few milliseconds while they wait.

// Dispatches the messages other threads have sent to the calling thread.
void PumpSentMessages();

// Waits until `done` is set, pumping sent messages meanwhile.
void WaitDispatchingSentMessages(AmEvent& done);

// The streaming lock of a filter: held by the streaming thread around each
// sample, taken by Stop and EndFlush to wait for the sample in flight. Those
// waits pump sent messages (LockDispatchingSentMessages); lock() just blocks.
// Thread contract: any thread; not re-entrant.
class StreamingLock {
public:
    void lock();
    void unlock();
    // Locks, running the pump every few milliseconds while another thread
    // holds the lock.
    void LockDispatchingSentMessages();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;  // guarded by mutex_
};

// Holds a streaming lock for a scope, taken as Stop and EndFlush take it:
// pumping sent messages while the sample in flight finishes.
// Thread contract: the thread that made it.
class DispatchingStreamLock {
public:
    explicit DispatchingStreamLock(StreamingLock& lock) : lock_(lock) { lock_.LockDispatchingSentMessages(); }
    ~DispatchingStreamLock() { lock_.unlock(); }
    DispatchingStreamLock(const DispatchingStreamLock&) = delete;
    DispatchingStreamLock& operator=(const DispatchingStreamLock&) = delete;

private:
    StreamingLock& lock_;
};

}  // namespace win
