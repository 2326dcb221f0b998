// The framework's thread: Execute runs on a thread of its own.
//
// WaitFor, called on the GUI thread, dispatches the messages sent to that
// thread while it waits, so an Execute blocked in SendMessage to a window of
// the GUI thread finishes instead of deadlocking the wait.
//
// Starting. The framework starts a thread made with CreateSuspended false
// once its constructors have run. C++ cannot do that from the base
// constructor (Execute would race the derived constructor), so such a
// thread starts in AfterConstruction, which a derived class calls as the
// last step of its constructor (or the maker calls at once after new);
// Start starts a suspended one.
//
// A derived class must not be destroyed while Execute still runs: the
// destructor of a derived class calls Terminate and WaitFor first when
// Execute uses its members (this base destructor does it too, but only after
// the derived part is gone). With FreeOnTerminate the thread deletes itself
// after Execute, and nobody may touch it once started.
//
// Thread contract: Start, Terminate, WaitFor and the getters may be called
// from any thread but the thread itself (WaitFor on itself raises
// EThread "Thread cannot wait for itself"); Terminated is read by Execute.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

namespace win {

class EThread : public Exception {
public:
    using Exception::Exception;
};

// See the top of this file, thread contract included.
class TThread : public TObject {
public:
    explicit TThread(bool CreateSuspended);
    ~TThread() override;
    AnsiString ClassName() const override { return "TThread"; }

    // Starts the thread unless it was made suspended.
    void AfterConstruction();
    // Starts a suspended thread; a started thread is left alone.
    void Start();
    void Resume() { Start(); }
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits until Execute has returned and answers ReturnValue. An Execute
    // that raised counts as finished (FatalException is then true).
    Integer WaitFor();
    bool Finished() const { return finished_; }
    bool FatalException() const { return fatal_; }

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void set_FreeOnTerminate(bool Value) { freeOnTerminate_ = Value; }
    Integer ReturnValue() const { return returnValue_; }
    DWORD ThreadID() const { return threadId_; }

protected:
    virtual void Execute() = 0;
    void set_ReturnValue(Integer Value) { returnValue_ = Value; }

private:
    void Run();

    std::mutex mutex_;  // guards thread_ and started_
    std::thread thread_;
    bool started_ = false;
    const bool createSuspended_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> fatal_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<Integer> returnValue_{0};
    std::atomic<DWORD> threadId_{0};
};

}  // namespace win
