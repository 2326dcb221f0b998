#include "platform/vcl/Thread.h"

#include "platform/win32/WinProcess.h"
#include "platform/win32/Window.h"

namespace win {

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

void TThread::AfterConstruction() {
    if (!createSuspended_) Start();
}

TThread::~TThread() {
    if (freeOnTerminate_ && finished_) {
        // Deleted by its own thread after Execute: nothing to join.
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) thread_.detach();
        return;
    }
    Terminate();
    {
        std::lock_guard lock(mutex_);
        if (!started_) return;
    }
    WaitFor();
}

void TThread::Start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    threadId_ = GetCurrentThreadId();
    try {
        Execute();
    } catch (...) {
        fatal_ = true;
    }
    const bool selfFree = freeOnTerminate_;
    finished_ = true;
    if (selfFree) delete this;
}

Integer TThread::WaitFor() {
    {
        std::lock_guard lock(mutex_);
        if (started_ && thread_.get_id() == std::this_thread::get_id())
            throw EThread("Thread cannot wait for itself");
        if (!started_) return returnValue_;
    }
    WaitDispatchingSentMessages([this] { return finished_.load(); });
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
    return returnValue_;
}

}  // namespace win
