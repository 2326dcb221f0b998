/*
 * Gives filters and pins their common DirectShow behaviour: state changes, graph membership,
 * enumeration, connection and the checks on incoming samples. Connect tries media types until
 * AttemptConnection gets one through both pins; an output pin then settles the allocator in
 * CompleteConnect. The filter's state changes reach the connected pins through Active, Run and
 * Inactive, which commit and decommit that allocator. The filter lock guards connections and state
 * changes and is taken again by nested calls, so it must be recursive. The streaming calls do not
 * lock it here; an input pin's flush and end-of-stream flags are atomic instead.
 */
#include "platform/dshow/BaseFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"

namespace win {

namespace {

// Copies a name into a fixed array, cut to fit with its terminator.
template <std::size_t N>
void CopyName(const std::u16string& name, WCHAR (&out)[N]) {
    // For an array of 128, a name of 200 characters keeps its first 127 and the terminator.
    const std::size_t count = std::min(name.size(), N - 1);
    std::copy_n(name.data(), count, out);
    out[count] = u'\0';
}

// Callers come here only with a result other than S_OK, so even a success code is a refusal. Other
// errors, such as E_OUTOFMEMORY, pass through unchanged.
HRESULT NormaliseRefusal(HRESULT hr) {
    // A pin that merely declines a type answers S_FALSE, E_FAIL or
    // E_INVALIDARG; the caller hears the platform's code for it.
    return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// These codes only mean "not this type", so the search goes on without remembering them; any other
// failure is worth reporting to the caller.
bool IsPlainRefusal(HRESULT hr) {
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
           hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

// The pins of a filter, in the filter's order.
// Thread contract: one client thread at a time; reads the filter's pins
// under its lock.
class PinEnumerator : public ComObject<IEnumPins> {
public:
    PinEnumerator(BaseFilter& filter, ULONG position)
        : filter_(filter), keep_(&filter), position_(position) {}

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
        if (ppPins == nullptr) return E_POINTER;
        // Without pcFetched the caller could not tell how many pins came back, so that is allowed
        // only for a request of one.
        if (pcFetched == nullptr && cPins != 1) return E_POINTER;
        ULONG fetched = 0;
        {
            // Held over the whole batch, so the pins cannot change between two of them; Pin takes
            // the same lock again inside.
            std::lock_guard lock(filter_.FilterLock());
            while (fetched < cPins) {
                BasePin* pin = filter_.Pin(static_cast<int>(position_));
                if (pin == nullptr) break;
                pin->AddRef();
                ppPins[fetched++] = pin;
                ++position_;
            }
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        // Asking for 3 with 2 pins left hands out both and answers S_FALSE.
        return fetched == cPins ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cPins) override {
        std::lock_guard lock(filter_.FilterLock());
        const ULONG count = static_cast<ULONG>(filter_.PinCount());
        if (position_ + cPins > count) {
            position_ = count;
            return S_FALSE;
        }
        position_ += cPins;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = MakeCom<PinEnumerator>(filter_, position_).Detach();
        return S_OK;
    }

private:
    BaseFilter& filter_;
    ComPtr<IBaseFilter> keep_;  // keeps the filter alive
    ULONG position_;
};

// The types a pin offers (BasePin::GetMediaType), each handed out as a new
// record.
// Thread contract: one client thread at a time; asks the pin under the
// filter lock.
class MediaTypeEnumerator : public ComObject<IEnumMediaTypes> {
public:
    MediaTypeEnumerator(BasePin& pin, ULONG position) : pin_(pin), keep_(&pin), position_(position) {}

    HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override {
        if (ppMediaTypes == nullptr) return E_POINTER;
        if (pcFetched == nullptr && cMediaTypes != 1) return E_POINTER;
        ULONG fetched = 0;
        std::lock_guard lock(pin_.Filter().FilterLock());
        while (fetched < cMediaTypes) {
            AmMediaType mt;
            // The end of the list is a success code (VFW_S_NO_MORE_ITEMS), so the test is against
            // S_OK and not SUCCEEDED.
            if (pin_.GetMediaType(static_cast<int>(position_), mt) != S_OK) break;
            AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
            // The position stays on the type that could not be copied, so a later Next tries it
            // again.
            if (copy == nullptr) break;
            ppMediaTypes[fetched++] = copy;
            ++position_;
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cMediaTypes ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cMediaTypes) override {
        std::lock_guard lock(pin_.Filter().FilterLock());
        // A pin gives no count of its types, so each one is asked for in turn. With 3 types and
        // the position at 1, Skip(5) stops at position 3 and answers S_FALSE.
        for (; cMediaTypes > 0; --cMediaTypes, ++position_) {
            AmMediaType mt;
            if (pin_.GetMediaType(static_cast<int>(position_), mt) != S_OK) return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = MakeCom<MediaTypeEnumerator>(pin_, position_).Detach();
        return S_OK;
    }

private:
    BasePin& pin_;
    ComPtr<IPin> keep_;  // keeps the pin's filter alive
    ULONG position_;
};

}  // namespace

// ---- BaseFilter ------------------------------------------------------------

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {
    RegisterDShowErrorNames();
}

BaseFilter::~BaseFilter() {
    // Pins refer back to the filter by plain reference, so they go first, while its lock and other
    // members still exist.
    pins_.clear();
}

HRESULT BaseFilter::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = clsid_;
    return S_OK;
}

HRESULT BaseFilter::Stop() {
    std::lock_guard lock(filterLock_);
    if (State() == State_Stopped) return S_OK;
    // Refuse samples from now on, then release the pins' resources.
    SetState(State_Stopped);
    // A failing pin does not keep the others from being stopped; the first failure is the one
    // reported.
    HRESULT result = S_OK;
    for (auto& pin : pins_) {
        if (!pin->IsConnected()) continue;
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT BaseFilter::Pause() {
    std::lock_guard lock(filterLock_);
    // Coming from running, the pins are already active and only the state changes.
    if (State() == State_Stopped) {
        for (std::size_t i = 0; i < pins_.size(); ++i) {
            if (!pins_[i]->IsConnected()) continue;
            HRESULT hr = pins_[i]->Active();
            if (FAILED(hr)) {
                // Undo the pins activated so far, so that a failed Pause leaves the filter stopped
                // with no pin half started. The pin that failed is not among them and must clean
                // up after itself.
                for (std::size_t j = 0; j < i; ++j)
                    if (pins_[j]->IsConnected()) pins_[j]->Inactive();
                return hr;
            }
        }
    }
    SetState(State_Paused);
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME tStart) {
    std::lock_guard lock(filterLock_);
    if (State() == State_Stopped) {
        // A stopped filter passes through Pause first, so its pins have their buffers before they
        // run.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Stored before the pins run, so they can already read it from the filter.
    SetStartTime(tStart);
    // A second Run on a running filter only moves the start time; the pins are not called again.
    if (State() != State_Running) {
        for (auto& pin : pins_) {
            if (!pin->IsConnected()) continue;
            HRESULT hr = pin->Run(tStart);
            if (FAILED(hr)) return hr;
        }
    }
    SetState(State_Running);
    return S_OK;
}

// The timeout is not used: the answer is the state at this moment, without waiting.
HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (State == nullptr) return E_POINTER;
    *State = this->State();
    return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* pClock) {
    // The clock has a mutex of its own, so reading it need not wait for a state change that holds
    // the filter lock.
    std::lock_guard lock(clockMutex_);
    clock_ = pClock;
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) return E_POINTER;
    std::lock_guard lock(clockMutex_);
    *pClock = ComPtr<IReferenceClock>(clock_).Detach();
    return S_OK;
}

// The caller gets a counted pointer, so the clock stays alive even if SetSyncSource replaces it
// meanwhile.
ComPtr<IReferenceClock> BaseFilter::Clock() const {
    std::lock_guard lock(clockMutex_);
    return clock_;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = MakeCom<PinEnumerator>(*this, 0).Detach();
    return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (Id == nullptr || ppPin == nullptr) return E_POINTER;
    *ppPin = nullptr;
    std::lock_guard lock(filterLock_);
    const std::u16string_view id(Id);
    for (auto& pin : pins_) {
        // QueryId hands out the pin's name as its id, so an id from there finds the same pin here.
        if (pin->Name() == id) {
            pin->AddRef();
            *ppPin = pin.get();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    std::lock_guard lock(filterLock_);
    CopyName(name_, pInfo->achName);
    pInfo->pGraph = graph_;
    // The caller receives a counted graph pointer and must release it, although the filter itself
    // holds none.
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    std::lock_guard lock(filterLock_);
    // Kept without a count: the graph holds its filters, and a reference back would keep both
    // alive for good. The graph must therefore call this with null before it goes away.
    graph_ = pGraph;
    name_ = pGraph != nullptr && pName != nullptr ? std::u16string(pName) : std::u16string();
    // The sink is the graph itself: keep it without a count, as the graph.
    IMediaEventSink* sink = nullptr;
    if (pGraph != nullptr &&
        SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))))
        sink->Release();
    else
        sink = nullptr;
    // Pairs with the acquire load in NotifyEvent, which does without the filter lock, so a
    // streaming thread can report an event while another thread holds that lock.
    sink_.store(sink, std::memory_order_release);
    return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo != nullptr) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT BaseFilter::SetMonikerDisplayName(LPCOLESTR pszDisplayName) {
    if (pszDisplayName == nullptr) return E_POINTER;
    // Assigning the string can throw, and no exception may cross a COM interface.
    return Guarded([&]() -> HRESULT {
        std::lock_guard lock(filterLock_);
        monikerName_ = pszDisplayName;
        return S_OK;
    });
}

HRESULT BaseFilter::GetMonikerDisplayName(LPOLESTR* ppszDisplayName) {
    if (ppszDisplayName == nullptr) return E_POINTER;
    *ppszDisplayName = nullptr;
    std::lock_guard lock(filterLock_);
    // S_FALSE with a null pointer says that no name was ever set, or an empty one.
    if (monikerName_.empty()) return S_FALSE;
    // Counts the terminator: a name of 10 characters takes 11 * 2 = 22 bytes. The caller frees the
    // text with CoTaskMemFree.
    const std::size_t bytes = (monikerName_.size() + 1) * sizeof(WCHAR);
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, monikerName_.c_str(), bytes);
    *ppszDisplayName = text;
    return S_OK;
}

IFilterGraph* BaseFilter::Graph() const {
    std::lock_guard lock(filterLock_);
    return graph_;
}

HRESULT BaseFilter::NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = sink_.load(std::memory_order_acquire);
    if (sink == nullptr) return E_NOTIMPL;
    // A completion event names the filter that finished; a caller that leaves it out gets this
    // filter filled in.
    if (eventCode == EC_COMPLETE && param2 == 0)
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(eventCode, param1, param2);
}

int BaseFilter::PinCount() const {
    std::lock_guard lock(filterLock_);
    return static_cast<int>(pins_.size());
}

BasePin* BaseFilter::Pin(int index) const {
    std::lock_guard lock(filterLock_);
    // A null pin marks the end of the list for PinEnumerator. The pointer is not counted, so a
    // caller that keeps it adds its own reference.
    if (index < 0 || static_cast<std::size_t>(index) >= pins_.size()) return nullptr;
    return pins_[static_cast<std::size_t>(index)].get();
}

// ---- BasePin ---------------------------------------------------------------

BasePin::BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name)
    : filter_(filter), direction_(direction), name_(std::move(name)) {}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    // FindInterface returns an uncounted pointer; the one AddRef for every interface is made
    // below. Derived pins add interfaces by extending FindInterface and falling back to this
    // class.
    void* found = FindInterface(riid);
    *ppvObject = found;
    if (found == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* BasePin::FindInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_IPin) return static_cast<IPin*>(this);
    return nullptr;
}

HRESULT BasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr) return E_POINTER;
    // Held through the whole negotiation, so the filter cannot start or the pin be connected
    // elsewhere halfway through.
    std::lock_guard lock(filter_.FilterLock());
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
    return AgreeMediaType(pReceivePin, pmt);
}

HRESULT BasePin::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
    // A complete type is the caller's final word and is tried alone. A partial one serves as a
    // filter on the offered types, and null lets all of them through.
    if (pmt != nullptr && !IsPartiallySpecified(*pmt)) return AttemptConnection(receivePin, *pmt);
    // The receiving pin's types first, then ours.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        HRESULT hr = pass == 0 ? TryPeerTypes(receivePin, pmt) : TryOwnTypes(receivePin, pmt);
        if (SUCCEEDED(hr)) return S_OK;
        // A real error replaces the default answer, and one from our own types replaces one from
        // the peer's.
        if (!IsPlainRefusal(hr)) failure = hr;
    }
    return failure;
}

HRESULT BasePin::TryType(IPin* receivePin, const AM_MEDIA_TYPE* partial, const AM_MEDIA_TYPE& mt,
                         HRESULT& failure) {
    if (partial != nullptr && !MatchesPartial(mt, *partial)) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hr = AttemptConnection(receivePin, mt);
    // Keeps the first real error of the pass; later ones do not overwrite it.
    if (FAILED(hr) && SUCCEEDED(failure) && !IsPlainRefusal(hr)) failure = hr;
    return hr;
}

HRESULT BasePin::TryPeerTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial) {
    ComPtr<IEnumMediaTypes> types;
    // A peer that cannot list its types counts as offering none, so the search moves on to our
    // own.
    if (FAILED(receivePin->EnumMediaTypes(types.put())) || !types) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT failure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1 || mt == nullptr) break;
        HRESULT hr = TryType(receivePin, partial, *mt, failure);
        // The enumerator handed over this record, so it is freed whether or not the type was
        // taken.
        DeleteMediaType(mt);
        if (hr == S_OK) return S_OK;
    }
    return SUCCEEDED(failure) ? VFW_E_NO_ACCEPTABLE_TYPES : failure;
}

HRESULT BasePin::TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial) {
    HRESULT failure = S_OK;
    for (int position = 0;; ++position) {
        AmMediaType mt;
        // Positions run from 0 until GetMediaType answers anything but S_OK.
        if (GetMediaType(position, mt) != S_OK) break;
        if (TryType(receivePin, partial, mt, failure) == S_OK) return S_OK;
    }
    return SUCCEEDED(failure) ? VFW_E_NO_ACCEPTABLE_TYPES : failure;
}

HRESULT BasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
    // CheckConnect may already take hold of something, as the output pin does with the peer's
    // IMemInputPin; that is why each way out after it runs BreakConnect.
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(mt);
    if (hr != S_OK) {
        BreakConnect();
        return NormaliseRefusal(hr);
    }
    // Set before the peer is called, so that a peer asking back during ReceiveConnection already
    // finds the connection and its type.
    connected_ = receivePin;
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, &mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer has accepted by now; without this it would stay connected to a pin that has
            // given up.
            receivePin->Disconnect();
        }
    }
    ClearConnection();
    BreakConnect();
    return hr == S_FALSE ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

HRESULT BasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    std::lock_guard lock(filter_.FilterLock());
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
    // The same steps as AttemptConnection seen from the receiving side, except that no peer is
    // called: if this fails, the connecting pin undoes its own half.
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(*pmt);
    if (hr != S_OK) {
        BreakConnect();
        return NormaliseRefusal(hr);
    }
    connected_ = pConnector;
    hr = SetMediaType(*pmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    ClearConnection();
    BreakConnect();
    return hr;
}

HRESULT BasePin::Disconnect() {
    std::lock_guard lock(filter_.FilterLock());
    if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
    if (!connected_) return S_FALSE;
    // BreakConnect still sees the peer here, whereas after a failed attempt the connection is
    // cleared first. An override must cope with both. Only this side is undone; the other pin
    // needs its own Disconnect.
    BreakConnect();
    ClearConnection();
    return S_OK;
}

void BasePin::ClearConnection() {
    connected_ = nullptr;
    mt_.Clear();
}

HRESULT BasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    std::lock_guard lock(filter_.FilterLock());
    *pPin = ComPtr<IPin>(connected_).Detach();
    // An unconnected pin gives a null pointer together with the error.
    return *pPin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    std::lock_guard lock(filter_.FilterLock());
    if (!connected_) {
        *pmt = AM_MEDIA_TYPE();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &mt_);
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = &filter_;
    // The caller must release this filter reference.
    filter_.AddRef();
    pInfo->dir = direction_;
    CopyName(name_, pInfo->achName);
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = direction_;
    return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) return E_POINTER;
    // One character more for the terminator; the caller frees the text with CoTaskMemFree.
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
    *Id = text;
    if (text == nullptr) return E_OUTOFMEMORY;
    std::copy(name_.begin(), name_.end(), text);
    text[name_.size()] = u'\0';
    return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    std::lock_guard lock(filter_.FilterLock());
    // Errors from CheckMediaType are flattened to S_FALSE, since the question is only yes or no.
    return CheckMediaType(*pmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = MakeCom<MediaTypeEnumerator>(*this, 0).Detach();
    return S_OK;
}

HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) {
    // To the graph this answer means that every input pin leads to every output pin.
    return E_NOTIMPL;
}
HRESULT BasePin::EndOfStream() {
    // Streaming calls make sense only on an input pin; BaseInputPin overrides this and the two
    // flush calls.
    return E_UNEXPECTED;
}
HRESULT BasePin::BeginFlush() {
    return E_UNEXPECTED;
}
HRESULT BasePin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT BasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    segmentStart_ = tStart;
    segmentStop_ = tStop;
    segmentRate_ = dRate;
    return S_OK;
}

HRESULT BasePin::GetMediaType(int position, AmMediaType&) {
    // By default a pin offers no types, so connecting depends on the peer's list or on a type the
    // caller gives.
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

HRESULT BasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION peer;
    HRESULT hr = pin->QueryDirection(&peer);
    if (FAILED(hr)) return hr;
    // Two outputs or two inputs cannot be joined.
    return peer == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE& mt) {
    mt_ = mt;
    // The copy has no return code, so a format block that could not be allocated shows up as a
    // differing size.
    return mt_.cbFormat == mt.cbFormat ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::CompleteConnect(IPin*) {
    return S_OK;
}
HRESULT BasePin::BreakConnect() {
    return S_OK;
}

// ---- BaseOutputPin ---------------------------------------------------------

HRESULT BaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = BasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // Refuses a peer without IMemInputPin, as samples could not be delivered to it. The pointer is
    // kept for CompleteConnect and Deliver.
    return pin->QueryInterface(IID_IMemInputPin, memInput_.put_void());
}

HRESULT BaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(memInput_.get(), allocator_);
}

HRESULT BaseOutputPin::BreakConnect() {
    // There may be no allocator yet, because this also runs when an attempt fails early. Decommit
    // comes before the release so that a thread waiting in GetBuffer wakes up.
    if (allocator_) {
        allocator_->Decommit();
        allocator_ = nullptr;
    }
    memInput_ = nullptr;
    return S_OK;
}

HRESULT BaseOutputPin::DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
    allocator = nullptr;
    ALLOCATOR_PROPERTIES requirements;
    // The result is not checked: an input pin without requirements may answer E_NOTIMPL, as
    // BaseInputPin does.
    pPin->GetAllocatorRequirements(&requirements);
    // MemAllocator refuses an alignment of 0 with VFW_E_BADALIGN.
    if (requirements.cbAlign == 0) requirements.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pPin->GetAllocator(candidate.put());
    if (SUCCEEDED(hr) && candidate) {
        // A copy, so that whatever DecideBufferSize changes does not leak into the second try
        // below.
        ALLOCATOR_PROPERTIES props = requirements;
        hr = DecideBufferSize(candidate.get(), &props);
        if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(candidate.get(), FALSE);
        if (SUCCEEDED(hr)) {
            // Taken over only after the size is agreed and the peer has been told, so a refusal
            // leaves the caller's pointer null.
            allocator = candidate;
            return S_OK;
        }
    }
    // The peer has no allocator or its own did not work out, so we offer ours; if that is refused
    // too, the connection fails.
    candidate = MakeCom<MemAllocator>();
    ALLOCATOR_PROPERTIES props = requirements;
    hr = DecideBufferSize(candidate.get(), &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(candidate.get(), FALSE);
    if (FAILED(hr)) return hr;
    allocator = candidate;
    return S_OK;
}

HRESULT BaseOutputPin::Active() {
    // The filter's Pause fails with this code rather than start a pin that has no buffers.
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT BaseOutputPin::Inactive() {
    return allocator_ ? allocator_->Decommit() : S_OK;
}

HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                         REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    // Waits for a free buffer unless dwFlags says otherwise; once Inactive has decommitted the
    // pool, the call fails, which ends a streaming loop.
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* pSample) {
    if (!memInput_) return VFW_E_NOT_CONNECTED;
    // The peer's answer goes back as it is: S_FALSE, which BaseInputPin gives during a flush, is
    // no failure but still means to stop sending.
    return memInput_->Receive(pSample);
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    // End of stream, flushes and segments go through the peer's IPin, while samples go through its
    // IMemInputPin.
    IPin* peer = ConnectedPin();
    return peer != nullptr ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    IPin* peer = ConnectedPin();
    return peer != nullptr ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    IPin* peer = ConnectedPin();
    return peer != nullptr ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    IPin* peer = ConnectedPin();
    return peer != nullptr ? peer->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

// ---- BaseInputPin ----------------------------------------------------------

void* BaseInputPin::FindInterface(REFIID riid) {
    // The cast matters because the result travels as void*: this interface is a separate base with
    // its own method table.
    if (riid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
    return BasePin::FindInterface(riid);
}

HRESULT BaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    // Made at the first request. It is only an offer: the output pin may choose another one and
    // name it in NotifyAllocator.
    if (!allocator_) allocator_ = MakeCom<MemAllocator>();
    *ppAllocator = ComPtr<IMemAllocator>(allocator_).Detach();
    return S_OK;
}

HRESULT BaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    allocator_ = pAllocator;
    readOnly_ = bReadOnly != FALSE;
    return S_OK;
}

HRESULT BaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

HRESULT BaseInputPin::CheckStreaming() const {
    if (!IsConnected() || Filter().IsStopped()) return VFW_E_WRONG_STATE;
    // Flushing is tested before end of stream, so a sample arriving during a flush is quietly
    // dropped with S_FALSE instead of failing.
    if (IsFlushing()) return S_FALSE;
    if (AtEndOfStream()) return VFW_E_SAMPLE_REJECTED_EOS;
    return S_OK;
}

HRESULT BaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    // Passing means only that the sample may be processed; nothing is consumed or stored here.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // A sample that announces a new type must carry one we accept.
    AM_MEDIA_TYPE* changed = nullptr;
    if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
        // The new type is only checked, not made the pin's current one.
        hr = CheckMediaType(*changed);
        DeleteMediaType(changed);
        if (hr != S_OK) return VFW_E_INVALIDMEDIATYPE;
    }
    return S_OK;
}

HRESULT BaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        // The count tells how many were taken: if the third of 5 samples is refused, it stays at 2
        // and that refusal is returned.
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

HRESULT BaseInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    // From here on CheckStreaming turns samples away until a flush or a restart clears the flag.
    if (hr == S_OK) endOfStream_.store(true, std::memory_order_release);
    return hr;
}

HRESULT BaseInputPin::BeginFlush() {
    // Set without the filter lock, so that a flush gets through while other calls hold it.
    flushing_.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT BaseInputPin::EndFlush() {
    // Cleared while the pin still counts as flushing, so a thread that sees the flush over does
    // not meet the old end of stream.
    endOfStream_.store(false, std::memory_order_release);
    flushing_.store(false, std::memory_order_release);
    return S_OK;
}

HRESULT BaseInputPin::Active() {
    // A restarted pin must not inherit the end of stream or the flush of the previous run.
    endOfStream_.store(false, std::memory_order_release);
    flushing_.store(false, std::memory_order_release);
    return S_OK;
}

HRESULT BaseInputPin::Inactive() {
    endOfStream_.store(false, std::memory_order_release);
    flushing_.store(false, std::memory_order_release);
    // Wakes an upstream thread that waits for a buffer of this pool, so that it can finish.
    if (allocator_) allocator_->Decommit();
    return S_OK;
}

HRESULT BaseInputPin::BreakConnect() {
    if (allocator_) {
        allocator_->Decommit();
        // The next connection starts afresh: GetAllocator makes a new allocator when asked.
        allocator_ = nullptr;
    }
    readOnly_ = false;
    return S_OK;
}

}  // namespace win
