/*
 * Keeps a list of window registrations and one sink function in a single process-wide object, and
 * turns each device change into calls of that sink. The exported functions check their arguments,
 * pass on to that object and turn its failures into error codes, an empty result or silence, so no
 * exception of theirs reaches the caller. A broadcast copies what it needs under the lock,
 * releases it, and then sends the interface notices before the general ones.
 */
#include "platform/win32/DeviceNotify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/win32/WinError.h"

namespace win {

namespace {

// The registrations and the sink.
// Thread contract: any thread; mutex_ guards both. Deliveries work on
// snapshots taken under the lock and call the sink without it.
class Notices {
public:
    // Created on first use and never destroyed, so calls made while the process shuts down still
    // find it.
    static Notices& Instance() {
        static Notices* notices = new Notices();
        return *notices;
    }

    HDEVNOTIFY Add(HWND recipient, const GUID& interfaceClass, bool allClasses) {
        std::lock_guard lock(mutex_);
        // Numbers start at 1, so a successful registration never answers a null handle, and they
        // are not reused after removal.
        const uintptr_t number = next_++;
        registrations_.push_back(Registration{number, recipient, interfaceClass, allClasses});
        return reinterpret_cast<HDEVNOTIFY>(number);
    }

    bool Remove(HDEVNOTIFY handle) {
        std::lock_guard lock(mutex_);
        const auto number = reinterpret_cast<uintptr_t>(handle);
        // A null or already removed handle matches no entry, which the caller reports as an
        // invalid handle.
        auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [&](const Registration& r) { return r.number == number; });
        if (it == registrations_.end()) return false;
        registrations_.erase(it);
        return true;
    }

    DeviceChangeSink Replace(DeviceChangeSink sink) {
        // An empty function is stored as a null pointer, which is what Broadcast tests for.
        // Allocating before the lock means a failure here leaves the installed sink in place.
        auto fresh = sink ? std::make_shared<const DeviceChangeSink>(std::move(sink)) : nullptr;
        std::shared_ptr<const DeviceChangeSink> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(sink_, std::move(fresh));
        }
        // Copied rather than moved out, because a delivery on another thread may still be calling
        // the same function.
        return old ? *old : DeviceChangeSink();
    }

    void Broadcast(WPARAM event, const std::vector<GUID>& interfaceClasses, std::u16string_view devicePath) {
        std::shared_ptr<const DeviceChangeSink> sink;
        std::vector<std::pair<HWND, GUID>> told;  // window and class, in class and registration order
        std::vector<HWND> windows;                // every registered window, once
        {
            std::lock_guard lock(mutex_);
            // Sharing ownership keeps the function alive for this delivery even if it is replaced
            // meanwhile.
            sink = sink_;
            for (const GUID& interfaceClass : interfaceClasses)
                for (const Registration& r : registrations_)
                    if (r.allClasses || r.interfaceClass == interfaceClass)
                        told.emplace_back(r.recipient, interfaceClass);
            for (const Registration& r : registrations_)
                if (std::find(windows.begin(), windows.end(), r.recipient) == windows.end())
                    windows.push_back(r.recipient);
        }
        if (!sink) return;

        // The record lives in DWORD-aligned storage for the whole delivery.
        const std::size_t bytes =
            offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (devicePath.size() + 1) * sizeof(WCHAR);
        // The byte count is rounded up to whole DWORDs: a two-character path needs 28 + 3 * 2 = 34
        // bytes, so 9 DWORDs are taken.
        std::vector<DWORD> storage((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
        for (const auto& [window, interfaceClass] : told) {
            // Written afresh for every message: a window may scribble on what it was given.
            record->dbcc_size = static_cast<DWORD>(bytes);
            record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            record->dbcc_reserved = 0;
            record->dbcc_classguid = interfaceClass;
            // The name runs past the declared array: write it through a plain pointer.
            auto* name = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(record) +
                                                  offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
            std::memcpy(name, devicePath.data(), devicePath.size() * sizeof(WCHAR));
            name[devicePath.size()] = 0;
            (*sink)(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
        }
        for (HWND window : windows)
            (*sink)(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }

private:
    struct Registration {
        uintptr_t number;
        HWND recipient;
        GUID interfaceClass;
        bool allClasses;
    };

    std::mutex mutex_;
    std::vector<Registration> registrations_;
    uintptr_t next_ = 1;
    std::shared_ptr<const DeviceChangeSink> sink_;
};

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
    // With the all-classes bit masked out nothing may remain: 0x4 passes, while 0x5 leaves the
    // service bit and is refused.
    if ((Flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != DEVICE_NOTIFY_WINDOW_HANDLE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return nullptr;
    }
    if (hRecipient == nullptr || NotificationFilter == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
    // The leading fields are checked before the larger record is read. The name is not needed, so
    // a size of 28 bytes is enough.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The class is stored even when all classes are asked for; matching then ignores it.
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter);
    try {
        return Notices::Instance().Add(static_cast<HWND>(hRecipient), filter->dbcc_classguid,
                                       (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
    if (!Notices::Instance().Remove(Handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DeviceChangeSink SetDeviceChangeSink(DeviceChangeSink sink) {
    try {
        // If the new sink cannot be stored, the old one stays and the answer is empty, so an empty
        // answer does not prove that there was no sink before.
        return Notices::Instance().Replace(std::move(sink));
    } catch (...) {
        return DeviceChangeSink();
    }
}

void BroadcastDeviceChange(WPARAM event, const std::vector<GUID>& interfaceClasses,
                           std::u16string_view devicePath) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    try {
        Notices::Instance().Broadcast(event, interfaceClasses, devicePath);
    } catch (...) {
        // A notice that cannot be built is lost; the device change itself stands.
    }
}

}  // namespace win
