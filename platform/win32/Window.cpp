/*
 * Keeps the tables of window classes and windows and implements creation, destruction, geometry,
 * visibility, parentage and painting on top of them. A call typically looks its window up under
 * g_winMutex, changes the record, copies out what it still needs, and lets go of the lock before
 * it runs a window procedure or wakes a queue. Changes that need a repaint gather in the record's
 * update rectangle; PaintableWindow offers such a window for WM_PAINT, and BeginPaint takes the
 * area over and hands out a DC on the surface. The procedures called on the way may re-enter these
 * functions, so a record is looked up again after such a call instead of being assumed to exist.
 */
#include "platform/win32/Window.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/win32/Gdi.h"
#include "platform/win32/Surface.h"
#include "platform/win32/WinError.h"
#include "platform/win32/Window_Parts.h"

namespace win {

namespace window_detail {

// ---- Classes and windows ----------------------------------------------------

struct ClassRec {
    ATOM atom = 0;
    std::u16string name;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
};

// The state behind one handle. The table holds it through a shared_ptr, so code that took its own
// reference, as FindShared does, can go on using the record after the handle has been removed.
struct WindowRec {
    HWND handle = nullptr;
    std::shared_ptr<Queue> queue;
    DWORD threadId = 0;
    std::shared_ptr<ClassRec> cls;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    DWORD style = 0;  // WS_VISIBLE mirrors `visible`
    DWORD exStyle = 0;
    HWND parent = nullptr;
    // Kept in the order the children were attached. ReadWindowPicture draws in this order, so the
    // last one attached ends up on top.
    std::vector<HWND> children;
    LONG x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool invalid = false;
    bool erase = false;
    // One bounding rectangle in client coordinates, not a list of areas. It is empty while
    // `invalid` is false, so the next InvalidateLocked starts afresh.
    RECT update;
    bool destroying = false;
    // Set once, before the record enters the table, and afterwards resized in place and not
    // replaced. That is why ReadWindowSurface can reach it through a shared record without
    // g_winMutex.
    std::shared_ptr<detail::Surface> surface;
};

// Guards the class and window tables and every WindowRec field except the
// surface's pixels (which its own mutex guards). Never held while a window
// procedure runs, nor while a queue mutex is taken.
std::mutex g_winMutex;
std::map<std::u16string, std::shared_ptr<ClassRec>> g_classes;
// Atoms are 16-bit and count up from here, so CreateWindowExW can tell one from a class name
// pointer by its being below 0x10000.
ATOM g_nextAtom = 0xC000;
// Never destroyed: a thread that ends after the program's statics have gone
// still forgets its windows here.
auto& g_windows = *new std::map<uintptr_t, std::shared_ptr<WindowRec>>;
// Starts at 1 so that no window gets the null handle, which stands for "no parent" and "no
// filter". Numbers are not reused, so a stale handle does not come to name a newer window.
uintptr_t g_nextWindow = 1;

uintptr_t Key(HWND h) {
    return reinterpret_cast<uintptr_t>(h);
}

// Caller holds g_winMutex.
WindowRec* Find(HWND h) {
    // The result is a bare pointer into the table, good only while the lock is held: another
    // thread may erase the record as soon as it is released.
    auto it = g_windows.find(Key(h));
    return it == g_windows.end() ? nullptr : it->second.get();
}

// Takes g_winMutex itself, so it must not be called with that lock held. The reference returned
// keeps the record alive after the lock is gone.
std::shared_ptr<WindowRec> FindShared(HWND h) {
    std::lock_guard lock(g_winMutex);
    auto it = g_windows.find(Key(h));
    if (it == g_windows.end()) return nullptr;
    return it->second;
}

// Caller holds g_winMutex.
bool VisibleChain(const WindowRec* w) {
    // Climbs from the window to its top-level ancestor and stops at the first hidden one. A
    // visible button in a hidden panel therefore answers false, although its own flag is still
    // set.
    while (w) {
        if (!w->visible) return false;
        w = w->parent ? Find(w->parent) : nullptr;
    }
    return true;
}

// Takes the queue's mutex, so callers release g_winMutex first. A null queue is accepted because
// InvalidateRect leaves it null when there is nothing to paint.
void WakeQueue(const std::shared_ptr<Queue>& q) {
    if (!q) return;
    std::lock_guard lock(q->mutex);
    q->Wake();
}

// Right and bottom are exclusive: {5, 5, 5, 9} has no width and counts as empty.
bool RectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Grows `into` to the box around both: {0,0,10,10} with {20,20,30,30} gives {0,0,30,30}, gap
// included. Empty rectangles need their own branches, since an empty {0,0,0,0} would otherwise
// drag the result to the origin.
void UnionInto(RECT& into, const RECT& r) {
    if (RectEmpty(r)) return;
    if (RectEmpty(into)) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// Caller holds g_winMutex. Answers whether the window became invalid.
bool InvalidateLocked(WindowRec* w, const RECT* r, bool erase) {
    // Clips the request to the client area. In a 100 by 50 window, {-5,10,40,80} becomes
    // {0,10,40,50}. A request wholly outside, or a window of zero size, leaves nothing and changes
    // nothing.
    RECT area{0, 0, w->width, w->height};
    if (r) {
        area.left = std::max(area.left, r->left);
        area.top = std::max(area.top, r->top);
        area.right = std::min(area.right, r->right);
        area.bottom = std::min(area.bottom, r->bottom);
    }
    if (RectEmpty(area)) return false;
    UnionInto(w->update, area);
    w->invalid = true;
    // Sticky: once one invalidation asks for an erase, a later one without it does not cancel the
    // request before the next paint.
    w->erase = w->erase || erase;
    return true;
}

// Drops the records of a thread's windows without calling their procedures, so no WM_DESTROY is
// sent from here. The records stay alive in `gone` because their timers are dropped after
// g_winMutex has been released.
void ForgetThreadWindows(DWORD threadId) {
    std::vector<std::shared_ptr<WindowRec>> gone;
    {
        std::lock_guard lock(g_winMutex);
        for (auto it = g_windows.begin(); it != g_windows.end();) {
            if (it->second->threadId == threadId) {
                gone.push_back(it->second);
                it = g_windows.erase(it);
            } else {
                ++it;
            }
        }
        // A second pass, run once all the thread's windows are out, so that Find tells which links
        // are dead. Surviving windows of other threads lose missing children, and those whose
        // parent went become top-level.
        for (auto& [key, w] : g_windows) {
            std::erase_if(w->children, [&](HWND c) { return !Find(c); });
            if (w->parent && !Find(w->parent)) w->parent = nullptr;
        }
    }
    for (auto& w : gone)
        DropWindowTimers(w->handle);
}

// Copies the procedure pointer under the lock and calls it after release, so the procedure may
// call back into this unit. It runs on the calling thread, so the caller must be on the window's
// owner thread. An unknown window answers 0.
LRESULT CallProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(g_winMutex);
        if (WindowRec* w = Find(h)) proc = w->proc;
    }
    return proc ? proc(h, msg, wParam, lParam) : 0;
}

// Runs a message sent from another thread and answers its sender.
void RunSent(const std::shared_ptr<SentItem>& item) {
    LRESULT result = 0;
    try {
        result = CallProc(item->hwnd, item->msg, item->wParam, item->lParam);
    } catch (...) {
        // The sender is waiting for an answer, so it gets 0 before the exception goes on up this
        // thread; otherwise it would be left waiting for a result.
        CompleteSent(item, 0);
        throw;
    }
    CompleteSent(item, result);
}

bool ValidFilter(HWND filter) {
    if (!filter) return true;
    std::lock_guard lock(g_winMutex);
    return Find(filter) != nullptr;
}

// Hands out queue and owner thread from a single hold of the lock, so the two belong together.
// When the window is unknown, both outputs stay untouched.
bool WindowQueue(HWND h, std::shared_ptr<Queue>& queue, DWORD* owner) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) return false;
    queue = w->queue;
    if (owner != nullptr) *owner = w->threadId;
    return true;
}

HWND PaintableWindow(const std::shared_ptr<Queue>& q, HWND filter) {
    std::lock_guard lock(g_winMutex);
    // The map is ordered by handle, so the oldest matching window wins. Nothing is cleared here:
    // the same window is offered again until BeginPaint or ValidateRect validates it. The filter
    // matches that exact window, not its children.
    for (auto& [key, w] : g_windows)
        if (w->queue == q && w->invalid && !w->destroying && VisibleChain(w.get()) &&
            (!filter || w->handle == filter))
            return w->handle;
    return nullptr;
}

void InstallDeviceSinkOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Going through SendMessageW makes a device change arrive on the thread that owns the
        // window, whichever thread reports it.
        SetDeviceChangeSink([](HWND h, UINT m, WPARAM w, LPARAM l) { SendMessageW(h, m, w, l); });
    });
}

}  // namespace window_detail

using namespace window_detail;

// ---- Classes and windows ----------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(g_winMutex);
    std::u16string name(wc->lpszClassName);
    if (g_classes.count(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto rec = std::make_shared<ClassRec>();
    rec->atom = g_nextAtom++;
    rec->name = name;
    rec->proc = wc->lpfnWndProc;
    rec->background = wc->hbrBackground;
    g_classes[name] = rec;
    return rec->atom;
}

// Windows already created keep working, because each record shares ownership of its ClassRec and
// has its own copy of the procedure pointer.
BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    std::lock_guard lock(g_winMutex);
    if (!name || !g_classes.erase(std::u16string(name))) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int X, int Y,
                     int nWidth, int nHeight, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    InstallDeviceSinkOnce();
    auto queue = CurrentQueue();
    auto rec = std::make_shared<WindowRec>();
    // CW_USEDEFAULT is itself the most negative int; both it and any other negative size become 0.
    // Positions are handled separately below, since a negative position is valid.
    auto fix = [](int v) { return v == CW_USEDEFAULT || v < 0 ? 0 : v; };
    {
        std::lock_guard lock(g_winMutex);
        std::shared_ptr<ClassRec> cls;
        uintptr_t asAtom = reinterpret_cast<uintptr_t>(className);
        // A class may be named by its atom in place of a string pointer: a value such as 0xC000 is
        // matched against the registered atoms and is not dereferenced.
        if (asAtom != 0 && asAtom < 0x10000) {
            for (auto& [n, c] : g_classes)
                if (c->atom == asAtom) cls = c;
        } else if (className) {
            auto it = g_classes.find(std::u16string(className));
            if (it != g_classes.end()) cls = it->second;
        }
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if ((parent && !Find(parent)) || ((style & WS_CHILD) && !parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        rec->surface = std::make_shared<detail::Surface>();
        // Done before a handle is taken or the table touched, so running out of memory leaves no
        // trace. The surface's mutex is not needed, as no other thread can reach this surface yet.
        if (!rec->surface->Resize(fix(nWidth), fix(nHeight))) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        rec->handle = reinterpret_cast<HWND>(g_nextWindow++);
        rec->queue = queue;
        rec->threadId = queue->threadId;
        rec->cls = cls;
        rec->proc = cls->proc;
        rec->style = style;
        rec->exStyle = exStyle;
        // The menu argument doubles as the window's id, which GWLP_ID reads and writes.
        rec->id = reinterpret_cast<LONG_PTR>(menu);
        rec->parent = parent;
        rec->x = X == CW_USEDEFAULT ? 0 : X;
        rec->y = Y == CW_USEDEFAULT ? 0 : Y;
        rec->width = fix(nWidth);
        rec->height = fix(nHeight);
        rec->visible = (style & WS_VISIBLE) != 0;
        // Must follow the width and height assignments, because InvalidateLocked clips to them.
        if (rec->visible) InvalidateLocked(rec.get(), nullptr, true);
        g_windows[Key(rec->handle)] = rec;
        if (parent) Find(parent)->children.push_back(rec->handle);
    }
    HWND h = rec->handle;
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = rec->width;
    cs.cy = rec->height;
    cs.x = rec->x;
    cs.y = rec->y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (CallProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // A refused creation goes through the full destruction, so the procedure also sees
        // WM_DESTROY. The error is set afterwards so that nothing done during destruction replaces
        // it.
        DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE; the caller must not be
    // given a dead handle.
    if (!IsWindow(h)) return nullptr;
    CallProc(h, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(static_cast<WORD>(rec->width), static_cast<WORD>(rec->height)));
    return h;
}

BOOL DestroyWindow(HWND h) {
    std::vector<HWND> children;
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A repeated call, for instance from the WM_DESTROY handler, ends here; without this the
        // procedure would be entered again and again. The flag also keeps PaintableWindow from
        // offering the window.
        if (w->destroying) return TRUE;
        w->destroying = true;
        // A copy, because each child's destruction removes it from this window's own list while
        // the loop below runs.
        children = w->children;
        queue = w->queue;
    }
    for (HWND c : children)
        DestroyWindow(c);
    // The window is still in the table at this point, so its procedure can be found and can still
    // query the window, whose children have already been dealt with.
    CallProc(h, WM_DESTROY, 0, 0);
    KillWindowTimers(queue, h);
    {
        std::lock_guard lock(g_winMutex);
        if (WindowRec* w = Find(h)) {
            if (WindowRec* p = w->parent ? Find(w->parent) : nullptr) std::erase(p->children, h);
            g_windows.erase(Key(h));
        }
    }
    {
        // Comes after the table entry is gone, when WindowQueue no longer finds the handle. The
        // queue was copied out earlier because the record may no longer exist.
        std::lock_guard lock(queue->mutex);
        std::erase_if(queue->posted, [&](const MSG& m) { return m.hwnd == h; });
    }
    return TRUE;
}

BOOL IsWindow(HWND h) {
    std::lock_guard lock(g_winMutex);
    return Find(h) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND h) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    return w && VisibleChain(w) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND h, RECT* r) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w || !r) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *r = RECT{0, 0, w->width, w->height};
    return TRUE;
}

BOOL GetWindowRect(HWND h, RECT* r) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w || !r) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *r = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    return TRUE;
}

// Applies size, position and visibility in one hold of the lock and sends the messages after it,
// WM_MOVE before WM_SIZE. The insert-after window is not used.
BOOL SetWindowPos(HWND h, HWND, int X, int Y, int cx, int cy, UINT flags) {
    bool sized = false, moved = false;
    LONG width = 0, height = 0;
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = w->queue;
        if (!(flags & SWP_NOSIZE)) {
            LONG nw = std::max(cx, 0), nh = std::max(cy, 0);
            if (nw != w->width || nh != w->height) {
                {
                    // Keeps readers such as ReadWindowSurface away while the pixels are
                    // reallocated. The lock order is g_winMutex, then the surface's mutex. A
                    // failure returns before position or flags have been touched.
                    std::lock_guard sl(w->surface->mutex);
                    if (!w->surface->Resize(nw, nh)) {
                        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                        return FALSE;
                    }
                }
                w->width = nw;
                w->height = nh;
                // The old area was clipped to the old size. After shrinking from 100 to 50 wide, a
                // union with it would still reach 100, past the client area.
                w->update = RECT{};
                sized = true;
            }
        }
        if (!(flags & SWP_NOMOVE) && (X != w->x || Y != w->y)) {
            w->x = X;
            w->y = Y;
            moved = true;
        }
        if (flags & SWP_SHOWWINDOW) w->visible = true;
        if (flags & SWP_HIDEWINDOW) w->visible = false;
        if ((sized || (flags & SWP_SHOWWINDOW)) && !(flags & SWP_NOREDRAW))
            InvalidateLocked(w, nullptr, true);
        width = w->width;
        height = w->height;
    }
    WakeQueue(queue);
    if (moved) SendMessageW(h, WM_MOVE, 0, 0);
    if (sized)
        SendMessageW(h, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    return TRUE;
}

BOOL MoveWindow(HWND h, int X, int Y, int nWidth, int nHeight, BOOL repaint) {
    return SetWindowPos(h, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND h, int cmd) {
    std::shared_ptr<Queue> queue;
    bool was = false;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was = w->visible;
        // Every command other than SW_HIDE shows the window. Only the step from hidden to visible
        // invalidates it; showing a visible window again causes no repaint.
        w->visible = cmd != SW_HIDE;
        if (w->visible && !was) InvalidateLocked(w, nullptr, true);
        queue = w->queue;
    }
    WakeQueue(queue);
    return was ? TRUE : FALSE;
}

HWND SetParent(HWND child, HWND newParent) {
    std::shared_ptr<Queue> queue;
    HWND old = nullptr;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* c = Find(child);
        if (!c || (newParent && !Find(newParent))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A window cannot become a child of itself or of its descendants.
        for (WindowRec* p = newParent ? Find(newParent) : nullptr; p;
             p = p->parent ? Find(p->parent) : nullptr) {
            if (p == c) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
        // The stored position is not converted: the same x and y now count from the new parent's
        // client area. The child goes to the end of the new parent's list, and so on top of its
        // siblings.
        old = c->parent;
        if (WindowRec* op = old ? Find(old) : nullptr) std::erase(op->children, child);
        c->parent = newParent;
        if (newParent) Find(newParent)->children.push_back(child);
        InvalidateLocked(c, nullptr, true);
        queue = c->queue;
    }
    WakeQueue(queue);
    // A top-level window has a null former parent, so null alone does not mean failure; the
    // cleared last error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return old;
}

HWND GetParent(HWND h) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w->parent;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> all;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(parent);
        if (!w || !proc) {
            SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        all = w->children;
        // The list grows while it is walked, which yields the tree level by level: children A and
        // B, with C under A, give A, B, C. An index is used because the insertion may move the
        // vector's storage.
        for (size_t i = 0; i < all.size(); ++i)
            if (WindowRec* c = Find(all[i])) all.insert(all.end(), c->children.begin(), c->children.end());
    }
    // The callback runs without the lock on a snapshot, so it may create or destroy windows, but
    // it can receive a handle that an earlier callback destroyed.
    for (HWND h : all)
        if (!proc(h, lParam)) break;
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> top;
    {
        std::lock_guard lock(g_winMutex);
        for (auto& [key, w] : g_windows)
            if (!w->parent) top.push_back(w->handle);
    }
    for (HWND h : top)
        if (!proc(h, lParam)) break;
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->userData;
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            // `visible` is what counts: ShowWindow and SetWindowPos change it without touching the
            // stored style, so the bit is put in on reading.
            return static_cast<LONG_PTR>((w->style & ~WS_VISIBLE) | (w->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle);
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            // A null procedure is refused, since CallProc would then silently answer 0 to every
            // message.
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            break;
        case GWL_STYLE:
            old = static_cast<LONG_PTR>((w->style & ~WS_VISIBLE) | (w->visible ? WS_VISIBLE : 0));
            w->style = static_cast<DWORD>(value);
            w->visible = (w->style & WS_VISIBLE) != 0;
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            break;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    // The old value may itself be 0, so the last error is cleared to set success apart from
    // failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

DWORD GetWindowThreadProcessId(HWND h, DWORD* processId) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return w->threadId;
}

LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair is needed even though nothing is drawn: BeginPaint validates the window,
            // and without it PaintableWindow would offer the same window over and over.
            if (BeginPaint(h, &ps)) EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            RECT client;
            {
                std::lock_guard lock(g_winMutex);
                WindowRec* w = Find(h);
                if (!w) return 0;
                brush = w->cls->background;
                client = RECT{0, 0, w->width, w->height};
            }
            // 0 reports that nothing was erased, 1 that the background was filled; BeginPaint
            // turns the answer into fErase.
            if (!brush) return 0;
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            return 1;
        }
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_NCHITTEST:
            return HTCLIENT;
        default:
            return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(h, msg, wParam, lParam) : 0;
}

// ---- Painting ---------------------------------------------------------------

BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase) {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (InvalidateLocked(w, r, erase != FALSE)) queue = w->queue;
    }
    WakeQueue(queue);
    return TRUE;
}

BOOL ValidateRect(HWND h, const RECT*) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->invalid = false;
    w->erase = false;
    w->update = RECT{};
    return TRUE;
}

BOOL GetUpdateRect(HWND h, RECT* r, BOOL) {
    std::lock_guard lock(g_winMutex);
    WindowRec* w = Find(h);
    if (!w) return FALSE;
    if (r) *r = w->invalid ? w->update : RECT{};
    return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND h) {
    bool invalid = false;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A hidden window, or one under a hidden ancestor, gets no message here and keeps its
        // invalid area for later.
        invalid = w->invalid && VisibleChain(w);
    }
    if (invalid) SendMessageW(h, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    if (!ps) return nullptr;
    bool erase = false;
    std::shared_ptr<detail::Surface> surface;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        *ps = PAINTSTRUCT{};
        ps->rcPaint = w->invalid ? w->update : RECT{};
        erase = w->erase;
        // Cleared before any drawing, so an invalidation that arrives during painting counts as
        // new and leads to another WM_PAINT.
        w->invalid = false;
        w->erase = false;
        w->update = RECT{};
        surface = w->surface;
    }
    ps->hdc = detail::CreateSurfaceDC(surface, h, 0);
    // fErase is TRUE when the procedure answered 0, meaning the background is still for the
    // painter to fill.
    if (erase)
        ps->fErase = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) DeleteDC(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND h) {
    if (!h) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    std::shared_ptr<detail::Surface> surface;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        surface = w->surface;
    }
    return detail::CreateSurfaceDC(surface, h, 0);
}

int ReleaseDC(HWND, HDC hdc) {
    return DeleteDC(hdc) ? 1 : 0;
}

bool ReadWindowSurface(HWND h, SurfaceImage& image) {
    // Holds the surface's mutex but not g_winMutex while copying, so a large copy does not block
    // the window table. The size comes from the surface itself and so matches the rows being read.
    auto w = FindShared(h);
    if (!w) return false;
    std::lock_guard lock(w->surface->mutex);
    const detail::Surface& s = *w->surface;
    image.Width = s.width;
    image.Height = s.height;
    image.Pixels.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (LONG y = 0; y < s.height; ++y) {
        const uint8_t* row = s.Row(y);
        for (LONG x = 0; x < s.width; ++x) {
            const uint8_t* p = row + 4 * x;
            // Assembled by shifts, so the result does not depend on the machine's byte order:
            // bytes 11 22 33 44 (hex) become 0x44332211.
            image.Pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
    }
    return true;
}

bool ReadWindowPicture(HWND h, SurfaceImage& image) {
    if (!ReadWindowSurface(h, image)) return false;
    struct Child {
        HWND handle;
        LONG x, y;
    };
    // Handles and positions are copied first because the recursive call below takes g_winMutex
    // itself, and that mutex is not recursive.
    std::vector<Child> children;
    {
        std::lock_guard lock(g_winMutex);
        WindowRec* w = Find(h);
        if (!w) return true;
        for (HWND c : w->children)
            if (WindowRec* child = Find(c); child && child->visible)
                children.push_back({c, child->x, child->y});
    }
    SurfaceImage picture;
    for (const Child& child : children) {
        if (!ReadWindowPicture(child.handle, picture)) continue;  // gone meanwhile
        // Intersects the child with the parent's picture. With a child at x = -10 that is 50 wide
        // on a 100 wide parent, left is 0 and right is 40, and parent column 0 takes child column
        // 10. Pixels are replaced, not blended by alpha.
        const LONG left = std::max<LONG>(0, child.x);
        const LONG top = std::max<LONG>(0, child.y);
        const LONG right = std::min<LONG>(image.Width, child.x + picture.Width);
        const LONG bottom = std::min<LONG>(image.Height, child.y + picture.Height);
        for (LONG y = top; y < bottom; ++y)
            for (LONG x = left; x < right; ++x)
                image.Pixels[static_cast<size_t>(y) * static_cast<size_t>(image.Width) +
                             static_cast<size_t>(x)] = picture.At(x - child.x, y - child.y);
    }
    return true;
}

}  // namespace win
