// The application object: the message loop of the GUI thread.
//
// The GUI thread is the thread that first asks for Application (MainThreadID).
// Linking this unit also installs the window layer's sent-message pump into
// the engine's waits, so a GUI thread stopping a graph dispatches what its
// streaming threads send it.
//
// Thread contract: ProcessMessages, HandleMessage and Run pump the calling
// thread's queue and belong on the GUI thread; Terminate may be called from
// any thread.
#pragma once

#include <atomic>

#include "platform/vcl/Classes.h"
#include "platform/win32/Window.h"

namespace win {

// The message loop. Thread contract: as the top of this file says.
class TApplication : public TObject {
public:
    TApplication();
    AnsiString ClassName() const override { return "TApplication"; }

    // Dispatches every waiting message; WM_QUIT sets Terminated.
    void ProcessMessages();
    // Waits for one message and dispatches it.
    void HandleMessage();
    // Dispatches messages until Terminated (Run starts afresh each call).
    void Run();
    // Ends Run: posts WM_QUIT to the GUI thread.
    void Terminate();
    bool Terminated() const { return terminated_; }
    DWORD MainThreadID() const { return mainThread_; }

private:
    bool ProcessMessage(MSG& Msg);

    std::atomic<bool> terminated_{false};
    const DWORD mainThread_;
};

// The one application object, made on first use.
TApplication* Application();

}  // namespace win
