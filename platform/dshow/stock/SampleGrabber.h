// The Sample Grabber: an in-place transform with one input ("Input") and one
// output ("Output") that lets an application see every sample passing
// through, by callback or through a copy of the last one.
//
// The input accepts only the types that fit the type given to SetMediaType
// (every type until one is given): each GUID of it that is not GUID_NULL
// must be equal, and a format type given with a format block asks for an
// equal block (a format type without a block accepts any block of that
// format type). The output may stay
// unconnected: the grabber then renders what it receives itself and reports
// end of stream (EC_COMPLETE) to the graph, as a renderer does.
//
// Callbacks (SetCallback) are called on the streaming thread that delivers
// the sample, with the sample's start time in seconds (0 when the sample has
// no time); they must not stop the graph. GetCurrentSample is not provided
// (E_NOTIMPL), as on the platform.
//
// Create it with CoCreateInstance(CLSID_SampleGrabber) once
// RegisterSampleGrabber has run (the engine calls it as a program starts).
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr CLSID CLSID_SampleGrabber = GUID::Parse("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
inline constexpr IID IID_ISampleGrabber = GUID::Parse("{6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}");
inline constexpr IID IID_ISampleGrabberCB = GUID::Parse("{0579154A-2B53-4994-B0D0-E773148EFF85}");

// What an application implements to be called for each sample.
struct ISampleGrabberCB : IUnknown {
    WIN_INTERFACE_ID(ISampleGrabberCB, IUnknown)
    // The sample itself (valid during the call; AddRef to keep it longer).
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    // The sample's bytes (its actual data length), valid during the call.
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) = 0;
};

struct ISampleGrabber : IUnknown {
    WIN_INTERFACE_ID(ISampleGrabber, IUnknown)
    // TRUE: after the first sample the grabber sends end of stream and passes
    // no further sample until the graph stops.
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    // The type the input accepts (see above), copied; E_POINTER for null.
    // Takes effect at the next connection.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    // A deep copy of the input's connection type into *pType (the caller
    // frees it with FreeMediaType); VFW_E_NOT_CONNECTED when not connected.
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    // TRUE: keep a copy of each sample's bytes for GetCurrentBuffer.
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // With pBuffer null: *pBufferSize := the size of the copy. Otherwise
    // copies it into pBuffer (*pBufferSize bytes long) and sets *pBufferSize
    // to the bytes copied; E_OUTOFMEMORY when the buffer is too small,
    // VFW_E_WRONG_STATE when nothing was buffered.
    virtual HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** ppSample) = 0;
    // WhichMethodToCall 0: SampleCB, 1: BufferCB (E_INVALIDARG otherwise);
    // the grabber holds a reference on the callback; null removes it.
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCall) = 0;
};

// Enters the Sample Grabber in the filter registry table (merit
// MERIT_DO_NOT_USE: intelligent connect never inserts it), once; later calls
// do nothing. Any thread.
void RegisterSampleGrabber();

}  // namespace win
