// The component unit's readers of the library's embedded resources: raw
// data, single-byte texts, the numbered error texts and the device profile
// table.
//
// The routines swallow every error: a missing resource gives null data, an
// empty text or no profiles.
//
// Thread contract: any thread (the resources are registered before main runs
// and never change after).
#pragma once

#include "platform/vcl/Classes.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// The resource ResName of type ResType in the library's own module: Data
// points to its read-only bytes and Size counts them. Data null and Size 0
// when it is missing.
void ReadData(const win::WideString& ResType, const win::WideString& ResName, const void*& Data,
              win::Integer& Size);

// The resource as single-byte text up to its first NUL (all of it when it
// holds none), each byte widened to one code unit of the same value; empty
// when it is missing.
win::WideString ReadRESString(const win::WideString& ResType, const win::WideString& ResName);

// Line Number, counted from 0, of the numbered error texts (resource "TXT",
// "ERRORS"; lines end in CR, LF or CR LF); empty outside the table.
win::WideString NumberedErrorText(win::Integer Number);

// Reads the embedded device profile table (resource "XML", "DEVICE_PROFILES")
// and appends its profiles to Profiles (an owning list of TDSDeviceProfile).
// Returns how many were appended: 0 when the table is missing or unreadable.
win::Integer LoadEmbeddedDeviceProfiles(win::TObjectList& Profiles);

}  // namespace pixhaul
