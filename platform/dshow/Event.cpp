/*
 * Mutex and condition-variable waits behind the engine's events, semaphores and streaming lock.
 * State changes under a mutex and waiters are woken after it is released; each wait tests its
 * condition again on waking, so stray wake-ups do no harm. Waits that must keep messages flowing
 * run in 10 ms slices and dispatch sent messages between slices.
 */
#include "platform/dshow/Event.h"

#include "platform/win32/Window.h"

namespace win {

namespace {

template <class Predicate>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, DWORD milliseconds,
             Predicate ready) {
    // INFINITE is a marker, not a duration, so it needs the untimed wait; as a number it would be
    // a finite time-out of 0xFFFFFFFF ms.
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

void AmEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void AmEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool AmEvent::Wait(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(lock, changed_, milliseconds, [this] { return set_; })) return false;
    // Still under the mutex that saw set_ true, so no second waiter can pass on the same Set.
    if (!manualReset_) set_ = false;
    return true;
}

bool AmEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool AmSemaphore::Release(LONG count) {
    if (count < 1) return false;
    {
        std::lock_guard lock(mutex_);
        // Comparing with the room left avoids overflow in count_ + count. With maximum 10 and
        // count 8, Release(5) finds 5 > 2 and stores 10.
        count_ = count > maximum_ - count_ ? maximum_ : count_ + count;
    }
    changed_.notify_all();
    return true;
}

bool AmSemaphore::Wait(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(lock, changed_, milliseconds, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

LONG AmSemaphore::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void PumpSentMessages() {
    DispatchSentMessages();
}

void WaitDispatchingSentMessages(AmEvent& done) {
    while (!done.Wait(10))
        PumpSentMessages();
}

void StreamingLock::lock() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    held_ = true;
}

void StreamingLock::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

void StreamingLock::LockDispatchingSentMessages() {
    std::unique_lock lock(mutex_);
    while (held_) {
        if (!released_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !held_; })) {
            // The mutex is released while messages are dispatched, so the holder can get through
            // unlock() meanwhile. The loop then tests held_ again under the mutex.
            lock.unlock();
            PumpSentMessages();
            lock.lock();
        }
    }
    held_ = true;
}

}  // namespace win
