/*
 * Gives a thread its message queue and passes posted messages, cross-thread sends, quit requests,
 * paints and timers through it. CurrentQueue makes the queue on first use, g_queues lets other
 * threads find it, and QueueHolder retires it as the thread ends. A send puts a SentItem on the
 * receiver's queue, and the sender waits on its own queue until CompleteSent marks the item done.
 * Retrieve runs sent items before it looks for a message to return, while one timer thread marks
 * due timers on their queues. RunSent and CallProc are called with no queue lock held.
 */
#include "platform/win32/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/Window_Parts.h"

namespace win {

namespace window_detail {

namespace {

// Not held together with a queue's mutex anywhere here, so the two need no locking order.
std::mutex g_queuesMutex;
// Guarded by g_queuesMutex. Never destroyed: a thread that ends after the
// program's statics have gone (a detached worker) still retires its queue.
auto& g_queues = *new std::unordered_map<DWORD, std::shared_ptr<Queue>>;

}  // namespace

// Writes the answer under the sender's queue mutex, which SendMessageW holds while it tests done.
// The sender therefore sees result and done together and cannot miss the wake.
void CompleteSent(const std::shared_ptr<SentItem>& item, LRESULT result) {
    std::lock_guard lock(item->sender->mutex);
    item->result = result;
    item->done = true;
    item->sender->Wake();
}

namespace {

// Retires the thread's queue as the thread ends.
struct QueueHolder {
    // Null until the thread first calls CurrentQueue; a thread that never did has nothing to
    // retire.
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (!queue) return;
        std::deque<std::shared_ptr<SentItem>> pending;
        {
            // Setting dead and taking the sent items under one lock leaves no gap: a SendMessageW
            // either queued its item before this and is answered with 0 below, or sees dead and
            // returns 0 itself. Otherwise a sender could wait forever.
            std::lock_guard lock(queue->mutex);
            queue->dead = true;
            pending.swap(queue->sent);
        }
        // Done after the queue's lock is released, because CompleteSent locks the sender's queue.
        // Two ending threads that each held their own lock here could block each other.
        for (auto& item : pending)
            CompleteSent(item, 0);
        {
            std::lock_guard lock(g_queuesMutex);
            g_queues.erase(queue->threadId);
        }
        ForgetThreadWindows(queue->threadId);
    }
};
thread_local QueueHolder t_queue;

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
    if (!t_queue.queue) {
        auto q = std::make_shared<Queue>();
        q->threadId = GetCurrentThreadId();
        {
            std::lock_guard lock(g_queuesMutex);
            g_queues[q->threadId] = q;
        }
        t_queue.queue = q;
    }
    return t_queue.queue;
}

namespace {

// ---- Timers -----------------------------------------------------------------

struct TimerRec {
    // Weak, so a timer does not keep the queue of an ended thread alive.
    std::weak_ptr<Queue> queue;
    // Identity only: compared to tell thread timers apart, never dereferenced.
    Queue* queueKey = nullptr;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    std::chrono::milliseconds interval{10};
    Clock::time_point due;
};

// The one timer thread: marks timers due on their owner's queue.
class TimerService {
public:
    ~TimerService() {
        {
            // Set under the mutex so Run cannot test stop_, miss the notification and then sleep;
            // the join below would never return.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    UINT_PTR Set(const std::shared_ptr<Queue>& q, HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
        std::lock_guard lock(mutex_);
        // SetTimer passes id 0 for thread timers, so each call draws a new id from a counter
        // shared by all threads.
        if (!hwnd && id == 0) id = nextThreadTimer_++;
        // Raises short periods to 10 ms, so a request for 0 still gives a nonzero interval and Run
        // does not spin.
        auto interval = std::chrono::milliseconds(std::max<UINT>(ms, 10));
        auto it = FindLocked(q.get(), hwnd, id);
        if (it == timers_.end()) {
            timers_.push_back(TimerRec{q, q.get(), hwnd, id, proc, interval, Clock::now() + interval});
        } else {
            // Setting an existing timer again replaces its procedure and period and restarts the
            // countdown instead of adding a second one.
            it->proc = proc;
            it->interval = interval;
            it->due = Clock::now() + interval;
        }
        // The thread starts with the first timer. Later calls rely on the notification to make Run
        // recompute its wake-up time, as the new timer may be due sooner.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        changed_.notify_all();
        // A window timer may have id 0, and it keeps that id in its record; 1 is returned so that
        // success differs from SetTimer's 0 for failure.
        return hwnd && id == 0 ? 1 : id;
    }

    // id 0 with a window kills all its timers.
    bool Kill(const std::shared_ptr<Queue>& q, HWND hwnd, UINT_PTR id, bool all) {
        // With all set, id is ignored and every timer of hwnd goes; otherwise just the one with
        // that id. A window timer is matched without its queue, so q may be null then, but thread
        // timers share a null hwnd and need the queue to tell owners apart.
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            auto before = timers_.size();
            std::erase_if(timers_, [&](const TimerRec& t) {
                return t.hwnd == hwnd && (all || t.id == id) && (hwnd || t.queueKey == q.get());
            });
            found = timers_.size() != before;
        }
        // A timer that has already fired may have left a mark on the queue, which would still come
        // out as WM_TIMER. With a null q the marks are left alone.
        if (q) {
            std::lock_guard lock(q->mutex);
            std::erase_if(q->dueTimers,
                          [&](const DueTimer& d) { return d.hwnd == hwnd && (all || d.id == id); });
        }
        return found;
    }

private:
    std::vector<TimerRec>::iterator FindLocked(Queue* q, HWND hwnd, UINT_PTR id) {
        return std::find_if(timers_.begin(), timers_.end(), [&](const TimerRec& t) {
            return t.hwnd == hwnd && t.id == id && (hwnd || t.queueKey == q);
        });
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            auto now = Clock::now();
            // Collected under mutex_ but delivered after it is released, so the timer lock and a
            // queue lock are never held at once.
            std::vector<std::pair<std::shared_ptr<Queue>, DueTimer>> fire;
            Clock::time_point next = Clock::time_point::max();
            for (auto& t : timers_) {
                if (t.due <= now) {
                    if (auto q = t.queue.lock()) fire.emplace_back(q, DueTimer{t.hwnd, t.id, t.proc});
                    // Stepping from the old due time keeps the rhythm; ticks missed altogether are
                    // skipped. With a 10 ms interval and due at 100, running at 105 gives 110,
                    // while running at 135 gives 145.
                    t.due += t.interval;
                    if (t.due <= now) t.due = now + t.interval;
                }
                next = std::min(next, t.due);
            }
            if (!fire.empty()) {
                lock.unlock();
                for (auto& [q, d] : fire) {
                    std::lock_guard ql(q->mutex);
                    // One mark per timer at most: a thread that is slow to retrieve gets a single
                    // WM_TIMER, not a backlog.
                    bool pending =
                        std::any_of(q->dueTimers.begin(), q->dueTimers.end(),
                                    [&](const DueTimer& x) { return x.hwnd == d.hwnd && x.id == d.id; });
                    if (!pending) q->dueTimers.push_back(d);
                    q->Wake();
                }
                lock.lock();
                // The timers may have changed while the lock was released, so next is stale and
                // the scan starts over.
                continue;
            }
            // With no timers there is no deadline to wait for; Set or the destructor wakes the
            // thread.
            if (next == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TimerRec> timers_;  // guarded by mutex_
    UINT_PTR nextThreadTimer_ = 0x7FFF0001;
    bool stop_ = false;
    std::thread thread_;
};

TimerService& Timers() {
    static TimerService service;
    return service;
}

}  // namespace

// Without a queue only the timer records go; KillWindowTimers also clears the marks already on the
// queue.
void DropWindowTimers(HWND h) {
    Timers().Kill(nullptr, h, 0, true);
}

void KillWindowTimers(const std::shared_ptr<Queue>& queue, HWND h) {
    Timers().Kill(queue, h, 0, true);
}

namespace {

// ---- Retrieval ----------------------------------------------------------------

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter && m.hwnd != filter) return false;
    // A zero pair means no range limit. Otherwise both ends are included, so lo == hi lets through
    // a single message.
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

void Stamp(MSG& m) {
    m.time = GetTickCount();
}

// Looks for a message on the calling thread's queue, dispatching sent ones
// first; waits when `wait`. False when there is none (never with `wait`).
bool Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool wait) {
    auto q = CurrentQueue();
    std::unique_lock lock(q->mutex);
    for (;;) {
        // The lock is dropped while an item runs, so the queue may have changed and the search
        // restarts from the top.
        if (!q->sent.empty()) {
            auto item = q->sent.front();
            q->sent.pop_front();
            lock.unlock();
            RunSent(item);
            lock.lock();
            continue;
        }
        // Read before the lock is released around PaintableWindow. Anything that arrives in that
        // gap changes wake, so the wait at the bottom returns at once instead of sleeping past it.
        uint64_t seen = q->wake;
        auto it = std::find_if(q->posted.begin(), q->posted.end(),
                               [&](const MSG& m) { return Matches(m, filter, lo, hi); });
        if (it != q->posted.end()) {
            *out = *it;
            if (remove) q->posted.erase(it);
            return true;
        }
        // Quit is reported only once no posted message matches, and whatever the filter says. A
        // peek without removal leaves the flag set.
        if (q->quit) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            Stamp(*out);
            if (remove) q->quit = false;
            return true;
        }
        lock.unlock();
        const HWND paint = PaintableWindow(q, filter);
        lock.lock();
        if (paint && Matches(MSG{paint, WM_PAINT, 0, 0, 0, {}}, filter, lo, hi)) {
            *out = MSG{paint, WM_PAINT, 0, 0, 0, {}};
            Stamp(*out);
            return true;
        }
        // Timers come last, after posted messages, quit and painting. The procedure travels in
        // lParam, where DispatchMessageW picks it up.
        auto due = std::find_if(q->dueTimers.begin(), q->dueTimers.end(), [&](const DueTimer& d) {
            return Matches(MSG{d.hwnd, WM_TIMER, 0, 0, 0, {}}, filter, lo, hi);
        });
        if (due != q->dueTimers.end()) {
            *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), 0, {}};
            Stamp(*out);
            if (remove) q->dueTimers.erase(due);
            return true;
        }
        if (!wait) return false;
        q->cv.wait(lock, [&] { return q->wake != seen; });
    }
}

}  // namespace

}  // namespace window_detail

using namespace window_detail;

// ---- Messages ---------------------------------------------------------------

BOOL PostMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> queue;
    if (!h) {
        queue = CurrentQueue();
    } else if (!WindowQueue(h, queue, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(queue->mutex);
    // The owner may have ended after its queue was looked up, so dead is tested under the same
    // lock as the push.
    if (queue->dead) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG m{h, msg, wParam, lParam, GetTickCount(), {}};
    queue->posted.push_back(m);
    queue->Wake();
    return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(g_queuesMutex);
        auto it = g_queues.find(idThread);
        if (it != g_queues.end()) queue = it->second;
    }
    // A thread is known here only once it has made its queue; until then posting to it fails.
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    std::lock_guard lock(queue->mutex);
    if (queue->dead) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    queue->posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), {}});
    queue->Wake();
    return TRUE;
}

LRESULT SendMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> target;
    DWORD owner = 0;
    if (!WindowQueue(h, target, &owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the owner's thread this is a plain call that runs ahead of anything queued.
    if (owner == GetCurrentThreadId()) return CallProc(h, msg, wParam, lParam);

    auto own = CurrentQueue();
    auto item = std::make_shared<SentItem>();
    item->hwnd = h;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sender = own;
    {
        std::lock_guard lock(target->mutex);
        if (target->dead) return 0;
        target->sent.push_back(item);
        target->Wake();
    }
    // Wait for the answer, running what others send to this thread meanwhile.
    std::unique_lock lock(own->mutex);
    for (;;) {
        if (item->done) return item->result;
        // If two threads send to each other, each must run the other's item while it waits, or
        // neither would get an answer.
        if (!own->sent.empty()) {
            auto incoming = own->sent.front();
            own->sent.pop_front();
            lock.unlock();
            RunSent(incoming);
            lock.lock();
            continue;
        }
        uint64_t seen = own->wake;
        own->cv.wait(lock, [&] { return own->wake != seen; });
    }
}

BOOL GetMessageW(MSG* m, HWND h, UINT lo, UINT hi) {
    if (!m || !ValidFilter(h)) {
        // The -1 is nonzero, so a loop that tests only for FALSE would take this failure for a
        // message.
        SetLastError(m ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    Retrieve(m, h, lo, hi, true, true);
    return m->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* m, HWND h, UINT lo, UINT hi, UINT remove) {
    if (!m || !ValidFilter(h)) return FALSE;
    // Unlike GetMessageW, returns TRUE for WM_QUIT as well; the caller has to look at the message.
    return Retrieve(m, h, lo, hi, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* m) {
    if (!m || m->message != WM_KEYDOWN) return FALSE;
    WPARAM key = m->wParam;
    WPARAM ch = 0;
    // Letters come out in lower case whatever the Shift state: 'A' (65) gives 'a' (97). The
    // WM_CHAR is posted, so it is retrieved in a later call.
    if (key >= 'A' && key <= 'Z')
        ch = key - 'A' + 'a';
    else if ((key >= '0' && key <= '9') || key == 0x20 || key == 0x0D || key == 0x08 || key == 0x09 ||
             key == 0x1B)
        ch = key;
    if (!ch) return FALSE;
    return PostMessageW(m->hwnd, WM_CHAR, ch, m->lParam);
}

LRESULT DispatchMessageW(const MSG* m) {
    if (!m) return 0;
    // A timer with a procedure bypasses the window, which also makes it work for thread timers
    // with no window.
    if (m->message == WM_TIMER && m->lParam) {
        reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
        return 0;
    }
    if (!m->hwnd) return 0;
    return CallProc(m->hwnd, m->message, m->wParam, m->lParam);
}

void PostQuitMessage(int code) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->mutex);
    // A flag, not a queued message: a second call before retrieval only replaces the exit code.
    q->quit = true;
    q->quitCode = code;
    q->Wake();
}

// ---- Waiting on the GUI thread ------------------------------------------------

int DispatchSentMessages() {
    // Reads the holder directly so that a thread without a queue does not gain one; nothing can
    // have been sent to it.
    auto q = t_queue.queue;
    if (!q) return 0;
    int count = 0;
    std::unique_lock lock(q->mutex);
    while (!q->sent.empty()) {
        auto item = q->sent.front();
        q->sent.pop_front();
        lock.unlock();
        RunSent(item);
        ++count;
        lock.lock();
    }
    return count;
}

bool WaitDispatchingSentMessages(const std::function<bool()>& done, DWORD milliseconds) {
    auto q = CurrentQueue();
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(milliseconds);
    for (;;) {
        DispatchSentMessages();
        // Tested before the time limit, so a wait of 0 ms still checks once. Only a sent item ends
        // the sleep below early, so done is otherwise polled about every 2 ms.
        if (done()) return true;
        auto step = std::chrono::milliseconds(2);
        if (milliseconds != INFINITE) {
            auto elapsed = Clock::now() - start;
            if (elapsed >= limit) return false;
            // The cast truncates, so 1 ms is added: with 0.4 ms left the step is 1 ms, not a zero
            // wait that would spin.
            step = std::min<std::chrono::milliseconds>(
                step, std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed) +
                          std::chrono::milliseconds(1));
        }
        std::unique_lock lock(q->mutex);
        q->cv.wait_for(lock, step, [&] { return !q->sent.empty(); });
    }
}

// ---- Timers -----------------------------------------------------------------

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc) {
    std::shared_ptr<Queue> queue;
    if (h) {
        if (!WindowQueue(h, queue, nullptr)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        queue = CurrentQueue();
        id = 0;
    }
    return Timers().Set(queue, h, id, ms, proc);
}

BOOL KillTimer(HWND h, UINT_PTR id) {
    std::shared_ptr<Queue> queue;
    if (h) {
        WindowQueue(h, queue, nullptr);
    } else {
        // Null for a thread that never made a queue, which matches no timer.
        queue = t_queue.queue;
    }
    return Timers().Kill(queue, h, id, false) ? TRUE : FALSE;
}

}  // namespace win
