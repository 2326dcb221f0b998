// Monitors: the virtual screens of the desktop.
//
// The default set is a 1920x1080 primary screen at (0,0) and a 1280x1024
// screen to its right at (1920,0). Tests install other sets. Each screen has
// its own 32-bit pixel surface (black when the set is installed), which a
// DC from CreateDCW or GetDC(nullptr) draws into and reads from. Installing
// a set makes the handles of the former set invalid.
//
// Thread contract: any thread at any time; the set is guarded by one mutex.
// EnumDisplayMonitors calls its callback with no lock held.
#pragma once

#include <memory>
#include <vector>

#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"

namespace win {

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

inline constexpr int CCHDEVICENAME = 32;
struct MONITORINFOEXW : MONITORINFO {
    MONITORINFOEXW() { cbSize = sizeof(MONITORINFOEXW); }
    WCHAR szDevice[CCHDEVICENAME] = {};
};

inline constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_MOUSEWHEELPRESENT = 75;  // TRUE: the virtual mouse has a wheel
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

// Calls the callback for each screen (meeting lprcClip when given), in
// order, until it answers FALSE. hdc must be null here.
BOOL EnumDisplayMonitors(HDC hdc, const RECT* lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);
// Fills MONITORINFO or MONITORINFOEXW, chosen by cbSize.
BOOL GetMonitorInfoW(HMONITOR hMonitor, MONITORINFO* lpmi);
// The screen with the largest share of the window (or containing the
// point); otherwise as dwFlags says.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
HMONITOR MonitorFromRect(const RECT* lprc, DWORD dwFlags);
int GetSystemMetrics(int nIndex);

// ---- The screen set -----------------------------------------------------------
struct VirtualScreen {
    RECT Bounds;           // in desktop coordinates
    bool Primary = false;  // exactly one; the first when none is marked
};
// Replaces the set (an empty set restores the default one) and posts
// WM_DISPLAYCHANGE (wParam 32 bits a pixel, lParam the primary screen's size)
// to every top-level window.
void InstallVirtualScreens(const std::vector<VirtualScreen>& screens);
std::vector<VirtualScreen> DefaultVirtualScreens();

namespace detail {
struct Surface;
// The screen's surface and the index of the device (0-based), by device name
// (L"DISPLAY" or null for the primary); null when there is none.
std::shared_ptr<Surface> ScreenSurface(LPCWSTR deviceName, int* screenIndex);
// The size of screen `index` (the primary for an unknown index).
SIZE ScreenSize(int index);
}  // namespace detail

}  // namespace win
