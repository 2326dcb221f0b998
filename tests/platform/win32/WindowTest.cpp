/*
 * Exercises windows, queues, painting, timers and device notices through Win32-style calls, with a
 * recording window procedure as the main witness. Windows made by the fixture share one class,
 * whose procedure adds each message it gets to a global list; a test triggers something,
 * dispatches where needed and reads the list back by message number. Posted messages show up once
 * the owning thread dispatches them, while sent ones run the procedure on the owner's thread. The
 * list outlives a single test and can be written from several threads, so it has a mutex and the
 * fixture clears it before each test.
 */
#include "platform/win32/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/DeviceNotify.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

// One call of the recording procedure. The thread is the one the procedure ran on, which lets a
// test show that a message sent from elsewhere was handled by the window's owner.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

std::mutex g_seenMutex;
std::vector<Seen> g_seen;  // guarded by g_seenMutex

LRESULT CALLBACK_Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    {
        // The lock covers only the append. DefWindowProcW can send further messages that enter
        // this procedure again on the same thread, and std::mutex is not recursive, so holding it
        // across that call would deadlock.
        std::lock_guard lock(g_seenMutex);
        g_seen.push_back(Seen{h, m, w, l, GetCurrentThreadId()});
    }
    // An answer computed from wParam shows that the procedure ran and that its result travelled
    // back: 21 gives 42.
    if (m == WM_USER + 1) return static_cast<LRESULT>(w * 2);
    return DefWindowProcW(h, m, w, l);
}

const char16_t* RecordingClass() {
    // The static initialiser registers the class once, even when two threads arrive together;
    // later calls just return the name.
    static const char16_t* name = [] {
        WNDCLASSEXW wc;
        wc.lpfnWndProc = CALLBACK_Record;
        wc.lpszClassName = u"WindowTestRecording";
        RegisterClassExW(&wc);
        return u"WindowTestRecording";
    }();
    return name;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        // Draining comes first, since messages left over from an earlier test are recorded as they
        // are dispatched and the clear then removes them. It also has to happen before the lock is
        // taken, because dispatching locks the same mutex.
        Drain();
        std::lock_guard lock(g_seenMutex);
        g_seen.clear();
    }
    void TearDown() override {
        // A test may have destroyed a window itself or along with its parent, and a failed
        // creation leaves a null entry, so each handle is checked first.
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        Drain();
    }

    // Adds WS_CHILD whenever a parent is given. The handle is kept for TearDown and may be null,
    // because some tests expect creation to fail.
    HWND Make(int w = 20, int h = 10, HWND parent = nullptr, DWORD style = WS_VISIBLE) {
        HWND hwnd = CreateWindowExW(0, RecordingClass(), u"", style | (parent ? WS_CHILD : 0), 0, 0, w, h,
                                    parent, nullptr, nullptr, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }

    // Dispatches everything waiting on this thread's queue.
    static int Drain() {
        int n = 0;
        MSG m;
        // The null window and the 0, 0 range switch filtering off. A paint leaves the queue only
        // when its window is validated, which DefWindowProcW does; otherwise the same WM_PAINT
        // would be reported again and again.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
            ++n;
        }
        return n;
    }

    // Returns copies in the order of recording, so callers can inspect them without the lock. A
    // caller must not hold g_seenMutex already.
    static std::vector<Seen> Taken(UINT msg) {
        std::lock_guard lock(g_seenMutex);
        std::vector<Seen> out;
        for (auto& s : g_seen)
            if (s.msg == msg) out.push_back(s);
        return out;
    }

    std::vector<HWND> made_;
};

TEST_F(Windows, CreationSendsCreateAndSizeAndFailsOnMinusOne) {
    HWND h = Make(32, 16);
    ASSERT_NE(h, nullptr);
    // Below 2^31 a handle keeps its value, and stays positive, when it passes through a signed
    // 32-bit integer.
    EXPECT_LT(reinterpret_cast<uintptr_t>(h), uintptr_t{1} << 31);
    ASSERT_EQ(Taken(WM_CREATE).size(), 1u);
    auto size = Taken(WM_SIZE);
    ASSERT_EQ(size.size(), 1u);
    // The width is in the low word and the height in the high word: 32 by 16 is 0x00100020.
    EXPECT_EQ(size[0].lParam, MAKELPARAM(32, 16));
    RECT r;
    ASSERT_TRUE(GetClientRect(h, &r));
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.bottom, 16);

    WNDCLASSEXW wc;
    // Answering -1 to WM_CREATE vetoes the window, so CreateWindowExW must return null. The lambda
    // captures nothing, which is what lets it convert to a plain function pointer.
    wc.lpfnWndProc = [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProcW(hw, m, w, l);
    };
    wc.lpszClassName = u"WindowTestRefusing";
    RegisterClassExW(&wc);
    EXPECT_EQ(
        CreateWindowExW(0, u"WindowTestRefusing", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(Make(5, 5, nullptr, WS_CHILD), nullptr);  // a child needs a parent
}

TEST_F(Windows, PostedMessagesArriveInOrderAndPeekCanLeaveThem) {
    HWND h = Make();
    // Takes away what creation left pending, such as the first paint, so that the last
    // PeekMessageW can find the queue empty.
    Drain();
    for (WPARAM i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageW(h, WM_USER + 7, i, 0));
    MSG m;
    // The peek reports message 0 and leaves it in place, so the loop below still starts at 0.
    ASSERT_TRUE(PeekMessageW(&m, h, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 0u);
    for (WPARAM i = 0; i < 5; ++i) {
        ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
        EXPECT_EQ(m.message, WM_USER + 7);
        EXPECT_EQ(m.wParam, i);
    }
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(uintptr_t{0x7FFFFFF}), WM_USER, 0, 0));
}

TEST_F(Windows, QuitEndsGetMessageAfterPostedMessages) {
    // With a null window the message goes to the calling thread's own queue. It is delivered
    // before the quit, for which GetMessageW returns FALSE and carries the exit code 3 in wParam.
    PostMessageW(nullptr, WM_USER, 1, 0);
    PostQuitMessage(3);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Windows, InvalidationsCoalesceIntoOnePaintOfVisibleWindowsOnly) {
    HWND shown = Make();
    HWND hidden = Make(20, 10, nullptr, 0);
    // The paints caused by creation are dispatched and then dropped from the list, so that only
    // the invalidations below count.
    Drain();
    {
        std::lock_guard lock(g_seenMutex);
        g_seen.clear();
    }
    RECT a{0, 0, 2, 2}, b{5, 5, 8, 9};
    // Only the first of the three calls for this window asks for an erase. That request has to
    // outlast the later FALSE ones and still lead to a single WM_ERASEBKGND with the single paint.
    InvalidateRect(shown, &a, TRUE);
    InvalidateRect(shown, &b, FALSE);
    InvalidateRect(shown, nullptr, FALSE);
    InvalidateRect(hidden, nullptr, TRUE);
    PostMessageW(shown, WM_USER + 2, 0, 0);
    Drain();
    auto paints = Taken(WM_PAINT);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].hwnd, shown);
    // Posted messages come before the paint; the erase is asked once.
    {
        std::lock_guard lock(g_seenMutex);
        size_t user = 0, paint = 0;
        for (size_t i = 0; i < g_seen.size(); ++i) {
            if (g_seen[i].msg == WM_USER + 2) user = i;
            if (g_seen[i].msg == WM_PAINT) paint = i;
        }
        EXPECT_LT(user, paint);
    }
    EXPECT_EQ(Taken(WM_ERASEBKGND).size(), 1u);

    // The hidden window gets its paint once it is shown. The list still holds the earlier paint,
    // so this one is entry 1 of 2.
    ShowWindow(hidden, SW_SHOW);
    Drain();
    ASSERT_EQ(Taken(WM_PAINT).size(), 2u);
    EXPECT_EQ(Taken(WM_PAINT)[1].hwnd, hidden);
}

TEST_F(Windows, UpdateWindowPaintsAtOnceOnlyWhenInvalid) {
    HWND h = Make();
    // Make does not dispatch, so the new window is still invalid, and UpdateWindow paints it
    // without going through the queue. That leaves it valid: the second call adds nothing and no
    // WM_PAINT is pending.
    UpdateWindow(h);
    EXPECT_EQ(Taken(WM_PAINT).size(), 1u);
    UpdateWindow(h);
    EXPECT_EQ(Taken(WM_PAINT).size(), 1u);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, h, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(Windows, ResizingSendsSizeAndResizesTheSurfaceKeepingTheOverlap) {
    HWND h = Make(4, 4);
    HDC dc = GetDC(h);
    ASSERT_NE(dc, nullptr);
    // The colour reads back as 0x0A141E because the surface holds red in the highest of the three
    // bytes, while a COLORREF holds it in the lowest. The mask leaves out the top byte.
    SetPixel(dc, 1, 1, RGB(10, 20, 30));
    ReleaseDC(h, dc);

    ASSERT_TRUE(MoveWindow(h, 3, 4, 40, 30, TRUE));
    auto sizes = Taken(WM_SIZE);
    // The first entry comes from creation and the second from the move, hence index 1 below.
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sizes[1].lParam)), 40);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sizes[1].lParam)), 30);
    SurfaceImage image;
    ASSERT_TRUE(ReadWindowSurface(h, image));
    EXPECT_EQ(image.Width, 40);
    EXPECT_EQ(image.Height, 30);
    EXPECT_EQ(image.At(1, 1) & 0xFFFFFF, 0x0A141Eu);
    // This pixel lies outside the old 4 by 4 area; pixels gained by growing start at 0.
    EXPECT_EQ(image.At(39, 29), 0u);

    // SWP_NOMOVE makes the 0, 0 position irrelevant: the left edge stays at 3 and the right one
    // becomes 3 + 2 = 5. Of the surface 4 pixels remain, and (1, 1) is the last of them.
    ASSERT_TRUE(SetWindowPos(h, nullptr, 0, 0, 2, 2, SWP_NOMOVE | SWP_NOZORDER));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 5);
    ASSERT_TRUE(ReadWindowSurface(h, image));
    EXPECT_EQ(image.Pixels.size(), 4u);
    EXPECT_EQ(image.At(1, 1) & 0xFFFFFF, 0x0A141Eu);
}

TEST_F(Windows, APictureLaysTheVisibleChildrenOverTheSurfaceClipped) {
    const auto fill = [](HWND h, COLORREF colour) {
        HDC dc = GetDC(h);
        HBRUSH brush = CreateSolidBrush(colour);
        // Larger than any window here on purpose; drawing is clipped to the window's own surface.
        RECT all{0, 0, 1000, 1000};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(h, dc);
    };
    HWND parent = Make(20, 10);
    HWND child = Make(4, 4, parent);
    HWND grandchild = Make(2, 2, child);
    HWND hidden = Make(20, 10, parent, 0);
    HWND edge = Make(6, 6, parent);
    fill(parent, RGB(255, 0, 0));
    fill(child, RGB(0, 255, 0));
    fill(grandchild, RGB(0, 0, 255));
    fill(hidden, RGB(255, 255, 255));
    fill(edge, RGB(0, 255, 255));
    ASSERT_TRUE(MoveWindow(child, 2, 3, 4, 4, FALSE));
    // Positions are relative to the direct parent, so the grandchild's corner is at 2 + 1, 3 + 1 =
    // (3, 4) in the picture.
    ASSERT_TRUE(MoveWindow(grandchild, 1, 1, 2, 2, FALSE));
    // It covers x 17 to 22 and y -2 to 3, of which x 17 to 19 and y 0 to 3 lie inside the parent.
    // The pixel (19, 3) is the last visible corner.
    ASSERT_TRUE(MoveWindow(edge, 17, -2, 6, 6, FALSE));  // reaches past the parent

    SurfaceImage image;
    ASSERT_TRUE(ReadWindowPicture(parent, image));
    ASSERT_EQ(image.Width, 20);
    EXPECT_EQ(image.At(0, 0) & 0xFFFFFF, 0xFF0000u) << "the parent's own pixels";
    EXPECT_EQ(image.At(2, 3) & 0xFFFFFF, 0x00FF00u) << "the child at its place";
    EXPECT_EQ(image.At(3, 4) & 0xFFFFFF, 0x0000FFu) << "the grandchild over the child";
    EXPECT_EQ(image.At(19, 3) & 0xFFFFFF, 0x00FFFFu) << "clipped, not dropped";
    EXPECT_EQ(image.At(10, 8) & 0xFFFFFF, 0xFF0000u) << "a hidden child shows nothing";
    ASSERT_TRUE(ReadWindowSurface(parent, image));
    EXPECT_EQ(image.At(2, 3) & 0xFFFFFF, 0xFF0000u) << "the surface alone stays the parent's";
}

TEST_F(Windows, ASurfaceTooLargeForMemoryFailsAndKeepsTheWindowAsItWas) {
    // That is 10,000,000,000 pixels, more than 32 bits can count; a product that wrapped could
    // look small enough to allocate.
    EXPECT_EQ(Make(100000, 100000), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HWND h = Make(8, 8);
    // A refused resize must leave both the surface and the client rectangle at 8. If one changed
    // before the failure, the two would disagree.
    EXPECT_FALSE(MoveWindow(h, 0, 0, 100000, 100000, TRUE));
    SurfaceImage image;
    ASSERT_TRUE(ReadWindowSurface(h, image));
    EXPECT_EQ(image.Width, 8);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 8);
}

TEST_F(Windows, DestroyTakesChildrenFirstAndDropsTheirMessages) {
    HWND parent = Make();
    HWND child = Make(5, 5, parent);
    HWND grandchild = Make(2, 2, child);
    // Left undispatched on purpose: the window is destroyed first, and the later Drain must not
    // deliver this message to its procedure.
    PostMessageW(parent, WM_USER + 3, 0, 0);
    ASSERT_EQ(GetParent(grandchild), child);
    ASSERT_TRUE(DestroyWindow(parent));
    auto destroyed = Taken(WM_DESTROY);
    ASSERT_EQ(destroyed.size(), 3u);
    // The deepest window goes first, so its ancestors are destroyed after it.
    EXPECT_EQ(destroyed[0].hwnd, grandchild);
    EXPECT_EQ(destroyed[1].hwnd, child);
    EXPECT_EQ(destroyed[2].hwnd, parent);
    for (HWND h : {parent, child, grandchild})
        EXPECT_FALSE(IsWindow(h));
    Drain();
    EXPECT_TRUE(Taken(WM_USER + 3).empty());
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(Windows, OnlyTheOwnerThreadDestroysAWindow) {
    HWND h = Make();
    // Starts as TRUE, so the FALSE checked below must be the answer of DestroyWindow.
    BOOL fromOther = TRUE;
    std::thread([&] { fromOther = DestroyWindow(h); }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(Windows, ParentsCannotFormACycle) {
    HWND a = Make();
    HWND b = Make(5, 5, a);
    // b is a child of a, so this would close a loop. Null alone would not prove the refusal, since
    // SetParent returns the former parent and a has none; the GetParent check settles it.
    EXPECT_EQ(SetParent(a, b), nullptr);
    EXPECT_EQ(GetParent(a), nullptr);
    HWND c = Make();
    EXPECT_EQ(SetParent(b, c), a);
    EXPECT_EQ(GetParent(b), c);
    EXPECT_EQ(SetParent(b, nullptr), c);
}

// The procedure that Subclass forwards to. It must be set before the next message reaches the
// subclassed window.
WNDPROC g_previous = nullptr;
LRESULT Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Adding 100 before forwarding shows that both procedures took part: 4 becomes 104, and the
    // recorder doubles it to 208.
    if (m == WM_USER + 1) return CallWindowProcW(g_previous, h, m, w + 100, l);
    return CallWindowProcW(g_previous, h, m, w, l);
}

TEST_F(Windows, WindowLongsReplaceTheProcedureAndKeepUserDataAndStyle) {
    HWND h = Make(5, 5, nullptr, WS_VISIBLE | WS_CLIPCHILDREN);
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 4, 0), 8);
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    EXPECT_EQ(g_previous, &CALLBACK_Record);
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 4, 0), 208);
    SetWindowLongPtrW(h, GWLP_USERDATA, 0x1234);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & (WS_VISIBLE | WS_CLIPCHILDREN), WS_VISIBLE | WS_CLIPCHILDREN);
    // Hiding has to clear the WS_VISIBLE bit in the stored style, so the style can be trusted to
    // reflect the window's state.
    ShowWindow(h, SW_HIDE);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE, 0);
    // A result of 0 could also be a stored value, so the last error is what marks the index as
    // invalid.
    EXPECT_EQ(GetWindowLongPtrW(h, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(Windows, SendFromAnotherThreadBlocksUntilTheOwnerDispatches) {
    HWND h = Make();
    std::atomic<bool> returned{false};
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = SendMessageW(h, WM_USER + 1, 21, 0);
        returned = true;
    });
    // The worker cannot have its answer before this thread dispatches.
    EXPECT_TRUE(WaitDispatchingSentMessages([&] { return returned.load(); }, 10000));
    // Joining before the wait would hang: the worker would wait for this thread to run the
    // procedure, and this thread for the worker to end.
    worker.join();
    EXPECT_EQ(answer, 42);
    auto seen = Taken(WM_USER + 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, GetCurrentThreadId());
}

TEST_F(Windows, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // The worker owns a window whose procedure sends back to ours while our
    // send to it is still waiting for its answer.
    HWND mine = Make();
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> quit{false};
    // Static because a window procedure is a plain function pointer and its lambda cannot capture
    // the handle.
    static HWND s_back;
    s_back = mine;
    WNDCLASSEXW wc;
    wc.lpfnWndProc = [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // For 5 the recorder answers 10 and this adds 1, which gives the 11 expected below. The
        // nested send can finish only if the main thread serves it while its own send is still
        // waiting.
        if (m == WM_USER + 5) return SendMessageW(s_back, WM_USER + 1, w, 0) + 1;
        return DefWindowProcW(hw, m, w, l);
    };
    wc.lpszClassName = u"WindowTestBouncing";
    RegisterClassExW(&wc);
    std::thread worker([&] {
        theirs =
            CreateWindowExW(0, u"WindowTestBouncing", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // The worker must keep serving sent messages until it is told to stop, or the send from
        // the main thread would get no answer.
        while (!quit)
            WaitDispatchingSentMessages([&] { return quit.load(); }, 50);
        // Done on the worker because only the thread that owns a window can destroy it.
        DestroyWindow(theirs);
    });
    ASSERT_TRUE(WaitDispatchingSentMessages([&] { return theirs.load() != nullptr; }, 10000));
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 5, 5, 0), 11);
    quit = true;
    worker.join();
}

TEST_F(Windows, SendToAWindowWhoseThreadEndedAnswersZero) {
    HWND orphan = nullptr;
    std::thread([&] {
        orphan = CreateWindowExW(0, RecordingClass(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }).join();
    // The recorder would have answered 6, so 0 shows that its procedure did not run after the
    // owner thread ended.
    EXPECT_EQ(SendMessageW(orphan, WM_USER + 1, 3, 0), 0);
    EXPECT_FALSE(IsWindow(orphan));
}

TEST_F(Windows, TimersArriveThroughTheOwnersQueue) {
    HWND h = Make();
    Drain();
    ASSERT_EQ(SetTimer(h, 7, 10, nullptr), 7u);
    MSG m;
    // Other messages may come out first, so the loop dispatches until the timer message has been
    // handled.
    do {
        ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
        DispatchMessageW(&m);
    } while (m.message != WM_TIMER);
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, 7u);
    auto timers = Taken(WM_TIMER);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].thread, GetCurrentThreadId());
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));

    static std::atomic<int> s_calls{0};
    // The counter is static so that the captureless callback can reach it, and it is reset here in
    // case the test runs more than once in one process.
    s_calls = 0;
    // Without a window the id is chosen by SetTimer, and DispatchMessageW runs the callback
    // instead of a window procedure.
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++s_calls; });
    ASSERT_NE(id, 0u);
    do {
        ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
        DispatchMessageW(&m);
    } while (m.message != WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    EXPECT_EQ(s_calls.load(), 1);
    KillTimer(nullptr, id);
}

TEST_F(Windows, TranslateTypesCharactersForCharacterKeys) {
    HWND h = Make();
    Drain();
    struct Case {
        WPARAM key;
        WPARAM ch;  // 0: none
    };
    for (Case c : {Case{'A', 'a'}, Case{'7', '7'}, Case{0x0D, 0x0D}, Case{0x70 /* F1 */, 0}}) {
        // The key message is built by hand and never queued, so anything found in the queue
        // afterwards was posted by TranslateMessage.
        MSG down{h, WM_KEYDOWN, c.key, 0, 0, {}};
        EXPECT_EQ(TranslateMessage(&down) != FALSE, c.ch != 0) << c.key;
        MSG m;
        if (c.ch) {
            ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
            EXPECT_EQ(m.message, WM_CHAR);
            EXPECT_EQ(m.wParam, c.ch);
        }
        // One key gives at most one character, so nothing may be left; for F1 this checks that
        // nothing was posted at all.
        EXPECT_FALSE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
    }
}

TEST_F(Windows, DeviceChangesReachWindowsAsMessages) {
    HWND h = Make();
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HDEVNOTIFY n = RegisterDeviceNotificationW(h, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(n, nullptr);
    std::thread announcer([] { BroadcastDeviceChange(DBT_DEVICEARRIVAL, {GUID_NULL}, u"\\\\?\\test"); });
    // One announcement must bring two messages, the arrival and then DBT_DEVNODES_CHANGED, and
    // this thread has to keep dispatching until both are recorded.
    bool arrived = WaitDispatchingSentMessages([&] { return Taken(WM_DEVICECHANGE).size() >= 2; }, 10000);
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a
    // joinable std::thread ends the process.
    announcer.join();
    ASSERT_TRUE(arrived);
    auto seen = Taken(WM_DEVICECHANGE);
    EXPECT_EQ(seen[0].wParam, DBT_DEVICEARRIVAL);
    EXPECT_EQ(seen[1].wParam, DBT_DEVNODES_CHANGED);
    UnregisterDeviceNotification(n);
}

}  // namespace
}  // namespace win
