// TMWPixhaul6: run control (Start, Stop, Pause, Resume), switching the
// output file of a running recording, moving a running screen capture, and
// the positions of the running graph.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Bitmaps.h"
#include "platform/dshow/EventCodes.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/Window.h"

namespace pixhaul {

namespace {

// The longest OutputFilename_ChangeOnTheFly waits for the stopped graph: a
// graph that does not stop cannot hang the GUI thread.
constexpr win::LONG kCompletionTimeoutMs = 10000;

constexpr win::REFERENCE_TIME kUnitsPerMillisecond = 10000;
constexpr win::REFERENCE_TIME kUnitsPerSecond = 10000000;

bool IsCaptureMode(TMWMode Mode) {
    return Mode == TMWMode::Mode_Video_Capture || Mode == TMWMode::Mode_Audio_Capture ||
           Mode == TMWMode::Mode_Screen_Capture || Mode == TMWMode::Mode_IP_Capture;
}

// Rounds half to even into an Integer; 0 when the value does not fit.
win::Integer RoundToInteger(double Value) {
    const double rounded = std::nearbyint(Value);
    if (!(rounded >= std::numeric_limits<win::Integer>::min() &&
          rounded <= std::numeric_limits<win::Integer>::max()))
        return 0;
    return static_cast<win::Integer>(rounded);
}

// Position in frames of Rate frames a second; false for a rate of 0 (or one
// that is not a number).
bool PositionInFrames(win::REFERENCE_TIME Position, double Rate, win::Integer& Frames) {
    if (!(Rate != 0.0) || std::isnan(Rate)) return false;
    Frames =
        RoundToInteger(static_cast<double>(Position) / ((1.0 / Rate) * static_cast<double>(kUnitsPerSecond)));
    return true;
}

}  // namespace

// ---- Masked graph calls and positions ------------------------------------------------------------

win::HRESULT TMWPixhaul6::MaskedGraphCall(const std::function<win::HRESULT()>& Call) {
    win::HRESULT hr = win::E_FAIL;
    try {
        FPUMask(true);
        hr = Call();
    } catch (...) {
        hr = win::E_FAIL;
    }
    SwallowingExceptions([] { FPUMask(false); });
    return hr;
}

bool TMWPixhaul6::CurrentPosition(win::REFERENCE_TIME& Position) {
    Position = 0;
    if (!MediaSeeking) return false;
    try {
        win::LONGLONG current = 0;
        MediaSeeking->GetCurrentPosition(&current);
        Position = current;
        return true;
    } catch (...) {
        Position = 0;
        return false;
    }
}

// ---- Start and Stop ------------------------------------------------------------------------------------

void TMWPixhaul6::Start() {
    try {
        if (FStatus == TMWStatus::Status_WORK) SwallowingExceptions([&] { Stop(); });
        if (OnStart) OnStart();
        if (IsCaptureMode(FMode)) {
            // Proves that the name can be written: re-created empty, it stays
            // so until the recording's writer replaces it.
            if (win::FileExistsW(FOutput_Filename)) win::DeleteFileW(FOutput_Filename.c_str());
            if (!win::CreateEmptyFileW(FOutput_Filename)) {
                OnErrorS(u"Unable to create output file.");
                return;
            }
        }
        Stop();
        CaptureMain();
    } catch (...) {
    }
}

void TMWPixhaul6::Stop() {
    // From a frame handler (a streaming thread) the graph cannot stop: it
    // waits for that very thread.
    if (StopFromOtherThread()) return;
    SwallowingExceptions([&] {
        StopRequested = true;
        // The channel scan ends before the run's tuner goes (it holds its
        // own reference, and sends its final step meanwhile).
        SwallowingExceptions([&] { EndTuneChannels(); });
        FramesStopping = true;
        SwallowingExceptions([&] {
            if (VUMeter) VUMeter->Stop();
        });
        SwallowingExceptions([&] {
            if (MediaControl) MaskedGraphCall([&] { return MediaControl->Stop(); });
        });
        FStatus = TMWStatus::Status_FREE;
        // The DV event thread is asked to end; it holds its own transport
        // reference, so the capture source may go even while it finishes.
        SwallowingExceptions([&] { WaitForDVThread(); });
        Clear();
        Clear();
        if (Renderer) Renderer->ClearVideoWindow();
        Repaint();
    });
    if (OnStop) SwallowingExceptions([&] { OnStop(); });
}

bool TMWPixhaul6::HandleGraphEventMessage(win::TMessage& Message) {
    if (Message.Msg != kGraphEventMessage) return false;
    Message.Result = 0;
    bool lost = false;
    SwallowingExceptions([&] {
        if (!MediaEvent) return;
        win::LONG code = 0;
        win::LONG_PTR param1 = 0;
        win::LONG_PTR param2 = 0;
        while (MediaEvent->GetEvent(&code, &param1, &param2, 0) == win::S_OK) {
            if (code == win::EC_DEVICE_LOST && param2 == 0) lost = true;
            MediaEvent->FreeEventParams(code, param1, param2);
        }
    });
    if (lost && FStatus == TMWStatus::Status_WORK) {
        OnErrorS(u"The capture device was removed.");
        Stop();
    }
    return true;
}

void TMWPixhaul6::Pause() {
    SwallowingExceptions([&] {
        if (MediaControl) MaskedGraphCall([&] { return MediaControl->Pause(); });
    });
}

void TMWPixhaul6::Resume() {
    SwallowingExceptions([&] {
        if (MediaControl) MaskedGraphCall([&] { return MediaControl->Run(); });
    });
}

// ---- Running changes -----------------------------------------------------------------------------------

win::Boolean TMWPixhaul6::OutputFilename_ChangeOnTheFly(const win::WideString& Filename) {
    try {
        if (!MediaControl || !MediaEvent || !FileSink) return false;
        MaskedGraphCall([&] { return MediaControl->Stop(); });
        win::LONG code = 0;
        MediaEvent->WaitForCompletion(kCompletionTimeoutMs, &code);
        const win::WideString name = filter_wrapper::ThroughAnsi(Filename);
        FileSink->SetFileName(name.c_str(), nullptr);
        MaskedGraphCall([&] { return MediaControl->Run(); });
        return true;
    } catch (...) {
        return false;
    }
}

void TMWPixhaul6::Screen_Capture_UpdateParameters(win::Integer Left, win::Integer Top,
                                                  win::Boolean GrabMouseCursor) {
    SwallowingExceptions([&] {
        if (!ScreenSource || !ScreenSource->IntfAvailable()) return;
        if (Left == FScreen_Capture_Left && Top == FScreen_Capture_Top &&
            GrabMouseCursor == FScreen_Capture_Grab_Mouse_Cursor)
            return;
        // The rectangle keeps its size; a position whose far edge would pass
        // the coordinate range is moved back until the edge fits.
        const std::int64_t width = std::max<std::int64_t>(0, std::int64_t{FScreen_Capture_Right} - FScreen_Capture_Left);
        const std::int64_t height = std::max<std::int64_t>(0, std::int64_t{FScreen_Capture_Bottom} - FScreen_Capture_Top);
        constexpr std::int64_t kMax = std::numeric_limits<win::Integer>::max();
        const std::int64_t left = std::min<std::int64_t>(Left, kMax - width);
        const std::int64_t top = std::min<std::int64_t>(Top, kMax - height);
        ScreenSource->set_Left(static_cast<win::Integer>(left));
        ScreenSource->set_Top(static_cast<win::Integer>(top));
        ScreenSource->set_Right(static_cast<win::Integer>(left + width));
        ScreenSource->set_Bottom(static_cast<win::Integer>(top + height));
        FScreen_Capture_Left = ScreenSource->Left();
        FScreen_Capture_Top = ScreenSource->Top();
        FScreen_Capture_Right = ScreenSource->Right();
        FScreen_Capture_Bottom = ScreenSource->Bottom();
        if (GrabMouseCursor != FScreen_Capture_Grab_Mouse_Cursor) {
            FScreen_Capture_Grab_Mouse_Cursor = GrabMouseCursor;
            ScreenSource->set_GrabMouseCursor(GrabMouseCursor);
        }
        win::Integer width2 = 0;
        win::Integer height2 = 0;
        ScreenSource->Update(width2, height2);
    });
}

// ---- Positions -------------------------------------------------------------------------------------------

win::Integer TMWPixhaul6::Duration_Time() {
    win::REFERENCE_TIME position = 0;
    if (!CurrentPosition(position)) return 0;
    return RoundToInteger(static_cast<double>(position) / static_cast<double>(kUnitsPerMillisecond));
}

win::Integer TMWPixhaul6::Duration_TimeS() {
    win::REFERENCE_TIME position = 0;
    if (!CurrentPosition(position)) return 0;
    return RoundToInteger(static_cast<double>(position) / static_cast<double>(kUnitsPerSecond));
}

win::Integer TMWPixhaul6::Duration_Frames() {
    win::REFERENCE_TIME position = 0;
    win::Integer frames = 0;
    if (!CurrentPosition(position) || !PositionInFrames(position, FVideo_FrameRate, frames)) return 0;
    return frames;
}

void TMWPixhaul6::Get_FramesCountAndTime(win::Integer& Frames, win::Integer& Days, win::Integer& Hours,
                                         win::Integer& Minutes, win::Integer& Seconds,
                                         win::Integer& Milliseconds) {
    SwallowingExceptions([&] {
        win::REFERENCE_TIME position = 0;
        if (!CurrentPosition(position)) return;
        std::int64_t t = static_cast<std::int64_t>(
            std::nearbyint(static_cast<double>(position) / static_cast<double>(kUnitsPerMillisecond)));
        const std::int64_t days = t / 86400000;
        t -= days * 86400000;
        const std::int64_t hours = t / 3600000;
        t -= hours * 3600000;
        const std::int64_t minutes = t / 60000;
        t -= minutes * 60000;
        const std::int64_t seconds = t / 1000;
        Days = static_cast<win::Integer>(days);
        Hours = static_cast<win::Integer>(hours);
        Minutes = static_cast<win::Integer>(minutes);
        Seconds = static_cast<win::Integer>(seconds);
        Milliseconds = static_cast<win::Integer>(t - seconds * 1000);
        if (FMode != TMWMode::Mode_Audio_Capture && FMode != TMWMode::Mode_Audio_Preview)
            PositionInFrames(position, FVideo_FrameRate, Frames);
    });
}

void TMWPixhaul6::Test() {}

}  // namespace pixhaul
