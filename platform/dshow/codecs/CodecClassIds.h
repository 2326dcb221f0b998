// The class identifiers of the system's compressors, in one place. Values of
// our own choosing: the platform's installed codecs are wrapped by one filter
// each there, and these stand in for those entries.
#pragma once

#include "platform/com/Guid.h"

namespace win {

// Video compressors (CLSID_VideoCompressorCategory).
inline constexpr CLSID CLSID_MjpegCompressor = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B01}");
inline constexpr CLSID CLSID_Mpeg4VideoCompressor = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B02}");
inline constexpr CLSID CLSID_H264VideoCompressor = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B03}");
inline constexpr CLSID CLSID_HuffyuvCompressor = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B04}");

// Audio compressors (CLSID_AudioCompressorCategory).
inline constexpr CLSID CLSID_AcmPcm = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B11}");
inline constexpr CLSID CLSID_AcmImaAdpcm = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B12}");
inline constexpr CLSID CLSID_AcmMsAdpcm = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B13}");
inline constexpr CLSID CLSID_AcmALaw = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B14}");
inline constexpr CLSID CLSID_AcmMuLaw = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B15}");
inline constexpr CLSID CLSID_AcmGsm610 = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B16}");
inline constexpr CLSID CLSID_AcmMpegLayer3 = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B17}");

// The one property page of every compressor above: the output format its
// IAMStreamConfig chooses.
inline constexpr CLSID CLSID_CompressorFormatPage = GUID::Parse("{6B0E3D10-8C51-4F2A-9D37-5A1C0E7F2B21}");

}  // namespace win
