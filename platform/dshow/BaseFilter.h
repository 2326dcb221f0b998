// The base filter and the base pins every filter of the engine is made of.
//
// Locks and threads
// -----------------
// Each filter has one filter lock (FilterLock(), re-entrant) that guards its
// state, its pins' connections and their media types. The graph's thread
// takes it for connecting, disconnecting and state changes. Filters that
// receive samples add a streaming lock that their Receive and EndOfStream
// hold; the lock order is always filter lock first, then streaming lock, so
// Stop takes the filter lock, refuses further samples, decommits allocators
// (waking a thread blocked in GetBuffer), wakes every wait, and only then
// takes the streaming lock to wait for the sample in flight.
//
// A streaming thread never takes a filter lock, and never calls another
// filter while it holds a lock other than its own streaming lock: the state,
// the flushing and end-of-stream flags and the start time it reads are
// atomics. Connections and allocators change only while a filter is stopped,
// when no streaming thread runs through it, so the streaming path reads them
// without a lock. Connecting calls the peer pin with the filter lock held,
// as on the platform: connections are made from one graph thread.
//
// A graph is stopped from its renderers upstream (as the graph manager does),
// so that a thread blocked downstream has always been released by the time
// its own filter stops.
//
// Lifetime
// --------
// Pins belong to their filter and share its reference count: a reference to a
// pin keeps the whole filter alive. QueryInterface on a pin answers the pin's
// interfaces. A class that adds interfaces of its own to a filter or a pin
// derives from them, overrides FindInterface and writes
// WIN_FORWARD_IUNKNOWN(Base) to give the new bases the inherited IUnknown.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/MediaTypes.h"

// Gives the interfaces a class adds the IUnknown of its base class.
#define WIN_FORWARD_IUNKNOWN(Base)                                   \
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override { \
        return Base::QueryInterface(riid, ppvObject);                \
    }                                                                \
    ULONG AddRef() override {                                        \
        return Base::AddRef();                                       \
    }                                                                \
    ULONG Release() override {                                       \
        return Base::Release();                                      \
    }

namespace win {

class BasePin;

// The base filter: the state machine (Stopped, Paused, Running), the sync
// source, the graph it joined and its pins.
// Thread contract: IBaseFilter methods are called by the graph's thread (any
// thread, serialised by the filter lock). State(), StartTime(), Clock() and
// NotifyEvent() may be called from streaming threads.
class BaseFilter : public ComObject<IBaseFilter, IAMFilterMiscFlags, IDeviceMonikerName> {
public:
    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // IMediaFilter. Stop and Pause call the connected pins' Inactive and
    // Active; Run from Stopped pauses first, then calls the pins' Run.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // IAMFilterMiscFlags: 0 here; sources and renderers say what they are.
    ULONG GetMiscFlags() override { return 0; }
    // IDeviceMonikerName
    HRESULT SetMonikerDisplayName(LPCOLESTR pszDisplayName) override;
    HRESULT GetMonikerDisplayName(LPOLESTR* ppszDisplayName) override;

    std::recursive_mutex& FilterLock() { return filterLock_; }
    FILTER_STATE State() const { return state_.load(std::memory_order_acquire); }
    bool IsStopped() const { return State() == State_Stopped; }
    // The reference time at which stream time 0 falls (the Run argument).
    REFERENCE_TIME StartTime() const { return start_.load(std::memory_order_acquire); }
    // The sync source, or null.
    ComPtr<IReferenceClock> Clock() const;
    // The graph joined (not counted), or null.
    IFilterGraph* Graph() const;
    const std::u16string& Name() const { return name_; }

    // Reports an event to the graph (IMediaEventSink of the graph joined);
    // E_NOTIMPL outside a graph. EC_COMPLETE without a second parameter gets
    // this filter as its second parameter, as on the platform. Called from
    // streaming threads and from inside state changes (a renderer reports
    // EC_COMPLETE from Run): the graph's Notify must only queue the event,
    // never wait for a lock held around calls into filters.
    HRESULT NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2);

    int PinCount() const;
    BasePin* Pin(int index) const;  // null outside 0..PinCount()-1

protected:
    explicit BaseFilter(const CLSID& clsid);
    ~BaseFilter() override;

    // Creates a pin the filter owns (arguments as for P's constructor).
    template <class P, class... Args>
    P* AddPin(Args&&... args) {
        auto pin = std::make_unique<P>(std::forward<Args>(args)...);
        P* raw = pin.get();
        std::lock_guard lock(filterLock_);
        pins_.push_back(std::move(pin));
        return raw;
    }

    void SetState(FILTER_STATE state) { state_.store(state, std::memory_order_release); }
    void SetStartTime(REFERENCE_TIME start) { start_.store(start, std::memory_order_release); }

private:
    const CLSID clsid_;
    mutable std::recursive_mutex filterLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<REFERENCE_TIME> start_{0};
    mutable std::mutex clockMutex_;                // the clock is read by streaming threads
    ComPtr<IReferenceClock> clock_;                // guarded by clockMutex_
    IFilterGraph* graph_ = nullptr;                // not counted: the graph holds the filter; filter lock
    std::atomic<IMediaEventSink*> sink_{nullptr};  // the graph's, not counted
    std::u16string name_;                          // filter lock
    std::u16string monikerName_;                   // filter lock; empty when no moniker made it
    std::vector<std::unique_ptr<BasePin>> pins_;   // filter lock; pins are only added
};

// The base pin: connection and media-type negotiation, pin information and
// the media-type enumerator. Derived pins decide which types they accept
// (CheckMediaType) and offer (GetMediaType).
// Thread contract: IPin methods come from the graph's thread under the filter
// lock; EndOfStream, BeginFlush, EndFlush and NewSegment come from the
// upstream streaming thread or the graph's thread.
class BasePin : public IPin {
public:
    BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name);
    ~BasePin() override;
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    // IUnknown: the filter's count; the pin's own interfaces.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return filter_.AddRef(); }
    ULONG Release() override { return filter_.Release(); }

    // IPin
    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT QueryId(LPWSTR* Id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    // End of stream and flushing are for input pins: E_UNEXPECTED here.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    BaseFilter& Filter() const { return filter_; }
    PIN_DIRECTION Direction() const { return direction_; }
    const std::u16string& Name() const { return name_; }
    bool IsConnected() const { return connected_ != nullptr; }
    // The peer pin, not counted; valid while connected.
    IPin* ConnectedPin() const { return connected_.get(); }
    // The connection's media type (empty when not connected).
    const AmMediaType& CurrentMediaType() const { return mt_; }

    // S_OK when the pin accepts the type for a connection.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
    // The type offered at `position` (0-based): S_OK, VFW_S_NO_MORE_ITEMS
    // past the last, E_INVALIDARG below 0. None by default.
    virtual HRESULT GetMediaType(int position, AmMediaType& mt);

    // State changes of the filter, for connected pins, under the filter lock.
    virtual HRESULT Active() { return S_OK; }    // Stopped -> Paused
    virtual HRESULT Inactive() { return S_OK; }  // -> Stopped
    virtual HRESULT Run(REFERENCE_TIME tStart);  // -> Running

protected:
    // The interface pointer for riid without a reference, or nullptr.
    virtual void* FindInterface(REFIID riid);
    // Checks the peer before a connection: the direction by default.
    virtual HRESULT CheckConnect(IPin* pin);
    // Stores the agreed type; derived pins may look at it first.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& mt);
    // Completes a connection once both pins agree (allocators, for example).
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Undoes CheckConnect and CompleteConnect.
    virtual HRESULT BreakConnect();

    // The segment NewSegment announced.
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0;
    double segmentRate_ = 1.0;

private:
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pmt);
    HRESULT TryPeerTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial);
    HRESULT TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial);
    HRESULT TryType(IPin* receivePin, const AM_MEDIA_TYPE* partial, const AM_MEDIA_TYPE& mt,
                    HRESULT& failure);
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt);
    void ClearConnection();

    BaseFilter& filter_;
    const PIN_DIRECTION direction_;
    const std::u16string name_;
    ComPtr<IPin> connected_;  // filter lock
    AmMediaType mt_;          // filter lock
};

// The base output pin: allocator negotiation when it connects, commit and
// decommit with the filter's state, and delivery downstream.
// Thread contract: as BasePin; the Deliver family runs on the streaming
// thread and uses the connection without a lock (it changes only while the
// filter is stopped).
class BaseOutputPin : public BasePin {
public:
    BaseOutputPin(BaseFilter& filter, std::u16string name)
        : BasePin(filter, PINDIR_OUTPUT, std::move(name)) {}

    HRESULT Active() override;    // commits the allocator
    HRESULT Inactive() override;  // decommits it, waking a thread in GetBuffer

    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags);
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // The allocator of the connection (not counted), or null.
    IMemAllocator* Allocator() const { return allocator_.get(); }
    // The peer's IMemInputPin (not counted), or null.
    IMemInputPin* PeerInputPin() const { return memInput_.get(); }

protected:
    // Sets the pool's count and size on the allocator (SetProperties);
    // pProps carries the input pin's requirements.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    // The input pin's allocator if it takes the properties, else one of
    // our own; the input pin is told which (NotifyAllocator).
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator);

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;

    ComPtr<IMemAllocator> allocator_;  // filter lock
    ComPtr<IMemInputPin> memInput_;    // filter lock
};

// The base input pin with IMemInputPin. Receive and EndOfStream check the
// stream's state (VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
// VFW_E_SAMPLE_REJECTED_EOS after end of stream); derived pins call them
// first and then do their work.
// Thread contract: as BasePin; Receive comes from the upstream streaming
// thread.
class BaseInputPin : public BasePin, public IMemInputPin {
public:
    BaseInputPin(BaseFilter& filter, std::u16string name) : BasePin(filter, PINDIR_INPUT, std::move(name)) {}

    WIN_FORWARD_IUNKNOWN(BasePin)

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // IPin
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    bool IsFlushing() const { return flushing_.load(std::memory_order_acquire); }
    bool AtEndOfStream() const { return endOfStream_.load(std::memory_order_acquire); }
    bool IsReadOnly() const { return readOnly_; }
    // The allocator upstream delivers from (not counted), or null.
    IMemAllocator* Allocator() const { return allocator_.get(); }

protected:
    // S_OK while samples may flow (see the class comment).
    HRESULT CheckStreaming() const;

    void* FindInterface(REFIID riid) override;
    HRESULT BreakConnect() override;

    ComPtr<IMemAllocator> allocator_;  // filter lock
    bool readOnly_ = false;            // filter lock

private:
    std::atomic<bool> flushing_{false};
    std::atomic<bool> endOfStream_{false};
};

}  // namespace win
