// The registry's record of the installed filters, kept in step with the
// filter registry table.
//
// Every entry of the table has the key
//
//     HKEY_CLASSES_ROOT\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\<braced clsid>
//
// (the instance key of CLSID_LegacyAmFilterCategory) with the values
// "FriendlyName" (REG_SZ), "CLSID" (REG_SZ, the braced upper-case text) and
// "FilterData" (REG_BINARY). The key is written when the entry is
// registered and deleted, with its values, when the entry is removed; a
// change made to the values in between (a merit written by an application)
// stays until then.
//
// "FilterData" is a serialised REGFILTER2 of version 2 in a form of our own.
// Every number is a little-endian DWORD; a GUID is its 16 bytes as held in
// memory (Data1, Data2 and Data3 little-endian, then the 8 bytes of Data4):
//
//     offset  content
//     0       version: 2
//     4       merit
//     8       number of pins
//     12      the pins, one after the other, each:
//               +0   flags: REG_PINFLAG_B_ZERO, _B_RENDERER, _B_MANY, _B_OUTPUT
//               +4   instances: 0
//               +8   number of media types (n)
//               +12  number of mediums: 0
//               +16  pin category: GUID_NULL (the table records none)
//               +32  n media types, each a major type and a subtype (32 bytes)
//
// Thread contract: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Pin flags of a registered pin (REGFILTERPINS2::dwFlags).
inline constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
inline constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
inline constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

// The "FilterData" bytes of a filter of this merit with these pins.
std::vector<BYTE> SerializeFilterData(DWORD merit, const std::vector<RegFilterPin>& pins);

// A "FilterData" read back. Nothing for bytes that are not a complete record
// of the form above (a short record, another version, counts that run past
// the end).
struct FilterDataRecord {
    DWORD merit = 0;
    std::vector<RegFilterPin> pins;
};
std::optional<FilterDataRecord> ParseFilterData(const BYTE* data, std::size_t size);

// "CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\" + the braced
// upper-case text of the class, below HKEY_CLASSES_ROOT.
WideString FilterInstanceKey(REFCLSID clsid);

// The "FilterData" value under a filter's instance key: nothing when the key
// or the value is missing or the value is not REG_BINARY.
std::optional<std::vector<BYTE>> ReadFilterData(REFCLSID clsid);

// The merit the registry gives a filter: bytes 4 to 7 of its "FilterData"
// when that holds at least 8 bytes; nothing otherwise.
std::optional<DWORD> RegistryMerit(REFCLSID clsid);

// Starts keeping the registry in step with the table: the entries already
// registered are written at once. The first call does the work.
void StartFilterDataMirror();

}  // namespace win
