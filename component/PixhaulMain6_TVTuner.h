// The component's TV tuner area: the channel-scan thread
// TMWTuneChannelsThread and TMWTVCountry, one row of the country table.
//
// Only the classes are declared so far, so that the component can hold them;
// the scan, its messages and the table's rows come with the tuner area of the
// component.
//
// Thread contract: TMWTuneChannelsThread is made, started, waited for and
// freed on the GUI thread; its Execute runs on its own thread. TMWTVCountry
// is a plain object of the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Thread.h"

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

// The channel scan's thread. Made suspended with the owning component. Not
// built yet: Execute returns at once. Freeing it waits for Execute to end.
// Thread contract: as the top of this file says.
class TMWTuneChannelsThread : public win::TThread {
public:
    explicit TMWTuneChannelsThread(TMWPixhaul6* AOwner) : win::TThread(true), Owner(AOwner) {}
    // Waits for Execute, which uses Owner, before the object goes.
    ~TMWTuneChannelsThread() override { WaitFor(); }

    win::AnsiString ClassName() const override { return "TMWTuneChannelsThread"; }

    // The component whose scan runs; not owned (it owns this thread and waits
    // for it before it goes).
    TMWPixhaul6* const Owner;
    // The record of the step in flight; the window procedure takes a 0x0D26
    // message only with this address.
    TMWTVTuneChannelsRecord Record;

protected:
    void Execute() override {}
};

// One row of the TV country table. Not built yet: it holds nothing.
// Thread contract: as the top of this file says.
class TMWTVCountry : public win::TObject {
public:
    TMWTVCountry() = default;
    ~TMWTVCountry() override = default;

    win::AnsiString ClassName() const override { return "TMWTVCountry"; }
};

}  // namespace pixhaul
