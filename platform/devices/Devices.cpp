#include "platform/devices/Devices.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/devices/VirtualCamera.h"
#include "platform/devices/VirtualDvCamera.h"
#include "platform/devices/VirtualFilters.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/devices/VirtualMpegCard.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/win32/DeviceNotify.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win::devices {

namespace {

// A device path in the platform's form, unique for each virtual device.
WideString VirtualPath(std::u16string_view name, REFGUID interfaceClass) {
    return u"\\\\?\\pixhaul#" + WideString(name) + u"#1#" + interfaceClass.ToWideString() + u"\\global";
}

// The installed devices and the factories of the kinds.
// Thread contract: any thread; mutex_ guards everything; factories run and
// notices go out with it released.
class DeviceTable {
public:
    static DeviceTable& Instance() {
        static DeviceTable* table = new DeviceTable();
        return *table;
    }

    std::vector<DeviceId> Install(std::vector<Device> devices) {
        std::vector<InstalledDevice> installed;
        std::vector<DeviceId> ids;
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
        return next_++;
    }

    std::optional<Device> Remove(DeviceId id) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const InstalledDevice& d) { return d.id == id; });
        if (it == devices_.end()) return std::nullopt;
        Device removed = std::move(it->device);
        devices_.erase(it);
        return removed;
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
        auto fresh = factory ? std::make_shared<const DeviceFilterFactory>(std::move(factory)) : nullptr;
        std::shared_ptr<const DeviceFilterFactory> old;
        {
            std::lock_guard lock(mutex_);
            auto& slot = factories_[kind];
            old = std::exchange(slot, std::move(fresh));
        }
        return old ? *old : DeviceFilterFactory();
    }

    std::shared_ptr<const DeviceFilterFactory> Factory(DeviceKind kind) {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(kind);
        return it == factories_.end() ? nullptr : it->second;
    }

private:
    DeviceTable() {
        for (Device& device : DefaultDevices())
            devices_.push_back(InstalledDevice{next_++, std::move(device)});
    }

    std::mutex mutex_;
    std::vector<InstalledDevice> devices_;
    DeviceId next_ = 1;
    std::map<DeviceKind, std::shared_ptr<const DeviceFilterFactory>> factories_;  // empty: built-in
};

// What the system device enumerator lists for a category.
std::vector<DeviceMonikerInfo> DevicesOfCategory(REFGUID category) {
    std::vector<DeviceMonikerInfo> listed;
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
        info.devicePath = device.devicePath;
        info.readFailure = device.failingPropertyBag ? E_FAIL : S_OK;
        info.displayName = device.devicePath && !device.devicePath->empty()
                               ? u"@device:pnp:" + *device.devicePath
                               : u"@device:pnp:\\\\?\\pixhaul#device#" +
                                     AnsiToWide(std::to_string(installed.id)) + u"#" +
                                     category.ToWideString();
        const DeviceId id = installed.id;
        info.createFilter = [id](ComPtr<IBaseFilter>& filter) -> HRESULT {
            std::optional<Device> current = DeviceTable::Instance().Find(id);
            if (!current) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
            return CreateDeviceFilter(*current, filter);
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
    return GUID_NULL;
}

std::vector<GUID> CategoriesOf(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Webcam:
        case DeviceKind::WebcamWithPreview:
        case DeviceKind::TvCapture:
        case DeviceKind::MpegCapture:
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
    if (!devicePath.empty()) device.devicePath = std::move(devicePath);
    if (const CLSID clsid = FilterClassOf(kind); clsid != GUID_NULL) device.clsid = clsid.ToWideString();
    return device;
}

std::vector<Device> DefaultDevices() {
    const GUID& capture = AM_KSCATEGORY_CAPTURE;
    std::vector<Device> set;
    set.push_back(MakeDevice(DeviceKind::Webcam, u"Virtual Webcam", VirtualPath(u"vid_webcam", capture)));
    set.push_back(MakeDevice(DeviceKind::WebcamWithPreview, u"Virtual Test Camera",
                             VirtualPath(u"vid_testcamera", capture)));
    set.push_back(MakeDevice(DeviceKind::Microphone, u"Virtual Microphone",
                             VirtualPath(u"aud_microphone", CLSID_AudioInputDeviceCategory)));
    // DirectSound renderers carry no device path, as on the platform; the
    // third, a wave-out renderer, is the kind the name rules set aside.
    set.push_back(MakeDevice(DeviceKind::AudioRenderer, u"Default DirectSound Device", u""));
    set.push_back(MakeDevice(DeviceKind::AudioRenderer, u"DirectSound: Speakers (Virtual Audio)", u""));
    set.push_back(MakeDevice(DeviceKind::AudioRenderer, u"Speakers (Virtual Audio)", u""));
    set.push_back(MakeDevice(DeviceKind::TvCapture, u"Virtual TV Capture", VirtualPath(u"tv_card", capture)));
    set.push_back(
        MakeDevice(DeviceKind::TvTuner, u"Virtual TV Tuner", VirtualPath(u"tv_card", AM_KSCATEGORY_TVTUNER)));
    set.push_back(
        MakeDevice(DeviceKind::TvAudio, u"Virtual TV Audio", VirtualPath(u"tv_card", AM_KSCATEGORY_TVAUDIO)));
    set.push_back(MakeDevice(DeviceKind::Crossbar, u"Virtual TV Crossbar",
                             VirtualPath(u"tv_card", AM_KSCATEGORY_CROSSBAR)));
    set.push_back(MakeDevice(DeviceKind::DvCamcorder, u"Microsoft DV Camera and VCR",
                             VirtualPath(u"avc_dv", CLSID_VideoInputDeviceCategory),
                             u"Virtual DV Camcorder"));
    set.push_back(MakeDevice(DeviceKind::TapeDevice, u"Microsoft AV/C Tape Subunit Device",
                             VirtualPath(u"avc_hdv", CLSID_VideoInputDeviceCategory),
                             u"Virtual HDV Camcorder"));
    set.push_back(
        MakeDevice(DeviceKind::MpegCapture, u"Virtual MPEG-2 Capture", VirtualPath(u"mpeg_card", capture)));
    set.push_back(MakeDevice(DeviceKind::MpegEncoder, u"Virtual MPEG-2 Encoder",
                             VirtualPath(u"mpeg_card", KSCATEGORY_ENCODER)));
    set.push_back(
        MakeMpegEncoderCard(u"Virtual MPEG-2 Encoder Card", VirtualPath(u"mpeg_encoder_card", capture)));
    set.push_back(MakeDevice(DeviceKind::Screen, u"Virtual Screen 1", u"\\\\.\\DISPLAY1"));
    return set;
}

std::vector<DeviceId> InstallDevices(std::vector<Device> devices) {
    try {
        return DeviceTable::Instance().Install(std::move(devices));
    } catch (...) {
        return {};
    }
}

DeviceId PlugDevice(Device device) {
    try {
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

void RegisterVirtualDevices() {
    static const bool registered = [] {
        DeviceTable::Instance();
        SetDeviceSource(DevicesOfCategory);
        InstallAudioDeviceFilters();
        InstallDvDeviceFilters();
        InstallMpegDeviceFilters();
        InstallVideoDeviceFilters();
        return true;
    }();
    (void)registered;
}

namespace {

// Makes the devices known as the program starts.
[[maybe_unused]] const bool g_registeredAtStart = (RegisterVirtualDevices(), true);

}  // namespace

}  // namespace win::devices

// Referenced from the link line (see CMakeLists.txt) so that the linker keeps
// this file, and with it the registration at start, in every program.
extern "C" void pixhaul_devices_registration() {}
