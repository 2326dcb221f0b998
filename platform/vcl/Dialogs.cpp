/*
 * Sends each message text through one process-wide handler slot guarded by a mutex, falling back
 * to standard error while the slot is empty.
 */
#include "platform/vcl/Dialogs.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win32/WinString.h"

namespace win {

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

// Empty while the default handler is in place; HandlerLock().
TShowMessageHandler& InstalledHandler() {
    static TShowMessageHandler handler;
    return handler;
}

void WriteToStandardError(const WideString& Msg) {
    std::string text = WideToUtf8(Msg);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void ShowMessage(const WideString& Msg) {
    // A private copy keeps the callable alive if another thread replaces it mid-call. Calling it
    // under the non-recursive lock would deadlock a handler that calls SetShowMessageHandler.
    TShowMessageHandler handler;
    {
        std::lock_guard lock(HandlerLock());
        handler = InstalledHandler();
    }
    if (handler) {
        handler(Msg);
    } else {
        WriteToStandardError(Msg);
    }
}

TShowMessageHandler SetShowMessageHandler(TShowMessageHandler Handler) {
    std::lock_guard lock(HandlerLock());
    return std::exchange(InstalledHandler(), std::move(Handler));
}

}  // namespace win
