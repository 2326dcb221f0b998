// The frame lock of TMWPixhaul6: it serialises the frame callback and the
// frame getters over the latest frame, its bitmap and the previous frame.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pixhaul {

// A lock its owner thread may take again (a frame handler that asks for the
// current frame goes ahead). The GUI thread waits for it dispatching the
// messages sent to it, so a frame handler that sends to the GUI thread while
// holding the lock never deadlocks a getter there.
// Thread contract: any thread; Unlock only by the owner.
class TMWFrameLock {
public:
    // Blocks until this thread holds the lock (once more when it already does).
    void Lock();
    // As Lock, dispatching sent messages meanwhile (the GUI thread's wait).
    void LockDispatching();
    void Unlock();
    // Whether the calling thread holds it.
    bool HeldByThisThread();

private:
    bool TryLock();

    std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id owner_;  // guarded by mutex_; empty when free
    int depth_ = 0;          // guarded by mutex_
};

// Holds a TMWFrameLock for a scope.
class TMWFrameLockHolder {
public:
    TMWFrameLockHolder(TMWFrameLock& lock, bool dispatching) : lock_(lock) {
        if (dispatching)
            lock_.LockDispatching();
        else
            lock_.Lock();
    }
    ~TMWFrameLockHolder() { lock_.Unlock(); }
    TMWFrameLockHolder(const TMWFrameLockHolder&) = delete;
    TMWFrameLockHolder& operator=(const TMWFrameLockHolder&) = delete;

private:
    TMWFrameLock& lock_;
};

}  // namespace pixhaul
