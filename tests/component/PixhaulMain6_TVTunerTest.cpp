// The TV tuner: the country and format tables, applying and reading the
// tuner while idle and during a run, and the channel scan of a preview.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/devices/VirtualTvCard.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

using win::devices::Device;
using win::devices::DeviceKind;
using win::devices::MakeDevice;

// One step the scan reported: signal, channel, frequency, progress.
using Step = std::tuple<bool, std::int32_t, std::int32_t, std::int32_t>;
// The message that closes a scan. It is compared as a whole, since progress 100 alone is not the
// end: the last tuned channel reports 100 too, but with its own number instead of -1.
const Step kFinal{false, -1, -1, 100};

// Every step the component reports lands in steps, and onStep lets a test act from inside that
// report. Tests that need particular ranges or stations replace the default card through
// InstallCard before they start the run.
class TVTunerTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Video_CaptureDevice(u"Virtual TV Capture");
        component->set_TVTuner_Name(u"Virtual TV Tuner");
        component->OnTVTunerTuneChannels = [this](bool signal, std::int32_t channel, std::int32_t frequency,
                                                  std::int32_t progress) {
            // Appended before onStep runs, so steps.size() inside onStep already counts the
            // current step: 2 means the second one.
            steps.emplace_back(signal, channel, frequency, progress);
            // Kept last: onStep may destroy the component that holds this handler, so nothing
            // captured here may be used after it returns.
            if (onStep) onStep();
        };
    }
    void TearDown() override {
        ComponentRunTest::TearDown();
        // The installed devices do not belong to the component. Without this, a card from
        // InstallCard would still be there for the next test, whose SetUp selects the "Virtual TV"
        // names.
        win::devices::InstallDevices(win::devices::DefaultDevices());
        win::devices::ResetTvCards();
    }

    // A TV card (capture filter and tuner) of the test's own description.
    void InstallCard(const std::function<void(Device&)>& describe) {
        // Capture filter and tuner share the path up to the braces, as two functions of one card.
        Device capture = MakeDevice(DeviceKind::TvCapture, u"Test TV Capture", u"\\\\?\\pci#card#{capture}");
        Device tuner = MakeDevice(DeviceKind::TvTuner, u"Test TV Tuner", u"\\\\?\\pci#card#{tuner}");
        // Both devices get the same description, so a test can set tuner fields without checking
        // which of the two it was handed.
        describe(capture);
        describe(tuner);
        win::devices::InstallDevices({capture, tuner});
        win::devices::ResetTvCards();
        // The lists are refreshed between installing the card and selecting it, so that they hold
        // the new names by then.
        component->RefreshLists(true, false, false);
        component->set_Video_CaptureDevice(u"Test TV Capture");
        component->set_TVTuner_Name(u"Test TV Tuner");
    }

    void StartPreview() {
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        ASSERT_TRUE(component->CaptureSource && component->CaptureSource->TVTuner);
    }
    // Runs a scan to its final step.
    void Scan() {
        // Steps left from an earlier scan must be cleared by the caller. An old kFinal at the back
        // would satisfy the wait below at once, before the new scan has ended.
        component->TVTuner_TuneChannels_Start();
        EXPECT_TRUE(WaitFor([&] { return !steps.empty() && steps.back() == kFinal; }));
        // The final step is sent by a scan that is still running, so its thread is waited for as
        // well before the test looks at the results or starts another scan.
        if (component->TuneChannelsThread) component->TuneChannelsThread->WaitFor();
    }
    // Needs a run in progress: both pointers followed here are the ones StartPreview asserts.
    win::IAMTVTuner& RunTuner() { return *component->CaptureSource->TVTuner; }

    std::vector<Step> steps;
    // Empty unless a test sets it. A test whose lambda captures locals by reference must clear it
    // before they go out of scope.
    std::function<void()> onStep;
};

TEST_F(TVTunerTest, TheCountryAndFormatTablesHoldTheirRows) {
    EXPECT_EQ(component->TVTuner_Countries_GetCount(), 241);
    // The indexes just outside the table, -1 and 241, give an empty name. Canada stands in two
    // rows, 7 and 23, so a name does not identify one row.
    const struct {
        win::Integer index;
        const char16_t* name;
    } rows[] = {{-1, u""}, {0, u"USA"}, {7, u"Canada"}, {23, u"Canada"}, {24, u"Egypt"}, {240, u"Georgia"},
                {241, u""}};
    for (const auto& r : rows) EXPECT_EQ(component->TVTuner_Countries_GetItem(r.index), r.name) << r.index;
    const struct {
        const char16_t* country;
        const char16_t* format;
    } formats[] = {{u"Germany", u"PAL B"}, {u"germany", u""},      {u"France", u"SECAM L"},
                   {u"Japan", u"NTSC M J"}, {u"Brazil", u"PAL M"}, {u"Russia", u"SECAM D"}};
    // The country is matched with its exact case: "germany" finds no row and gives an empty
    // format.
    for (const auto& f : formats)
        EXPECT_EQ(component->TVTuner_Countries_GetPreferredFormatForCountry(f.country), f.format) << Utf8(f.country);

    ASSERT_EQ(component->TVTuner_TVFormats_GetCount(), 20);
    EXPECT_EQ(component->TVTuner_TVFormats_GetItem(0), u"Current");
    EXPECT_EQ(component->TVTuner_TVFormats_GetItem(2), u"NTSC M J");
    EXPECT_EQ(component->TVTuner_TVFormats_GetItem(19), u"PAL N COMBO");
    EXPECT_EQ(component->TVTuner_TVFormats_GetItem(20), u"");
    EXPECT_EQ(component->TVTuner_Devices_GetItem(0), u"Virtual TV Tuner");
    EXPECT_EQ(component->TVTuner_Devices_GetItem(-1), u"");
    EXPECT_EQ(component->Video_CaptureDevice_TV_Tuner_Name(), u"Virtual TV Tuner");
    // A capture device without a tuner gives an empty tuner name, not the one found before.
    component->set_Video_CaptureDevice(u"Virtual Webcam");
    EXPECT_EQ(component->Video_CaptureDevice_TV_Tuner_Name(), u"");
}

TEST_F(TVTunerTest, AnIdleApplyIsWhatALaterReadAndTheRunsTunerSee) {
    component->set_TVTuner_Country(u"United Kingdom");
    component->set_TVTuner_InputType(u"cable");  // not "Cable": the antenna
    component->set_TVTuner_Mode(u"TV");
    component->set_TVTuner_Channel(7);
    component->TVTuner_Apply();
    // Country and channel are overwritten so that the values checked below can only come from the
    // read, not from what was set above.
    component->set_TVTuner_Country(u"");
    component->set_TVTuner_Channel(0);
    component->TVTuner_Read();
    EXPECT_EQ(component->TVTuner_Country(), u"United Kingdom");
    EXPECT_EQ(component->TVTuner_InputType(), u"Antenna");
    EXPECT_EQ(component->TVTuner_Mode(), u"TV");
    EXPECT_EQ(component->TVTuner_Channel(), 7);
    EXPECT_EQ(component->TVTuner_ChannelMin(), 2);
    EXPECT_EQ(component->TVTuner_ChannelMax(), 69);
    EXPECT_TRUE(component->TVTuner_Signal());
    EXPECT_GT(component->TVTuner_VideoFrequency(), 0);

    StartPreview();
    // The run's tuner is asked directly, past the component's properties: 44 is the United
    // Kingdom's code.
    win::LONG channel = 0, video = 0, audio = 0, code = 0;
    RunTuner().get_Channel(&channel, &video, &audio);
    RunTuner().get_CountryCode(&code);
    EXPECT_EQ(channel, 7);
    EXPECT_EQ(code, 44);
    EXPECT_TRUE(component->Video_CaptureDevice_SignalPresent());
    component->Stop();
    EXPECT_TRUE(errors.empty());
}

TEST_F(TVTunerTest, CountriesFormatsAndChannelsMapBothWaysDuringARun) {
    StartPreview();
    const struct {
        const char* what;
        const char16_t* country;  // applied
        // Used twice: the code expected after the apply, and the code then put into the tuner for
        // the read. Only the 999 row differs, where the apply must give Germany's 49.
        win::LONG tunerCode;      // then the tuner is set to
        const char16_t* readBack;
    } countries[] = {
        {"Canada is code 1, read back as the first row", u"Canada", 1, u"USA"},
        {"a code in no row", u"Germany", 999, u"Unknown"},
        {"code 7", u"Kazakhstan", 7, u"Russia"},
    };
    for (const auto& c : countries) {
        SCOPED_TRACE(c.what);
        component->set_TVTuner_Country(c.country);
        component->TVTuner_Apply();
        win::LONG code = 0;
        RunTuner().get_CountryCode(&code);
        EXPECT_EQ(code, c.tunerCode == 999 ? 49 : c.tunerCode);
        // Set behind the component's back, so the read has to translate a bare code. Countries
        // that share a code come back as the first row with it: Kazakhstan goes out as 7 and
        // returns as Russia.
        RunTuner().put_CountryCode(c.tunerCode);
        component->TVTuner_Read();
        EXPECT_EQ(component->TVTuner_Country(), c.readBack);
    }

    win::IAMAnalogVideoDecoder& decoder = *component->CaptureSource->AnalogVideoDecoder;
    // The order of the rows matters: the last one expects 0x40000 only because the SECAM L row
    // before it left that standard in the decoder.
    const struct {
        const char16_t* applied;
        win::LONG put;  // what the decoder then holds
        const char16_t* readBack;
    } formats[] = {
        {u"PAL I", 0x100, u"PAL I"},
        {u"SECAM L", 0x40000, u"SECAM L"},
        // 0 is refused by the decoder: the standard stays.
        {u"No Such Format", 0x40000, u"SECAM L"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(Utf8(f.applied));
        component->set_TVTuner_TVFormat(f.applied);
        component->TVTuner_Apply();
        win::LONG standard = 0;
        decoder.get_TVFormat(&standard);
        EXPECT_EQ(standard, f.put);
        // Emptied so that a name found after the read was put there by the read.
        component->set_TVTuner_TVFormat(u"");
        component->TVTuner_Read();
        EXPECT_EQ(component->TVTuner_TVFormat(), f.readBack);
    }
    // PAL G has no name: the read leaves the property alone.
    decoder.put_TVFormat(0x40);
    // A marker that is no format name: any write by the read would show.
    component->set_TVTuner_TVFormat(u"as it was");
    component->TVTuner_Read();
    EXPECT_EQ(component->TVTuner_TVFormat(), u"as it was");

    // A frequency needs FM radio.
    component->set_TVTuner_Channel(-1);
    // The mode is not FM Radio yet, so this apply is reported. Once the mode is set, the same
    // values go through, and the tuner's channel then holds the frequency itself, 100000000.
    component->set_TVTuner_Frequency(100000000);
    component->TVTuner_Apply();
    EXPECT_TRUE(Reported("Set FM Radio mode first."));
    component->set_TVTuner_Mode(u"FM Radio");
    component->TVTuner_Apply();
    win::LONG channel = 0, video = 0, audio = 0;
    RunTuner().get_Channel(&channel, &video, &audio);
    EXPECT_EQ(channel, 100000000);
    component->Stop();
}

TEST_F(TVTunerTest, TheModeListFollowsTheTunersModes) {
    // The modes are bits: 1 is TV, 2 FM radio, 4 AM radio, 8 DSS. The list runs from the highest
    // bit down and ends with Default, which needs no bit: 3 = 2 + 1 gives FM Radio, TV, Default.
    const struct {
        win::LONG modes;
        std::vector<win::WideString> list;
    } cases[] = {
        {3, {u"FM Radio", u"TV", u"Default"}},
        {15, {u"DSS", u"AM Radio", u"FM Radio", u"TV", u"Default"}},
        {1, {u"TV", u"Default"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modes);
        InstallCard([&](Device& d) { d.tunerModes = c.modes; });
        component->TVTuner_Read();
        std::vector<win::WideString> list;
        for (win::Integer i = 0; i < component->TVTuner_Modes_GetCount(); ++i)
            list.push_back(component->TVTuner_Modes_GetItem(i));
        EXPECT_EQ(list, c.list);
    }
}

TEST_F(TVTunerTest, AChannelScanReportsEachChannelThenItsEnd) {
    InstallCard([](Device& d) {
        d.tvMin = 2;
        d.tvMax = 4;
        d.signalChannels = {3};
    });
    component->TVTuner_Read();
    StartPreview();
    Scan();
    // Channels 2, 3 and 4, then the final message.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(std::get<1>(steps[0]), 2);
    EXPECT_EQ(std::get<0>(steps[1]), true);
    EXPECT_EQ(std::get<0>(steps[0]), false);
    // Progress is the share of the range covered: channel 3 is (3 - 2) / (4 - 2), or 50 percent.
    const std::int32_t progress[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<1>(steps[i]), 2 + i);
        EXPECT_GT(std::get<2>(steps[i]), 0);  // the picture carrier
        EXPECT_EQ(std::get<3>(steps[i]), progress[i]);
    }
    EXPECT_EQ(steps[3], kFinal);

    // A range of one channel is done at its only step.
    steps.clear();
    component->Stop();
    InstallCard([](Device& d) {
        d.tvMin = 5;
        d.tvMax = 5;
    });
    component->TVTuner_Read();
    StartPreview();
    Scan();
    ASSERT_EQ(steps.size(), 2u);
    // First and last channel are equal, so the range has no width to divide by; the single step
    // still counts as complete.
    EXPECT_EQ(std::get<3>(steps[0]), 100);
    component->Stop();
}

TEST_F(TVTunerTest, TheDefaultFmScanTunesEveryStepFromStartToStop) {
    InstallCard([](Device& d) {
        // The card's range covers the whole default scan, so no step of it may be refused.
        d.fmMin = 80000000;
        d.fmMax = 160000000;
        d.fmStations = {120000000};
    });
    component->set_TVTuner_Mode(u"FM Radio");
    component->set_TVTuner_Channel(-1);
    component->set_TVTuner_Frequency(100000000);
    component->TVTuner_Apply();
    StartPreview();
    Scan();
    // 80 to 160 MHz in steps of 50000 Hz is 1600 intervals, so 1601 frequencies, plus the final
    // message.
    ASSERT_EQ(steps.size(), 1602u);
    EXPECT_EQ(std::get<1>(steps[0]), 80000000);
    EXPECT_EQ(std::get<1>(steps[1600]), 160000000);
    // 80000000 + 800 * 50000 = 120000000, the only station and exactly half way. In an FM scan the
    // channel and the frequency fields hold the same value.
    const Step middle = steps[800];
    EXPECT_EQ(middle, (Step{true, 120000000, 120000000, 50}));
    EXPECT_EQ(steps.back(), kFinal);
    for (const std::string& e : errors) EXPECT_EQ(e.find("Unable to tune"), std::string::npos) << e;

    // A step of 0 or less scans nothing; the end is still sent.
    for (const win::Integer step : {0, -50000}) {
        SCOPED_TRACE(step);
        steps.clear();
        component->set_TVTuner_FM_Tuning_Step(step);
        Scan();
        EXPECT_EQ(steps, std::vector<Step>{kFinal});
    }
    // Frequencies out of the tuner's range are reported, and the scan goes on.
    steps.clear();
    component->set_TVTuner_FM_Tuning_Step(40000000);
    component->set_TVTuner_FM_Tuning_StopFrequency(200000000);
    Scan();
    // 80, 120, 160 and 200 MHz, then the final message. The last frequency lies above fmMax, yet
    // its step is still reported.
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_TRUE(Reported("Unable to tune FM channel: 200000000"));
    component->Stop();
}

TEST_F(TVTunerTest, StoppingEndsTheScanAfterItsStepAndStillSendsTheEnd) {
    InstallCard([](Device& d) {
        d.tvMin = 1;
        d.tvMax = 50;
    });
    component->TVTuner_Read();
    const struct {
        const char* what;
        std::function<void(TMWPixhaul6&)> stop;
        bool runGoesOn;
    } cases[] = {
        {"the scan's stop", [](TMWPixhaul6& c) { c.TVTuner_TuneChannels_Stop(); }, true},
        {"the run's stop", [](TMWPixhaul6& c) { c.Stop(); }, false},
        // Asked from the handler, a restart would wait for the very scan
        // that waits for the handler: it is refused, and the scan goes on.
        {"a restart is refused", [](TMWPixhaul6& c) { c.TVTuner_TuneChannels_Start(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps.clear();
        StartPreview();
        onStep = [&] {
            // Tested for equality so that the request is made once, at the second step, and not
            // again at the later ones.
            if (steps.size() == 2) c.stop(*component);
        };
        Scan();
        onStep = nullptr;
        // The row is recognised by its text, so this string and the one in the table must stay the
        // same. A refused restart leaves all 50 channels plus the end, 51; a stop leaves two steps
        // plus the end, 3.
        const bool restart = std::string(c.what) == "a restart is refused";
        EXPECT_EQ(steps.size(), restart ? 51u : 3u);
        EXPECT_EQ(steps.back(), kFinal);
        EXPECT_EQ(component->Status() == TMWStatus::Status_WORK, c.runGoesOn);
        component->Stop();
    }
    // A new scan after the last: a full one.
    steps.clear();
    StartPreview();
    Scan();
    // The stop requests made above do not carry over into a new scan.
    EXPECT_EQ(steps.size(), 51u);
    // A Stop while the scan runs waits for it; the component can go at once.
    steps.clear();
    component->TVTuner_TuneChannels_Start();
    component->Stop();
    // Checked without waiting: the final message must have arrived by the time Stop returns.
    EXPECT_EQ(steps.back(), kFinal);
}

// The references held on an object, ours included.
win::ULONG References(win::IUnknown* object) {
    // Release returns the count left after it, which cancels the AddRef. A result of 1 means that
    // only the caller's own reference remains.
    object->AddRef();
    return object->Release();
}

TEST_F(TVTunerTest, AHandlerThatDestroysTheComponentEndsTheScanWithoutWaitingForIt) {
    const struct {
        const char* what;
        // Five channels are five steps, so step 6 is the final message, by which time channel 5
        // was the last one tuned.
        std::size_t at;  // the step whose handler destroys the component
        win::LONG lastTuned;
    } cases[] = {
        {"at a step", 2, 2},
        {"at the final message", 6, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row before destroyed the component, so the fixture is set up again for this one.
        if (!component) SetUp();
        steps.clear();
        InstallCard([](Device& d) {
            d.tvMin = 1;
            d.tvMax = 5;
        });
        component->TVTuner_Read();
        StartPreview();
        // Our own reference keeps the tuner alive after the component is gone, so its count and
        // last channel can still be read.
        const win::ComPtr<win::IAMTVTuner> tuner = component->CaptureSource->TVTuner;
        bool destroyed = false;
        onStep = [&] {
            if (steps.size() != c.at) return;
            component.reset();
            destroyed = true;
        };
        component->TVTuner_TuneChannels_Start();
        ASSERT_TRUE(WaitFor([&] { return destroyed; }));
        onStep = nullptr;
        // The scan ends on its own: it lets go of its tuner, the last
        // reference but ours, and tunes nothing more. That it reads nothing
        // of the freed component on its way out, the sanitizer builds check.
        EXPECT_TRUE(WaitFor([&] { return References(tuner.get()) == 1; }));
        // No step follows the destruction: in the first row not even the final message arrives.
        EXPECT_EQ(steps.size(), c.at);
        win::LONG channel = 0, video = 0, audio = 0;
        tuner->get_Channel(&channel, &video, &audio);
        EXPECT_EQ(channel, c.lastTuned);
    }
}

TEST_F(TVTunerTest, AScanNeedsAPreview) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    component->TVTuner_TuneChannels_Start();
    EXPECT_TRUE(Reported("You must use Preview mode for this function."));
    component->Stop();
    // Cleared so that the second check cannot be met by the message from the first call.
    errors.clear();
    // Idle: the same.
    component->TVTuner_TuneChannels_Start();
    EXPECT_TRUE(Reported("You must use Preview mode for this function."));
    // A refused start reports no step at all, not even the final one, unlike a scan that starts
    // and finds nothing to do.
    EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace pixhaul::run_test
