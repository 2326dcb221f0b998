// Class identifiers of stock filters the engine itself asks for by class:
// the capture graph builder inserts a Smart Tee for a preview and builds an
// AVI file output of the AVI multiplexer and the File Writer. Published
// values. The filters come from the filter registry table; until a filter is
// registered there, asking for it fails with REGDB_E_CLASSNOTREG.
#pragma once

#include "platform/com/Guid.h"

namespace win {

inline constexpr CLSID CLSID_SmartTee = GUID::Parse("{CC58E280-8AA1-11D1-B3F1-00AA003761C5}");
inline constexpr CLSID CLSID_AviDest = GUID::Parse("{E2510970-F137-11CE-8B67-00AA00A3F1A6}");
inline constexpr CLSID CLSID_FileWriter = GUID::Parse("{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}");
// The DV chain's stock filters.
inline constexpr CLSID CLSID_DVVideoEnc = GUID::Parse("{13AA3650-BB6F-11D0-AFB9-00AA00B67A42}");
inline constexpr CLSID CLSID_DVMux = GUID::Parse("{129D7E40-C10D-11D0-AFB9-00AA00B67A42}");
// The Windows Media ASF Reader, which also plays MMS addresses.
inline constexpr CLSID CLSID_WMAsfReader = GUID::Parse("{187463A0-5BB7-11D3-ACBE-0080C75E246E}");

}  // namespace win
