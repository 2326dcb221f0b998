// Device arrival and removal notices: windows register for the device
// interface classes they care about and are told with WM_DEVICECHANGE.
//
// Registering. RegisterDeviceNotificationW takes a window handle and a
// DEV_BROADCAST_DEVICEINTERFACE_W filter naming one interface class (or any
// class, with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) and answers a handle, a
// small number, until UnregisterDeviceNotification.
//
// Announcing. The device layer calls BroadcastDeviceChange when a device is
// plugged in or removed, with the interface classes the device has. For each
// class, each registration for it (or for all classes) is sent
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and, as
// lParam, a DEV_BROADCAST_DEVICEINTERFACE_W naming the class and the device
// path (valid during the delivery only); then every registered window, once,
// is sent WM_DEVICECHANGE with DBT_DEVNODES_CHANGED and lParam 0, as the
// platform tells every top-level window that the device tree changed.
//
// Delivery goes through one replaceable sink function: the window layer
// installs the sending of window messages there; until a sink is installed
// notices go nowhere. The sink is called on the thread that announces the
// change, with no lock of this unit held, so it may register, unregister or
// announce in turn; a notice already on its way may still reach a window
// that unregisters meanwhile.
//
// Thread contract: every function may be called from any thread at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/win32/Guid.h"
#include "platform/win32/WinTypes.h"

namespace win {

WIN_DECLARE_HANDLE(HDEVNOTIFY);
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

inline constexpr UINT WM_DEVICECHANGE = 0x0219;

// wParam of WM_DEVICECHANGE.
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Kinds of broadcast record.
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x0005;

// Flags of RegisterDeviceNotificationW.
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x0;
inline constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 0x1;
inline constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 0x4;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

// The name runs on past the declared array, NUL-terminated; dbcc_size
// counts the whole record.
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) == 12);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28);

// Registers a window (hRecipient) for notices of the filter's interface
// class. Null with the last error set on failure: ERROR_INVALID_PARAMETER
// for a null recipient or filter, or a filter that is not a device-interface
// record of at least its fixed size; ERROR_INVALID_FLAGS for flags other than
// the window-handle form with or without DEVICE_NOTIFY_ALL_INTERFACE_CLASSES
// (there are no services to notify here).
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not registered.
BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);

// Where notices go: called once per message, as SendMessage would be.
using DeviceChangeSink = std::function<void(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)>;
// Installs the sink (an empty one drops every notice) and answers the one it
// replaces.
DeviceChangeSink SetDeviceChangeSink(DeviceChangeSink sink);

// Announces that a device with these interface classes arrived
// (DBT_DEVICEARRIVAL) or went (DBT_DEVICEREMOVECOMPLETE); see the top of this
// file. Other events are ignored.
void BroadcastDeviceChange(WPARAM event, const std::vector<GUID>& interfaceClasses,
                           std::u16string_view devicePath);

}  // namespace win
