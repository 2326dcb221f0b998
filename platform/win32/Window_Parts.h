// What the window table and the message queues share: a thread's queue,
// the messages sent across threads, and the few calls each side makes into
// the other. For Window.cpp and MessageQueue.cpp only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Window.h"

namespace win::window_detail {

using Clock = std::chrono::steady_clock;

struct Queue;

// A message sent across threads. `done` and `result` are guarded by the
// sender's queue mutex, so the sender wakes on its own queue.
struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

struct DueTimer {
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
};

// One thread's queue. Everything here is guarded by mutex; `wake` counts
// arrivals so a waiter never misses one that came while it looked elsewhere.
struct Queue {
    DWORD threadId = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::deque<MSG> posted;
    std::vector<DueTimer> dueTimers;
    bool quit = false;
    int quitCode = 0;
    bool dead = false;
    uint64_t wake = 0;

    void Wake() {
        ++wake;
        cv.notify_all();
    }
};

// ---- The queues' side (MessageQueue.cpp) ------------------------------------

// The calling thread's queue; made on first use, retired when the thread
// ends (pending sends are answered 0, the thread's windows are freed).
std::shared_ptr<Queue> CurrentQueue();
// Answers a message sent across threads and wakes its sender.
void CompleteSent(const std::shared_ptr<SentItem>& item, LRESULT result);
// Kills every timer of a window, whichever queue it posts to.
void DropWindowTimers(HWND h);
// Kills the timers of a window that post to `queue`.
void KillWindowTimers(const std::shared_ptr<Queue>& queue, HWND h);

// ---- The windows' side (Window.cpp) -----------------------------------------

// Frees the windows of a thread that has ended.
void ForgetThreadWindows(DWORD threadId);
// Runs a window's procedure on the calling thread.
LRESULT CallProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs a message sent from another thread and answers it.
void RunSent(const std::shared_ptr<SentItem>& item);
// The queue of a window and the thread that owns it; false when there is no
// such window.
bool WindowQueue(HWND h, std::shared_ptr<Queue>& queue, DWORD* owner);
// A window of `q` that waits for WM_PAINT and matches `filter`; null when none.
HWND PaintableWindow(const std::shared_ptr<Queue>& q, HWND filter);
// Whether a retrieval filter names a window (or none).
bool ValidFilter(HWND filter);

}  // namespace win::window_detail
