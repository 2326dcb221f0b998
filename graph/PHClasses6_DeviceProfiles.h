// Device profiles: for capture cards whose tuner, TV audio decoder, crossbar
// and hardware encoder are separate filters, the table says which companion
// filters a card has and how their pins are joined to the capture filter.
//
// The table is an XML document ("tuners" / "device" rows) embedded in the
// library's resources; LoadDeviceProfiles reads a document's text into a list
// of TDSDeviceProfile, and FindDeviceProfile picks the profile that applies
// to a device. Plain values: one thread at a time.
#pragma once

#include <string_view>

#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// One pin connection of a profile, as the document writes it. A pin is a
// number counted from 0 among the filter's output pins (source side) or input
// pins (destination side), or "%" for a render between the two filters.
class TDSConnection : public win::TObject {
public:
    win::WideString DestFilter;
    win::WideString DestPin;
    win::WideString SrcFilter;
    win::WideString SrcPin;
};

// One card. Names are empty when the document leaves them out; the two lists
// own their TDSConnection items, in document order.
class TDSDeviceProfile : public win::TObject {
public:
    TDSDeviceProfile();
    ~TDSDeviceProfile() override;
    TDSDeviceProfile(const TDSDeviceProfile&) = delete;
    TDSDeviceProfile& operator=(const TDSDeviceProfile&) = delete;

    win::WideString AudioEncoderName;
    win::Boolean BDA = false;
    win::TObjectList* ConnectionsEnc;  // owned; "connections_enc"
    win::TObjectList* ConnectionsSrc;  // owned; "connections_src"
    win::WideString CrossbarName;
    win::WideString Name;
    win::WideString ID;
    win::Boolean MCE = false;
    win::Boolean MPEG2 = false;  // the "MPEG-2" flag
    win::WideString MuxName;
    win::WideString OfficialName;
    win::Boolean Radio = false;
    win::Boolean TV = false;
    win::WideString TVAudioName;
    win::WideString TVTunerName;
    win::WideString VideoEncoderName;

    TDSConnection* Enc(win::Integer Index) const;
    TDSConnection* Src(win::Integer Index) const;
};

// Parses a profile document given as its bytes (its declaration names its
// code page; the embedded one is windows-1251) and appends one TDSDeviceProfile per row of
// its "tuners" element to Profiles (an owning list). Only element nodes count
// as rows and connections. A missing element or attribute leaves its field
// empty or off. Returns the number of profiles appended; a document that
// cannot be parsed appends nothing and returns 0.
win::Integer LoadDeviceProfiles(std::string_view Document, win::TObjectList& Profiles);

// The profile that applies to a device: the first in list order whose Name
// equals FriendlyName exactly and whose ID occurs in DevicePath (both
// case-sensitive; an empty ID occurs in every path). nullptr when none does.
TDSDeviceProfile* FindDeviceProfile(const win::TObjectList& Profiles, const win::WideString& FriendlyName,
                                    const win::WideString& DevicePath);

}  // namespace pixhaul
