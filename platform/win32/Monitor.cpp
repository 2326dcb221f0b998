/*
 * Keeps a list of virtual screens, each with a handle and a surface, and answers monitor lookups,
 * screen metrics and surface requests from it. The list is filled with the default screens on
 * first use and replaced as a whole by InstallVirtualScreens. Its primary screen sits at index 0,
 * which the metrics, the device names and the fallbacks rely on. One non-recursive mutex guards
 * the list, so callbacks and calls back into these functions happen after it is released.
 */
#include "platform/win32/Monitor.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/win32/Surface.h"
#include "platform/win32/WinError.h"

namespace win {
namespace {

struct Screen {
    VirtualScreen spec;
    uintptr_t handle = 0;
    // Shared, so a surface handed out by ScreenSurface outlives a replacement of the list.
    std::shared_ptr<detail::Surface> surface;
};

// Guards the set and the handle counter.
std::mutex g_screensMutex;
std::vector<Screen> g_screens;  // guarded by g_screensMutex; the primary first
// Never reset, so handles from a replaced set match no new screen and GetMonitorInfoW rejects
// them. Starting at 1 keeps a handle from being null.
uintptr_t g_nextMonitor = 1;
bool g_installed = false;

// Caller holds g_screensMutex.
void InstallLocked(std::vector<VirtualScreen> specs) {
    if (specs.empty()) specs = DefaultVirtualScreens();
    // The first screen marked primary wins, or the first screen if none is; the flags are then
    // rewritten so exactly one is set.
    auto primary = std::find_if(specs.begin(), specs.end(), [](const VirtualScreen& s) { return s.Primary; });
    if (primary == specs.end()) primary = specs.begin();
    for (auto& s : specs)
        s.Primary = false;
    primary->Primary = true;
    // Moves the primary to the front and keeps the others in order: A B C with C primary becomes C
    // A B.
    std::rotate(specs.begin(), primary, primary + 1);
    g_screens.clear();
    for (auto& s : specs) {
        Screen screen;
        screen.spec = s;
        screen.handle = g_nextMonitor++;
        screen.surface = std::make_shared<detail::Surface>();
        // Inverted bounds give a surface of size 0 instead of a negative one.
        screen.surface->Resize(std::max<LONG>(s.Bounds.right - s.Bounds.left, 0),
                               std::max<LONG>(s.Bounds.bottom - s.Bounds.top, 0));
        g_screens.push_back(std::move(screen));
    }
    g_installed = true;
}

// Caller holds g_screensMutex.
std::vector<Screen>& Screens() {
    // InstallLocked swaps an empty set for the defaults, so the list returned has at least one
    // screen and front() is valid.
    if (!g_installed) InstallLocked({});
    return g_screens;
}

// Caller holds g_screensMutex.
const Screen* FindScreen(HMONITOR h) {
    // The pointer leads into g_screens and is good only while the caller keeps the lock.
    for (auto& s : Screens())
        if (s.handle == reinterpret_cast<uintptr_t>(h)) return &s;
    return nullptr;
}

LONG Overlap(const RECT& a, const RECT& b) {
    const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Rectangles that merely touch have no overlap. The area is computed in 64 bits and capped to
    // fit the result.
    return w > 0 && h > 0 ? static_cast<LONG>(std::min<int64_t>(w * h, INT32_MAX)) : 0;
}

int64_t Distance(const RECT& r, const RECT& b) {
    // The gap on each axis, 0 where the spans meet. A rectangle ending at x = -5 beside a screen
    // starting at 0, level with it, gives 5 * 5 = 25; the square is enough for comparing.
    const int64_t dx = std::max<int64_t>({0, int64_t{b.left} - r.right, int64_t{r.left} - b.right});
    const int64_t dy = std::max<int64_t>({0, int64_t{b.top} - r.bottom, int64_t{r.top} - b.bottom});
    return dx * dx + dy * dy;
}

HMONITOR FromRect(const RECT& r, DWORD flags) {
    std::lock_guard lock(g_screensMutex);
    auto& screens = Screens();
    const Screen* best = nullptr;
    LONG bestArea = 0;
    for (auto& s : screens) {
        LONG a = Overlap(r, s.spec.Bounds);
        // Strictly greater, so a tie goes to the earlier screen: a rectangle from x 1900 to 1940
        // covers the two default screens equally and yields the primary.
        if (a > bestArea) {
            best = &s;
            bestArea = a;
        }
    }
    if (!best && flags == MONITOR_DEFAULTTOPRIMARY) best = &screens.front();
    if (!best && flags == MONITOR_DEFAULTTONEAREST) {
        int64_t bestDistance = INT64_MAX;
        for (auto& s : screens) {
            int64_t d = Distance(r, s.spec.Bounds);
            if (d < bestDistance) {
                best = &s;
                bestDistance = d;
            }
        }
    }
    // Null is left for a rectangle off every screen when neither fallback flag was given.
    return best ? reinterpret_cast<HMONITOR>(best->handle) : nullptr;
}

// "\\.\DISPLAY1" for the first screen, and so on.
std::u16string DeviceName(size_t index) {
    std::string digits = std::to_string(index + 1);
    return u"\\\\.\\DISPLAY" + std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::vector<VirtualScreen> DefaultVirtualScreens() {
    return {VirtualScreen{RECT{0, 0, 1920, 1080}, true}, VirtualScreen{RECT{1920, 0, 3200, 1024}, false}};
}

void InstallVirtualScreens(const std::vector<VirtualScreen>& screens) {
    {
        // Confined to this block because GetSystemMetrics below takes the same mutex.
        std::lock_guard lock(g_screensMutex);
        InstallLocked(screens);
    }
    // Every top-level window learns of it, as from a change of the display
    // settings; posted, so no thread waits for another's.
    const LPARAM size = MAKELPARAM(static_cast<WORD>(GetSystemMetrics(SM_CXSCREEN)),
                                   static_cast<WORD>(GetSystemMetrics(SM_CYSCREEN)));
    EnumWindows(
        [](HWND h, LPARAM lParam) -> BOOL {
            PostMessageW(h, WM_DISPLAYCHANGE, 32, lParam);
            return TRUE;
        },
        size);
}

BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    if (hdc || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy, so the callback runs without the lock and may itself ask about monitors.
    std::vector<std::pair<HMONITOR, RECT>> list;
    {
        std::lock_guard lock(g_screensMutex);
        for (auto& s : Screens()) {
            if (clip && !Overlap(*clip, s.spec.Bounds)) continue;
            list.emplace_back(reinterpret_cast<HMONITOR>(s.handle), s.spec.Bounds);
        }
    }
    for (auto& [h, r] : list)
        if (!proc(h, nullptr, &r, data)) break;
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR h, MONITORINFO* mi) {
    // The caller sets cbSize beforehand; it tells which of the two structures mi points to, and
    // the downcast below depends on it.
    if (!mi || (mi->cbSize != sizeof(MONITORINFO) && mi->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_screensMutex);
    const Screen* s = FindScreen(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    mi->rcMonitor = s->spec.Bounds;
    // No part of a screen is reserved, so the work area equals the full bounds.
    mi->rcWork = s->spec.Bounds;
    mi->dwFlags = s->spec.Primary ? MONITORINFOF_PRIMARY : 0;
    if (mi->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(mi);
        // The position in the list gives the name; the lock has been held since FindScreen, so the
        // pointer still belongs to this list.
        std::u16string name = DeviceName(static_cast<size_t>(s - Screens().data()));
        // The zero fill supplies the terminator, as the copy stops one short of the array's end.
        std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), u'\0');
        std::copy_n(name.begin(), std::min<size_t>(name.size(), CCHDEVICENAME - 1), ex->szDevice);
    }
    return TRUE;
}

HMONITOR MonitorFromRect(const RECT* r, DWORD flags) {
    if (!r) return nullptr;
    RECT area = *r;
    // An empty rectangle overlaps nothing, so it is widened to one pixel at its top left corner.
    if (area.right <= area.left) area.right = area.left + 1;
    if (area.bottom <= area.top) area.bottom = area.top + 1;
    return FromRect(area, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return FromRect(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // Without a window rectangle, the answer is the screen that covers the origin, or the primary
    // if none does.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr
                                              : FromRect(RECT{0, 0, 1, 1}, MONITOR_DEFAULTTOPRIMARY);
    // Child windows sit in their parents' coordinates.
    for (HWND p = GetParent(hwnd); p; p = GetParent(p)) {
        RECT pr;
        if (!GetWindowRect(p, &pr)) break;
        // Adding each ancestor's origin leads to screen coordinates: a child at 10 in a parent at
        // 1920 lands at 1930.
        r.left += pr.left;
        r.right += pr.left;
        r.top += pr.top;
        r.bottom += pr.top;
    }
    return MonitorFromRect(&r, flags);
}

int GetSystemMetrics(int index) {
    std::lock_guard lock(g_screensMutex);
    auto& screens = Screens();
    const RECT& primary = screens.front().spec.Bounds;
    // Grows to the box around all screens; the two default ones give 3200 by 1080 from (0, 0).
    RECT all = primary;
    for (auto& s : screens) {
        all.left = std::min(all.left, s.spec.Bounds.left);
        all.top = std::min(all.top, s.spec.Bounds.top);
        all.right = std::max(all.right, s.spec.Bounds.right);
        all.bottom = std::max(all.bottom, s.spec.Bounds.bottom);
    }
    switch (index) {
        case SM_MOUSEWHEELPRESENT:
            return TRUE;
        case SM_CXSCREEN:
            return primary.right - primary.left;
        case SM_CYSCREEN:
            return primary.bottom - primary.top;
        case SM_XVIRTUALSCREEN:
            return all.left;
        case SM_YVIRTUALSCREEN:
            return all.top;
        case SM_CXVIRTUALSCREEN:
            return all.right - all.left;
        case SM_CYVIRTUALSCREEN:
            return all.bottom - all.top;
        case SM_CMONITORS:
            return static_cast<int>(screens.size());
        default:
            return 0;
    }
}

namespace detail {

std::shared_ptr<Surface> ScreenSurface(LPCWSTR deviceName, int* screenIndex) {
    std::lock_guard lock(g_screensMutex);
    auto& screens = Screens();
    size_t index = 0;
    // A null name or plain "DISPLAY" means the primary; any other name must equal a screen's
    // device name.
    if (deviceName && std::u16string_view(deviceName) != u"DISPLAY") {
        // The list size serves as the not-found mark.
        index = screens.size();
        for (size_t i = 0; i < screens.size(); ++i)
            if (DeviceName(i) == deviceName) index = i;
        if (index == screens.size()) return nullptr;
    }
    if (screenIndex) *screenIndex = static_cast<int>(index);
    return screens[index].surface;
}

SIZE ScreenSize(int index) {
    std::lock_guard lock(g_screensMutex);
    auto& screens = Screens();
    // An index outside the list, such as one kept from a larger set, falls back to the primary.
    const RECT& r =
        (index >= 0 && static_cast<size_t>(index) < screens.size() ? screens[static_cast<size_t>(index)]
                                                                   : screens.front())
            .spec.Bounds;
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace detail
}  // namespace win
