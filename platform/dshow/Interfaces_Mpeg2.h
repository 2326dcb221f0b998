// The interfaces of the MPEG-2 demultiplexer: its output pins are made,
// retyped and removed through IMpeg2Demultiplexer on the filter, and each
// output pin of a program stream says which stream ids it carries through
// IMPEG2StreamIdMap.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr CLSID CLSID_MPEG2Demultiplexer = GUID::Parse("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
inline constexpr IID IID_IMpeg2Demultiplexer = GUID::Parse("{436EEE9C-264F-4242-90E1-4E330C107512}");
inline constexpr IID IID_IMPEG2StreamIdMap = GUID::Parse("{D0E04C47-25B8-4369-925A-362A01D95444}");
inline constexpr IID IID_IEnumStreamIdMap = GUID::Parse("{945C1566-6202-46FC-96C7-D87F289C6534}");

// What the samples of a mapped program-stream id carry
// (STREAM_ID_MAP::dwMediaSampleContent).
inline constexpr DWORD MPEG2_PROGRAM_STREAM_MAP = 0x00000000;
inline constexpr DWORD MPEG2_PROGRAM_ELEMENTARY_STREAM = 0x00000001;  // the PES payload only
inline constexpr DWORD MPEG2_PROGRAM_DIRECTORY_PES_PACKET = 0x00000002;
inline constexpr DWORD MPEG2_PROGRAM_PACK_HEADER = 0x00000003;
inline constexpr DWORD MPEG2_PROGRAM_PES_STREAM = 0x00000004;  // whole PES packets
inline constexpr DWORD MPEG2_PROGRAM_SYSTEM_HEADER = 0x00000005;

// No substream filtering (STREAM_ID_MAP::ulSubstreamFilterValue).
inline constexpr ULONG SUBSTREAM_FILTER_VAL_NONE = 0x10000000;

// One stream id an output pin carries.
struct STREAM_ID_MAP {
    ULONG stream_id = 0;
    DWORD dwMediaSampleContent = 0;
    ULONG ulSubstreamFilterValue = 0;
    int iDataOffset = 0;
};
static_assert(sizeof(STREAM_ID_MAP) == 16);
using MPEG2_STREAMID_MAP = STREAM_ID_MAP;

struct IEnumStreamIdMap : IUnknown {
    WIN_INTERFACE_ID(IEnumStreamIdMap, IUnknown)
    virtual HRESULT Next(ULONG cRequest, STREAM_ID_MAP* pStreamIdMap, ULONG* pcReceived) = 0;
    virtual HRESULT Skip(ULONG cRecords) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumStreamIdMap** ppIEnumStreamIdMap) = 0;
};

struct IMPEG2StreamIdMap : IUnknown {
    WIN_INTERFACE_ID(IMPEG2StreamIdMap, IUnknown)
    virtual HRESULT MapStreamId(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                                int iDataOffset) = 0;
    virtual HRESULT UnmapStreamId(ULONG culStreamId, ULONG* pulStreamId) = 0;
    virtual HRESULT EnumStreamIdMap(IEnumStreamIdMap** ppIEnumStreamIdMap) = 0;
};

struct IMpeg2Demultiplexer : IUnknown {
    WIN_INTERFACE_ID(IMpeg2Demultiplexer, IUnknown)
    virtual HRESULT CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) = 0;
    virtual HRESULT SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT DeleteOutputPin(LPWSTR pszPinName) = 0;
};

}  // namespace win
