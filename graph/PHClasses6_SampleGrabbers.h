// Wrappers of the stock Sample Grabber, which lets the system see the
// samples of a stream: TDSSampleGrabber (a TDSBaseFilter) with its callback
// object TDSSampleGrabberCB, and TDSSampleGrabber5, a self-contained
// component that holds its own grabber and is itself the callback.
//
// Calling order: create, set the handlers and the media type wanted, Init
// (with OnError and OnFilterAdded set), InitIntf, SetMediaType, SetCB (or
// ApplyParameters), connect the input, run; later FillMediaType reads the
// connected type; Clear at stop.
//
// Callbacks and lifetime. The grabber calls its callback on the streaming
// thread that delivers the sample. The callback objects are not reference
// counted: their owner frees them, and before it does it detaches them from
// the grabber (Clear, which the destructors call), so a grabber that
// outlives its wrapper in a graph never calls a freed object. Clear and
// destroy a wrapper only while its graph is stopped: a callback already
// under way when the grabber is told to drop it finishes on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "graph/PHClasses6_Wrappers.h"
#include "graph/PixhaulTypes6.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/stock/SampleGrabber.h"
#include "platform/vcl/Component.h"
#include "platform/vcl/PropertyTable.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// A sample as the grabber delivers it: its start time in seconds and the
// sample itself (valid during the call).
struct TDSSampleCB : std::function<void(double SampleTime, win::IMediaSample* pSample)> {
    using function::function;
};

// A sample's bytes (its actual data length), valid during the call.
struct TDSBufferCB : std::function<void(double SampleTime, win::BYTE* pBuffer, win::Integer BufferLen)> {
    using function::function;
};

// The GDI+ pixel formats FillMediaType reports for connected RGB video.
inline constexpr win::Integer PixelFormat24bppRGB = 0x21808;
inline constexpr win::Integer PixelFormat32bppARGB = 0x26200A;

// ---- TDSSampleGrabberCB -------------------------------------------------------

// The callback object of a TDSSampleGrabber: passes each call on to its
// handler when one is assigned, and answers S_OK. Whatever a handler raises
// is swallowed, never thrown into the grabber.
//
// Lifetime: not reference counted (AddRef and Release change nothing); the
// wrapper that made it owns it and detaches it from the grabber before it
// frees it.
//
// Thread contract: made and freed on the GUI thread; SampleCB and BufferCB
// run on the streaming thread, calling the handlers there with no lock. The
// handlers are set only while no graph that holds this object runs, and each
// returns before the next sample is delivered.
class TDSSampleGrabberCB : public win::TComponent, public win::ISampleGrabberCB {
public:
    explicit TDSSampleGrabberCB(win::TComponent* AOwner = nullptr);
    ~TDSSampleGrabberCB() override;

    win::AnsiString ClassName() const override { return "TDSSampleGrabberCB"; }

    // IUnknown: answers IUnknown and ISampleGrabberCB; not counted.
    win::HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;

    // ISampleGrabberCB
    win::HRESULT SampleCB(double SampleTime, win::IMediaSample* pSample) override;
    win::HRESULT BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) override;

    TDSSampleCB OnSampleCB;
    TDSBufferCB OnBufferCB;
};

// ---- TDSSampleGrabber -----------------------------------------------------------

// "Sample Grabber": the stock grabber, asking for RGB24 of a given size,
// RGB32 or PCM, with its callback object.
//
// Thread contract: as TDSBaseFilter (the GUI thread); the callback object's
// contract for the handlers. FillMediaType runs on the GUI thread while the
// graph is built or running.
class TDSSampleGrabber : public TDSBaseFilter {
public:
    TDSSampleGrabber();
    // Clears (detaching the callbacks), then frees the callback object.
    ~TDSSampleGrabber() override;

    win::AnsiString ClassName() const override { return "TDSSampleGrabber"; }

    // With a grabber: detaches both callbacks (SetCallback(nil, 1), then
    // SetCallback(nil, 0)) and releases it; IntfAvailable False; the base Clear.
    void Clear() override;
    // Creates the grabber by class (InitCLSID).
    win::Boolean Init(win::IFilterGraph2* Graph) override;

    // Takes ISampleGrabber into Grabber; IntfAvailable tells whether it did.
    // False without a filter. A grabber held before and not taken again is
    // detached and released.
    win::Boolean InitIntf();
    // With a grabber, asks it for MediaType: SG_RGB24 as a FORMAT_VideoInfo
    // type of Width x Height, 24 bits, BI_RGB, Width * Height * 3 bytes a
    // frame; SG_RGB32 with no format; SG_PCM with FORMAT_WaveFormatEx and no
    // block. A size that is negative or whose frame does not fit in 32 bits
    // asks for nothing.
    void SetMediaType();
    // False without a grabber; else sends OneShot and BufferSamples, True.
    win::Boolean ApplyParams();
    // Copies OnSampleCB and OnBufferCB into the callback object; with a
    // grabber, attaches it (SampleCB when UseSampleCB, else BufferCB) and
    // answers whether that gave S_OK. False without a grabber.
    win::Boolean SetCB();
    // Clears MediaTypeFilled, Width, Height and PixelFormat, then reads the
    // connected type: the size and pixel format of FORMAT_VideoInfo and
    // FORMAT_VideoInfo2 video, the figures of FORMAT_WaveFormatEx audio. A
    // format block shorter than its structure is not read. MediaTypeFilled
    // tells whether a connected type was read.
    void FillMediaType();

    // The callback object, owned.
    TDSSampleGrabberCB* CallbackObject() const { return FCallback.get(); }

    win::Integer BitsPerSample = 0;
    win::Integer BlockAlign = 0;
    win::Boolean BufferSamples = false;
    win::Integer BytesPerSecond = 0;
    // True: the callback object gets SampleCB calls; False: BufferCB calls.
    win::Boolean UseSampleCB = false;
    win::Integer Channels = 0;
    // Wanted for SG_RGB24; read from the connected video by FillMediaType.
    win::Integer Height = 0;
    TDSSampleGrabberMediaType MediaType = TDSSampleGrabberMediaType::SG_RGB24;
    win::Boolean MediaTypeFilled = false;
    win::Boolean OneShot = false;
    // PixelFormat24bppRGB, PixelFormat32bppARGB or 0.
    win::Integer PixelFormat = 0;
    win::Integer SampleRate = 0;
    win::Integer Width = 0;
    TDSBufferCB OnBufferCB;
    TDSSampleCB OnSampleCB;
    // The grabber's interface, taken by InitIntf; hosts may attach callbacks
    // of their own through it (Clear detaches them too).
    win::ComPtr<win::ISampleGrabber> Grabber;
    win::Boolean IntfAvailable = false;

private:
    std::unique_ptr<TDSSampleGrabberCB> FCallback;  // detached before it is freed
};

// ---- TDSSampleGrabber5 ----------------------------------------------------------

// A component that holds its own Sample Grabber filter and is itself its
// callback: the operations of TDSSampleGrabber and of the base wrapper, on
// its own filter, with its own error handler.
//
// Lifetime: not reference counted (AddRef and Release change nothing); its
// owner frees it, and its destructor clears it first, detaching it from the
// grabber.
//
// QueryInterface answers IUnknown and ISampleGrabberCB for this object (the
// grabber's callback), and forwards every other interface to the filter;
// E_FAIL for those without a filter.
//
// Thread contract: as TDSSampleGrabber; SampleCB and BufferCB run on the
// streaming thread.
class TDSSampleGrabber5 : public win::TComponent, public win::ISampleGrabberCB {
public:
    explicit TDSSampleGrabber5(win::TComponent* AOwner = nullptr);
    ~TDSSampleGrabber5() override;

    win::AnsiString ClassName() const override { return "TDSSampleGrabber5"; }

    // The published properties.
    static const win::PropertyTable<TDSSampleGrabber5>& Properties();

    // Detaches both callbacks, releases the grabber and the filter, clears
    // IntfAvailable.
    void Clear();
    // Creates the grabber by class (InitCLSID with CLSID_SampleGrabber).
    win::Boolean Init(win::IFilterGraph2* Graph);
    // As TDSBaseFilter.InitCLSID, under FilterName, through OnErrorS.
    win::Boolean InitCLSID(win::IFilterGraph2* Graph, const win::GUID& ClassId);
    // As TDSSampleGrabber's.
    win::Boolean InitIntf();
    // False without a grabber; else sends OneShot and BufferSamples and
    // attaches this object (MethodToCall: 0 SampleCB, 1 BufferCB), and
    // answers whether the grabber took it.
    win::Boolean ApplyParameters();
    // As TDSSampleGrabber's.
    void SetMediaType();
    void FillMediaType();
    void OnErrorS(const win::WideString& Text);

    // As TDSBaseFilter's, on the own filter.
    win::HRESULT ConnectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::HRESULT ConnectInX(win::IFilterGraph2* Graph, win::Integer n, win::IPin* Pin);
    win::HRESULT ConnectDirectIn(win::IFilterGraph2* Graph, win::IPin* Pin);
    win::HRESULT ConnectDirectInX(win::IFilterGraph2* Graph, win::Integer n, win::IPin* Pin);
    win::Boolean GetInPin(win::Integer n, win::ComPtr<win::IPin>& Pin);
    win::Boolean GetOut(win::ComPtr<win::IPin>& Pin);
    win::Boolean GetOutPin(win::Integer n, win::ComPtr<win::IPin>& Pin);
    win::Boolean GetFreePinByMediaType(win::PIN_DIRECTION Direction, const win::GUID& MajorType,
                                       win::ComPtr<win::IPin>& Pin);
    win::Integer PinsCount();

    // IUnknown (see the class comment).
    win::HRESULT QueryInterface(win::REFIID riid, void** ppvObject) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;

    // ISampleGrabberCB: the handler when assigned; 0.
    win::HRESULT SampleCB(double SampleTime, win::IMediaSample* pSample) override;
    win::HRESULT BufferCB(double SampleTime, win::BYTE* pBuffer, win::LONG BufferLen) override;

    // ---- Published ---------------------------------------------------------
    win::Integer MethodToCall() const { return FMethodToCall; }
    void set_MethodToCall(win::Integer Value) { FMethodToCall = Value; }
    win::Integer BitsPerSample() const { return FBitsPerSample; }
    win::Integer BlockAlign() const { return FBlockAlign; }
    win::Integer BytesPerSecond() const { return FBytesPerSecond; }
    win::Integer Channels() const { return FChannels; }
    win::Boolean MediaTypeFilled() const { return FMediaTypeFilled; }
    win::Integer PixelFormat() const { return FPixelFormat; }
    win::Integer SampleRate() const { return FSampleRate; }

    TDSSampleCB OnSampleCB;
    TDSBufferCB OnBufferCB;
    TMWErrorEvent OnError;

    // The filter's name in the graph and in texts: "Sample Grabber".
    win::WideString FilterName;
    // The settings the operations send, as TDSSampleGrabber's.
    win::Boolean BufferSamples = false;
    win::Boolean OneShot = false;
    TDSSampleGrabberMediaType MediaType = TDSSampleGrabberMediaType::SG_RGB24;
    // Wanted for SG_RGB24; read from the connected video by FillMediaType.
    win::Integer Width = 0;
    win::Integer Height = 0;

    win::ComPtr<win::IBaseFilter> Filter;
    win::ComPtr<win::ISampleGrabber> Grabber;
    win::Boolean IntfAvailable = false;

private:
    win::Integer FMethodToCall = 0;
    win::Integer FBitsPerSample = 0;
    win::Integer FBlockAlign = 0;
    win::Integer FBytesPerSecond = 0;
    win::Integer FChannels = 0;
    win::Boolean FMediaTypeFilled = false;
    win::Integer FPixelFormat = 0;
    win::Integer FSampleRate = 0;
};

}  // namespace pixhaul
