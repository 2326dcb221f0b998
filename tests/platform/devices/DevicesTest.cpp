// The virtual devices: the default set in its categories, the filters the
// devices bind to, test-installed sets, plugging and unplugging, and the
// factories of the device kinds.
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/devices/VirtualCamera.h"
#include "platform/devices/VirtualDvCamera.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/devices/VirtualMpegCard.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/win32/DeviceNotify.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"
#include "platform/win32/Window.h"
#include "tests/platform/dshow/DeviceEnumTestSupport.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"

namespace win::devices {
namespace {

using namespace devenum_test;

// Each test starts from the default set with the device filters a program
// gets, and leaves them so.
class Devices : public testing::Test {
protected:
    void SetUp() override { InstallDefaults(); }
    void TearDown() override { InstallDefaults(); }

    // Restores the filter factories as well as the devices, because cases change both and both
    // belong to the process, not to the fixture. Running it before and after each case also cleans
    // up when a case stops early on a failed assertion.
    static void InstallDefaults() {
        InstallVideoDeviceFilters();
        InstallAudioDeviceFilters();
        InstallDvDeviceFilters();
        InstallMpegDeviceFilters();
        // Replaces the whole set rather than adding to it, so devices that a case plugged in and
        // never unplugged are dropped here.
        InstallDevices(DefaultDevices());
    }

    // The devices the enumerator lists in a category (table entries left out).
    static std::vector<ComPtr<IMoniker>> DevicesIn(REFGUID category) {
        return Monikers(category, CDEF_DEVMON_PNP_DEVICE);
    }
    // Checks the result against the expected one and returns whatever was bound, which is null
    // after a refusal. The check does not stop the caller, so a case that goes on to use the
    // filter has to test the pointer first.
    static ComPtr<IBaseFilter> Bind(IMoniker* moniker, HRESULT expected = S_OK) {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), expected);
        return filter;
    }
    // Returns the first device with this name, or null if there is none. Names need not be unique,
    // so cases plug in their devices under names of their own. A device without a FriendlyName
    // matches nothing, not even an empty name, because its text is an empty optional.
    static ComPtr<IMoniker> FindDevice(REFGUID category, std::u16string_view name) {
        for (auto& m : DevicesIn(category))
            if (TextOf(m.get(), u"FriendlyName") == name) return m;
        return nullptr;
    }
};

TEST_F(Devices, TheDefaultSetIsListedInItsCategories) {
    using V = std::vector<WideString>;
    struct Case {
        const char* category;
        GUID clsid;
        V names;
    };
    // Names are compared as ordered lists, so the order within a category is checked too, and an
    // empty list demands an empty category. A device may stand in several categories: the webcam
    // is under both video input and capture, while the DV and tape devices appear under video
    // input only.
    const Case cases[] = {
        {"video input", CLSID_VideoInputDeviceCategory,
         V{u"Virtual Webcam", u"Virtual Test Camera", u"Virtual TV Capture", u"Microsoft DV Camera and VCR",
           u"Microsoft AV/C Tape Subunit Device", u"Virtual MPEG-2 Capture", u"Virtual MPEG-2 Encoder Card"}},
        {"audio input", CLSID_AudioInputDeviceCategory, V{u"Virtual Microphone"}},
        {"audio renderers", CLSID_AudioRendererCategory,
         V{u"Default DirectSound Device", u"DirectSound: Speakers (Virtual Audio)",
           u"Speakers (Virtual Audio)"}},
        {"capture", AM_KSCATEGORY_CAPTURE,
         V{u"Virtual Webcam", u"Virtual Test Camera", u"Virtual TV Capture", u"Virtual MPEG-2 Capture",
           u"Virtual MPEG-2 Encoder Card"}},
        {"tuners", AM_KSCATEGORY_TVTUNER, V{u"Virtual TV Tuner"}},
        {"TV audio", AM_KSCATEGORY_TVAUDIO, V{u"Virtual TV Audio"}},
        {"crossbars", AM_KSCATEGORY_CROSSBAR, V{u"Virtual TV Crossbar"}},
        {"encoders", KSCATEGORY_ENCODER, V{u"Virtual MPEG-2 Encoder"}},
        {"multiplexers", KSCATEGORY_MULTIPLEXER, V{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesOf(DevicesIn(c.clsid)), c.names) << c.category;

    // The DV and tape devices are listed under a general FriendlyName; the particular camcorder is
    // told by the Description.
    ComPtr<IMoniker> dv = FindDevice(CLSID_VideoInputDeviceCategory, u"Microsoft DV Camera and VCR");
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(TextOf(dv.get(), u"Description"), u"Virtual DV Camcorder");
    EXPECT_EQ(TextOf(dv.get(), u"CLSID"), CLSID_VirtualDvCamera.ToWideString());
    ComPtr<IMoniker> tape = FindDevice(CLSID_VideoInputDeviceCategory, u"Microsoft AV/C Tape Subunit Device");
    ASSERT_NE(tape, nullptr);
    EXPECT_EQ(TextOf(tape.get(), u"Description"), u"Virtual HDV Camcorder");

    // Every capture device has a path of its own; the TV card's filters share its instance.
    std::vector<WideString> paths;
    for (const auto& m : DevicesIn(CLSID_VideoInputDeviceCategory)) {
        std::optional<WideString> path = TextOf(m.get(), u"DevicePath");
        // The path must be known to exist before it is dereferenced below. Each one is looked up
        // among the earlier paths before it is added, so a hit means that two devices share it.
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(std::count(paths.begin(), paths.end(), *path), 0);
        paths.push_back(*path);
    }
    // The property is absent here, not empty. The list is a temporary that lives to the end of the
    // statement, so the moniker pointer stays valid for the call.
    EXPECT_FALSE(TextOf(DevicesIn(CLSID_AudioRendererCategory)[0].get(), u"DevicePath").has_value());

    // The screen is known but listed nowhere, and has no filter.
    bool screen = false;
    // The enumerator cannot show a device without categories, so the screen is looked up in the
    // installed set itself. The flag makes the case fail if no screen is found, where the loop
    // alone would pass without checking anything.
    for (const InstalledDevice& d : InstalledDevices()) {
        if (d.device.kind != DeviceKind::Screen) continue;
        screen = true;
        EXPECT_EQ(d.device.friendlyName, u"Virtual Screen 1");
        EXPECT_TRUE(d.device.categories.empty());
        ComPtr<IBaseFilter> none;
        EXPECT_EQ(CreateDeviceFilter(d.device, none), VFW_E_NOT_FOUND);
    }
    EXPECT_TRUE(screen);
}

// One pin as a test expects it.
struct PinShape {
    WideString name;
    PIN_DIRECTION direction;
    GUID majorType;
    GUID subtype;          // of the first type offered; GUID_NULL to skip
    const GUID* category;  // told through IKsPropertySet; nullptr for none
};

// Walks the filter's pins in order and notes name, direction, first offered type and category for
// each. What a pin does not tell stays at GUID_NULL or null. If the enumeration fails, the list
// comes back empty, which the caller notices by its size.
std::vector<PinShape> ShapeOf(IBaseFilter* filter) {
    std::vector<PinShape> shapes;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return shapes;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.put(), &fetched) != S_OK) break;
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        // QueryPinInfo hands out a counted reference to the owning filter. Without this release
        // the filter would never be destroyed.
        if (info.pFilter != nullptr) info.pFilter->Release();
        PinShape shape{info.achName, info.dir, GUID_NULL, GUID_NULL, nullptr};
        ComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(pin->EnumMediaTypes(types.put()))) {
            AM_MEDIA_TYPE* mt = nullptr;
            if (types->Next(1, &mt, nullptr) == S_OK) {
                shape.majorType = mt->majortype;
                shape.subtype = mt->subtype;
                // The enumerator allocates the media type and leaves it to the caller, so it is
                // freed once both GUIDs have been copied out.
                DeleteMediaType(mt);
            }
        }
        if (auto props = pin.As<IKsPropertySet>()) {
            GUID category;
            DWORD returned = 0;
            if (props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                           &returned) == S_OK) {
                // Points at the named constant, not at the local GUID, which is gone after this
                // block. It also lets the expected tables be compared by address.
                if (category == PIN_CATEGORY_CAPTURE) shape.category = &PIN_CATEGORY_CAPTURE;
                if (category == PIN_CATEGORY_PREVIEW) shape.category = &PIN_CATEGORY_PREVIEW;
            }
        }
        shapes.push_back(shape);
    }
    return shapes;
}

TEST_F(Devices, ABoundDeviceFilterHasThePinsOfItsKind) {
    const auto in = PINDIR_INPUT;
    const auto out = PINDIR_OUTPUT;
    const auto* capture = &PIN_CATEGORY_CAPTURE;
    const auto* preview = &PIN_CATEGORY_PREVIEW;
    struct Case {
        GUID category;
        const char16_t* device;
        CLSID filterClass;
        std::vector<PinShape> pins;
    };
    const Case cases[] = {
        {CLSID_VideoInputDeviceCategory,
         u"Virtual Webcam",
         CLSID_VirtualVideoCapture,
         {{u"Capture", out, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, capture}}},
        {CLSID_VideoInputDeviceCategory,
         u"Virtual Test Camera",
         CLSID_VirtualVideoCapture,
         {{u"Capture", out, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, capture},
          {u"Preview", out, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, preview}}},
        {CLSID_AudioInputDeviceCategory,
         u"Virtual Microphone",
         CLSID_VirtualAudioCapture,
         {{u"Capture", out, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, capture},
          {u"Microphone", in, GUID_NULL, GUID_NULL, nullptr},
          {u"Line In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"CD Audio", in, GUID_NULL, GUID_NULL, nullptr}}},
        {CLSID_AudioRendererCategory,
         u"Default DirectSound Device",
         CLSID_VirtualAudioRenderer,
         {{u"Audio Input pin (rendered)", in, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, nullptr}}},
        {CLSID_VideoInputDeviceCategory,
         u"Virtual TV Capture",
         CLSID_VirtualVideoCapture,
         {{u"Analog Video In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"Capture", out, MEDIATYPE_Video, MEDIASUBTYPE_UYVY, capture}}},
        {AM_KSCATEGORY_TVTUNER,
         u"Virtual TV Tuner",
         CLSID_VirtualTvTuner,
         {{u"Analog Video", out, MEDIATYPE_AnalogVideo, MEDIASUBTYPE_AnalogVideo_PAL_B, nullptr},
          {u"Analog Audio", out, MEDIATYPE_AnalogAudio, GUID_NULL, nullptr}}},
        {AM_KSCATEGORY_TVAUDIO,
         u"Virtual TV Audio",
         CLSID_VirtualTvAudio,
         {{u"TVAudio In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"TVAudio Out", out, MEDIATYPE_AnalogAudio, GUID_NULL, nullptr}}},
        {AM_KSCATEGORY_CROSSBAR,
         u"Virtual TV Crossbar",
         CLSID_VirtualCrossbar,
         {{u"0: Video Tuner In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"1: Video Composite In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"2: Audio Tuner In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"3: Audio Line In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"4: Video Decoder Out", out, MEDIATYPE_AnalogVideo, MEDIASUBTYPE_AnalogVideo_PAL_B, nullptr},
          {u"5: Audio Decoder Out", out, MEDIATYPE_AnalogAudio, GUID_NULL, nullptr}}},
        {CLSID_VideoInputDeviceCategory,
         u"Microsoft DV Camera and VCR",
         CLSID_VirtualDvCamera,
         {{u"DV Vid Out", out, MEDIATYPE_Video, MEDIASUBTYPE_dvsd, preview},
          {u"DV A/V Out", out, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, capture}}},
        {CLSID_VideoInputDeviceCategory,
         u"Microsoft AV/C Tape Subunit Device",
         CLSID_VirtualTapeDevice,
         {{u"MPEG2TS Out", out, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, capture}}},
        {CLSID_VideoInputDeviceCategory,
         u"Virtual MPEG-2 Capture",
         CLSID_VirtualVideoCapture,
         {{u"656", out, MEDIATYPE_Video, MEDIASUBTYPE_UYVY, capture}}},
        {KSCATEGORY_ENCODER,
         u"Virtual MPEG-2 Encoder",
         CLSID_VirtualMpegEncoder,
         {{u"656 In", in, GUID_NULL, GUID_NULL, nullptr},
          {u"MPEG-2 Program Out", out, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.device));
        ComPtr<IMoniker> moniker = FindDevice(c.category, c.device);
        ASSERT_NE(moniker, nullptr);
        ComPtr<IBaseFilter> filter = Bind(moniker.get());
        ASSERT_NE(filter, nullptr);
        CLSID clsid = GUID_NULL;
        filter->GetClassID(&clsid);
        EXPECT_EQ(clsid, c.filterClass);
        // The class is told in two places, by the bound filter and by the moniker's properties,
        // and both must agree with the table.
        EXPECT_EQ(TextOf(moniker.get(), u"CLSID"), c.filterClass.ToWideString());
        std::vector<PinShape> got = ShapeOf(filter.get());
        // Pins are matched by position, so the tables follow the enumeration order. This has to be
        // an ASSERT: with differing sizes the loop would index past the end of one list.
        ASSERT_EQ(got.size(), c.pins.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(WideToUtf8(c.pins[i].name));
            EXPECT_EQ(got[i].name, c.pins[i].name);
            EXPECT_EQ(got[i].direction, c.pins[i].direction);
            // Media types are compared on output pins only, so the types written for an input pin,
            // such as the audio renderer's PCM, are not checked. On an output pin GUID_NULL is
            // compared like any other value: the analog audio pins must report exactly that as
            // their subtype.
            if (c.pins[i].direction == PINDIR_OUTPUT) {
                EXPECT_EQ(got[i].majorType, c.pins[i].majorType);
                EXPECT_EQ(got[i].subtype, c.pins[i].subtype);
            }
            EXPECT_EQ(got[i].category, c.pins[i].category);
        }
        // Each binding makes a new filter.
        EXPECT_NE(Bind(moniker.get()).get(), filter.get());
    }
}

// A sink that keeps what it needs of each video sample it renders.
class FrameSink : public RendererFilter {
public:
    struct Frame {
        LONG length;
        bool uniformGrey;
        REFERENCE_TIME start;
    };

    FrameSink() : RendererFilter(TestGuid(0x400), false) {}

    // Takes any video subtype, so the connection can settle on whichever one the camera offers.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Runs while the test's own thread may be waiting in WaitForFrames. It keeps a few facts about
    // the sample and not its data pointer, because the buffer belongs to the sample.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // A start of -1 matches no expected frame, so a time that was never filled in cannot pass
        // for frame 0. The grey flag holds until a byte other than 0x80 turns up, which means that
        // an empty sample counts as grey.
        Frame f{sample->GetActualDataLength(), true, -1};
        for (LONG i = 0; i < f.length; ++i)
            if (data[i] != 0x80) f.uniformGrey = false;
        REFERENCE_TIME end = 0;
        sample->GetTime(&f.start, &end);
        {
            // The inner block releases the lock before the notification, so the woken thread does
            // not run straight into a held mutex.
            std::lock_guard lock(mutex_);
            frames_.push_back(f);
        }
        changed_.notify_all();
        return S_OK;
    }
    // Waits up to ten seconds and then returns a copy of all frames so far. That may be fewer than
    // count after a timeout, or more if others have arrived, so the caller must check the size
    // before indexing.
    std::vector<Frame> WaitForFrames(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
        return frames_;
    }

private:
    // Guards frames_, which the rendering side appends to and the test's thread copies.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
};

TEST_F(Devices, AWebcamSendsWholeFramesAtItsRateWhileTheGraphRuns) {
    ComPtr<IMoniker> moniker = FindDevice(CLSID_VideoInputDeviceCategory, u"Virtual Webcam");
    ASSERT_NE(moniker, nullptr);
    ComPtr<IBaseFilter> camera = Bind(moniker.get());
    ComPtr<FrameSink> sink = MakeCom<FrameSink>();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.put_void()),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(camera.get(), u"Camera")));
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(sink.get(), u"Sink")));
    ComPtr<IPin> capture;
    ASSERT_EQ(camera->FindPin(u"Capture", capture.put()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(capture.get(), &sink->InputPin(), nullptr), S_OK);

    // Time moves only when the test advances this clock, which makes frame times exact. It starts
    // at 50 seconds and not at zero, so the expected start of 0 for the first frame shows that
    // sample times count from the run and not from the clock's origin.
    ComPtr<ManualClock> clock = MakeCom<ManualClock>(50 * UNITS);
    ASSERT_EQ(graph.As<IMediaFilter>()->SetSyncSource(clock.get()), S_OK);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Frame 0 is due at once; each later one once the clock has moved on to
    // it, which it does only while the camera waits for it.
    std::vector<FrameSink::Frame> frames = sink->WaitForFrames(1);
    for (std::size_t next = 1; next < 3; ++next) {
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, 10000));
        // Times are in units of 100 ns, so 333333 is one frame at about 30 a second. The two
        // passes make frame 1 due at 333333 and frame 2 at 666666.
        clock->Advance(333333);
        frames = sink->WaitForFrames(next + 1);
    }
    // Comes before the assertions, so that one failing there does not leave the graph running.
    // frames is a copy and stays valid.
    control->Stop();

    ASSERT_GE(frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first type offered is YUY2, which packs a pixel into 2 bytes, so a whole 640 x 480
        // frame is 614400 bytes.
        EXPECT_EQ(frames[i].length, 640 * 480 * 2);
        EXPECT_FALSE(frames[i].uniformGrey) << "the webcam draws its test pattern";
        EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * 333333);
    }
}

// Unplugged while it runs, a camera sends nothing more and its graph hears
// EC_DEVICE_LOST with the camera's filter, once.
TEST_F(Devices, AnUnpluggedCameraStopsAndItsGraphHearsTheLoss) {
    const DeviceId id = PlugDevice(MakeDevice(DeviceKind::Webcam, u"Pulled Camera", u"\\\\?\\usb#pulled#1"));
    ComPtr<IMoniker> moniker = FindDevice(CLSID_VideoInputDeviceCategory, u"Pulled Camera");
    ASSERT_NE(moniker, nullptr);
    ComPtr<IBaseFilter> camera = Bind(moniker.get());
    ComPtr<FrameSink> sink = MakeCom<FrameSink>();
    ComPtr<IGraphBuilder> graph = graph_test::NewGraph();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(camera.get(), u"Camera")));
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(sink.get(), u"Sink")));
    ComPtr<IPin> capture;
    ASSERT_EQ(camera->FindPin(u"Capture", capture.put()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(capture.get(), &sink->InputPin(), nullptr), S_OK);
    ComPtr<ManualClock> clock = MakeCom<ManualClock>(50 * UNITS);
    ASSERT_EQ(graph.As<IMediaFilter>()->SetSyncSource(clock.get()), S_OK);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Waits for a first frame so that the device is pulled while it is really streaming, not while
    // the graph is still starting.
    sink->WaitForFrames(1);

    ASSERT_TRUE(UnplugDevice(id));
    // The camera may still be waiting on the clock for its next frame when the device goes. Since
    // this clock never moves by itself, the test lets that wait begin and then ends it with an
    // advance, after which the loss can be reported.
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, 10000));
    clock->Advance(333333);
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &param1, &param2, 10000), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    // Both sides are compared as IUnknown because that is the only interface whose pointer COM
    // guarantees to be the same for one object.
    EXPECT_EQ(reinterpret_cast<IUnknown*>(param1), camera.As<IUnknown>().get());
    EXPECT_EQ(param2, 0);
    // The event's parameters may hold references, here the one to the filter, so they are freed
    // once they have been compared.
    events->FreeEventParams(code, param1, param2);
    // A frame has already arrived, so this returns at once and serves as a snapshot of the count.
    // The ten seconds that follow would be time for about 300 more frames if the camera were still
    // sending.
    const std::size_t sent = sink->WaitForFrames(1).size();
    clock->Advance(10 * UNITS);
    EXPECT_EQ(sink->WaitForFrames(1).size(), sent) << "nothing after the loss";
    // With no time to wait, E_ABORT means that the queue is empty.
    EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 0), E_ABORT) << "told once";
    control->Stop();
}

// Records the device notices windows are sent.
class Notices {
public:
    Notices() {
        // The sink is shared by the whole process and the lambda keeps this object's address, so
        // it must not outlast the object. The destructor puts the previous sink back; nested
        // recorders would therefore have to be destroyed in reverse order.
        previous_ = SetDeviceChangeSink([this](HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
            // The DBT_DEVNODES_CHANGED notice carries no record, so it is dropped before lParam is
            // read as one.
            if (msg != WM_DEVICECHANGE || wParam == DBT_DEVNODES_CHANGED) return;
            const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            std::lock_guard lock(mutex_);
            // The path is copied into a string of its own, since the record is only sure to exist
            // during the call.
            got_.push_back({hWnd, wParam, record->dbcc_classguid, record->dbcc_name});
        });
    }
    ~Notices() { SetDeviceChangeSink(previous_); }

    struct Notice {
        HWND window;
        WPARAM event;
        GUID interfaceClass;
        WideString path;
    };
    // Hands over the notices and leaves the list empty, so each check sees only what has come
    // since the one before.
    std::vector<Notice> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(got_, {});
    }

private:
    DeviceChangeSink previous_;
    std::mutex mutex_;
    std::vector<Notice> got_;
};

TEST_F(Devices, PlugAndUnplugReachRegisteredWindowsAndTheNextEnumeration) {
    Notices notices;
    // A made-up handle is enough here: the recorder receives the notices in place of a window, and
    // the value only has to come back unchanged.
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x77));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Registers for one interface class only. The webcam is listed under video input as well, but
    // a single notice is expected, for this class.
    filter.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
    HDEVNOTIFY registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);

    const WideString path = u"\\\\?\\usb#plugged#1";
    const DeviceId id = PlugDevice(MakeDevice(DeviceKind::Webcam, u"Plugged Camera", path));
    ASSERT_NE(id, 0u);
    std::vector<Notices::Notice> got = notices.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, window);
    EXPECT_EQ(got[0].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(got[0].interfaceClass, AM_KSCATEGORY_CAPTURE);
    EXPECT_EQ(got[0].path, path);

    std::vector<WideString> names = NamesOf(DevicesIn(CLSID_VideoInputDeviceCategory));
    ASSERT_FALSE(names.empty());
    // A plugged device is added after those already in the set, so it comes last in the listing.
    EXPECT_EQ(names.back(), u"Plugged Camera");
    ComPtr<IMoniker> moniker = FindDevice(CLSID_VideoInputDeviceCategory, u"Plugged Camera");
    ASSERT_NE(moniker, nullptr);
    EXPECT_NE(Bind(moniker.get()), nullptr);

    ASSERT_TRUE(UnplugDevice(id));
    got = notices.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(got[0].path, path);
    EXPECT_EQ(FindDevice(CLSID_VideoInputDeviceCategory, u"Plugged Camera"), nullptr);
    // A moniker taken before the removal binds to nothing.
    EXPECT_EQ(Bind(moniker.get(), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)), nullptr);
    // The id went with the device, so a second removal has nothing to find and returns false.
    EXPECT_FALSE(UnplugDevice(id));

    // A window that is no longer registered hears of no microphone.
    ASSERT_EQ(UnregisterDeviceNotification(registration), TRUE);
    const DeviceId mic = PlugDevice(MakeDevice(DeviceKind::Microphone, u"Plugged Microphone", u"m"));
    EXPECT_TRUE(notices.Take().empty());
    EXPECT_TRUE(UnplugDevice(mic));
}

// A device filter's class names no device: a stored graph keeps the moniker
// name and loading binds that device again, while it is plugged in.
TEST_F(Devices, AStoredGraphBindsItsDeviceFiltersAgainByTheirMonikers) {
    const DeviceId id = PlugDevice(MakeDevice(DeviceKind::Webcam, u"Stored Camera", u"\\\\?\\usb#stored#1"));
    ComPtr<IMoniker> moniker = FindDevice(CLSID_VideoInputDeviceCategory, u"Stored Camera");
    ASSERT_NE(moniker, nullptr);
    LPOLESTR displayName = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &displayName), S_OK);
    // Copied first, because the name is task memory that the caller must free and it is needed
    // again after the load.
    const WideString name(displayName);
    CoTaskMemFree(displayName);

    ComPtr<IBaseFilter> camera = Bind(moniker.get());
    ComPtr<IGraphBuilder> saved = graph_test::NewGraph();
    ASSERT_EQ(saved->AddFilter(camera.get(), u"Camera"), S_OK);
    auto stream = MakeCom<graph_test::MemoryStream>();
    ASSERT_EQ(saved.As<IPersistStream>()->Save(stream.get(), TRUE), S_OK);

    // Each load reads a new stream built from the saved bytes, so it starts at the beginning and
    // the same bytes serve both the successful and the failing load. The graph is an output
    // parameter so that it can still be looked into after a failure.
    auto load = [&](ComPtr<IGraphBuilder>& graph) {
        graph = graph_test::NewGraph();
        auto copy = MakeCom<graph_test::MemoryStream>(stream->Bytes());
        return graph.As<IPersistStream>()->Load(copy.get());
    };
    ComPtr<IGraphBuilder> loaded;
    ASSERT_EQ(load(loaded), S_OK);
    ComPtr<IBaseFilter> again;
    ASSERT_EQ(loaded->FindFilterByName(u"Camera", again.put()), S_OK);
    // The saved graph's camera is still alive, so different addresses really mean two filters.
    EXPECT_NE(again.get(), camera.get()) << "a filter of its own";
    LPOLESTR againName = nullptr;
    ASSERT_EQ(again.As<IDeviceMonikerName>()->GetMonikerDisplayName(&againName), S_OK);
    EXPECT_EQ(WideString(againName), name);
    CoTaskMemFree(againName);

    // Unplugged, the device is not there to bind: the load fails whole.
    ASSERT_TRUE(UnplugDevice(id));
    ComPtr<IGraphBuilder> failed;
    EXPECT_EQ(load(failed), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(failed->EnumFilters(filters.put()), S_OK);
    ComPtr<IBaseFilter> any;
    // S_FALSE for a single requested item means that there was none: the failed load left no
    // filter behind in the graph.
    EXPECT_EQ(filters->Next(1, any.put(), nullptr), S_FALSE);
}

// The device notices reach a real window of this thread as WM_DEVICECHANGE
// through its window procedure.
std::vector<WPARAM> g_deviceChanges;  // the GUI thread's

// A window procedure is a plain function with nowhere to keep a test's state, so it records into
// the global list. Every message still goes on to the default procedure, which window creation
// depends on.
LRESULT DeviceChangeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DEVICECHANGE && w != DBT_DEVNODES_CHANGED) g_deviceChanges.push_back(w);
    return DefWindowProcW(h, m, w, l);
}

TEST_F(Devices, APlugReachesARegisteredWindowThroughItsWindowProcedure) {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = DeviceChangeProc;
    wc.lpszClassName = u"DevicesTestWindow";
    RegisterClassExW(&wc);
    HWND window =
        CreateWindowExW(0, u"DevicesTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
    HDEVNOTIFY registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);
    // The list is global and may hold entries from earlier, so it is emptied just before the part
    // that is measured.
    g_deviceChanges.clear();

    const DeviceId id = PlugDevice(MakeDevice(DeviceKind::Webcam, u"Window Camera", u"usb#window#1"));
    ASSERT_TRUE(UnplugDevice(id));
    // Nothing here runs a message loop, so both notices must have reached the procedure before the
    // plug and unplug calls returned.
    EXPECT_EQ(g_deviceChanges, (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));

    // Unregisters first, so that no registration is left naming a destroyed window.
    UnregisterDeviceNotification(registration);
    DestroyWindow(window);
}

TEST_F(Devices, TestsInstallSetsOfTheirOwnWithWhateverIdentitiesTheyNeed) {
    // Resetting the name removes the property altogether, which differs from a name that is
    // present but blank, as the device with three spaces has. The enumerator must keep the two
    // apart.
    Device nameless = MakeDevice(DeviceKind::Webcam, u"", u"");
    nameless.friendlyName.reset();
    Device broken = MakeDevice(DeviceKind::Webcam, u"Broken", u"\\\\?\\broken");
    broken.failingPropertyBag = true;
    Device badClass = MakeDevice(DeviceKind::Webcam, u"Bad Class", u"");
    badClass.clsid = u"not a class";
    const std::vector<DeviceId> ids = InstallDevices({
        MakeDevice(DeviceKind::Webcam, u"Same", u"\\\\?\\1", u"first"),
        MakeDevice(DeviceKind::Webcam, u"Same", u"\\\\?\\2"),
        MakeDevice(DeviceKind::Webcam, u"   ", u""),
        nameless,
        broken,
        badClass,
    });
    // One id for each device, including those with a broken property bag or class. The ids must
    // rise strictly in the order given, which also makes them unique.
    ASSERT_EQ(ids.size(), 6u);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids[i], ids[i - 1]);

    std::vector<ComPtr<IMoniker>> listed = DevicesIn(CLSID_VideoInputDeviceCategory);
    // Nothing is filtered out: devices with missing names, failing properties or an unusable class
    // are listed too, so whoever enumerates has to cope with them.
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(TextOf(listed[0].get(), u"FriendlyName"), u"Same");
    EXPECT_EQ(TextOf(listed[0].get(), u"Description"), u"first");
    EXPECT_EQ(TextOf(listed[1].get(), u"FriendlyName"), u"Same");
    EXPECT_FALSE(TextOf(listed[1].get(), u"Description").has_value());
    EXPECT_EQ(TextOf(listed[2].get(), u"FriendlyName"), u"   ");
    // This device was given an empty path, which is reported as no path at all, whereas its name
    // of blanks is kept as it is.
    EXPECT_FALSE(TextOf(listed[2].get(), u"DevicePath").has_value());
    EXPECT_FALSE(TextOf(listed[3].get(), u"FriendlyName").has_value());
    EXPECT_FALSE(TextOf(listed[4].get(), u"FriendlyName").has_value()) << "its bag fails every read";
    EXPECT_EQ(TextOf(listed[5].get(), u"CLSID"), u"not a class");
    // Devices with the same name and no path still have monikers of their own.
    EXPECT_EQ(listed[2]->IsEqual(listed[3].get()), S_FALSE);
    // Shows that installing a set replaces the old one: the default microphone is gone.
    EXPECT_TRUE(DevicesIn(CLSID_AudioInputDeviceCategory).empty());
}

TEST_F(Devices, TheFactoryOfAKindCanBeReplaced) {
    WideString seen;
    // The lambda writes to a local of this test, so it must not stay installed after the test
    // ends. It is replaced twice below, and TearDown restores the defaults if an assertion ends
    // the test before that.
    SetDeviceFilterFactory(DeviceKind::Webcam, [&](const Device& device, ComPtr<IBaseFilter>& filter) {
        seen = device.friendlyName.value_or(u"");
        filter = MakeCom<NullFilter>(TestGuid(0x410));
        return S_OK;
    });
    ComPtr<IMoniker> webcam = FindDevice(CLSID_VideoInputDeviceCategory, u"Virtual Webcam");
    ASSERT_NE(webcam, nullptr);
    ComPtr<IBaseFilter> filter = Bind(webcam.get());
    ASSERT_NE(filter, nullptr);
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, TestGuid(0x410));
    EXPECT_EQ(seen, u"Virtual Webcam");

    // Other kinds keep theirs; a factory that reports success without a filter is caught.
    ComPtr<IMoniker> camera = FindDevice(CLSID_VideoInputDeviceCategory, u"Virtual Test Camera");
    ASSERT_NE(Bind(camera.get()), nullptr);
    // Success with an empty filter would make callers use a null pointer, so binding has to turn
    // it into E_UNEXPECTED.
    SetDeviceFilterFactory(DeviceKind::Webcam, [](const Device&, ComPtr<IBaseFilter>&) { return S_OK; });
    EXPECT_EQ(Bind(webcam.get(), E_UNEXPECTED), nullptr);

    // An empty factory brings the built-in filter back.
    SetDeviceFilterFactory(DeviceKind::Webcam, nullptr);
    // The moniker is the one taken before any of these changes after the first, so the factory
    // must be looked up at each binding and not remembered by the moniker.
    filter = Bind(webcam.get());
    ASSERT_NE(filter, nullptr);
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VirtualVideoCapture);
}

}  // namespace
}  // namespace win::devices
