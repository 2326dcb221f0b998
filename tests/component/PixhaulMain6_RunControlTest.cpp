// Run control: the events and checks of Start and Stop, pausing, switching
// the output file of a recording, moving a screen capture, and the positions.
#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/win32/WinFile.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace pixhaul::run_test {
namespace {

// The component, the recorded events and errors and the scratch folder used below all come from
// the base fixture.
class RunControlTest : public ComponentRunTest {};

// ---- Start and Stop -------------------------------------------------------------------------------

TEST_F(RunControlTest, StartWhileRunningStopsTheOldRunFirst) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    // OnStop follows OnStart even on a first Start with nothing to stop, so one OnStop does not
    // mean that a run has ended.
    EXPECT_EQ(events, (std::vector<std::string>{"OnStart", "OnStop"}));
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);

    events.clear();
    // What the second run's assembly sees of the first one.
    bool graphGoneWhenStarting = false;
    // This handler takes the place of the one that recorded OnStart so far, so it pushes the name
    // itself; otherwise the order checked below would lack it.
    component->OnStart = [&] {
        events.push_back("OnStart");
        graphGoneWhenStarting = !component->FilterGraph;
    };
    component->Start();
    // The first OnStop belongs to the old run; the other two are the pair that a Start fires on
    // its own.
    EXPECT_EQ(events, (std::vector<std::string>{"OnStop", "OnStart", "OnStop"}));
    EXPECT_TRUE(graphGoneWhenStarting);
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    ASSERT_NE(Graph(), nullptr);
    EXPECT_TRUE(Reaches(Graph(), u"Virtual Webcam", u"VMR9"));
}

// A camera pulled out while it records: the run reports it and stops, and
// what was recorded stays a file that plays.
TEST_F(RunControlTest, ACameraPulledOutMidRunIsReportedAndTheRecordingFinished) {
    // The device list is shared by the whole process. A destructor puts the default devices back
    // on every way out, including an assertion that returns early, so later tests still find the
    // webcam.
    struct Restore {
        ~Restore() { win::devices::InstallDevices(win::devices::DefaultDevices()); }
    } restore;
    // Unplugging goes by the installed device's id and not by its name; 0 serves here as "not
    // found".
    win::devices::DeviceId id = 0;
    for (const win::devices::InstalledDevice& d : win::devices::InstalledDevices())
        if (d.device.friendlyName == u"Virtual Webcam") id = d.id;
    ASSERT_NE(id, 0u);
    // Time on this clock moves only through Advance, so the test decides when each frame falls
    // due. It has to be the default before Start, because the graph is built there.
    const win::ComPtr<win::ManualClock> clock = win::MakeCom<win::ManualClock>(0);
    win::SetDefaultGraphClock(clock);
    component->Handle();
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->set_Audio_RecordAudio(false);
    component->set_Audio_PlayAudio(false);
    component->set_Output_Format(TMWOutputFormat::Format_AVI);
    component->set_Video_Codec(u"MJPEG Compressor");
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // The renderer draws into the panel, so the waits serve what it sends.
    const auto waiting = [&] { return WaitFor([&] { return clock->WaitForPendingAdvises(1, 0); }); };
    // Each pass first waits until someone has asked the clock for a wake-up and only then moves it
    // on by a thirtieth of a second, 333333 units of 100 ns. Advancing without that wait could
    // move the time before the frame's wait is registered.
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(waiting());
        clock->Advance(win::UNITS / 30);
    }
    // Waiting once more puts the unplugging at a moment when the run is waiting for its next time;
    // the step after it lets that wait end.
    ASSERT_TRUE(waiting());
    ASSERT_TRUE(win::devices::UnplugDevice(id));
    clock->Advance(win::UNITS / 30);
    // The graph posts its event to the panel; the panel's messages run here.
    EXPECT_TRUE(WaitFor([&] {
        // The inner loop empties the panel's queue before the status is read. Without this
        // dispatching nothing would deliver the graph's event, and the status would stay at WORK
        // until the wait gives up.
        win::MSG msg;
        while (win::PeekMessageW(&msg, component->Handle(), 0, 0, win::PM_REMOVE))
            win::DispatchMessageW(&msg);
        return component->Status() == TMWStatus::Status_FREE;
    }));
    // Later graphs must not pick up a clock that nobody advances.
    win::SetDefaultGraphClock(nullptr);
    EXPECT_TRUE(Reported("The capture device was removed."));
    // The file is opened only after the run has ended, when the writer has had its chance to
    // finish it.
    const probe::ProbedFile file = probe::ProbeFile((scratch.Path() / "capture.avi").string());
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 1);
    // Five steps were clocked before the unplugging; the bound of four leaves room for one frame
    // that was still on its way.
    EXPECT_GE(file.First(AVMEDIA_TYPE_VIDEO)->decodedFrames, 4);
    EXPECT_EQ(file.First(AVMEDIA_TYPE_VIDEO)->decodeErrors, 0);
}

TEST_F(RunControlTest, StopWithNothingRunningStillFiresOnStop) {
    component->Stop();
    // Stop does not depend on a graph: it fires the event and sets StopRequested even when the
    // component is idle.
    EXPECT_EQ(events, (std::vector<std::string>{"OnStop"}));
    EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
    EXPECT_TRUE(component->StopRequested);
}

TEST_F(RunControlTest, AnUnwritableOutputFileStopsStartBeforeAnythingIsBuilt) {
    // The folder does not exist, so the file in it cannot be created.
    component->set_Output_Filename(scratch.File("missing-folder/capture.avi"));
    for (const TMWMode mode : {TMWMode::Mode_Video_Capture, TMWMode::Mode_Audio_Capture,
                               TMWMode::Mode_Screen_Capture, TMWMode::Mode_IP_Capture}) {
        SCOPED_TRACE(std::string(win::GetEnumName(mode)));
        // Both lists keep growing across calls, so each mode starts with empty ones.
        events.clear();
        errors.clear();
        component->set_Mode(mode);
        component->Start();
        EXPECT_EQ(errors, (std::vector<std::string>{"Unable to create output file."}));
        // OnStart fires before the file is checked, and a Start refused here fires no OnStop. A
        // handler that sets something up in OnStart cannot count on OnStop to undo it.
        EXPECT_EQ(events, (std::vector<std::string>{"OnStart"}));
        EXPECT_EQ(Graph(), nullptr);
        EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
    }
}

TEST_F(RunControlTest, CaptureModesReplaceTheOutputFileByAnEmptyOneWhilePreviewsLeaveIt) {
    struct Case {
        TMWMode mode;
        bool emptied;
    };
    for (const Case& c :
         {Case{TMWMode::Mode_Video_Capture, true}, Case{TMWMode::Mode_Video_Preview, false}}) {
        SCOPED_TRACE(std::string(win::GetEnumName(c.mode)));
        const std::filesystem::path file = scratch.Path() / "old.avi";
        {
            // The inner block closes the stream, so the text is on disk and the file is no longer
            // held open when Start runs. It is written anew in each pass because the capture pass
            // empties it.
            std::ofstream old(file);
            old << "an older recording";
        }
        component->set_Output_Filename(scratch.File("old.avi"));
        component->set_Mode(c.mode);
        component->Start();
        // Read while the run is still on. The old text is 18 bytes long: a preview leaves those,
        // so the comparison is false on both sides, while a capture leaves 0 bytes.
        EXPECT_EQ(std::filesystem::file_size(file) == 0, c.emptied);
        EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
        component->Stop();
    }
}

TEST_F(RunControlTest, PreviewWithoutAnOutputFileRuns) {
    // The name would be unusable for a capture; a preview does not check it.
    component->set_Output_Filename(u"");
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_FALSE(Reported("Unable to create output file."));
}

TEST_F(RunControlTest, PauseAndResumeLeaveTheStatus) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    component->Pause();
    // The status does not tell a paused run from a running one; only the graph's own state does.
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    win::OAFilterState state = 0;
    // A state change may still be under way when Pause returns, so GetState is given up to 5000 ms
    // to see it finish.
    component->MediaControl->GetState(5000, &state);
    EXPECT_EQ(state, win::State_Paused);
    component->Resume();
    component->MediaControl->GetState(5000, &state);
    EXPECT_EQ(state, win::State_Running);
    component->Stop();
    // Without a graph both do nothing.
    component->Pause();
    component->Resume();
    EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
}

TEST_F(RunControlTest, AHundredStartsAndStopsInARow) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    for (int run = 0; run < 100; ++run) {
        component->Start();
        // An assertion and not an expectation, so the test ends at the first failing pass and
        // names it.
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK) << "run " << run;
        component->Stop();
        ASSERT_EQ(Graph(), nullptr) << "run " << run;
    }
    // Each pass fires three events, OnStart and OnStop from Start and one more OnStop from Stop:
    // 100 * 3 = 300.
    EXPECT_EQ(events.size(), 300u);
}

// ---- Running changes --------------------------------------------------------------------------------

// The graph's control, events, position and file sink in one, recording
// what the component asks of it.
class FakeGraph
    : public win::ComObject<win::IMediaControl, win::IMediaEvent, win::IMediaSeeking, win::IFileSinkFilter> {
public:
    // Names of the recorded calls in the order they came, across all four interfaces.
    std::vector<std::string> calls;
    win::LONG completionTimeout = 0;
    win::WideString fileName;
    // In units of 100 ns, so 10000000 is one second.
    win::LONGLONG position = 0;
    bool throwOnFileName = false;

    // IMediaControl
    win::HRESULT Run() override { return Record("Run"); }
    win::HRESULT Pause() override { return Record("Pause"); }
    win::HRESULT Stop() override { return Record("Stop"); }
    // Methods that answer E_NOTIMPL leave no entry in the call list. A test that compares the list
    // exactly therefore sees only the recorded calls and would not notice one of these.
    win::HRESULT GetState(win::LONG, win::OAFilterState*) override { return win::E_NOTIMPL; }
    win::HRESULT RenderFile(win::BSTR) override { return win::E_NOTIMPL; }
    win::HRESULT AddSourceFilter(win::BSTR, win::IDispatch**) override { return win::E_NOTIMPL; }
    win::HRESULT get_FilterCollection(win::IDispatch**) override { return win::E_NOTIMPL; }
    win::HRESULT get_RegFilterCollection(win::IDispatch**) override { return win::E_NOTIMPL; }
    win::HRESULT StopWhenReady() override { return win::E_NOTIMPL; }
    // IMediaEvent
    win::HRESULT GetEventHandle(win::OAEVENT*) override { return win::E_NOTIMPL; }
    win::HRESULT GetEvent(win::LONG*, win::LONG_PTR*, win::LONG_PTR*, win::LONG) override {
        return win::E_NOTIMPL;
    }
    win::HRESULT WaitForCompletion(win::LONG msTimeout, win::LONG*) override {
        // Keeps the limit for the test and returns at once; the event code is left unwritten.
        completionTimeout = msTimeout;
        return Record("WaitForCompletion");
    }
    win::HRESULT CancelDefaultHandling(win::LONG) override { return win::E_NOTIMPL; }
    win::HRESULT RestoreDefaultHandling(win::LONG) override { return win::E_NOTIMPL; }
    win::HRESULT FreeEventParams(win::LONG, win::LONG_PTR, win::LONG_PTR) override { return win::E_NOTIMPL; }
    // IMediaSeeking
    win::HRESULT GetCapabilities(win::DWORD*) override { return win::E_NOTIMPL; }
    win::HRESULT CheckCapabilities(win::DWORD*) override { return win::E_NOTIMPL; }
    win::HRESULT IsFormatSupported(const win::GUID*) override { return win::E_NOTIMPL; }
    win::HRESULT QueryPreferredFormat(win::GUID*) override { return win::E_NOTIMPL; }
    win::HRESULT GetTimeFormat(win::GUID*) override { return win::E_NOTIMPL; }
    win::HRESULT IsUsingTimeFormat(const win::GUID*) override { return win::E_NOTIMPL; }
    win::HRESULT SetTimeFormat(const win::GUID*) override { return win::E_NOTIMPL; }
    win::HRESULT GetDuration(win::LONGLONG*) override { return win::E_NOTIMPL; }
    win::HRESULT GetStopPosition(win::LONGLONG*) override { return win::E_NOTIMPL; }
    // Succeeds without an entry in the call list; a test moves the position by setting the field.
    win::HRESULT GetCurrentPosition(win::LONGLONG* pCurrent) override {
        *pCurrent = position;
        return win::S_OK;
    }
    win::HRESULT ConvertTimeFormat(win::LONGLONG*, const win::GUID*, win::LONGLONG,
                                   const win::GUID*) override {
        return win::E_NOTIMPL;
    }
    win::HRESULT SetPositions(win::LONGLONG*, win::DWORD, win::LONGLONG*, win::DWORD) override {
        return win::E_NOTIMPL;
    }
    win::HRESULT GetPositions(win::LONGLONG*, win::LONGLONG*) override { return win::E_NOTIMPL; }
    win::HRESULT GetAvailable(win::LONGLONG*, win::LONGLONG*) override { return win::E_NOTIMPL; }
    win::HRESULT SetRate(double) override { return win::E_NOTIMPL; }
    win::HRESULT GetRate(double*) override { return win::E_NOTIMPL; }
    win::HRESULT GetPreroll(win::LONGLONG*) override { return win::E_NOTIMPL; }
    // IFileSinkFilter
    win::HRESULT SetFileName(win::LPCOLESTR pszFileName, const win::AM_MEDIA_TYPE*) override {
        // The exception comes before the name is stored and the call recorded, so a failed call
        // leaves the old name in place and does not appear in the list.
        if (throwOnFileName) throw std::runtime_error("sink failed");
        fileName = pszFileName;
        return Record("SetFileName");
    }
    win::HRESULT GetCurFile(win::LPOLESTR*, win::AM_MEDIA_TYPE*) override { return win::E_NOTIMPL; }

private:
    win::HRESULT Record(const char* call) {
        calls.emplace_back(call);
        return win::S_OK;
    }
};

TEST_F(RunControlTest, ChangingTheFileOnTheFlyNeedsARecording) {
    // Nothing has been started yet, so there is no graph at all; the second attempt below has a
    // graph but nothing that writes a file.
    EXPECT_FALSE(component->OutputFilename_ChangeOnTheFly(scratch.File("next.avi")));
    // A preview has no file writer.
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    EXPECT_FALSE(component->OutputFilename_ChangeOnTheFly(scratch.File("next.avi")));
    // A refused change leaves the preview running.
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
}

TEST_F(RunControlTest, ChangingTheFileOnTheFlyStopsWaitsBoundedRenamesAndRuns) {
    win::ComPtr<FakeGraph> fake = win::MakeCom<FakeGraph>();
    // One object stands behind all three interfaces, so a single list shows the order of calls
    // between them. No graph is built and Start is not called.
    component->MediaControl = fake.get();
    component->MediaEvent = fake.get();
    component->FileSink = fake.get();
    // The letter outside ASCII shows that the name reaches the sink as wide text without loss.
    const win::WideString name = scratch.File("n\u00e4chste.avi");
    EXPECT_TRUE(component->OutputFilename_ChangeOnTheFly(name));
    // The order is the point: the graph stops and gets time to finish the old file before the sink
    // takes the new name, and it runs again only after that.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"Stop", "WaitForCompletion", "SetFileName", "Run"}));
    EXPECT_EQ(fake->fileName, name);
    // A graph that never completes cannot hold the GUI thread for ever.
    EXPECT_EQ(fake->completionTimeout, 10000);
    // The new name goes to the sink alone; the property still holds the name set before the call.
    EXPECT_EQ(component->Output_Filename(), scratch.File("capture.avi"));

    // A sink that raises: False, nothing leaves the method.
    fake->throwOnFileName = true;
    fake->calls.clear();
    EXPECT_FALSE(component->OutputFilename_ChangeOnTheFly(name));
    // The list ends before Run: when the sink raises, the graph is left stopped.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"Stop", "WaitForCompletion"}));
    // Takes the fake out again, so the component holds none of its interfaces when the test ends.
    component->MediaControl.Reset();
    component->MediaEvent.Reset();
    component->FileSink.Reset();
}

TEST_F(RunControlTest, ScreenCaptureMovesKeepingItsSize) {
    component->set_Mode(TMWMode::Mode_Screen_Preview);
    component->set_Screen_Capture_Left(0);
    component->set_Screen_Capture_Top(0);
    // With left and top at 0 this gives a rectangle of 320 by 200, the size that each move below
    // has to keep.
    component->set_Screen_Capture_Right(320);
    component->set_Screen_Capture_Bottom(200);
    component->Start();
    ASSERT_TRUE(component->ScreenSource && component->ScreenSource->IntfAvailable());

    // The far edges follow from the old size: 10 + 320 = 330 and 20 + 200 = 220. The last argument
    // turns the mouse cursor off.
    component->Screen_Capture_UpdateParameters(10, 20, false);
    EXPECT_EQ(component->Screen_Capture_Left(), 10);
    EXPECT_EQ(component->Screen_Capture_Top(), 20);
    EXPECT_EQ(component->Screen_Capture_Right(), 330);
    EXPECT_EQ(component->Screen_Capture_Bottom(), 220);
    EXPECT_FALSE(component->Screen_Capture_Grab_Mouse_Cursor());
    // The move must reach the running source filter too, not just the component's properties.
    EXPECT_EQ(component->ScreenSource->Left(), 10);
    EXPECT_EQ(component->ScreenSource->Bottom(), 220);
    EXPECT_FALSE(component->ScreenSource->GrabMouseCursor());

    // A position whose far edge passes the coordinate range keeps the size
    // and an upright rectangle.
    component->Screen_Capture_UpdateParameters(INT_MAX, INT_MAX, false);
    // INT_MAX + 320 does not fit an int, so the far edge stays at INT_MAX and the near one moves
    // back: left becomes INT_MAX - 320 and top INT_MAX - 200.
    EXPECT_EQ(component->Screen_Capture_Right(), INT_MAX);
    EXPECT_EQ(component->Screen_Capture_Bottom(), INT_MAX);
    EXPECT_EQ(component->Screen_Capture_Right() - component->Screen_Capture_Left(), 320);
    EXPECT_EQ(component->Screen_Capture_Bottom() - component->Screen_Capture_Top(), 200);
    EXPECT_EQ(component->ScreenSource->Right() - component->ScreenSource->Left(), 320);

    // Outside a run nothing moves.
    component->Stop();
    component->Screen_Capture_UpdateParameters(50, 60, true);
    // Still the value from the last move during the run: neither 50 nor the cursor flag passed as
    // true was taken over.
    EXPECT_EQ(component->Screen_Capture_Left(), INT_MAX - 320);
    EXPECT_FALSE(component->Screen_Capture_Grab_Mouse_Cursor());
}

// ---- Positions ---------------------------------------------------------------------------------------

struct PositionCase {
    // The position is in units of 100 ns; the expected results are milliseconds, whole seconds and
    // frames.
    win::LONGLONG position;
    double frameRate;
    win::Integer time, timeS, frames;
};

TEST_F(RunControlTest, PositionsRoundHalvesToEven) {
    // Milliseconds are the position divided by 10000, so 15000 is 1.5 and becomes 2, while 5000 is
    // 0.5 and becomes 0. Seconds follow the same rule: 25000000 is 2.5 and becomes 2. Frames come
    // from the unrounded time, 2.5 * 10 = 25. The last position needs more than 32 bits, though
    // its results do not.
    const PositionCase cases[] = {
        {10000000, 25.0, 1000, 1, 25},                   // one second at 25 frames a second
        {5000, 25.0, 0, 0, 0},                           // half a millisecond rounds down to even
        {15000, 25.0, 2, 0, 0},                          // one and a half rounds up to even
        {25000000, 10.0, 2500, 2, 25},                   // two and a half seconds
        {10000000, 0.0, 1000, 1, 0},                     // no frame rate: no frames
        {600000000000, 30.0, 60000000, 60000, 1800000},  // sixteen hours and forty minutes
    };
    win::ComPtr<FakeGraph> fake = win::MakeCom<FakeGraph>();
    component->MediaSeeking = fake.get();
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.position));
        fake->position = c.position;
        component->set_Video_FrameRate(c.frameRate);
        EXPECT_EQ(component->Duration_Time(), c.time);
        EXPECT_EQ(component->Duration_TimeS(), c.timeS);
        EXPECT_EQ(component->Duration_Frames(), c.frames);
    }
    // Without the seeking interface the three readings drop to 0 and do not repeat the last
    // position.
    component->MediaSeeking.Reset();
    EXPECT_EQ(component->Duration_Time(), 0);
    EXPECT_EQ(component->Duration_TimeS(), 0);
    EXPECT_EQ(component->Duration_Frames(), 0);
}

TEST_F(RunControlTest, FramesCountAndTimeSplitsThePosition) {
    win::ComPtr<FakeGraph> fake = win::MakeCom<FakeGraph>();
    component->MediaSeeking = fake.get();
    // One day, one hour, one minute, one second and one millisecond.
    fake->position = (86400000LL + 3600000 + 60000 + 1000 + 1) * 10000;
    // The position is 90061001 ms, or 90061.001 seconds; at 25 frames a second that is
    // 2251525.025, hence 2251525 frames.
    component->set_Video_FrameRate(25.0);

    struct Case {
        TMWMode mode;
        win::Integer frames;  // -1: left as passed
    };
    for (const Case& c :
         {Case{TMWMode::Mode_Video_Capture, 2251525}, Case{TMWMode::Mode_Screen_Preview, 2251525},
          Case{TMWMode::Mode_Audio_Capture, -1}, Case{TMWMode::Mode_Audio_Preview, -1}}) {
        SCOPED_TRACE(std::string(win::GetEnumName(c.mode)));
        component->set_Mode(c.mode);
        // No expected part of the time is -1, so an output that was not written stands out; in the
        // audio modes the frame count has to stay that way.
        win::Integer frames = -1, days = -1, hours = -1, minutes = -1, seconds = -1, ms = -1;
        component->Get_FramesCountAndTime(frames, days, hours, minutes, seconds, ms);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(days, 1);
        EXPECT_EQ(hours, 1);
        EXPECT_EQ(minutes, 1);
        EXPECT_EQ(seconds, 1);
        EXPECT_EQ(ms, 1);
    }

    // Outside a run nothing is written.
    component->MediaSeeking.Reset();
    win::Integer frames = 7, days = 7, hours = 7, minutes = 7, seconds = 7, ms = 7;
    component->Get_FramesCountAndTime(frames, days, hours, minutes, seconds, ms);
    // Six untouched sevens add up to 42, which lets one check cover all six arguments.
    EXPECT_EQ(frames + days + hours + minutes + seconds + ms, 42);
}

TEST_F(RunControlTest, ARunningGraphReportsItsPosition) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Video_FrameRate(30.0);
    component->Start();
    ASSERT_TRUE(component->MediaSeeking);
    // The position moves on with the graph's clock.
    EXPECT_TRUE(WaitFor([&] { return component->Duration_Time() > 0; }));
    // The wait may end at the first millisecond, which is 0.03 of a frame and rounds to 0, so no
    // higher count can be asked for.
    EXPECT_GE(component->Duration_Frames(), 0);
    component->Stop();
    // Stopping takes the position away with the graph; the reading falls back to 0.
    EXPECT_EQ(component->Duration_Time(), 0);
}

}  // namespace
}  // namespace pixhaul::run_test
