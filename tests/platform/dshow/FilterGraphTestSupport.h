// Small filters, registry entries and helpers for the tests of the graph
// manager, the filter registry table and the capture graph builder.
//
// The media types are private video subtypes no stock filter takes, so the
// filters a test registers are the only candidates intelligent connect and
// rendering can find for them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Storage.h"
#include "platform/com/Variant.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransformFilter.h"

namespace win::graph_test {

inline constexpr REFERENCE_TIME kFrame = UNITS / 25;
inline constexpr auto kPatience = std::chrono::seconds(10);
inline constexpr LONG kPatienceMs = 10000;

// Private subtypes.
inline constexpr GUID kTypeA = FourCCGuid("PXTA");
inline constexpr GUID kTypeB = FourCCGuid("PXTB");
inline constexpr GUID kTypeC = FourCCGuid("PXTC");
inline constexpr GUID kTypeD = FourCCGuid("PXTD");

inline AmMediaType VideoType(const GUID& subtype, LONG width = 8) {
    return MakeVideoInfoType(subtype, width, 4, 32, kFrame);
}

// Class identifiers for the test filters; {5E1B7A20-6C4D-4F80-A1B2-0000000000xx}.
constexpr CLSID TestClsid(uint8_t n) {
    return GUID{0x5E1B7A20, 0x6C4D, 0x4F80, {0xA1, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}

// The order in which filters are told to change state.
// Thread contract: any thread.
class StateLog {
public:
    void Add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Logs the state changes a filter is told of as "<label>.<change>".
// Thread contract: as Filter.
template <class Filter>
class Logged : public Filter {
public:
    template <class... Args>
    explicit Logged(StateLog* log, std::string label, Args&&... args)
        : Filter(std::forward<Args>(args)...), log_(log), label_(std::move(label)) {}

    HRESULT Stop() override {
        Log("Stop");
        return Filter::Stop();
    }
    HRESULT Pause() override {
        Log("Pause");
        return Filter::Pause();
    }
    HRESULT Run(REFERENCE_TIME tStart) override {
        Log("Run");
        return Filter::Run(tStart);
    }

private:
    void Log(const char* change) {
        if (log_ != nullptr) log_->Add(label_ + "." + change);
    }
    StateLog* log_;
    std::string label_;
};

// One output pin of a TestSource.
struct PinSpec {
    std::u16string name = u"Out";
    std::vector<AmMediaType> types;
    const GUID* category = nullptr;
    uint32_t frames = 0;        // frames before end of stream; 0: endless
    HRESULT endWith = S_FALSE;  // what FillBuffer answers after the last frame
};

// A source whose pins offer the types of their spec (and accept only those).
// Each sample carries its frame number in its first four bytes. Live: paced
// by the clock at kFrame; otherwise it stamps its frames itself.
// Thread contract: as SourceFilter.
class TestSource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        Pin(TestSource& filter, PinSpec spec)
            : SourcePin(filter, spec.name, spec.category), owner_(filter), spec_(std::move(spec)) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            for (const AmMediaType& t : spec_.types)
                if (IsEqualMediaType(t, mt)) return S_OK;
            return S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            if (position < 0) return E_INVALIDARG;
            if (static_cast<size_t>(position) >= spec_.types.size()) return VFW_S_NO_MORE_ITEMS;
            mt = spec_.types[static_cast<size_t>(position)];
            return S_OK;
        }

        // Each run starts from frame 0 (before the streaming thread starts).
        HRESULT Active() override {
            sent_ = 0;
            return SourcePin::Active();
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = std::max<LONG>(request.cBuffers, 3);
            request.cbBuffer =
                std::max<LONG>(request.cbBuffer, static_cast<LONG>(CurrentMediaType().lSampleSize));
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        REFERENCE_TIME FrameInterval() override { return owner_.live_ ? kFrame : 0; }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (spec_.frames != 0 && sent_ >= spec_.frames) return spec_.endWith;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const uint32_t n = sent_++;
            const LONG size = static_cast<LONG>(CurrentMediaType().lSampleSize);
            std::memset(data, 0, static_cast<size_t>(size));
            std::memcpy(data, &n, sizeof n);
            sample->SetActualDataLength(size);
            if (!owner_.live_) {
                REFERENCE_TIME start = n * kFrame;
                REFERENCE_TIME end = start + kFrame;
                sample->SetTime(&start, &end);
            }
            return S_OK;
        }

    private:
        TestSource& owner_;
        const PinSpec spec_;
        uint32_t sent_ = 0;  // the streaming thread's
    };

    TestSource(const CLSID& clsid, std::vector<PinSpec> pins, bool live) : SourceFilter(clsid), live_(live) {
        for (PinSpec& spec : pins)
            AddPin<Pin>(*this, std::move(spec));
    }

protected:
    bool IsLive() const override { return live_; }

private:
    const bool live_;
};

// Converts `from` into `to` (a copy of the bytes) and writes its tag into
// the fifth byte, so a sink can tell which transform a sample came through.
// Thread contract: as TransformFilter.
class TestTransform : public TransformFilter {
public:
    TestTransform(const CLSID& clsid, GUID from, GUID to, BYTE tag)
        : TransformFilter(clsid), from_(from), to_(to), tag_(tag) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Video && mt.subtype == from_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        return in.subtype == from_ && out.subtype == to_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, VideoType(to_));
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 2);
        request.cbBuffer = static_cast<LONG>(OutputPin().CurrentMediaType().lSampleSize);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = std::min(in->GetActualDataLength(), out->GetSize());
        std::memcpy(dst, src, static_cast<size_t>(n));
        if (n > 4) dst[4] = tag_;
        out->SetActualDataLength(n);
        return S_OK;
    }

private:
    const GUID from_;
    const GUID to_;
    const BYTE tag_;
};

// A sink of the listed video subtypes that records what it renders.
// Thread contract: as RendererFilter; the record may be read from any thread.
class TestSink : public RendererFilter {
public:
    struct Frame {
        uint32_t number;
        BYTE tag;
    };

    TestSink(const CLSID& clsid, std::vector<GUID> subtypes, bool syncToClock = true)
        : RendererFilter(clsid, syncToClock), subtypes_(std::move(subtypes)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video) return S_FALSE;
        return std::find(subtypes_.begin(), subtypes_.end(), mt.subtype) != subtypes_.end() ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        Frame f{};
        std::memcpy(&f.number, data, sizeof f.number);
        f.tag = data[4];
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(f);
        }
        changed_.notify_all();
        return S_OK;
    }

    bool WaitForFrames(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return frames_.size() >= count; });
    }
    std::vector<Frame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    const std::vector<GUID> subtypes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
};

// A sink with a volume control.
// Thread contract: as TestSink; the volume is atomic.
class AudioControlSink : public TestSink, public IBasicAudio {
public:
    AudioControlSink(const CLSID& clsid, std::vector<GUID> subtypes) : TestSink(clsid, std::move(subtypes)) {}

    WIN_FORWARD_IUNKNOWN(TestSink)

    HRESULT put_Volume(LONG lVolume) override {
        volume = lVolume;
        return S_OK;
    }
    HRESULT get_Volume(LONG* plVolume) override {
        if (plVolume == nullptr) return E_POINTER;
        *plVolume = volume;
        return S_OK;
    }
    HRESULT put_Balance(LONG) override { return E_NOTIMPL; }
    HRESULT get_Balance(LONG*) override { return E_NOTIMPL; }

    std::atomic<LONG> volume{0};

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IBasicAudio) return static_cast<IBasicAudio*>(this);
        return TestSink::FindInterface(riid);
    }
};

// A source that opens files: Load remembers the name and fails for names
// ending in ".bad".
// Thread contract: as TestSource; Load comes from the building thread.
class FileTestSource : public TestSource, public IFileSourceFilter {
public:
    FileTestSource(const CLSID& clsid, std::vector<PinSpec> pins)
        : TestSource(clsid, std::move(pins), false) {}

    WIN_FORWARD_IUNKNOWN(TestSource)

    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (pszFileName == nullptr) return E_POINTER;
        std::u16string name(pszFileName);
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, u".bad") == 0)
            return VFW_E_INVALID_FILE_FORMAT;
        file_ = std::move(name);
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) override {
        if (ppszFileName != nullptr) *ppszFileName = nullptr;
        return E_NOTIMPL;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFileSourceFilter) return static_cast<IFileSourceFilter*>(this);
        return TestSource::FindInterface(riid);
    }

private:
    std::u16string file_;
};

// Pins that accept the types `accept` says yes to and offer what `offer` gives.
// Thread contract: as BaseInputPin and BaseOutputPin.
class FlexibleInputPin : public BaseInputPin {
public:
    FlexibleInputPin(BaseFilter& filter, std::u16string name,
                     std::function<bool(const AM_MEDIA_TYPE&)> accept)
        : BaseInputPin(filter, std::move(name)), accept_(std::move(accept)) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return accept_(mt) ? S_OK : S_FALSE; }

private:
    std::function<bool(const AM_MEDIA_TYPE&)> accept_;
};

class FlexibleOutputPin : public BaseOutputPin {
public:
    FlexibleOutputPin(BaseFilter& filter, std::u16string name,
                      std::function<std::optional<AmMediaType>()> offer)
        : BaseOutputPin(filter, std::move(name)), offer_(std::move(offer)) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        std::optional<AmMediaType> offered = offer_();
        return offered && IsEqualMediaType(*offered, mt) ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        std::optional<AmMediaType> offered = offer_();
        if (position > 0 || !offered) return VFW_S_NO_MORE_ITEMS;
        mt = *offered;
        return S_OK;
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 2);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, 4096);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }

private:
    std::function<std::optional<AmMediaType>()> offer_;
};

// A tee with one input and the outputs "Capture" and "Preview", offering
// the input's type. Only its connections are tested.
// Thread contract: as BaseFilter.
class TestTee : public BaseFilter {
public:
    explicit TestTee(const CLSID& clsid) : BaseFilter(clsid) {
        input_ = AddPin<FlexibleInputPin>(
            *this, u"Input", [](const AM_MEDIA_TYPE& mt) { return mt.majortype == MEDIATYPE_Video; });
        auto inputType = [this]() -> std::optional<AmMediaType> {
            if (!input_->IsConnected()) return std::nullopt;
            return input_->CurrentMediaType();
        };
        AddPin<FlexibleOutputPin>(*this, u"Capture", inputType);
        AddPin<FlexibleOutputPin>(*this, u"Preview", inputType);
    }

private:
    FlexibleInputPin* input_ = nullptr;
};

inline constexpr GUID kMuxedSubtype = FourCCGuid("PXTM");

// A multiplexer: inputs of any video, one stream output.
// Thread contract: as BaseFilter.
class TestMux : public BaseFilter {
public:
    explicit TestMux(const CLSID& clsid) : BaseFilter(clsid) {
        AddPin<FlexibleInputPin>(*this, u"Input 01",
                                 [](const AM_MEDIA_TYPE& mt) { return mt.majortype == MEDIATYPE_Video; });
        AddPin<FlexibleOutputPin>(*this, u"Output", [] {
            AmMediaType mt;
            mt.majortype = MEDIATYPE_Stream;
            mt.subtype = kMuxedSubtype;
            return std::optional<AmMediaType>(mt);
        });
    }
};

// A file writer: one stream input; remembers the file name it is given.
// Thread contract: as BaseFilter; the name is guarded by the filter lock.
class TestWriter : public BaseFilter, public IFileSinkFilter {
public:
    explicit TestWriter(const CLSID& clsid) : BaseFilter(clsid) {
        AddPin<FlexibleInputPin>(*this, u"in",
                                 [](const AM_MEDIA_TYPE& mt) { return mt.majortype == MEDIATYPE_Stream; });
    }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (pszFileName == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        file_ = pszFileName;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        if (ppszFileName == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(WCHAR)));
        if (text == nullptr) return E_OUTOFMEMORY;
        std::copy(file_.begin(), file_.end(), text);
        text[file_.size()] = u'\0';
        *ppszFileName = text;
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE{};
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    std::u16string file_;
};

// ---- Registry entries ------------------------------------------------------

inline RegFilterPin InPin(const GUID& subtype) {
    return RegFilterPin{PINDIR_INPUT, {{MEDIATYPE_Video, subtype}}};
}
inline RegFilterPin OutPin(const GUID& subtype) {
    return RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, subtype}}};
}

template <class Make>
RegisteredFilter Entry(const CLSID& clsid, std::u16string name, DWORD merit, std::vector<RegFilterPin> pins,
                       Make make) {
    RegisteredFilter entry;
    entry.clsid = clsid;
    entry.friendlyName = std::move(name);
    entry.merit = merit;
    entry.pins = std::move(pins);
    entry.factory = [make](ComPtr<IUnknown>& object) {
        object = make()->GetUnknown();
        return S_OK;
    };
    return entry;
}

// The entry of a transform from -> to.
inline RegisteredFilter TransformEntry(const CLSID& clsid, std::u16string name, DWORD merit, GUID from,
                                       GUID to, BYTE tag) {
    return Entry(clsid, std::move(name), merit, {InPin(from), OutPin(to)},
                 [=] { return MakeCom<TestTransform>(clsid, from, to, tag); });
}

// The entry of a sink of one subtype.
inline RegisteredFilter SinkEntry(const CLSID& clsid, std::u16string name, DWORD merit, GUID subtype) {
    return Entry(clsid, std::move(name), merit, {InPin(subtype)},
                 [=] { return MakeCom<TestSink>(clsid, std::vector<GUID>{subtype}, false); });
}

// Registers an entry for the scope.
// Thread contract: one test thread.
class ScopedRegistration {
public:
    explicit ScopedRegistration(RegisteredFilter entry)
        : clsid_(entry.clsid), ok_(FilterRegistry::Register(std::move(entry))) {}
    ~ScopedRegistration() {
        if (ok_) FilterRegistry::Unregister(clsid_);
    }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    bool ok() const { return ok_; }

private:
    CLSID clsid_;
    bool ok_;
};

// Takes a class out of the table for the scope (a filter that is not
// installed) and puts back what was there.
// Thread contract: one test thread.
class ScopedAbsence {
public:
    explicit ScopedAbsence(const CLSID& clsid) : saved_(FilterRegistry::Find(clsid)) {
        if (saved_) FilterRegistry::Unregister(clsid);
    }
    ~ScopedAbsence() {
        if (saved_) FilterRegistry::Register(*saved_);
    }
    ScopedAbsence(const ScopedAbsence&) = delete;
    ScopedAbsence& operator=(const ScopedAbsence&) = delete;

private:
    std::optional<RegisteredFilter> saved_;
};

// ---- The graph-builder callback ---------------------------------------------

// Records what intelligent connect offers it and vetoes what it is told to.
// Thread contract: the building thread.
class TestCallback : public ComObject<IAMGraphBuilderCallback> {
public:
    HRESULT SelectedFilter(IMoniker* pMon) override {
        if (pMon == nullptr) return E_POINTER;
        ComPtr<IPropertyBag> bag;
        if (FAILED(pMon->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) return E_FAIL;
        std::u16string name = ReadText(bag.get(), u"FriendlyName");
        selected.push_back(name);
        selectedClsids.push_back(ReadText(bag.get(), u"CLSID"));
        if (onSelected) onSelected();
        return std::find(vetoSelected.begin(), vetoSelected.end(), name) != vetoSelected.end() ? E_FAIL
                                                                                               : S_OK;
    }
    HRESULT CreatedFilter(IBaseFilter* pFil) override {
        if (pFil == nullptr) return E_POINTER;
        CLSID clsid{};
        pFil->GetClassID(&clsid);
        created.push_back(clsid);
        return std::find(vetoCreated.begin(), vetoCreated.end(), clsid) != vetoCreated.end() ? E_FAIL : S_OK;
    }

    std::vector<std::u16string> vetoSelected;
    std::vector<CLSID> vetoCreated;
    std::vector<std::u16string> selected;
    std::vector<std::u16string> selectedClsids;
    std::vector<CLSID> created;
    std::function<void()> onSelected;

private:
    static std::u16string ReadText(IPropertyBag* bag, const char16_t* name) {
        VARIANT v;
        VariantInit(&v);
        std::u16string text;
        if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr)
            text = v.bstrVal;
        VariantClear(&v);
        return text;
    }
};

// ---- Graph helpers -------------------------------------------------------------

// A stream over bytes in memory.
// Thread contract: one thread at a time.
class MemoryStream : public ComObject<IStream> {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        const size_t n = position_ >= bytes_.size() ? 0 : std::min<size_t>(cb, bytes_.size() - position_);
        if (n != 0) std::memcpy(pv, bytes_.data() + position_, n);
        position_ += n;
        if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (position_ + cb > bytes_.size()) bytes_.resize(position_ + cb);
        std::memcpy(bytes_.data() + position_, pv, cb);
        position_ += cb;
        if (pcbWritten != nullptr) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                                                   : static_cast<int64_t>(bytes_.size());
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<size_t>(base + move.QuadPart);
        if (pos != nullptr) pos->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        bytes_.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    HRESULT Clone(IStream** ppstm) override {
        *ppstm = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void());
    return graph;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, const char16_t* id) {
    ComPtr<IPin> pin;
    if (filter != nullptr) filter->FindPin(id, pin.put());
    return pin;
}

inline ComPtr<IPin> PeerOfPin(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin != nullptr && FAILED(pin->ConnectedTo(peer.put()))) peer.Reset();
    return peer;
}

inline std::u16string NameOf(IBaseFilter* filter) {
    FILTER_INFO info;
    if (filter == nullptr || FAILED(filter->QueryFilterInfo(&info))) return {};
    if (info.pGraph != nullptr) info.pGraph->Release();
    return info.achName;
}

// The filter a pin belongs to, by its name in the graph ("" when none).
inline std::u16string FilterNameOfPin(IPin* pin) {
    PIN_INFO info;
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    std::u16string name = NameOf(info.pFilter);
    if (info.pFilter != nullptr) info.pFilter->Release();
    return name;
}

// The names of the graph's filters in EnumFilters order.
inline std::vector<std::u16string> FilterNames(IFilterGraph* graph) {
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put()))) return names;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        names.push_back(NameOf(filter));
        filter->Release();
    }
    return names;
}

// The name of the filter downstream of a pin ("" when unconnected).
inline std::u16string DownstreamName(IPin* out) {
    return FilterNameOfPin(PeerOfPin(out).get());
}

}  // namespace win::graph_test
