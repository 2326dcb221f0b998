// The interfaces of capture: stream formats (IAMStreamConfig), pin
// categories (IKsPropertySet), file sources and sinks, and the capture graph
// builder.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"

namespace win {

// QueryInterface compares these values, so a changed digit makes the interface impossible to find.
inline constexpr IID IID_IAMStreamConfig = GUID::Parse("{C6E13340-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IKsPropertySet = GUID::Parse("{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");
inline constexpr IID IID_IFileSourceFilter = GUID::Parse("{56A868A6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IFileSinkFilter = GUID::Parse("{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}");
inline constexpr IID IID_IFileSinkFilter2 = GUID::Parse("{00855B90-CE1B-11D0-BD4F-00A0C911CE86}");
inline constexpr IID IID_ICaptureGraphBuilder2 = GUID::Parse("{93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D}");
inline constexpr IID IID_IAMCopyCaptureFileProgress = GUID::Parse("{670D1D20-A068-11D0-B3F0-00AA003761C5}");

// ---- Stream formats --------------------------------------------------------

// What a video capture pin can make of one of its media types.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;  // the format type, FORMAT_VideoInfo and the like
    ULONG VideoStandard = 0;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    // Granularity is the step between allowed sizes, starting from the minimum: a minimum width of
    // 160 with a step of 16 allows 160, 176, 192 and so on, up to the maximum.
    int32_t CropGranularityX = 0;
    int32_t CropGranularityY = 0;
    int32_t CropAlignX = 0;
    int32_t CropAlignY = 0;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX = 0;
    int32_t OutputGranularityY = 0;
    int32_t StretchTapsX = 0;
    int32_t StretchTapsY = 0;
    int32_t ShrinkTapsX = 0;
    int32_t ShrinkTapsY = 0;
    // The shortest interval is the highest frame rate: 333333 units are about 33.3 ms, or 30
    // frames a second.
    LONGLONG MinFrameInterval = 0;  // 100 ns units
    LONGLONG MaxFrameInterval = 0;
    LONG MinBitsPerSecond = 0;
    LONG MaxBitsPerSecond = 0;
};
// Callers pass this record as raw bytes, so its layout is fixed. The fields up to ShrinkTapsY take
// 100 bytes, 4 bytes of padding align the 64-bit intervals at 104, and these 16 bytes and the two
// bit rates end at 128.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG MinimumChannels = 0;
    ULONG MaximumChannels = 0;
    ULONG ChannelsGranularity = 0;
    ULONG MinimumBitsPerSample = 0;
    ULONG MaximumBitsPerSample = 0;
    ULONG BitsPerSampleGranularity = 0;
    // With a minimum of 11025, a maximum of 44100 and a granularity of 11025, the rates are 11025,
    // 22050, 33075 and 44100.
    ULONG MinimumSampleFrequency = 0;
    ULONG MaximumSampleFrequency = 0;
    ULONG SampleFrequencyGranularity = 0;
};
// 16 bytes of GUID and nine 4-byte fields, with no padding.
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

// To list the formats, call GetNumberOfCapabilities first, make a buffer of piSize bytes, then
// call GetStreamCaps with each index from 0 to piCount - 1.
struct IAMStreamConfig : IUnknown {
    WIN_INTERFACE_ID(IAMStreamConfig, IUnknown)
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;  // freed with DeleteMediaType
    // piSize: the size of the caps record GetStreamCaps fills.
    virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    // pSCC is untyped because the record depends on the kind of pin: 128 bytes for the video
    // record, 52 for the audio one. A buffer of the wrong kind could be overrun. The media type is
    // freed as for GetFormat.
    virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};

// ---- Pin categories --------------------------------------------------------

// Property ids of AMPROPSETID_Pin.
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;  // a GUID, PIN_CATEGORY_*
inline constexpr DWORD AMPROPERTY_PIN_MEDIUM = 1;

// Bits of the mask QuerySupported fills: a property that can be both read and written gives 3, so
// test with &, not ==.
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

struct IKsPropertySet : IUnknown {
    WIN_INTERFACE_ID(IKsPropertySet, IUnknown)
    virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                        LPVOID pPropData, DWORD cbPropData) = 0;
    // For AMPROPERTY_PIN_CATEGORY the data is one GUID, so cbPropData is 16; pcbReturned receives
    // the number of bytes written.
    virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                        LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};

// ---- File sources and sinks ------------------------------------------------

struct IFileSourceFilter : IUnknown {
    WIN_INTERFACE_ID(IFileSourceFilter, IUnknown)
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // The caller frees the returned name with CoTaskMemFree, and the format block that pmt may
    // hold.
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IFileSinkFilter : IUnknown {
    WIN_INTERFACE_ID(IFileSinkFilter, IUnknown)
    virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

// Modes of IFileSinkFilter2.
inline constexpr DWORD AM_FILE_OVERWRITE = 0x00000001;

// Deriving from IFileSinkFilter puts the inherited methods first in the vtable, so a pointer to
// this interface also serves where the base one is wanted.
struct IFileSinkFilter2 : IFileSinkFilter {
    WIN_INTERFACE_ID(IFileSinkFilter2, IFileSinkFilter)
    virtual HRESULT SetMode(DWORD dwFlags) = 0;
    virtual HRESULT GetMode(DWORD* pdwFlags) = 0;
};

// ---- The capture graph builder ---------------------------------------------

struct IAMCopyCaptureFileProgress : IUnknown {
    WIN_INTERFACE_ID(IAMCopyCaptureFileProgress, IUnknown)
    virtual HRESULT Progress(int iProgress) = 0;  // percent done; a failure stops the copy
};

// Callers reach these methods by their place in the vtable, so their order and signatures must
// stay as they are. Where a category or type is passed by pointer, null leaves it open.
struct ICaptureGraphBuilder2 : IUnknown {
    WIN_INTERFACE_ID(ICaptureGraphBuilder2, IUnknown)
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    // The graph comes back with a reference that the caller releases.
    virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
    virtual HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                      IFileSinkFilter** ppSink) = 0;
    // riid names the interface wanted, and ppint receives a pointer of that type, so the two must
    // agree.
    virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                  void** ppint) = 0;
    // pSource is an IUnknown so that either a filter or one of its pins can be given; pfCompressor
    // may be null for a stream that is not compressed.
    virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                 IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
    // The cookies come back with the start and stop events, which lets a caller tell its requests
    // apart.
    virtual HRESULT ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter,
                                  REFERENCE_TIME* pstart, REFERENCE_TIME* pstop, WORD wStartCookie,
                                  WORD wStopCookie) = 0;
    // The size is in bytes and 64 bits wide, since capture files can pass 4 GB.
    virtual HRESULT AllocCapFile(LPCOLESTR lpstr, DWORDLONG dwlSize) = 0;
    virtual HRESULT CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                                    IAMCopyCaptureFileProgress* pCallback) = 0;
    // num counts from zero among the pins that fit the other arguments: if two fit, 1 gives the
    // second.
    virtual HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                            BOOL fUnconnected, int num, IPin** ppPin) = 0;
};

}  // namespace win
