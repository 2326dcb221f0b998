// Two small filters the audio and demultiplexer tests wire around the
// filter under test: a source that pushes given blocks of bytes, and a sink
// that keeps everything it renders.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"

namespace win::push_test {

inline constexpr CLSID CLSID_BlockSource = GUID::Parse("{3C1F2A60-9D0B-4A7E-8E51-6B2D7C000001}");
inline constexpr CLSID CLSID_CollectingSink = GUID::Parse("{3C1F2A60-9D0B-4A7E-8E51-6B2D7C000002}");
inline constexpr auto kPatience = std::chrono::seconds(10);

// One block the source sends, with its times when it has them.
struct Block {
    Block(std::vector<BYTE> data, std::optional<REFERENCE_TIME> startTime,
          std::optional<REFERENCE_TIME> stopTime = std::nullopt, bool discontinuous = false)
        : bytes(std::move(data)), start(startTime), stop(stopTime), discontinuity(discontinuous) {}

    std::vector<BYTE> bytes;
    std::optional<REFERENCE_TIME> start;
    std::optional<REFERENCE_TIME> stop;  // sent only with a start
    bool discontinuity = false;
};

// A source with one output pin "Out" of one media type. From Pause on it
// sends its blocks in order (paced only by downstream), then ends the stream.
// Thread contract: set up before the graph runs; the blocks are read by the
// streaming thread.
class BlockSource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        Pin(BlockSource& filter, AmMediaType type) : SourcePin(filter, u"Out"), owner_(filter), type_(type) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return IsEqualMediaType(type_, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            return OfferOneMediaType(position, mt, type_);
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            LONG largest = 1;
            for (const Block& b : owner_.blocks)
                largest = std::max<LONG>(largest, static_cast<LONG>(b.bytes.size()));
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = std::max<LONG>(request.cBuffers, 2);
            request.cbBuffer = std::max<LONG>(request.cbBuffer, largest);
            request.cbAlign = std::max<LONG>(request.cbAlign, 1);
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (next_ >= owner_.blocks.size()) return S_FALSE;
            const Block& block = owner_.blocks[next_++];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (!block.bytes.empty()) std::memcpy(data, block.bytes.data(), block.bytes.size());
            sample->SetActualDataLength(static_cast<LONG>(block.bytes.size()));
            if (block.start) {
                REFERENCE_TIME start = *block.start;
                REFERENCE_TIME stop = block.stop.value_or(0);
                sample->SetTime(&start, block.stop ? &stop : nullptr);
            }
            sample->SetDiscontinuity(block.discontinuity ? TRUE : FALSE);
            return S_OK;
        }

    private:
        BlockSource& owner_;
        AmMediaType type_;
        std::size_t next_ = 0;  // the streaming thread's
    };

    BlockSource(AmMediaType type, std::vector<Block> blockList)
        : SourceFilter(CLSID_BlockSource), blocks(std::move(blockList)) {
        AddPin<Pin>(*this, std::move(type));
    }

    // `bytes` cut into blocks of `chunk` bytes (the last may be shorter).
    static std::vector<Block> Chunks(const std::vector<BYTE>& bytes, std::size_t chunk) {
        std::vector<Block> blocks;
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            blocks.push_back(Block{std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n)),
                                   std::nullopt});
        }
        return blocks;
    }

    const std::vector<Block> blocks;
};

// A sink that takes the types `accepts` allows (any, without one) and keeps
// a copy of every sample it renders.
// Thread contract: DoRenderSample on the streaming thread; the accessors on
// any thread.
class CollectingSink : public RendererFilter {
public:
    struct Sample {
        std::vector<BYTE> bytes;
        HRESULT timeResult;  // of GetTime
        REFERENCE_TIME start;
        bool syncPoint;
        bool discontinuity;
    };

    explicit CollectingSink(bool syncToClock, std::function<bool(const AM_MEDIA_TYPE&)> accepts = {})
        : RendererFilter(CLSID_CollectingSink, syncToClock), accepts_(std::move(accepts)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return !accepts_ || accepts_(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        Sample s;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        s.bytes.assign(data, data + sample->GetActualDataLength());
        REFERENCE_TIME end = 0;
        s.start = 0;
        s.timeResult = sample->GetTime(&s.start, &end);
        s.syncPoint = sample->IsSyncPoint() == S_OK;
        s.discontinuity = sample->IsDiscontinuity() == S_OK;
        {
            std::lock_guard lock(mutex_);
            samples_.push_back(std::move(s));
        }
        changed_.notify_all();
        return S_OK;
    }

    bool WaitForSamples(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return samples_.size() >= count; });
    }
    std::vector<Sample> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // Every byte rendered, in order.
    std::vector<BYTE> Bytes() {
        std::lock_guard lock(mutex_);
        std::vector<BYTE> all;
        for (const Sample& s : samples_)
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        return all;
    }

private:
    std::function<bool(const AM_MEDIA_TYPE&)> accepts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sample> samples_;
};

inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void());
    return graph;
}

// Runs the graph until its renderers report the end of their streams, then
// stops it; whether they did (EC_COMPLETE) in time.
inline bool RunToCompletion(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    graph->QueryInterface(IID_IMediaControl, control.put_void());
    graph->QueryInterface(IID_IMediaEventEx, events.put_void());
    if (!control || !events || FAILED(control->Run())) return false;
    LONG code = 0;
    const bool done = events->WaitForCompletion(static_cast<LONG>(kPatience / std::chrono::milliseconds(1)), &code) == S_OK &&
                      code == EC_COMPLETE;
    control->Stop();
    return done;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, const char16_t* id) {
    ComPtr<IPin> pin;
    if (filter != nullptr) filter->FindPin(id, pin.put());
    return pin;
}

inline ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin != nullptr && FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

// The names of a filter's pins, in EnumPins order.
inline std::vector<std::u16string> PinNames(IBaseFilter* filter) {
    std::vector<std::u16string> names;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return names;
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK) break;
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        if (info.pFilter != nullptr) info.pFilter->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

}  // namespace win::push_test
