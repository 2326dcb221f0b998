// A source that pushes prepared frames and a sink that keeps copies of what
// it renders, for the tests of the Sample Grabber and the converters, with
// the graph helpers they share.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"

namespace win::stock_test {

inline constexpr REFERENCE_TIME kFrame = UNITS / 25;
inline constexpr LONG kPatienceMs = 10000;

inline constexpr CLSID CLSID_PayloadSource = GUID::Parse("{3F7C2A10-5B1E-4D93-A6E8-00000000C001}");
inline constexpr CLSID CLSID_CopySink = GUID::Parse("{3F7C2A10-5B1E-4D93-A6E8-00000000C002}");

// A source with one output of one type that pushes its payloads, one a
// sample, as fast as downstream takes them: payload n has the times
// [n * kFrame, (n + 1) * kFrame). After the last it ends the stream. One
// sample may announce a new media type.
// Thread contract: as SourceFilter; the payloads are set before the graph runs.
class PayloadSource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        explicit Pin(PayloadSource& filter) : SourcePin(filter, u"Out"), owner_(filter) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return IsEqualMediaType(mt, owner_.type_) ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            return OfferOneMediaType(position, mt, owner_.type_);
        }
        HRESULT Active() override {
            sent_ = 0;
            return SourcePin::Active();
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = std::max<LONG>(request.cBuffers, 2);
            LONG largest = static_cast<LONG>(owner_.type_.lSampleSize);
            for (const std::vector<BYTE>& p : owner_.payloads)
                largest = std::max<LONG>(largest, static_cast<LONG>(p.size()));
            request.cbBuffer = std::max<LONG>(request.cbBuffer, std::max<LONG>(largest, 1));
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (sent_ >= owner_.payloads.size()) return S_FALSE;
            const std::vector<BYTE>& payload = owner_.payloads[sent_];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const LONG n = std::min<LONG>(static_cast<LONG>(payload.size()), sample->GetSize());
            if (n > 0) std::memcpy(data, payload.data(), static_cast<std::size_t>(n));
            sample->SetActualDataLength(n);
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(sent_) * kFrame;
            REFERENCE_TIME end = start + kFrame;
            sample->SetTime(&start, &end);
            sample->SetSyncPoint(TRUE);
            if (sent_ == owner_.announceAt) sample->SetMediaType(&owner_.announce);
            ++sent_;
            return S_OK;
        }

    private:
        PayloadSource& owner_;
        std::size_t sent_ = 0;  // the streaming thread's
    };

    PayloadSource(AmMediaType type, std::vector<std::vector<BYTE>> frames)
        : SourceFilter(CLSID_PayloadSource), payloads(std::move(frames)), type_(std::move(type)) {
        AddPin<Pin>(*this);
    }

    std::vector<std::vector<BYTE>> payloads;
    // The sample of this number announces `announce` as its new type.
    std::size_t announceAt = static_cast<std::size_t>(-1);
    AmMediaType announce;

private:
    const AmMediaType type_;
};

// A sink of the listed video subtypes (any video when empty) that does not
// wait for the clock and keeps a copy of every sample it renders.
// Thread contract: as RendererFilter; the record may be read from any thread.
class CopySink : public RendererFilter {
public:
    struct Frame {
        std::vector<BYTE> bytes;
        const BYTE* data = nullptr;  // where the sample's buffer was
        REFERENCE_TIME start = 0;
        HRESULT timeResult = S_OK;
        std::thread::id thread;
    };

    explicit CopySink(std::vector<GUID> subtypes = {})
        : RendererFilter(CLSID_CopySink, false), subtypes_(std::move(subtypes)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video && !(subtypes_.empty() && mt.majortype == MEDIATYPE_Audio))
            return S_FALSE;
        if (subtypes_.empty()) return S_OK;
        return std::find(subtypes_.begin(), subtypes_.end(), mt.subtype) != subtypes_.end() ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        Frame f;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        f.data = data;
        f.bytes.assign(data, data + std::max<LONG>(sample->GetActualDataLength(), 0));
        REFERENCE_TIME end = 0;
        f.timeResult = sample->GetTime(&f.start, &end);
        f.thread = std::this_thread::get_id();
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
        return S_OK;
    }

    std::vector<Frame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    const std::vector<GUID> subtypes_;
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void());
    return graph;
}

inline ComPtr<IBaseFilter> NewFilter(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
    return filter;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, const char16_t* id) {
    ComPtr<IPin> pin;
    if (filter != nullptr) filter->FindPin(id, pin.put());
    return pin;
}

// The first pin of a filter in a direction.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    if (filter == nullptr || FAILED(filter->EnumPins(pins.put()))) return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        held.Attach(pin);
        PIN_DIRECTION d;
        if (SUCCEEDED(held->QueryDirection(&d)) && d == direction) return held;
    }
    return nullptr;
}

// Runs the graph until it reports completion; its code, or 0 on a time-out
// or a failure to run. The graph is stopped afterwards.
inline LONG RunToCompletion(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control = ComPtr<IGraphBuilder>(graph).As<IMediaControl>();
    ComPtr<IMediaEventEx> events = ComPtr<IGraphBuilder>(graph).As<IMediaEventEx>();
    if (!control || !events || FAILED(control->Run())) return 0;
    LONG code = 0;
    if (events->WaitForCompletion(kPatienceMs, &code) != S_OK) code = 0;
    control->Stop();
    return code;
}

}  // namespace win::stock_test
