// TMWPixhaul6: the DV camcorder's transport. Commands go to the run's
// capture source on the GUI thread; the DV event thread polls the transport
// mode and sends each change to the panel's window, whose procedure fires
// OnDVDeviceEvent.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "platform/win32/Window.h"

namespace pixhaul {

namespace {

// The poll's pace, as camcorders report their transport.
constexpr auto kPollInterval = std::chrono::milliseconds(300);

// The component's message for a transport change (lParam: the event code).
constexpr win::UINT kDVEventMessage = 0x0D28;

// The commands in TMWDVCommand order whose modes are not a run of the
// tables below.
constexpr win::LONG kFirstModes[] = {
    win::ED_MODE_PLAY,   win::ED_MODE_STOP,     win::ED_MODE_FREEZE,   win::ED_MODE_REW,
    win::ED_MODE_FF,     win::ED_MODE_STEP_FWD, win::ED_MODE_STEP_REV, win::ED_MODE_PLAY_FASTEST_FWD,
    win::ED_MODE_PLAY_SLOWEST_FWD, win::ED_MODE_PLAY_FASTEST_REV, win::ED_MODE_PLAY_SLOWEST_REV,
    win::ED_MODE_RECORD, win::ED_MODE_RECORD_FREEZE,
};
constexpr int kFirstCount = static_cast<int>(std::size(kFirstModes));
// DV_PLAY_SLOW_FWD_6 .. DV_PLAY_FAST_REV_6: 24 consecutive modes.
constexpr int kSpeedCount = 24;
constexpr int kReverse = kFirstCount + kSpeedCount;  // DV_REVERSE
constexpr int kReversePause = kReverse + 1;          // DV_REVERSE_PAUSE

}  // namespace

win::LONG DVCommandToMode(TMWDVCommand Command) {
    const int n = static_cast<int>(win::Ord(Command));
    if (n >= 0 && n < kFirstCount) return kFirstModes[n];
    if (n >= kFirstCount && n < kReverse) return win::ED_MODE_PLAY_SLOW_FWD_6 + (n - kFirstCount);
    if (n == kReverse) return win::ED_MODE_REV_PLAY;
    if (n == kReversePause) return win::ED_MODE_REV_FREEZE;
    return win::ED_MODE_PLAY;
}

win::Integer DVModeToEventCode(win::LONG Mode) {
    // The steps have no state of their own to report: the raw code passes.
    if (Mode == win::ED_MODE_STEP_FWD || Mode == win::ED_MODE_STEP_REV) return Mode;
    for (int n = 0; n < kFirstCount; ++n)
        if (kFirstModes[n] == Mode) return n;
    if (Mode >= win::ED_MODE_PLAY_SLOW_FWD_6 && Mode <= win::ED_MODE_PLAY_FAST_REV_6)
        return kFirstCount + (Mode - win::ED_MODE_PLAY_SLOW_FWD_6);
    if (Mode == win::ED_MODE_REV_PLAY) return kReverse;
    if (Mode == win::ED_MODE_REV_FREEZE) return kReversePause;
    return Mode;
}

// ---- Commands ------------------------------------------------------------------------------------

win::Boolean TMWPixhaul6::DV_SendCommand(TMWDVCommand Command) {
    try {
        if (!CaptureSource || !CaptureSource->ExtTransport) return false;
        return CaptureSource->ExtTransport->put_Mode(DVCommandToMode(Command)) == win::S_OK;
    } catch (...) {
        return false;
    }
}

win::Boolean TMWPixhaul6::DV_Available() {
    return CaptureSource && CaptureSource->ExtTransport;
}

// ---- The DV event thread ---------------------------------------------------------------------------

void TMWPixhaul6::StartDVThread() {
    try {
        WaitForDVThread();
        if (!CaptureSource || !CaptureSource->ExtTransport) return;
        // Everything the thread uses is copied here, on the GUI thread.
        const win::HWND window = Handle();
        win::ComPtr<win::IAMExtTransport> transport = CaptureSource->ExtTransport;
        auto poll = std::make_shared<TMWDVPoll>();
        DVThread = std::jthread([poll, window, transport] {
            SwallowingExceptions([&] { DVEventsThreadProc(poll, window, transport); });
            poll->done = true;
        });
        DVPoll = std::move(poll);
    } catch (...) {
        DVPoll.reset();
        OnErrorS(u"Can't create DV Events thread");
    }
}

void TMWPixhaul6::DVEventsThreadProc(std::shared_ptr<TMWDVPoll> Poll, win::HWND Window,
                                     win::ComPtr<win::IAMExtTransport> Transport) {
    win::LONG last = win::ED_MODE_STOP;
    while (!Poll->stop) {
        win::LONG value = -1;
        if (win::FAILED(Transport->get_Mode(&value))) break;
        if (value != last) {
            // The window answers 0 when nobody listens any more (or it is gone).
            if (win::SendMessageW(Window, kDVEventMessage, 0, DVModeToEventCode(value)) == 0) break;
            last = value;
        }
        std::unique_lock lock(Poll->mutex);
        Poll->wake.wait_for(lock, kPollInterval, [&] { return Poll->stop.load(); });
    }
}

void TMWPixhaul6::WaitForDVThread() {
    if (DVPoll) DVPoll->RequestStop();
    if (DVEventDepth > 0) {
        // The thread waits in SendMessage for the handler this call runs in:
        // joining it here could never end. It ends once the handler returns.
        if (DVThread.joinable()) RetiredDVThreads.push_back(std::move(DVThread));
        DVPoll.reset();
        return;
    }
    if (DVThread.joinable()) {
        const std::shared_ptr<TMWDVPoll> poll = DVPoll;
        // The thread may be inside SendMessage to the panel: keep dispatching
        // what it sends until it has ended.
        win::WaitDispatchingSentMessages([&] { return !poll || poll->done.load(); });
        DVThread.join();
    }
    DVPoll.reset();
    for (std::jthread& retired : RetiredDVThreads)
        if (retired.joinable()) retired.join();
    RetiredDVThreads.clear();
}

}  // namespace pixhaul
