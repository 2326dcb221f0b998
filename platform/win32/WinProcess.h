// The calling process and thread, pausing, and the millisecond tick count.
// Every function may be called from any thread.
#pragma once

#include "platform/win32/WinTypes.h"

namespace win {

DWORD GetCurrentProcessId();
// A small number for the calling thread: never 0, the same for the thread's
// whole life, and never given to another thread of the process.
DWORD GetCurrentThreadId();

// Pauses the calling thread for at least dwMilliseconds; 0 gives up the rest
// of the time slice, INFINITE never returns.
void Sleep(DWORD dwMilliseconds);

// Milliseconds of the monotonic system clock (unaffected by changes of the
// wall-clock time). GetTickCount is its low 32 bits, which wrap after about
// 49.7 days, as on the platform.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

}  // namespace win
