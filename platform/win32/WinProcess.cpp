/*
 * Supplies process and thread numbers, pauses and millisecond ticks on top of POSIX and the
 * standard library.
 */
#include "platform/win32/WinProcess.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace win {

namespace {
std::atomic<DWORD> g_lastThreadId{0};
}  // namespace

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
    // Runs once per thread, at its first call: the first thread to ask gets 0 + 1 = 1. Relaxed
    // order is enough, as only uniqueness matters.
    thread_local const DWORD id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG GetTickCount64() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

DWORD GetTickCount() {
    // The cast drops the high bits, so tick 4294967296 reads as 0.
    return static_cast<DWORD>(GetTickCount64());
}

}  // namespace win
