// The DV camcorder's transport: commands to modes and modes to events, the
// poll thread's reports through the panel, and handlers that stop the run
// or destroy the component from inside their event.
#include <vector>

#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "platform/dshow/Interfaces_Dv.h"

namespace pixhaul {
namespace {

using run_test::ComponentRunTest;

TEST(DVTransportTable, CommandsAndModesMapBothWays) {
    // Command ordinal -> mode code, as camcorders number their modes.
    std::vector<win::LONG> modes = {4296, 4297, 4298, 4301, 4300, 4304, 4905, 5029, 5030, 5031, 5032, 4302, 4904};
    for (win::LONG m = 5097; m <= 5120; ++m)
        modes.push_back(m);
    modes.push_back(5035);
    modes.push_back(5121);
    ASSERT_EQ(modes.size(), 39u);
    for (size_t n = 0; n < modes.size(); ++n) {
        const auto command = static_cast<TMWDVCommand>(n);
        EXPECT_EQ(DVCommandToMode(command), modes[n]) << win::GetEnumName(command);
        // The steps report their raw code; every other mode its command.
        const bool step = modes[n] == 4304 || modes[n] == 4905;
        EXPECT_EQ(DVModeToEventCode(modes[n]), step ? modes[n] : static_cast<win::Integer>(n))
            << win::GetEnumName(command);
    }
    // A mode without a command passes through; a value outside the
    // enumeration plays.
    EXPECT_EQ(DVModeToEventCode(4299), 4299);
    EXPECT_EQ(DVCommandToMode(static_cast<TMWDVCommand>(200)), 4296);
}

class DVTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->set_Video_CaptureDevice(u"Virtual DV Camcorder (DV)");
    }

    // The camcorder's own idea of its mode, asked through its filter.
    win::LONG TransportMode() {
        win::LONG mode = -1;
        if (component->CaptureSource && component->CaptureSource->ExtTransport)
            component->CaptureSource->ExtTransport->get_Mode(&mode);
        return mode;
    }

    std::vector<int32_t> codes;
};

TEST_F(DVTest, WithoutARunningDvSourceCommandsFailAndNothingIsAvailable) {
    EXPECT_FALSE(component->DV_Available());
    EXPECT_FALSE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    component->set_Video_CaptureDevice(u"Virtual Webcam");
    component->Start();
    EXPECT_FALSE(component->DV_Available());
    EXPECT_FALSE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    component->Stop();
}

TEST_F(DVTest, EachTransportChangeIsReportedOnceOnTheGuiThread) {
    const auto gui = std::this_thread::get_id();
    bool onGui = true;
    component->OnDVDeviceEvent = [&](int32_t code) {
        onGui = onGui && std::this_thread::get_id() == gui;
        codes.push_back(code);
    };
    component->Start();
    ASSERT_TRUE(component->DV_Available());
    EXPECT_EQ(TransportMode(), win::ED_MODE_STOP);

    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PLAY_FAST_FWD_2));
    EXPECT_EQ(TransportMode(), 5104);
    ASSERT_TRUE(WaitFor([&] { return codes.size() == 1; }));
    EXPECT_EQ(codes[0], win::Ord(TMWDVCommand::DV_PLAY_FAST_FWD_2));

    // A step reports the raw mode code, not the command.
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_STEP_FW));
    ASSERT_TRUE(WaitFor([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes[1], 4304);

    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_STOP));
    ASSERT_TRUE(WaitFor([&] { return codes.size() == 3; }));
    EXPECT_EQ(codes[2], win::Ord(TMWDVCommand::DV_STOP));
    component->Stop();
    EXPECT_TRUE(onGui);
    EXPECT_EQ(codes.size(), 3u) << "each change once";
}

TEST_F(DVTest, AHandlerThatStopsTheRunDoesNotDeadlock) {
    component->OnDVDeviceEvent = [&](int32_t code) {
        codes.push_back(code);
        component->Stop();
    };
    component->Start();
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    ASSERT_TRUE(WaitFor([&] { return component->Status() == TMWStatus::Status_FREE; }));
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_FALSE(component->CaptureSource);
    // The thread is joined once its message was answered, by what the panel
    // posted itself.
    ASSERT_EQ(component->RetiredDVThreads.size(), 1u);
    win::MSG msg;
    while (win::PeekMessageW(&msg, component->Handle(), 0, 0, win::PM_REMOVE))
        win::DispatchMessageW(&msg);
    EXPECT_TRUE(component->RetiredDVThreads.empty());
    // The next run starts a thread of its own.
    component->Start();
    EXPECT_TRUE(component->DVThread.joinable());
    EXPECT_TRUE(component->RetiredDVThreads.empty());
    component->Stop();
}

TEST_F(DVTest, AHandlerThatRestartsOrDestroysTheComponentDoesNotDeadlock) {
    int restarts = 0;
    component->OnDVDeviceEvent = [&](int32_t) {
        if (restarts++ == 0) component->Start();
    };
    component->Start();
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    ASSERT_TRUE(WaitFor([&] { return restarts == 1; }));
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    // The restarted run's transport starts stopped again; play it once more
    // and let that handler destroy the component.
    bool destroyed = false;
    component->OnDVDeviceEvent = [&](int32_t) {
        component.reset();
        destroyed = true;
    };
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    ASSERT_TRUE(WaitFor([&] { return destroyed; }));
}

TEST_F(DVTest, UnassigningTheHandlerEndsThePoll) {
    component->OnDVDeviceEvent = [&](int32_t code) { codes.push_back(code); };
    component->Start();
    component->OnDVDeviceEvent = nullptr;
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PLAY));
    // The thread's next report finds nobody and ends it.
    ASSERT_TRUE(WaitFor([&] { return component->DVPoll && component->DVPoll->done.load(); }));
    component->OnDVDeviceEvent = [&](int32_t code) { codes.push_back(code); };
    ASSERT_TRUE(component->DV_SendCommand(TMWDVCommand::DV_PAUSE));
    component->Stop();
    EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace pixhaul
