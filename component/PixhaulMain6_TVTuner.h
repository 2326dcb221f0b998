// The component's TV tuner area: the channel-scan thread
// TMWTuneChannelsThread and TMWTVCountry, one row of the country table.
//
// Thread contract: TMWTuneChannelsThread is made, started, waited for and
// freed on the GUI thread, unless its owner let go of it (see the class),
// when it frees itself on its own thread; its Execute runs on its own
// thread. TMWTVCountry is a plain object of the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Tv.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Thread.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

class TMWPixhaul6;

// What the channel scan sends with each step (message 0x0D26, lParam its
// address): read by the window procedure while the scan waits in SendMessage.
struct TMWTVTuneChannelsRecord {
    win::Boolean SignalPresent = false;
    std::int32_t Channel = 0;
    std::int32_t Frequency = 0;
    std::int32_t Progress = 0;
};
static_assert(offsetof(TMWTVTuneChannelsRecord, Channel) == 4);
static_assert(offsetof(TMWTVTuneChannelsRecord, Progress) == 12);

// What a scan needs, copied on the GUI thread when it starts, so that the
// scan reads no component state while it runs.
struct TMWTuneChannelsParams {
    win::ComPtr<win::IAMTVTuner> Tuner;  // the scan's own reference
    win::HWND Window = nullptr;          // where the steps are sent
    bool Notify = false;                 // OnTVTunerTuneChannels was assigned
    bool FMRadio = false;                // a frequency scan, else a channel scan
    std::int64_t First = 0;
    std::int64_t Last = 0;
    std::int64_t Step = 1;
};

// The channel scan's thread: Execute runs the owner's scan on the copied
// parameters, then marks itself terminated. Freeing it waits for Execute.
// An owner destroyed from inside a step of the scan (its handler runs while
// the scan waits in SendMessage) cannot wait for it: it lets go instead,
// marking the thread terminated and FreeOnTerminate before the step's
// message returns. The scan tests Terminated after every message and then
// ends at once, touching nothing of the owner, and the thread frees itself.
// Thread contract: as the top of this file says; Record is written by the
// scan and read by the window procedure only during the scan's
// SendMessage; Terminated and FreeOnTerminate are atomic.
class TMWTuneChannelsThread : public win::TThread {
public:
    explicit TMWTuneChannelsThread(TMWPixhaul6* AOwner) : win::TThread(true), Owner(AOwner) {}
    // Waits for Execute, which uses Owner, before the object goes; a thread
    // let go is deleted by itself once Execute has returned.
    ~TMWTuneChannelsThread() override {
        if (!FreeOnTerminate()) WaitFor();
    }

    win::AnsiString ClassName() const override { return "TMWTuneChannelsThread"; }

    // The component whose scan runs; not owned (it owns this thread and waits
    // for it before it goes, or lets it go as above).
    TMWPixhaul6* const Owner;
    // The record of the step in flight; the window procedure takes a 0x0D26
    // message only with this address.
    TMWTVTuneChannelsRecord Record;
    TMWTuneChannelsParams Params;

protected:
    void Execute() override;
};

// One row of the TV country table.
// Thread contract: as the top of this file says.
class TMWTVCountry : public win::TObject {
public:
    TMWTVCountry() = default;
    ~TMWTVCountry() override = default;

    win::AnsiString ClassName() const override { return "TMWTVCountry"; }

    // Fills a new row and appends it to List, which owns it.
    static void FillAndAdd(const win::WideString& AName, win::Integer ACode, const win::WideString& ACableTable,
                           const win::WideString& ABroadcastTable, const win::WideString& AVideoFormat,
                           win::TObjectList& List);

    win::WideString VideoFormat;
    win::WideString BroadcastTable;  // held, never read
    win::WideString CableTable;      // held, never read
    win::Integer Code = 0;
    win::WideString Name;
};

}  // namespace pixhaul
