// The hardware behind the device categories: the installed devices, their
// identities and the filters they are bound to.
//
// The process starts with the virtual device set (DefaultDevices in
// VirtualDeviceSet.h): two
// webcams, a microphone, three audio renderers, a TV capture card with its
// tuner, TV audio and crossbar, a DV camcorder, an HDV tape device, a capture
// card with a hardware MPEG-2 encoder and a screen. Tests install sets of
// their own (InstallDevices) and plug and unplug devices while the process
// runs (PlugDevice, UnplugDevice).
//
// The system device enumerator lists every installed device in each of its
// categories, in the order of installation; each CreateClassEnumerator sees
// the devices installed at that moment. A device's moniker binds to a new
// filter made by the factory of the device's kind (SetDeviceFilterFactory);
// a moniker of a device unplugged since fails to bind with
// HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), and the source filters
// bound to it stop delivering and report EC_DEVICE_LOST to their graphs
// (SourceFilter::WatchDeviceLoss). Plugging and unplugging
// announce the change to the windows registered for device notices
// (DeviceNotify.h), with the device's categories as its interface classes.
//
// The built-in factories make minimal filters: each has the pins of its
// kind, and each streaming output pin offers one media type and sends
// frames of it (uniform grey video, silent audio, null transport packets)
// at its rate while the graph runs. The full device filters (formats, test
// patterns, tuning, routing, transport control) replace them through
// SetDeviceFilterFactory.
//
// The webcams and the TV card get their full filters as the library starts
// (VirtualDeviceSet.h installs every kind's, VirtualCamera.h and
// VirtualTvCard.h describe them). The TV card's capture filter brings its companions
// with it: when it joins a graph it adds a tuner, a TV audio filter and a
// crossbar of the same card state to that graph and connects them through
// their analog pins (tuner -> crossbar -> capture filter, tuner -> TV audio
// -> crossbar), so ICaptureGraphBuilder2::FindInterface finds IAMTVTuner,
// IAMCrossbar and IAMTVAudio upstream of the capture filter as soon as it
// is in a graph, before any device profile's connections are made. A
// device's signalChannels choose the channels its tuner finds a signal on.
//
// Thread contract: every function may be called from any thread at any
// time; the installed set is guarded by one lock, which is never held while
// a factory runs or a notice is delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/WinTypes.h"

namespace win::devices {

// The classes of the virtual devices' filters (ours, not published).
inline constexpr CLSID CLSID_VirtualVideoCapture = GUID::Parse("{F91ED5D4-9BF1-44C9-AA42-B26904757F7A}");
inline constexpr CLSID CLSID_VirtualAudioCapture = GUID::Parse("{6619C82C-6BA5-41BB-88D0-F547CC9C7A0E}");
inline constexpr CLSID CLSID_VirtualAudioRenderer = GUID::Parse("{B8E3B4C6-7E6C-46B5-9856-BBD8586A782C}");
inline constexpr CLSID CLSID_VirtualTvTuner = GUID::Parse("{678C28DC-B4D2-40E5-83E9-9EDA08B3DC03}");
inline constexpr CLSID CLSID_VirtualTvAudio = GUID::Parse("{26D9416E-4DF5-4FD2-870E-6D669B57CCD3}");
inline constexpr CLSID CLSID_VirtualCrossbar = GUID::Parse("{BDF2EB0B-8460-4AC1-BF5F-354C16F42761}");
inline constexpr CLSID CLSID_VirtualDvCamera = GUID::Parse("{FB33972A-1C4A-4B2F-B39D-92E0C31CEAFC}");
inline constexpr CLSID CLSID_VirtualTapeDevice = GUID::Parse("{C4E53410-05F7-416F-B9F8-9D635405DF86}");
inline constexpr CLSID CLSID_VirtualMpegEncoder = GUID::Parse("{F39D9643-2C59-4ECD-9120-2A290DF3743C}");

// The property pages of the virtual devices' drivers (ours, not published),
// named by the settings each shows: the picture controls (IAMVideoProcAmp),
// a capture pin's format (IAMStreamConfig), the TV card's video decoder
// (IAMAnalogVideoDecoder), the microphone's input lines (IAMAudioInputMixer)
// and the hardware MPEG-2 encoder's settings. The webcams offer the first
// two, the TV card's capture filter the first three, the microphone the
// lines and the format, the encoder its own; the other devices have none.
inline constexpr CLSID CLSID_VirtualVideoProcAmpPage = GUID::Parse("{4F1C9A20-7D3E-4B58-A6C2-9E05B7D3C101}");
inline constexpr CLSID CLSID_VirtualStreamFormatPage = GUID::Parse("{4F1C9A20-7D3E-4B58-A6C2-9E05B7D3C102}");
inline constexpr CLSID CLSID_VirtualVideoDecoderPage = GUID::Parse("{4F1C9A20-7D3E-4B58-A6C2-9E05B7D3C103}");
inline constexpr CLSID CLSID_VirtualAudioInputPage = GUID::Parse("{4F1C9A20-7D3E-4B58-A6C2-9E05B7D3C104}");
inline constexpr CLSID CLSID_VirtualMpegEncoderPage = GUID::Parse("{4F1C9A20-7D3E-4B58-A6C2-9E05B7D3C105}");

// What a device is, which decides its filter's pins.
enum class DeviceKind : uint8_t {
    Webcam,             // output: Capture (YUY2 640x480, 30 fps)
    WebcamWithPreview,  // outputs: Capture (YUY2 640x480), Preview (RGB24 640x480), 30 fps
    Microphone,         // output: Capture (PCM 44.1 kHz, 16 bits, stereo)
    AudioRenderer,      // input: Audio Input pin (PCM)
    TvCapture,          // input: Analog Video In; output: Capture (UYVY 720x576, 25 fps)
    TvTuner,            // outputs: Analog Video, Analog Audio
    TvAudio,            // input: TVAudio In; output: TVAudio Out
    Crossbar,           // inputs: video tuner, composite, audio tuner; outputs: video and audio decoder
    DvCamcorder,        // outputs: DV Vid Out (dvsd video), DV A/V Out (interleaved dvsd), 25 fps
    TapeDevice,         // output: MPEG2TS Out (MPEG-2 transport stream)
    MpegCapture,        // output: 656 (UYVY 720x576, 25 fps), feeding the hardware encoder
    MpegEncoder,        // input: 656 In; output: MPEG-2 Program Out
    Screen,             // no filter: identity only
};

// One device's identity and where it is listed. An empty optional is a value
// the device's property bag does not have.
struct Device {
    DeviceKind kind = DeviceKind::Webcam;
    std::vector<GUID> categories;
    std::optional<WideString> friendlyName;
    std::optional<WideString> description;
    std::optional<WideString> devicePath;
    std::optional<WideString> fccHandler;
    std::optional<WideString> clsid;  // the bag's "CLSID" text
    // Every Read of the device's property bag fails (E_FAIL), as with a
    // broken driver.
    bool failingPropertyBag = false;
    // TV tuners and TV capture cards (whose tuner it is): the channels that
    // carry a signal; the tuner starts on the first. Tests choose their own.
    std::vector<LONG> signalChannels = {4, 7, 11};
    // TV tuners and cards: the FM frequencies (Hz) that carry a station, and
    // the tuner's FM and AM ranges (Hz) with the ChannelMinMax they answer.
    std::vector<LONG> fmStations = {88100000, 100000000, 104500000};
    LONG fmMin = 87500000;
    LONG fmMax = 108000000;
    LONG amMin = 530000;
    LONG amMax = 1710000;
    // TV mode's channel range; tvMax 0: cable 1..125, antenna 2..69.
    LONG tvMin = 0;
    LONG tvMax = 0;
    // TV tuners and cards: the modes GetAvailableModes answers (TV, FM and
    // AM radio by default); put_Mode refuses the others.
    LONG tunerModes = 1 | 2 | 4;
    // Crossbars and TV cards: the crossbar's inputs and outputs in index
    // order. An output can take the inputs of its own kind (video or audio);
    // the picture shows the tuner only while video output 0 takes the first
    // Video Tuner input. Empty lists: tuner, composite, audio tuner and audio
    // line in; video and audio decoder out.
    struct CrossbarPin {
        LONG physicalType = 0;  // PhysicalConnectorType
        LONG related = -1;
        bool video = true;
    };
    std::vector<CrossbarPin> crossbarInputs;
    std::vector<CrossbarPin> crossbarOutputs;
    // Webcams and microphones: every this much stream time (100 ns units; 0
    // never) the picture is white for the frame that covers the moment and
    // the sound clicks (1 ms at full scale) at it, so a recording's picture
    // and sound can be lined up by them.
    REFERENCE_TIME syncMarkPeriod = 0;
};

// The class of a kind's filter; GUID_NULL for a screen.
CLSID FilterClassOf(DeviceKind kind);
// The categories a device of the kind is listed in.
std::vector<GUID> CategoriesOf(DeviceKind kind);
// A device of a kind, in its kind's categories, with the braced text of its
// kind's filter class as "CLSID" (none for a screen).
Device MakeDevice(DeviceKind kind, WideString friendlyName, WideString devicePath,
                  std::optional<WideString> description = std::nullopt);

// An installed device, named by a number that is never given to another.
using DeviceId = uint32_t;
struct InstalledDevice {
    DeviceId id;
    Device device;
};

// Replaces the installed devices by these, in this order, without
// announcing anything; answers their numbers.
std::vector<DeviceId> InstallDevices(std::vector<Device> devices);
// Adds a device after the others and announces its arrival; 0 when memory
// runs out (nothing is added then).
DeviceId PlugDevice(Device device);
// Removes a device and announces its removal; false when it is not installed.
bool UnplugDevice(DeviceId id);
// A snapshot of the installed devices.
std::vector<InstalledDevice> InstalledDevices();

// Makes the filter of a device.
using DeviceFilterFactory = std::function<HRESULT(const Device& device, ComPtr<IBaseFilter>& filter)>;
// Installs the factory of a kind (an empty one brings back the built-in
// minimal filter) and answers the one it replaces.
DeviceFilterFactory SetDeviceFilterFactory(DeviceKind kind, DeviceFilterFactory factory);
// Makes a device's filter through its kind's factory; VFW_E_NOT_FOUND for a
// screen, which has none.
HRESULT CreateDeviceFilter(const Device& device, ComPtr<IBaseFilter>& filter);

// Makes the installed devices known to the system device enumerator; the
// first call does the work. The virtual device set's registration
// (VirtualDeviceSet.h) calls it.
void StartDeviceTable();

}  // namespace win::devices
