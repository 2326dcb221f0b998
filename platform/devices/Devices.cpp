/*
 * Keeps a process-wide list of installed devices under one mutex and turns it into monikers for
 * the system device enumerator. StartDeviceTable registers DevicesOfCategory as the source of
 * those monikers; each carries a device's number rather than the device, so binding looks the
 * number up again and then goes through CreateDeviceFilter to the factory of the kind. Source
 * filters made this way share a flag per device number, which unplugging sets. The public
 * functions wrap the table, turn exceptions into empty, zero, false or HRESULT answers, and
 * announce plugging and unplugging after the table has released its lock.
 */
#include "platform/devices/Devices.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/devices/VirtualFilters.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/win32/DeviceNotify.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win::devices {

namespace {

// The installed devices and the factories of the kinds.
// Thread contract: any thread; mutex_ guards everything; factories run and
// notices go out with it released.
class DeviceTable {
public:
    // The table is allocated once and not deleted, so code that still runs during static
    // destruction finds it alive.
    static DeviceTable& Instance() {
        static DeviceTable* table = new DeviceTable();
        return *table;
    }

    // Numbers continue from next_ and don't restart with a new set: with next_ at 5, three devices
    // get 5, 6 and 7, and ids[i] belongs to devices[i].
    std::vector<DeviceId> Install(std::vector<Device> devices) {
        std::vector<InstalledDevice> installed;
        std::vector<DeviceId> ids;
        // Both vectors get their full capacity before the lock is taken, so the loop under the
        // lock moves devices without reallocating either of them.
        installed.reserve(devices.size());
        ids.reserve(devices.size());
        std::vector<InstalledDevice> replaced;  // freed after the lock is given up
        std::lock_guard lock(mutex_);
        for (Device& device : devices) {
            ids.push_back(next_++);
            installed.push_back(InstalledDevice{ids.back(), std::move(device)});
        }
        replaced = std::exchange(devices_, std::move(installed));
        return ids;
    }

    DeviceId Add(Device device) {
        std::lock_guard lock(mutex_);
        devices_.push_back(InstalledDevice{next_, std::move(device)});
        // The number is used up after push_back has succeeded; if that throws, next_ and the list
        // are as before.
        return next_++;
    }

    std::optional<Device> Remove(DeviceId id) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const InstalledDevice& d) { return d.id == id; });
        if (it == devices_.end()) return std::nullopt;
        // Moved out before the erase, because erase invalidates the iterator; the caller needs the
        // categories and path for its removal notice.
        Device removed = std::move(it->device);
        devices_.erase(it);
        // The filters bound to the device see it go.
        if (auto signal = lossSignals_.find(id); signal != lossSignals_.end()) {
            // Filters hold the same flag through their own shared_ptr, so it outlives the map
            // entry erased next.
            signal->second->store(true, std::memory_order_release);
            lossSignals_.erase(signal);
        }
        return removed;
    }

    // The flag the filters of an installed device watch: it turns true when
    // the device is unplugged.
    std::shared_ptr<const std::atomic<bool>> LossSignal(DeviceId id) {
        std::lock_guard lock(mutex_);
        // The first request for a number inserts a null pointer here and fills it below; later
        // requests get that same flag, so one store in Remove reaches every filter holding it.
        std::shared_ptr<std::atomic<bool>>& signal = lossSignals_[id];
        if (!signal) signal = std::make_shared<std::atomic<bool>>(false);
        return signal;
    }

    std::optional<Device> Find(DeviceId id) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const InstalledDevice& d) { return d.id == id; });
        if (it == devices_.end()) return std::nullopt;
        return it->device;
    }

    std::vector<InstalledDevice> Snapshot() {
        std::lock_guard lock(mutex_);
        return devices_;
    }

    DeviceFilterFactory ReplaceFactory(DeviceKind kind, DeviceFilterFactory factory) {
        // An empty factory is stored as a null pointer, which Factory reports just like a kind
        // that has no entry; CreateDeviceFilter then takes the built-in path.
        auto fresh = factory ? std::make_shared<const DeviceFilterFactory>(std::move(factory)) : nullptr;
        std::shared_ptr<const DeviceFilterFactory> old;
        {
            std::lock_guard lock(mutex_);
            auto& slot = factories_[kind];
            old = std::exchange(slot, std::move(fresh));
        }
        // Copied rather than moved out, since another thread may still be running the old factory
        // through the pointer it got from Factory.
        return old ? *old : DeviceFilterFactory();
    }

    // Hands out shared ownership, so a factory replaced in the middle of a call stays alive until
    // that call ends.
    std::shared_ptr<const DeviceFilterFactory> Factory(DeviceKind kind) {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(kind);
        return it == factories_.end() ? nullptr : it->second;
    }

private:
    DeviceTable() = default;

    std::mutex mutex_;
    std::vector<InstalledDevice> devices_;
    // Starts at 1, which leaves 0 free for PlugDevice to answer on failure.
    DeviceId next_ = 1;
    std::map<DeviceKind, std::shared_ptr<const DeviceFilterFactory>> factories_;  // empty: built-in
    std::map<DeviceId, std::shared_ptr<std::atomic<bool>>> lossSignals_;          // of devices bound since installed
};

// What the system device enumerator lists for a category.
std::vector<DeviceMonikerInfo> DevicesOfCategory(REFGUID category) {
    std::vector<DeviceMonikerInfo> listed;
    // The snapshot is a private copy, so the loop may move strings out of it without touching the
    // table.
    for (InstalledDevice& installed : DeviceTable::Instance().Snapshot()) {
        Device& device = installed.device;
        if (std::find(device.categories.begin(), device.categories.end(), category) ==
            device.categories.end())
            continue;
        DeviceMonikerInfo info;
        info.friendlyName = std::move(device.friendlyName);
        info.description = std::move(device.description);
        info.clsid = std::move(device.clsid);
        info.fccHandler = std::move(device.fccHandler);
        // Copied, not moved like its neighbours, because the display name below still reads it.
        info.devicePath = device.devicePath;
        info.readFailure = device.failingPropertyBag ? E_FAIL : S_OK;
        // A device without a path, or with an empty one, is named by its number and the category:
        // device 3 gets a name ending in "#3#" and the category's text. Such a device listed in
        // two categories therefore has two display names, while one with a path has the same name
        // in both.
        info.displayName = device.devicePath && !device.devicePath->empty()
                               ? u"@device:pnp:" + *device.devicePath
                               : u"@device:pnp:\\\\?\\pixhaul#device#" +
                                     AnsiToWide(std::to_string(installed.id)) + u"#" +
                                     category.ToWideString();
        const DeviceId id = installed.id;
        // Captures the number alone, so a moniker kept after the unplugging finds nothing in Find
        // and fails, and one bound later sees the table's current entry.
        info.createFilter = [id](ComPtr<IBaseFilter>& filter) -> HRESULT {
            std::optional<Device> current = DeviceTable::Instance().Find(id);
            if (!current) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
            const HRESULT hr = CreateDeviceFilter(*current, filter);
            // Filters that don't derive from SourceFilter, and a null filter, give a null cast and
            // are left without a loss flag.
            if (auto* source = dynamic_cast<SourceFilter*>(filter.get()); SUCCEEDED(hr) && source != nullptr)
                source->WatchDeviceLoss(DeviceTable::Instance().LossSignal(id));
            return hr;
        };
        listed.push_back(std::move(info));
    }
    return listed;
}

}  // namespace

CLSID FilterClassOf(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Webcam:
        case DeviceKind::WebcamWithPreview:
        case DeviceKind::TvCapture:
        case DeviceKind::MpegCapture:
            return CLSID_VirtualVideoCapture;
        case DeviceKind::Microphone:
            return CLSID_VirtualAudioCapture;
        case DeviceKind::AudioRenderer:
            return CLSID_VirtualAudioRenderer;
        case DeviceKind::TvTuner:
            return CLSID_VirtualTvTuner;
        case DeviceKind::TvAudio:
            return CLSID_VirtualTvAudio;
        case DeviceKind::Crossbar:
            return CLSID_VirtualCrossbar;
        case DeviceKind::DvCamcorder:
            return CLSID_VirtualDvCamera;
        case DeviceKind::TapeDevice:
            return CLSID_VirtualTapeDevice;
        case DeviceKind::MpegEncoder:
            return CLSID_VirtualMpegEncoder;
        case DeviceKind::Screen:
            break;
    }
    // Reached for a screen; MakeDevice takes GUID_NULL to mean that clsid stays unset.
    return GUID_NULL;
}

std::vector<GUID> CategoriesOf(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Webcam:
        case DeviceKind::WebcamWithPreview:
        case DeviceKind::TvCapture:
        case DeviceKind::MpegCapture:
            // Two categories put the same device in both enumerations, under one number.
            return {CLSID_VideoInputDeviceCategory, AM_KSCATEGORY_CAPTURE};
        case DeviceKind::DvCamcorder:
        case DeviceKind::TapeDevice:
            return {CLSID_VideoInputDeviceCategory};
        case DeviceKind::Microphone:
            return {CLSID_AudioInputDeviceCategory};
        case DeviceKind::AudioRenderer:
            return {CLSID_AudioRendererCategory};
        case DeviceKind::TvTuner:
            return {AM_KSCATEGORY_TVTUNER};
        case DeviceKind::TvAudio:
            return {AM_KSCATEGORY_TVAUDIO};
        case DeviceKind::Crossbar:
            return {AM_KSCATEGORY_CROSSBAR};
        case DeviceKind::MpegEncoder:
            return {KSCATEGORY_ENCODER};
        case DeviceKind::Screen:
            break;
    }
    return {};
}

Device MakeDevice(DeviceKind kind, WideString friendlyName, WideString devicePath,
                  std::optional<WideString> description) {
    Device device;
    device.kind = kind;
    device.categories = CategoriesOf(kind);
    device.friendlyName = std::move(friendlyName);
    device.description = std::move(description);
    // An empty path leaves the optional unset, so the property is absent instead of present with
    // empty text.
    if (!devicePath.empty()) device.devicePath = std::move(devicePath);
    if (const CLSID clsid = FilterClassOf(kind); clsid != GUID_NULL) device.clsid = clsid.ToWideString();
    return device;
}

std::vector<DeviceId> InstallDevices(std::vector<Device> devices) {
    try {
        // The swap is the last step of Install, so an exception before it leaves the earlier set
        // in place. An empty answer also comes from installing an empty set.
        return DeviceTable::Instance().Install(std::move(devices));
    } catch (...) {
        return {};
    }
}

DeviceId PlugDevice(Device device) {
    try {
        // Categories and path are copied first, because the device is moved into the table before
        // the notice goes out.
        std::vector<GUID> classes = device.categories;
        WideString path = device.devicePath.value_or(u"");
        const DeviceId id = DeviceTable::Instance().Add(std::move(device));
        BroadcastDeviceChange(DBT_DEVICEARRIVAL, classes, path);
        return id;
    } catch (...) {
        return 0;
    }
}

bool UnplugDevice(DeviceId id) {
    try {
        // By the time the notice is sent, the device is out of the list and its loss flag is set,
        // so a window that reacts by enumerating no longer finds it.
        std::optional<Device> removed = DeviceTable::Instance().Remove(id);
        if (!removed) return false;
        BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, removed->categories,
                              removed->devicePath.value_or(u""));
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<InstalledDevice> InstalledDevices() {
    try {
        return DeviceTable::Instance().Snapshot();
    } catch (...) {
        return {};
    }
}

DeviceFilterFactory SetDeviceFilterFactory(DeviceKind kind, DeviceFilterFactory factory) {
    try {
        return DeviceTable::Instance().ReplaceFactory(kind, std::move(factory));
    } catch (...) {
        return DeviceFilterFactory();
    }
}

HRESULT CreateDeviceFilter(const Device& device, ComPtr<IBaseFilter>& filter) {
    // Cleared first, so a filter left over from the caller can't pass for the result of a factory
    // that sets nothing.
    filter = nullptr;
    try {
        if (device.kind == DeviceKind::Screen) return VFW_E_NOT_FOUND;
        std::shared_ptr<const DeviceFilterFactory> factory = DeviceTable::Instance().Factory(device.kind);
        HRESULT hr = factory ? (*factory)(device, filter) : CreateMinimalDeviceFilter(device, filter);
        if (SUCCEEDED(hr) && !filter) return E_UNEXPECTED;  // success without a filter is a broken factory
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

void StartDeviceTable() {
    // The static's initialiser runs once even with concurrent first callers, who wait for it to
    // finish; if it throws, the next call tries again.
    static const bool started = [] {
        DeviceTable::Instance();
        SetDeviceSource(DevicesOfCategory);
        return true;
    }();
    (void)started;
}

}  // namespace win::devices
