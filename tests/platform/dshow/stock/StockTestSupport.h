// Small filters and helpers for the tests of the stock filters (and of the
// maker's filters built on them): a source that sends a script of byte
// chunks, a sink that keeps copies of what it receives and can hold a
// sample, graphs on the manual clock, and files in a folder of their own.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/win32/WinString.h"

namespace win::stock_test {

inline constexpr REFERENCE_TIME kFrame = UNITS / 25;
inline constexpr auto kPatience = std::chrono::seconds(10);
inline constexpr LONG kPatienceMs = 10000;

// Class identifiers of the test filters; {3C9D51E0-7F2A-4B86-9E14-0000000000xx}.
constexpr CLSID StockTestClsid(uint8_t n) {
    return GUID{0x3C9D51E0, 0x7F2A, 0x4B86, {0x9E, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}

using Bytes = std::vector<BYTE>;

inline Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A byte stream, as a multiplexer gives it.
inline AmMediaType StreamType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_Avi;
    mt.formattype = FORMAT_None;
    return mt;
}

// Small RGB frames, 96 bytes each.
inline AmMediaType SmallVideo() {
    return MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame);
}

// One sample of a script: its bytes and, when set, its start time (the stop
// time is start + size), and whether it is a sync point.
struct Chunk {
    Bytes bytes;
    std::optional<REFERENCE_TIME> start;
    bool syncPoint = false;
};

// Lets a ScriptSource send its samples only as far as the test allows, so a
// test decides the order in which the samples of several sources arrive.
// Thread contract: Allow, Open and WaitDelivered from the test's thread;
// Enter from the source's streaming thread.
class SendGate {
public:
    // `n` more samples (the end of the stream counts as one) may go.
    void Allow(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            allowed_ += n;
        }
        changed_.notify_all();
    }
    // Everything may go from now on (the source's Stop opens it too).
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until `n` samples were delivered downstream (the source asked
    // for the next one).
    bool WaitDelivered(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return entered_ > n; });
    }
    // Before each sample the source makes.
    void Enter() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || entered_ <= allowed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t allowed_ = 0;
    std::size_t entered_ = 0;
    bool open_ = false;
};

// A source with one output "Out" of one type that sends its chunks from
// Pause on, as fast as downstream takes them, then ends the stream; or, when
// live, frame n at stream time n * kFrame on the clock, each holding its
// frame number in its first four bytes followed by `frameSize` - 4 bytes of
// n + 1 (a pattern that changes from frame to frame), stamped with its times.
// Thread contract: configure before connecting; the pin's streaming thread
// reads the script.
class ScriptSource : public SourceFilter {
public:
    // Thread contract: as SourcePin.
    class Pin : public SourcePin {
    public:
        Pin(ScriptSource& owner, AmMediaType type)
            : SourcePin(owner, u"Out", &PIN_CATEGORY_CAPTURE), owner_(owner), type_(std::move(type)) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return IsEqualMediaType(mt, type_) ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            return OfferOneMediaType(position, mt, type_);
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            std::size_t largest = owner_.frameSize;
            for (const Chunk& c : owner_.script)
                largest = std::max(largest, c.bytes.size());
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = std::max<LONG>(request.cBuffers, owner_.bufferCount);
            request.cbBuffer =
                std::max<LONG>(request.cbBuffer, static_cast<LONG>(std::max<std::size_t>(largest, 1)));
            if (request.cbAlign <= 0) request.cbAlign = 1;
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        REFERENCE_TIME FrameInterval() override { return owner_.live ? kFrame : 0; }
        HRESULT FillBuffer(IMediaSample* sample) override {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (owner_.live) {
                const uint32_t n = sent_++;
                std::memset(data, static_cast<int>((n + 1) & 0xFF), owner_.frameSize);
                std::memcpy(data, &n, sizeof n);
                sample->SetActualDataLength(static_cast<LONG>(owner_.frameSize));
                return S_OK;
            }
            if (owner_.gate) owner_.gate->Enter();
            if (sent_ >= owner_.script.size()) return S_FALSE;
            const Chunk& chunk = owner_.script[sent_++];
            if (!chunk.bytes.empty()) std::memcpy(data, chunk.bytes.data(), chunk.bytes.size());
            sample->SetActualDataLength(static_cast<LONG>(chunk.bytes.size()));
            if (chunk.syncPoint) sample->SetSyncPoint(TRUE);
            if (chunk.start) {
                REFERENCE_TIME start = *chunk.start;
                REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(chunk.bytes.size());
                sample->SetTime(&start, &end);
            }
            return S_OK;
        }

    private:
        ScriptSource& owner_;
        AmMediaType type_;
        uint32_t sent_ = 0;  // the streaming thread's
    };

    ScriptSource(AmMediaType type, std::vector<Chunk> chunks)
        : SourceFilter(StockTestClsid(0x01)), script(std::move(chunks)) {
        pin_ = AddPin<Pin>(*this, std::move(type));
    }

    // A live source of frames of `size` bytes.
    static ComPtr<ScriptSource> Live(AmMediaType type, std::size_t size) {
        ComPtr<ScriptSource> source = MakeCom<ScriptSource>(std::move(type), std::vector<Chunk>{});
        source->live = true;
        source->frameSize = size;
        return source;
    }

    HRESULT Stop() override {
        if (gate) gate->Open();  // a sample waiting at the gate goes, so the thread can end
        return SourceFilter::Stop();
    }

    std::vector<Chunk> script;
    bool live = false;
    std::size_t frameSize = 0;
    LONG bufferCount = 3;
    std::shared_ptr<SendGate> gate;  // none: the script goes as fast as downstream takes it

protected:
    bool IsLive() const override { return live; }

private:
    Pin* pin_;
};

// What a sink received.
struct Received {
    Bytes bytes;
    HRESULT timeResult = S_OK;  // of GetTime
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
};

// The frame number a live ScriptSource wrote into a sample.
inline uint32_t FrameNumberOf(const Received& r) {
    uint32_t n = UINT32_MAX;
    if (r.bytes.size() >= sizeof n) std::memcpy(&n, r.bytes.data(), sizeof n);
    return n;
}

class CollectingSink;

// The sink's input pin.
// Thread contract: as BaseInputPin.
class CollectingPin : public BaseInputPin {
public:
    CollectingPin(BaseFilter& filter, CollectingSink& sink) : BaseInputPin(filter, u"In"), sink_(sink) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    HRESULT BaseReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT BaseEndOfStream() { return BaseInputPin::EndOfStream(); }

private:
    CollectingSink& sink_;
};

// A sink that accepts every type and keeps a copy of every sample it gets,
// without waiting for the clock, and reports EC_COMPLETE at end of stream
// like a renderer. It can hold the first sample it gets until LetGo (or
// Stop), and can refuse read-only allocators.
// Thread contract: configure before connecting; Receive comes from the
// upstream streaming thread, the rest from the test's thread.
class CollectingSink : public BaseFilter {
public:
    explicit CollectingSink(uint8_t id = 0x02) : BaseFilter(StockTestClsid(id)) {
        pin_ = AddPin<CollectingPin>(*this, *this);
    }

    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        LetGo();  // a held sample goes; Receive returns
        return BaseFilter::Stop();
    }
    HRESULT Run(REFERENCE_TIME tStart) override {
        std::lock_guard lock(FilterLock());
        HRESULT hr = BaseFilter::Run(tStart);
        if (SUCCEEDED(hr) && pin_->AtEndOfStream()) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }

    HRESULT OnReceive(IMediaSample* sample) {
        HRESULT hr = pin_->BaseReceive(sample);
        if (hr != S_OK) return hr;
        Received r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(data, data + sample->GetActualDataLength());
        r.timeResult = sample->GetTime(&r.start, &r.end);
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(r));
            hold = holdFirst && received_.size() == 1;
            holding_ = hold;
        }
        changed_.notify_all();
        if (hold) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return released_; });
            holding_ = false;
        }
        return S_OK;
    }
    HRESULT OnEndOfStream() {
        HRESULT hr = pin_->BaseEndOfStream();
        if (hr != S_OK) return hr;
        {
            std::lock_guard lock(mutex_);
            ++endsOfStream_;
        }
        changed_.notify_all();
        if (State() == State_Running) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

    // Lets a held sample go, and every later one.
    void LetGo() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    bool WaitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return received_.size() >= count; });
    }
    bool WaitUntilHolding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return holding_; });
    }
    bool WaitForEndOfStream() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return endsOfStream_ > 0; });
    }
    std::vector<Received> Samples() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int EndsOfStream() {
        std::lock_guard lock(mutex_);
        return endsOfStream_;
    }
    CollectingPin& InPin() { return *pin_; }

    bool holdFirst = false;
    bool refuseReadOnly = false;

private:
    CollectingPin* pin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int endsOfStream_ = 0;
    bool holding_ = false;
    bool released_ = false;
};

inline HRESULT CollectingPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (bReadOnly && sink_.refuseReadOnly) return E_FAIL;
    return BaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}
inline HRESULT CollectingPin::Receive(IMediaSample* pSample) {
    return sink_.OnReceive(pSample);
}
inline HRESULT CollectingPin::EndOfStream() {
    return sink_.OnEndOfStream();
}

// A filter of a registered class, made as an application makes it.
inline ComPtr<IBaseFilter> CreateFilter(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
    return filter;
}

inline ComPtr<IPin> PinNamed(IBaseFilter* filter, const char16_t* name) {
    ComPtr<IPin> pin;
    if (filter != nullptr) filter->FindPin(name, pin.put());
    return pin;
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

// A graph from the graph manager, optionally on a manual clock; stopped when
// the test ends.
// Thread contract: the test's thread.
struct TestGraph {
    TestGraph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         graph.put_void());
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEventEx>();
    }
    ~TestGraph() {
        if (control) control->Stop();
    }
    TestGraph(const TestGraph&) = delete;
    TestGraph& operator=(const TestGraph&) = delete;

    void UseManualClock() {
        clock = MakeCom<ManualClock>(0);
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
    }
    HRESULT Add(IBaseFilter* filter, const char16_t* name) { return graph->AddFilter(filter, name); }
    HRESULT Connect(IBaseFilter* from, const char16_t* out, IBaseFilter* to, const char16_t* in) {
        ComPtr<IPin> a = PinNamed(from, out);
        ComPtr<IPin> b = PinNamed(to, in);
        if (!a || !b) return VFW_E_NOT_FOUND;
        return graph->ConnectDirect(a.get(), b.get(), nullptr);
    }
    // Runs until every renderer reported the end of its stream; the event code.
    LONG RunToCompletion() {
        if (FAILED(control->Run())) return 0;
        LONG code = 0;
        events->WaitForCompletion(kPatienceMs, &code);
        return code;
    }
    // Takes events off the queue until one of `code` comes (its first
    // parameter in `param`) or none came for kPatienceMs: whether it came.
    bool WaitForEvent(LONG code, LONG_PTR& param) {
        LONG got = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events->GetEvent(&got, &p1, &p2, kPatienceMs) == S_OK) {
            events->FreeEventParams(got, p1, p2);
            if (got == code) {
                param = p1;
                return true;
            }
        }
        return false;
    }
    // The events queued so far, taken off the queue.
    std::vector<std::pair<LONG, LONG_PTR>> TakeEvents() {
        std::vector<std::pair<LONG, LONG_PTR>> taken;
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            taken.emplace_back(code, p1);
            events->FreeEventParams(code, p1, p2);
        }
        return taken;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<ManualClock> clock;
};

// A folder of its own for each test, removed with what is in it.
// Thread contract: the test's thread.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pixhaul-stock-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    // The Linux path of a name in the folder.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    // The same as a wide name, as the filters are given it.
    std::u16string Wide(const std::string& name) const { return Utf8ToWide(Path(name)); }
    // The names in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(path_, ignored))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

// In one read: recordings are megabytes, and the sanitizer builds run
// unoptimised.
inline std::optional<Bytes> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace win::stock_test
