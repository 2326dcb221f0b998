#include "platform/devices/VirtualDeviceSet.h"

#include <string_view>

#include "platform/devices/VirtualCamera.h"
#include "platform/devices/VirtualDvCamera.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/devices/VirtualMpegCard.h"
#include "platform/dshow/Uuids.h"

namespace win::devices {

namespace {

// A device path in the platform's form, unique for each virtual device.
WideString VirtualPath(std::u16string_view name, REFGUID interfaceClass) {
    return u"\\\\?\\pixhaul#" + WideString(name) + u"#1#" + interfaceClass.ToWideString() + u"\\global";
}

}  // namespace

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

void RegisterVirtualDevices() {
    static const bool registered = [] {
        StartDeviceTable();
        InstallDevices(DefaultDevices());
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
