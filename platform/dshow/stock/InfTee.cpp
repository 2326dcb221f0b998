#include "platform/dshow/stock/InfTee.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/SampleCopy.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/TeeInputPin.h"

namespace win {

namespace {

class InfTee;

// The input: any media type; a new one must suit every connected output's
// peer, since the outputs carry the input's type.
using InfTeeInputPin = TeeInputPin<InfTee>;

// One output. Downstream is offered the upstream buffers read-only, so every
// output sees the very samples upstream filled; an output whose downstream
// refuses them gets a copy of each sample in a pool of its own.
// A removed output stays allocated (references to it may live on) but is no
// longer one of the filter's pins: it refuses connections until the filter
// takes it into use again.
// Thread contract: as BaseOutputPin; Send runs on the upstream streaming
// thread. `listed` changes under the filter lock while the filter is
// stopped.
class InfTeeOutputPin final : public BaseOutputPin {
public:
    InfTeeOutputPin(BaseFilter& filter, InfTee& tee, InfTeeInputPin& input, std::u16string name)
        : BaseOutputPin(filter, std::move(name)), tee_(tee), input_(input) {}

    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
        return IsEqualMediaType(mt, input_.CurrentMediaType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, input_.IsConnected() ? &input_.CurrentMediaType() : nullptr);
    }

    // At Pause: whether the upstream samples pass through.
    void DecideSharing() {
        shared_.store(Allocator() != nullptr && Allocator() == input_.Allocator(), std::memory_order_release);
    }

    HRESULT Send(IMediaSample* sample);

    bool listed = true;

protected:
    HRESULT CheckConnect(IPin* pin) override {
        if (!listed) return E_UNEXPECTED;
        if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
        return BaseOutputPin::CheckConnect(pin);
    }
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) override {
        if (IMemAllocator* upstream = input_.Allocator(); upstream != nullptr) {
            if (SUCCEEDED(pPin->NotifyAllocator(upstream, TRUE))) {
                allocator = upstream;
                return S_OK;
            }
        }
        return BaseOutputPin::DecideAllocator(pPin, allocator);
    }
    // A pool as big as the upstream one, big enough for the type and for
    // downstream's wishes.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        return SizeCopyPool(input_.Allocator(), pAlloc, *pProps,
                            input_.CurrentMediaType());
    }

private:
    InfTee& tee_;
    InfTeeInputPin& input_;
    std::atomic<bool> shared_{false};
};

// The pins a filter lists, each with a reference, taken at one moment.
// Thread contract: one client thread at a time.
class PinSnapshot final : public ComObject<IEnumPins> {
public:
    explicit PinSnapshot(std::vector<ComPtr<IPin>> pins, ULONG position = 0)
        : pins_(std::move(pins)), position_(position) {}

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
        if (ppPins == nullptr) return E_POINTER;
        if (pcFetched == nullptr && cPins != 1) return E_POINTER;
        ULONG fetched = 0;
        while (fetched < cPins && position_ < pins_.size())
            ppPins[fetched++] = ComPtr(pins_[position_++]).Detach();
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cPins ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cPins) override {
        const std::size_t left = pins_.size() - position_;
        position_ += std::min<std::size_t>(left, cPins);
        return cPins <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        try {
            *ppEnum = MakeCom<PinSnapshot>(pins_, static_cast<ULONG>(position_)).Detach();
        } catch (const std::bad_alloc&) {
            *ppEnum = nullptr;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    const std::vector<ComPtr<IPin>> pins_;
    std::size_t position_;
};

// The Infinite Pin Tee filter: the input, then the listed outputs in the
// order of their numbers; exactly one listed output is free.
// Thread contract: as BaseFilter; Receive, EndOfStream and the flushes come
// from the upstream streaming thread (flushes also from the graph's thread)
// and hold the streaming lock, never the filter lock, while they call
// downstream. The outputs (outputs_, their `listed` flags) change only under
// the filter lock while the filter is stopped, when no streaming thread runs
// through it.
class InfTee final : public BaseFilter {
public:
    InfTee() : BaseFilter(CLSID_InfTee) {
        input_ = AddPin<InfTeeInputPin>(*this, *this);
        AddOutput();
    }

    HRESULT EnumPins(IEnumPins** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = nullptr;
        try {
            std::vector<ComPtr<IPin>> pins;
            std::lock_guard lock(FilterLock());
            pins.emplace_back(input_);
            for (InfTeeOutputPin* out : outputs_)
                if (out->listed) pins.emplace_back(out);
            *ppEnum = MakeCom<PinSnapshot>(std::move(pins)).Detach();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override {
        if (Id == nullptr || ppPin == nullptr) return E_POINTER;
        *ppPin = nullptr;
        std::lock_guard lock(FilterLock());
        for (InfTeeOutputPin* out : outputs_)
            if (!out->listed && out->Name() == Id) return VFW_E_NOT_FOUND;
        return BaseFilter::FindPin(Id, ppPin);
    }

    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        // Refuse samples and decommit the pools (waking a Receive blocked in
        // GetBuffer), then wait for the sample in flight.
        HRESULT hr = BaseFilter::Stop();
        DispatchingStreamLock held(streamLock_);
        return hr;
    }

    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped())
            for (InfTeeOutputPin* out : outputs_)
                out->DecideSharing();
        return BaseFilter::Pause();
    }

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) {
        for (InfTeeOutputPin* out : outputs_) {
            IPin* peer = out->ConnectedPin();
            if (peer != nullptr && peer->QueryAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }

    // An output connected: when it was the free one, a new free one follows.
    void OutputConnected() {
        std::lock_guard lock(FilterLock());
        if (std::none_of(outputs_.begin(), outputs_.end(),
                         [](InfTeeOutputPin* out) { return out->listed && !out->IsConnected(); }))
            AddOutput();
    }

    // An output was disconnected: it stays, and is now the only free one.
    void OutputDisconnected(InfTeeOutputPin* freed) {
        std::lock_guard lock(FilterLock());
        for (InfTeeOutputPin* out : outputs_)
            if (out != freed && out->listed && !out->IsConnected()) out->listed = false;
    }

    HRESULT Receive(IMediaSample* sample) {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckReceive(sample);
        if (hr != S_OK) return hr;
        // Every connected output gets the sample; upstream hears the first
        // failure, after all outputs have been served.
        HRESULT result = S_OK;
        for (InfTeeOutputPin* out : outputs_) {
            if (!out->IsConnected()) continue;
            hr = out->Send(sample);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        return result;
    }

    HRESULT EndOfStream() {
        std::lock_guard lock(streamLock_);
        HRESULT hr = input_->CheckEndOfStream();
        if (hr != S_OK) return hr;
        for (InfTeeOutputPin* out : outputs_)
            if (out->IsConnected()) out->DeliverEndOfStream();
        return S_OK;
    }

    // The flushes take no filter lock: they may come from a streaming thread.
    HRESULT BeginFlush() {
        input_->StartFlush();
        for (InfTeeOutputPin* out : outputs_)
            if (out->IsConnected()) out->DeliverBeginFlush();
        return S_OK;
    }

    HRESULT EndFlush() {
        {
            DispatchingStreamLock held(streamLock_);
            input_->FinishFlush();
        }
        for (InfTeeOutputPin* out : outputs_)
            if (out->IsConnected()) out->DeliverEndFlush();
        return S_OK;
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
        input_->BasePin::NewSegment(tStart, tStop, dRate);
        for (InfTeeOutputPin* out : outputs_)
            if (out->IsConnected()) out->DeliverNewSegment(tStart, tStop, dRate);
        return S_OK;
    }

private:
    // Lists a new free output: the lowest-numbered removed one again, else a
    // new one numbered after the others.
    void AddOutput() {
        for (InfTeeOutputPin* out : outputs_) {
            if (!out->listed) {
                out->listed = true;
                return;
            }
        }
        const std::u16string name = u"Output" + NumberText(outputs_.size() + 1);
        outputs_.reserve(outputs_.size() + 1);
        outputs_.push_back(AddPin<InfTeeOutputPin>(*this, *this, *input_, name));
    }

    static std::u16string NumberText(std::size_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }

    StreamingLock streamLock_;
    InfTeeInputPin* input_;
    std::vector<InfTeeOutputPin*> outputs_;  // owned by the base filter; in the order of their numbers
};

HRESULT InfTeeOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    std::lock_guard lock(Filter().FilterLock());
    if (!listed) return E_UNEXPECTED;
    return BaseOutputPin::Connect(pReceivePin, pmt);
}

HRESULT InfTeeOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BaseOutputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) tee_.OutputConnected();
    return hr;
}

HRESULT InfTeeOutputPin::Disconnect() {
    std::lock_guard lock(Filter().FilterLock());
    HRESULT hr = BaseOutputPin::Disconnect();
    if (hr == S_OK) tee_.OutputDisconnected(this);
    return hr;
}

HRESULT InfTeeOutputPin::Send(IMediaSample* sample) {
    if (shared_.load(std::memory_order_acquire)) return Deliver(sample);
    ComPtr<IMediaSample> out;
    HRESULT hr = GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    CopySampleData(sample, out.get());
    CopySampleProperties(sample, out.get());
    return Deliver(out.get());
}

}  // namespace

void RegisterInfTee() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_InfTee;
        entry.factory = ComClassFactory<InfTee>();
        entry.friendlyName = u"Infinite Pin Tee Filter";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {RegFilterPin{PINDIR_INPUT, {}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {}, false, true, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
