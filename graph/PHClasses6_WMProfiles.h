// Windows Media codecs and profiles: the custom profile builder
// TMWWMVCustomProfile (codec and format lists, the profile text of a set of
// stream settings) and TDSWMV8Profile (one Windows Media version-8 system
// profile: its name and description).
//
// Only the classes are declared so far, so that the component can own them;
// their fields and operations come with the profiles' own unit.
//
// Thread contract: plain objects, used on the thread that made them (the
// application's GUI thread).
#pragma once

#include "platform/vcl/Classes.h"

namespace pixhaul {

// The custom Windows Media profile. Not built yet: it holds nothing.
// Thread contract: as the top of this file says.
class TMWWMVCustomProfile : public win::TObject {
public:
    TMWWMVCustomProfile() = default;
    ~TMWWMVCustomProfile() override = default;

    win::AnsiString ClassName() const override { return "TMWWMVCustomProfile"; }
};

// One Windows Media version-8 system profile. Not built yet: it holds
// nothing. Thread contract: as the top of this file says.
class TDSWMV8Profile : public win::TObject {
public:
    TDSWMV8Profile() = default;
    ~TDSWMV8Profile() override = default;

    win::AnsiString ClassName() const override { return "TDSWMV8Profile"; }
};

}  // namespace pixhaul
