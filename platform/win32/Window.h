// Windows and the per-thread message queues.
//
// A window is a handle from the window table (a small number) with a class,
// a window procedure, a parent, a position and client size, a visible flag,
// user data and a 32-bit pixel surface (BGRA bytes, top-down rows) the size
// of its client area. There is no non-client area: the window rectangle is
// the client rectangle. Positions of child windows are relative to their
// parent's client area; of top-level windows, in desktop coordinates.
//
// Queues. Each thread that uses windows or messages gets one queue. A window
// belongs to the thread that created it; its procedure only ever runs on
// that thread. SendMessageW on the owner thread calls the procedure
// directly; from another thread it queues the message and blocks until the
// owner dispatches it (in GetMessageW, PeekMessageW or
// DispatchSentMessages), dispatching meanwhile what others send to the
// blocked thread's own windows, so two threads sending to each other never
// deadlock. A send to a window whose owner thread has ended answers 0.
//
// Retrieval order: sent messages are dispatched first; then posted messages
// in the order posted; then WM_QUIT once PostQuitMessage was called; then
// one WM_PAINT for a visible window with an invalid area (invalidating again
// before it is painted does not add another); then WM_TIMER for a timer that
// fell due (one pending at a time per timer).
//
// Thread contract: every function may be called from any thread; those
// that act on "the calling thread's queue" say so. Window procedures are
// called with no lock of this unit held, so they may call anything here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win32/WinRecords.h"
#include "platform/win32/DeviceNotify.h"
#include "platform/win32/WinProcess.h"
#include "platform/win32/WinTypes.h"

namespace win {

using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using ATOM = WORD;
WIN_DECLARE_HANDLE(HBRUSH);
WIN_DECLARE_HANDLE(HICON);
WIN_DECLARE_HANDLE(HCURSOR);
WIN_DECLARE_HANDLE(HMENU);
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
static_assert(sizeof(POINT) == 8);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WNDCLASSEXW {
    UINT cbSize = sizeof(WNDCLASSEXW);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;  // WM_ERASEBKGND fills with it when set
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

// ---- Messages ---------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// WM_SIZE's wParam; WM_NCHITTEST's answer.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr LRESULT HTCLIENT = 1;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Indexes of Get/SetWindowLongPtrW.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// ShowWindow's commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

// SetWindowPos's flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// PeekMessageW's options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// The window errors.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

constexpr WORD LOWORD(uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// ---- Classes and windows ----------------------------------------------------
// Registers a class by name (case-sensitive here); 0 with
// ERROR_CLASS_ALREADY_EXISTS for a name in use, ERROR_INVALID_PARAMETER for
// a record without a procedure or name.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// Creates a window owned by the calling thread and sends it WM_CREATE
// (lParam: the CREATESTRUCTW; -1 from the procedure fails the creation)
// and WM_SIZE. CW_USEDEFAULT positions and sizes count as 0; negative sizes
// as 0. A WS_CHILD window needs a parent. A client area whose surface would
// pass 1 GiB fails with ERROR_NOT_ENOUGH_MEMORY (so does a resize to one,
// which leaves the window as it was).
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
// Destroys the window's children, then the window: each gets WM_DESTROY,
// its timers are killed and its posted messages dropped. Only the owner
// thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// The visible flag of the window and of all its ancestors.
BOOL IsWindowVisible(HWND hWnd);
BOOL GetClientRect(HWND hWnd, RECT* lpRect);
// The window's rectangle in its parent's coordinates (desktop for top-level).
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);
// A change of size resizes the surface (the overlap is kept, the rest is
// black), invalidates the window and sends WM_SIZE; a move sends WM_MOVE.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Answers the former parent, or null with the last error set.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
HWND GetParent(HWND hWnd);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
// Calls the callback for each descendant of the window (children before
// their own children), until it answers FALSE.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
// Calls the callback for each top-level window (of any thread), until it
// answers FALSE.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// 0 with the last error set for an unknown window or index.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- Painting ---------------------------------------------------------------
// Adds the rectangle (null: the whole client area) to the invalid area.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL GetUpdateRect(HWND hWnd, RECT* lpRect, BOOL bErase);
// Sends WM_PAINT at once when the window has an invalid area.
BOOL UpdateWindow(HWND hWnd);
// Validates the window, sends WM_ERASEBKGND when an erase is pending and
// answers a DC on the window's surface (released by EndPaint).
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A DC on the window's surface; null window: the primary screen's.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);

// ---- Messages ---------------------------------------------------------------
// Null hWnd posts to the calling thread's queue.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits on the calling thread's queue: 0 for WM_QUIT, -1 for an invalid
// window filter, nonzero otherwise. A filter range of 0, 0 takes every
// message; hWnd null takes every window's and the thread's.
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);

// ---- Waiting on the GUI thread ------------------------------------------------
// Dispatches every message sent to the calling thread's windows that is
// waiting; answers how many. This is the engine's sent-message pump.
int DispatchSentMessages();
// Waits until done() answers true or the time runs out, dispatching the
// messages sent to the calling thread meanwhile: the wait the GUI thread
// uses for a worker (joining a thread, stopping a graph). done() is asked
// at least every few milliseconds and whenever a message was dispatched.
// True when done() answered true.
bool WaitDispatchingSentMessages(const std::function<bool()>& done, DWORD milliseconds = INFINITE);

// ---- Timers -----------------------------------------------------------------
// Starts or restarts timer nIDEvent of the window (null window: a timer of
// the calling thread with a new id, which is answered). When due, WM_TIMER
// (wParam id, lParam the TIMERPROC) is put on the owner thread's queue and
// arrives when that thread pumps. Intervals below 10 ms count as 10.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- For tests and renderers ------------------------------------------------
// A copy of a surface: 0x00RRGGBB-style values as the 32-bit BGRA bytes
// read little-endian (alpha in the top byte), top row first.
struct SurfaceImage {
    LONG Width = 0;
    LONG Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(LONG x, LONG y) const {
        return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
    }
};
// Copies the window's surface; false for an unknown window.
bool ReadWindowSurface(HWND hWnd, SurfaceImage& image);
// The window as it shows: its surface with its visible children (and
// theirs) laid over it at their places, later children over earlier ones,
// clipped to the window. False for an unknown window.
bool ReadWindowPicture(HWND hWnd, SurfaceImage& image);

}  // namespace win
