// The crossbar model: plain objects describing a device's crossbar for the
// application — its output pins, the inputs each output can be routed to,
// and the routes queued for the next run. Nothing here talks to DirectShow;
// the component fills these objects from IAMCrossbar while it is idle.
//
// Thread contract: none of its own; the component uses them on its GUI thread.
#pragma once

#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// One input pin as seen from an output that lists it.
class TMWCrossBarInputPin : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWCrossBarInputPin"; }

    bool Routable = false;    // the input may be routed to the output whose list holds it
    win::WideString PinName;  // physical connector name, unique among the inputs (" " + n)
    win::Integer PinIndex = 0;
    win::Integer RouteIndex = 0;  // the same index, as stored for a routable input
    win::Integer RelatedIndex = 0;
};

// One output pin with the inputs IAMCrossbar::CanRoute accepts for it; the
// list owns its input pin objects.
class TMWCrossBarOutputPin : public win::TObject {
public:
    TMWCrossBarOutputPin();
    ~TMWCrossBarOutputPin() override;

    win::AnsiString ClassName() const override { return "TMWCrossBarOutputPin"; }

    // The input at Index of Inputs (the list holds TMWCrossBarInputPin only).
    TMWCrossBarInputPin* Input(win::Integer Index) const;

    std::unique_ptr<win::TObjectList> Inputs;  // owned, with its items
    win::WideString PinName;
    win::Integer PinIndex = 0;
    win::Integer RelatedIndex = 0;
    win::Integer RoutedInput = 0;  // the input routed to this output now, or as queued
};

// One route queued for the next run.
class TMWCrossBarConnections : public win::TObject {
public:
    win::AnsiString ClassName() const override { return "TMWCrossBarConnections"; }

    win::Integer InputIndex = 0;
    win::Integer OutputIndex = 0;
};

// An owned list of objects, made with the object and freed with it.
class TMWPin : public win::TObject {
public:
    TMWPin();
    ~TMWPin() override;

    win::AnsiString ClassName() const override { return "TMWPin"; }

    std::unique_ptr<win::TObjectList> List;  // owned, with its items
};

}  // namespace pixhaul
