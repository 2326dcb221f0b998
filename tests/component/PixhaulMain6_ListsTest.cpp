// The device and codec lists, the idle device query and the device queries
// of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

// Drives one component against a set of virtual devices and checks what its list, format,
// frame-count and picture-control calls return, both idle and during a preview run. Two fixtures
// build on ComponentRunTest: this one uses the devices already installed, while ListsOfDevicesTest
// puts in a set of its own so that whole lists can be compared. Lists are read through a count
// call and an item call, after a refresh or a Fill call has built them. Tests that need a run set
// the mode, call Start, confirm Status_WORK and finish with Stop. The device set and the filter
// registry lie outside the component, so tests that change them also undo the change.
class ListsTest : public ComponentRunTest {};

// A capture pin's counts, answering as told.
class FakeDroppedFrames : public win::ComObject<win::IAMDroppedFrames> {
public:
    // The two results are separate so that one count can fail while the other still answers.
    win::HRESULT droppedResult = win::S_OK;
    win::HRESULT notDroppedResult = win::S_OK;
    win::LONG dropped = 0;
    win::LONG notDropped = 0;

    // On failure the argument gets -99, a value no test expects, so a caller that ignored the
    // result would be caught by its number.
    win::HRESULT GetNumDropped(win::LONG* plDropped) override {
        // A failing device may still scribble on the argument.
        *plDropped = win::SUCCEEDED(droppedResult) ? dropped : -99;
        return droppedResult;
    }
    // Depends on notDroppedResult alone, so a failing dropped count does not spoil this one.
    win::HRESULT GetNumNotDropped(win::LONG* plNotDropped) override {
        *plNotDropped = win::SUCCEEDED(notDroppedResult) ? notDropped : -99;
        return notDroppedResult;
    }
    // The other two methods refuse and leave their arguments unwritten.
    win::HRESULT GetDroppedInfo(win::LONG, win::LONG*, win::LONG*) override { return win::E_NOTIMPL; }
    win::HRESULT GetAverageFrameSize(win::LONG*) override { return win::E_NOTIMPL; }
};

TEST_F(ListsTest, DroppedFramesComeFromTheCaptureSourceAndOnlyWhenTheyAnswer) {
    // Differs from the counts 3 and 120 and from the fake's -99, so an argument still at 7 was not
    // written.
    constexpr win::Integer kUntouched = 7;
    // The last two columns are the expected arguments after the call. In "the dropped count
    // fails", E_FAIL leaves dropped at 7 while notDropped still becomes 120: each count is taken
    // or skipped by its own result.
    const struct {
        const char* name;
        bool hasSource;
        bool hasInterface;
        win::HRESULT droppedResult, notDroppedResult;
        win::Integer dropped, notDropped;
    } cases[] = {
        {"outside a run", false, false, win::S_OK, win::S_OK, kUntouched, kUntouched},
        {"a device without the interface", true, false, win::S_OK, win::S_OK, kUntouched, kUntouched},
        {"both counts", true, true, win::S_OK, win::S_OK, 3, 120},
        {"the dropped count fails", true, true, win::E_FAIL, win::S_OK, kUntouched, 120},
        {"the delivered count fails", true, true, win::S_OK, win::E_UNEXPECTED, 3, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without a source, so nothing carries over from the row before; the first
        // row stays that way and the query must cope with a null source.
        component->CaptureSource.reset();
        if (c.hasSource) component->CaptureSource = std::make_unique<TDSVideoCaptureSource>();
        if (c.hasInterface) {
            // This local pointer goes at the end of the block, before the query is made, so the
            // source's DroppedFrames has to keep its own reference for the fake to be alive by
            // then.
            win::ComPtr<FakeDroppedFrames> counts = win::MakeCom<FakeDroppedFrames>();
            counts->dropped = 3;
            counts->notDropped = 120;
            counts->droppedResult = c.droppedResult;
            counts->notDroppedResult = c.notDroppedResult;
            component->CaptureSource->DroppedFrames = counts.get();
        }
        win::Integer dropped = kUntouched;
        win::Integer notDropped = kUntouched;
        component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(notDropped, c.notDropped);
    }
    // Removes the hand-made source, so the tear-down meets a component without one.
    component->CaptureSource.reset();
}

TEST_F(ListsTest, ARunningCameraCountsItsDeliveredFramesUntilStop) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // A real count is never negative, so -1 marks an argument that has not been written.
    win::Integer dropped = -1;
    win::Integer notDropped = -1;
    // Frames arrive some time after Start returns, so the query is repeated until at least one has
    // been delivered.
    EXPECT_TRUE(WaitFor([&] {
        component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
        return notDropped > 0;
    }));
    // Zero drops is a good answer too; the check is that -1 was replaced.
    EXPECT_GE(dropped, 0);
    component->Stop();
    // Back to the marker, because after Stop the query must leave both arguments as they are, and
    // the counts from the run would hide a late write.
    dropped = -1;
    notDropped = -1;
    component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, notDropped);
    EXPECT_EQ(dropped, -1);
    EXPECT_EQ(notDropped, -1);
}

// ---- Lists -----------------------------------------------------------------------------------------

using win::devices::DeviceKind;
using win::devices::MakeDevice;

// A device set of the test's own; the default set comes back after.
class ListsOfDevicesTest : public ComponentRunTest {
protected:
    // The devices go in before the base set-up, so whatever that set-up enumerates already sees
    // these six.
    void SetUp() override {
        win::devices::InstallDevices({
            MakeDevice(DeviceKind::Webcam, u"Cam A", u"\\\\?\\usb#cam-a"),
            MakeDevice(DeviceKind::Webcam, u"Cam B", u"\\\\?\\usb#cam-b"),
            MakeDevice(DeviceKind::Microphone, u"Mic A", u"\\\\?\\usb#mic-a"),
            // Renderers without "DirectSound" in their name are set aside as
            // "<ignore>" by the enumerator.
            MakeDevice(DeviceKind::AudioRenderer, u"Wave Out 1", u""),
            MakeDevice(DeviceKind::AudioRenderer, u"DirectSound: Speakers", u""),
            MakeDevice(DeviceKind::AudioRenderer, u"Wave Out 2", u""),
        });
        ComponentRunTest::SetUp();
    }
    // Runs in the reverse order of SetUp: the base tears down while the test's devices are still
    // installed, and the default set returns last.
    void TearDown() override {
        ComponentRunTest::TearDown();
        win::devices::InstallDevices(win::devices::DefaultDevices());
    }

    using Getter = win::WideString (TMWPixhaul6::*)(win::Integer);
    using Counter = win::Integer (TMWPixhaul6::*)();
    // Reads a list from index 0 to count - 1 through pointers to members, so one helper serves
    // every list; a count of zero gives an empty vector. The raw pointer is needed because
    // standard smart pointers have no ->* operator.
    std::vector<win::WideString> Items(Counter count, Getter item) {
        std::vector<win::WideString> items;
        for (win::Integer i = 0; i < (component.get()->*count)(); ++i) items.push_back((component.get()->*item)(i));
        return items;
    }
};

TEST_F(ListsOfDevicesTest, EachListGivesItsNamesAndEmptyTextsOutsideItsRange) {
    // Registered for the test: a codec of each kind, one with "DMO" in its name.
    struct Entry {
        // The key under which the entry is registered and later removed.
        win::CLSID clsid;
        const char16_t* name;
        win::GUID category;
    };
    // The plain audio codec is the control: it shows that entries registered here do reach the
    // list, so a missing DMO name means it was filtered out.
    const Entry entries[] = {
        {win::GUID::Parse("{8E0C1F52-2B7A-4D57-9C61-0F7B2D4A6E01}"), u"Lists Test Audio Codec",
         win::CLSID_AudioCompressorCategory},
        {win::GUID::Parse("{8E0C1F52-2B7A-4D57-9C61-0F7B2D4A6E02}"), u"Lists Test DMO Audio",
         win::CLSID_AudioCompressorCategory},
        {win::GUID::Parse("{8E0C1F52-2B7A-4D57-9C61-0F7B2D4A6E03}"), u"Lists Test DMO Video",
         win::CLSID_VideoCompressorCategory},
    };
    // Entries made like the null renderer's, under the test's names.
    const auto nullRenderer = win::FilterRegistry::Find(win::CLSID_NullRenderer);
    // The entry is dereferenced in the loop below, so the test must stop here if it was not found.
    ASSERT_TRUE(nullRenderer.has_value());
    for (const Entry& e : entries) {
        // A copy, so the null renderer's own entry stays as it is; only the class id, name and
        // category are replaced.
        win::RegisteredFilter entry = *nullRenderer;
        entry.clsid = e.clsid;
        entry.friendlyName = e.name;
        entry.categories = {e.category};
        // Without a registered entry, the later checks that the DMO names are absent would pass
        // for the wrong reason.
        ASSERT_TRUE(win::FilterRegistry::Register(entry));
    }
    // Has to run between registering and unregistering, as this is when the codec lists pick the
    // entries up.
    component->RefreshLists(false, true, false);
    // The entries go before the checks, so the registry is restored whatever those find. The lists
    // keep the names they collected, which is why they can still be read below.
    for (const Entry& e : entries) win::FilterRegistry::Unregister(e.clsid);

    const auto audioCodecs = Items(&TMWPixhaul6::Audio_Codecs_GetCount, &TMWPixhaul6::Audio_Codecs_GetItem);
    const auto videoCodecs = Items(&TMWPixhaul6::Video_Codecs_GetCount, &TMWPixhaul6::Video_Codecs_GetItem);
    // Looks for one exact name, since the codec lists also hold the system's own entries and
    // cannot be compared whole.
    const auto has = [](const std::vector<win::WideString>& list, const win::WideString& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    EXPECT_TRUE(has(audioCodecs, u"Lists Test Audio Codec"));
    EXPECT_FALSE(has(audioCodecs, u"Lists Test DMO Audio"));
    EXPECT_FALSE(has(videoCodecs, u"Lists Test DMO Video"));
    // The compressors the system registers are listed.
    EXPECT_TRUE(has(audioCodecs, u"IMA ADPCM"));
    // Also shows that the video list is not empty, which gives the missing DMO name its meaning.
    EXPECT_TRUE(has(videoCodecs, u"MJPEG Compressor"));

    // Compares the order as well: devices are listed as they were installed.
    EXPECT_EQ(Items(&TMWPixhaul6::Video_CaptureDevices_GetCount, &TMWPixhaul6::Video_CaptureDevices_GetItem),
              (std::vector<win::WideString>{u"Cam A", u"Cam B"}));
    EXPECT_EQ(Items(&TMWPixhaul6::Audio_CaptureDevices_GetCount, &TMWPixhaul6::Audio_CaptureDevices_GetItem),
              std::vector<win::WideString>{u"Mic A"});
    // The two set-aside renderers stay in the list but are not offered.
    EXPECT_EQ(component->AudioOutputDeviceNames->GetCount(), 3);
    // The offered name loses its "DirectSound: " prefix, and offered indexes skip the ignored
    // entries: item 0 is the renderer that was installed second.
    EXPECT_EQ(Items(&TMWPixhaul6::Audio_OutputDevices_GetCount, &TMWPixhaul6::Audio_OutputDevices_GetItem),
              std::vector<win::WideString>{u"Speakers"});

    // Pairs each count with its item getter, so the same range check runs on all nine lists.
    const struct {
        const char* name;
        Counter count;
        Getter item;
    } lists[] = {
        {"video devices", &TMWPixhaul6::Video_CaptureDevices_GetCount, &TMWPixhaul6::Video_CaptureDevices_GetItem},
        {"audio devices", &TMWPixhaul6::Audio_CaptureDevices_GetCount, &TMWPixhaul6::Audio_CaptureDevices_GetItem},
        {"renderers", &TMWPixhaul6::Audio_OutputDevices_GetCount, &TMWPixhaul6::Audio_OutputDevices_GetItem},
        {"audio codecs", &TMWPixhaul6::Audio_Codecs_GetCount, &TMWPixhaul6::Audio_Codecs_GetItem},
        {"video codecs", &TMWPixhaul6::Video_Codecs_GetCount, &TMWPixhaul6::Video_Codecs_GetItem},
        {"audio formats", &TMWPixhaul6::Audio_CaptureDevice_Formats_GetCount,
         &TMWPixhaul6::Audio_CaptureDevice_Formats_GetItem},
        {"audio lines", &TMWPixhaul6::Audio_CaptureDevice_Lines_GetCount,
         &TMWPixhaul6::Audio_CaptureDevice_Lines_GetItem},
        {"video formats", &TMWPixhaul6::Video_CaptureDevice_Formats_GetCount,
         &TMWPixhaul6::Video_CaptureDevice_Formats_GetItem},
        {"frame rates", &TMWPixhaul6::Video_CaptureDevice_FrameRates_GetCount,
         &TMWPixhaul6::Video_CaptureDevice_FrameRates_GetItem},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        // The count is the first index past the end: with two cameras, -1 and 2 are asked for. For
        // the renderers it is 1 although three names are held, so index 1 must give an empty text
        // there too. On an empty list it tests index 0.
        const win::Integer count = (component.get()->*l.count)();
        EXPECT_EQ((component.get()->*l.item)(-1), u"");
        EXPECT_EQ((component.get()->*l.item)(count), u"");
    }
}

TEST_F(ListsOfDevicesTest, DeviceIdsFollowTheVideoInputsAndUnpluggingRefreshesTheLists) {
    // Indexes -1 and 2 lie just outside the two cameras and give an empty path.
    const struct {
        win::Integer index;
        const char16_t* path;
    } cases[] = {{-1, u""}, {0, u"\\\\?\\usb#cam-a"}, {1, u"\\\\?\\usb#cam-b"}, {2, u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(component->Video_CaptureDevice_GetDeviceID(c.index), c.path);
    }
    // The window hears of each change as the system tells top windows.
    const auto deviceChange = [&] { win::SendMessageW(component->Handle(), win::WM_DEVICECHANGE, 7, 0); };
    // The returned id is kept because unplugging needs it.
    const auto id = win::devices::PlugDevice(MakeDevice(DeviceKind::Webcam, u"Cam C", u"c"));
    // SendMessageW returns only after the window has handled the message, so the lists can be read
    // at once without waiting.
    deviceChange();
    // The new camera lands behind the two installed ones, and its device id is found under the
    // same index.
    EXPECT_EQ(component->Video_CaptureDevices_GetItem(2), u"Cam C");
    EXPECT_EQ(component->Video_CaptureDevice_GetDeviceID(2), u"c");
    win::devices::UnplugDevice(id);
    deviceChange();
    // Index 2 is out of range again, so its id must be empty rather than left over from Cam C.
    EXPECT_EQ(component->Video_CaptureDevices_GetCount(), 2);
    EXPECT_EQ(component->Video_CaptureDevice_GetDeviceID(2), u"");
}

TEST_F(ListsTest, TheFormatQueryIsBuiltOnceADeviceAndOnlyWhileIdle) {
    component->Video_CaptureDevice_Formats_Fill();
    ASSERT_GT(component->Video_CaptureDevice_Formats_GetCount(), 0);
    // Only the formats were asked for; the same query fills the frame rates too.
    EXPECT_GT(component->Video_CaptureDevice_FrameRates_GetCount(), 0);
    // Held, so a new graph cannot take the old one's address.
    const win::ComPtr<win::IFilterGraph2> first = component->FilterGraph;
    ASSERT_TRUE(first);
    // Kept to show later that the other device's formats replaced these.
    const win::WideString webcamFormat = component->Video_CaptureDevice_Formats_GetItem(0);
    // The device has not changed, so both fills must reuse the graph that is there; the address
    // check below proves it.
    component->Video_CaptureDevice_FrameRates_Fill();
    component->Video_CaptureDevice_Formats_Fill();
    EXPECT_EQ(Graph(), first.get());

    // Another device: a graph of its own, with that device's formats.
    component->set_Video_CaptureDevice(u"Virtual TV Capture");
    component->Video_CaptureDevice_Formats_Fill();
    EXPECT_NE(Graph(), first.get());
    // The first seven characters are the picture size; the rest of the text is left out of this
    // check.
    EXPECT_EQ(component->Video_CaptureDevice_Formats_GetItem(0).substr(0, 7), u"720x576");
    EXPECT_NE(component->Video_CaptureDevice_Formats_GetItem(0), webcamFormat);

    // During a run the fills change nothing.
    component->set_Video_CaptureDevice(u"Virtual Webcam");
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    const win::Integer formats = component->Video_CaptureDevice_Formats_GetCount();
    // A new device name would make an idle fill rebuild the lists, so an unchanged count shows
    // that the run holds them back.
    component->set_Video_CaptureDevice(u"Virtual TV Capture");
    component->Video_CaptureDevice_Formats_Fill();
    component->Video_CaptureDevice_FrameRates_Fill();
    EXPECT_EQ(component->Video_CaptureDevice_Formats_GetCount(), formats);
    component->Stop();
}

TEST_F(ListsTest, AudioFormatsAndLinesComeFromTheMicrophone) {
    component->Audio_CaptureDevice_Formats_Fill();
    EXPECT_GT(component->Audio_CaptureDevice_Formats_GetCount(), 0);
    component->Audio_CaptureDevice_Lines_Fill();
    // Read before the device is blanked. A device may have no lines, so zero is accepted below.
    const win::Integer lines = component->Audio_CaptureDevice_Lines_GetCount();
    // A blank device empties both.
    component->set_Audio_CaptureDevice(u"");
    // Blanked as well, so neither name leaves the fills a device to look at.
    component->set_Video_CaptureDevice(u"");
    component->Audio_CaptureDevice_Formats_Fill();
    component->Audio_CaptureDevice_Lines_Fill();
    EXPECT_EQ(component->Audio_CaptureDevice_Formats_GetCount(), 0);
    EXPECT_EQ(component->Audio_CaptureDevice_Lines_GetCount(), 0);
    EXPECT_GE(lines, 0);
    // A blank device is an ordinary case: the fills empty the lists without reporting an error.
    EXPECT_TRUE(errors.empty());
}

TEST_F(ListsTest, DeviceQueriesLookAtTheNamedDeviceOnAGraphOfItsOwn) {
    // The last row shows that an unknown name gives DT_Unknown and no audio output.
    const struct {
        const char16_t* device;
        TMWDeviceType type;
        bool audio;
    } cases[] = {
        {u"Virtual Webcam", TMWDeviceType::DT_Standard, false},
        {u"Virtual DV Camcorder (DV)", TMWDeviceType::DT_DV, true},
        {u"No Such Camera", TMWDeviceType::DT_Unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.device));
        component->set_Video_CaptureDevice(c.device);
        EXPECT_EQ(component->Video_CaptureDevice_Detect_Type(), c.type);
        EXPECT_EQ(component->Video_CaptureDevice_HasInternalAudioOutput(), c.audio);
    }
    // The device is still "No Such Camera" from the last row, so there is no dialog, and asking to
    // show it must simply return.
    EXPECT_FALSE(component->Video_CaptureDevice_SettingsDialog_Exists());
    component->Video_CaptureDevice_SettingsDialog_Show();
    EXPECT_FALSE(component->Video_Codec_Has_Dialog(u"No Such Codec", TMWPropertyPage::ppDefault));
    // After all these queries the component still has no graph, so none of them left one behind.
    EXPECT_EQ(Graph(), nullptr);
    // Without a run there is no input line to set.
    EXPECT_TRUE(component->Audio_CaptureDevice_SetVolume(50, false));
}

TEST_F(ListsTest, PictureControlsReadAndWriteBackInTheSameMode) {
    win::Integer min = 0, max = 0, step = 0, def = 0;
    win::Boolean canAuto = false;
    // Outside a run the range comes from the device itself; values need a run.
    EXPECT_TRUE(component->Video_CaptureDevice_VideoAdjust_GetRanges(TMWVideoCapAdjust::adj_Gain, min, max,
                                                                     step, def, canAuto));
    // A range with some width, as a device without the control might leave both ends at zero.
    EXPECT_LT(min, max);
    win::Integer value = 0;
    win::Boolean isAuto = false;
    // The same control whose range was just read gives no value while idle.
    EXPECT_FALSE(component->Video_CaptureDevice_VideoAdjust_GetValue(TMWVideoCapAdjust::adj_Gain, value,
                                                                     isAuto));
    EXPECT_FALSE(component->Video_CaptureDevice_SignalPresent());
    EXPECT_EQ(component->Audio_OutputDevice_GetVolume(), 0);

    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // Covers the change to automatic and the change back to manual, whichever mode the device
    // starts in.
    for (const win::Boolean wantAuto : {false, true, false}) {
        SCOPED_TRACE(wantAuto);
        // One step above the default is a value on the device's own grid, and it relies on the
        // range read before the run.
        ASSERT_TRUE(component->Video_CaptureDevice_VideoAdjust_SetValue(TMWVideoCapAdjust::adj_Gain, def + step,
                                                                        wantAuto));
        ASSERT_TRUE(component->Video_CaptureDevice_VideoAdjust_GetValue(TMWVideoCapAdjust::adj_Gain, value,
                                                                        isAuto));
        EXPECT_EQ(isAuto, wantAuto);
        // Writing back what was read keeps the mode.
        ASSERT_TRUE(component->Video_CaptureDevice_VideoAdjust_SetValue(TMWVideoCapAdjust::adj_Gain, value,
                                                                        isAuto));
        // Reads once more because the write took its mode from the earlier read; had either call
        // turned the flag round, isAuto would now differ from wantAuto. The value is not compared,
        // since a device in automatic mode may choose its own.
        component->Video_CaptureDevice_VideoAdjust_GetValue(TMWVideoCapAdjust::adj_Gain, value, isAuto);
        EXPECT_EQ(isAuto, wantAuto);
    }
    component->Stop();
}

}  // namespace
}  // namespace pixhaul::run_test
