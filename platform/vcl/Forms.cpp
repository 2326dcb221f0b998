/*
 * Pumps the calling thread's message queue until WM_QUIT sets the shared terminated flag. A nested
 * ProcessMessages that takes WM_QUIT therefore also ends the enclosing Run.
 */
#include "platform/vcl/Forms.h"

namespace win {

TApplication::TApplication() : mainThread_(GetCurrentThreadId()) {}

// True means a message was removed, WM_QUIT included, so ProcessMessages keeps draining after a
// quit.
bool TApplication::ProcessMessage(MSG& Msg) {
    if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (Msg.message == WM_QUIT) {
        terminated_ = true;
    } else {
        TranslateMessage(&Msg);
        DispatchMessageW(&Msg);
    }
    return true;
}

void TApplication::ProcessMessages() {
    MSG m;
    while (ProcessMessage(m)) {
    }
}

void TApplication::HandleMessage() {
    MSG m;
    if (GetMessageW(&m, nullptr, 0, 0) == FALSE) {
        terminated_ = true;
        return;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

void TApplication::Run() {
    terminated_ = false;
    while (!terminated_)
        HandleMessage();
}

void TApplication::Terminate() {
    // PostQuitMessage affects just the calling thread's queue, so other threads must post to the
    // GUI thread by id.
    if (GetCurrentThreadId() == mainThread_)
        PostQuitMessage(0);
    else
        PostThreadMessageW(mainThread_, WM_QUIT, 0, 0);
}

TApplication* Application() {
    static TApplication app;
    return &app;
}

}  // namespace win
