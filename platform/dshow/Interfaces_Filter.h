// The interfaces of filters, pins, samples, allocators and clocks, and the
// records they pass.
//
// Methods are spelled, ordered and typed as on the platform; `long` of the
// platform's 32-bit interfaces is LONG here. Every method that hands out an
// interface pointer or a record with one adds a reference for the caller.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Storage.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

struct IBaseFilter;
struct IFilterGraph;

// ---- Records ---------------------------------------------------------------

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;  // counted reference
    PIN_DIRECTION dir = PINDIR_INPUT;
    WCHAR achName[MAX_PIN_NAME] = {};
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME] = {};
    IFilterGraph* pGraph = nullptr;  // counted reference, null outside a graph
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

// Flags of IMemAllocator::GetBuffer.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4;
inline constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// The advise handles of IReferenceClock: the address of an AmEvent
// (AdviseTime) or an AmSemaphore (AdvisePeriodic), see Event.h.
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

// ---- Interface identifiers -------------------------------------------------

inline constexpr IID IID_IPersist = GUID::Parse("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistStream = GUID::Parse("{00000109-0000-0000-C000-000000000046}");
inline constexpr IID IID_IMediaFilter = GUID::Parse("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IBaseFilter = GUID::Parse("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IReferenceClock = GUID::Parse("{56A86897-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IPin = GUID::Parse("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumPins = GUID::Parse("{56A86892-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumMediaTypes = GUID::Parse("{89C31040-846B-11CE-97D3-00AA0055595A}");
inline constexpr IID IID_IMediaSample = GUID::Parse("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMemAllocator = GUID::Parse("{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMemInputPin = GUID::Parse("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IAMFilterMiscFlags = GUID::Parse("{2DD74950-A890-11D1-ABE8-00A0C905F375}");
inline constexpr IID IID_ISpecifyPropertyPages = GUID::Parse("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IObjectWithSite = GUID::Parse("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");

// ---- Persistence -----------------------------------------------------------

struct IPersist : IUnknown {
    WIN_INTERFACE_ID(IPersist, IUnknown)
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

struct IPersistStream : IPersist {
    WIN_INTERFACE_ID(IPersistStream, IPersist)
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
};

// ---- Clocks ----------------------------------------------------------------

struct IReferenceClock : IUnknown {
    WIN_INTERFACE_ID(IReferenceClock, IUnknown)
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
    // Signals hEvent once, when the clock reaches baseTime + streamTime.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                               DWORD_PTR* pdwAdviseCookie) = 0;
    // Releases hSemaphore once at startTime and once every periodTime after.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                   DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

// ---- Samples and allocators ------------------------------------------------

struct IMediaSample : IUnknown {
    WIN_INTERFACE_ID(IMediaSample, IUnknown)
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual LONG GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with only the start (the end is
    // then start + 1), VFW_E_SAMPLE_TIME_NOT_SET with none.
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG lLen) = 0;
    // S_FALSE and nullptr when the type has not changed since the last sample.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMemAllocator : IUnknown {
    WIN_INTERFACE_ID(IMemAllocator, IUnknown)
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

// ---- Filters and pins ------------------------------------------------------

struct IEnumMediaTypes : IUnknown {
    WIN_INTERFACE_ID(IEnumMediaTypes, IUnknown)
    // Each type returned is a new record (CreateMediaType): free it with DeleteMediaType.
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IPin : IUnknown {
    WIN_INTERFACE_ID(IPin, IUnknown)
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT QueryId(LPWSTR* Id) = 0;  // COM task memory, freed by the caller
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

struct IEnumPins : IUnknown {
    WIN_INTERFACE_ID(IEnumPins, IUnknown)
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

struct IMemInputPin : IUnknown {
    WIN_INTERFACE_ID(IMemInputPin, IUnknown)
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IMediaFilter : IPersist {
    WIN_INTERFACE_ID(IMediaFilter, IPersist)
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    // VFW_S_STATE_INTERMEDIATE while a transition is not complete,
    // VFW_S_CANT_CUE for a live source that sends nothing while paused.
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : IMediaFilter {
    WIN_INTERFACE_ID(IBaseFilter, IMediaFilter)
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // The graph is not counted by the filter (the graph holds the filter).
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

// ---- Small filter capabilities ---------------------------------------------

inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

struct IAMFilterMiscFlags : IUnknown {
    WIN_INTERFACE_ID(IAMFilterMiscFlags, IUnknown)
    virtual ULONG GetMiscFlags() = 0;
};

// What a filter made by a device moniker keeps of it: the moniker's display
// name, which the moniker sets when it binds the filter. A stored graph
// keeps the name, so that loading binds the same device again (a device
// filter's class alone names no device). This system's own interface.
inline constexpr IID IID_IDeviceMonikerName = GUID::Parse("{6B1D3A52-8C0E-4F7A-9E21-3D5C7B9A0F14}");

struct IDeviceMonikerName : IUnknown {
    WIN_INTERFACE_ID(IDeviceMonikerName, IUnknown)
    virtual HRESULT SetMonikerDisplayName(LPCOLESTR pszDisplayName) = 0;
    // The name in COM task memory (the caller frees it); S_FALSE and null
    // for a filter no moniker made.
    virtual HRESULT GetMonikerDisplayName(LPOLESTR* ppszDisplayName) = 0;
};

// A counted array of GUIDs in COM task memory (pElems is freed by the caller).
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

struct ISpecifyPropertyPages : IUnknown {
    WIN_INTERFACE_ID(ISpecifyPropertyPages, IUnknown)
    virtual HRESULT GetPages(CAUUID* pPages) = 0;
};

struct IObjectWithSite : IUnknown {
    WIN_INTERFACE_ID(IObjectWithSite, IUnknown)
    virtual HRESULT SetSite(IUnknown* pUnkSite) = 0;
    virtual HRESULT GetSite(REFIID riid, void** ppvSite) = 0;
};

}  // namespace win
